/* A store in a temporary file, reports on it through the loaded module, and
 * the explanations of its detail rows. */
#ifndef TESTS_EXPLAIN_EXPLAIN_SUPPORT_H
#define TESTS_EXPLAIN_EXPLAIN_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "reference_host.h"
#include "report_runner.h"

namespace explain_test {

inline std::string TempPath(const std::string& name) {
    static int serial = 0;
    return ::testing::TempDir() + "explain_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + "_" +
           name;
}

/* The store file, removed at the end of the test, and the module. */
class ExplainTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = TempPath("store.db");
        std::string error;
        module = sreq::ComplianceModule::Load(MODULE_PATH, error);
        ASSERT_TRUE(module) << error;
    }
    void TearDown() override {
        refhost::CloseStore(database);
        refhost::UnpinClock();
        std::remove(path.c_str());
    }

    void Open() {
        std::string error;
        database = refhost::OpenStoreForReport(path, error);
        ASSERT_NE(database, nullptr) << error;
    }

    /* The report over [from, to] with the clock pinned at `now`. */
    sreq::Report RunReport(int32_t from, int32_t to, int32_t now) {
        sreq::ReportSettings settings;
        settings.windowStart = from;
        settings.windowEnd = to;
        settings.pinClock = true;
        settings.now = now;
        sreq::RunControl control;
        control.showProgress = false;
        return sreq::RunReportWithModule(*module, database, settings, control);
    }

    std::string path;
    void* database = nullptr;
    std::unique_ptr<sreq::ComplianceModule> module;
};

}  // namespace explain_test

#endif
