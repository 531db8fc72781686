/* A store in a temporary file, reports on it through the loaded module, and
 * the explanations of its detail rows. */
#ifndef TESTS_EXPLAIN_EXPLAIN_SUPPORT_H
#define TESTS_EXPLAIN_EXPLAIN_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "data_set_writer.h"
#include "demo_data.h"
#include "demo_database.h"
#include "differential_data.h"
#include "reference_host.h"
#include "report_runner.h"

namespace explain_test {

inline std::string TempPath(const std::string& name) {
    static int serial = 0;
    return ::testing::TempDir() + "explain_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + "_" +
           name;
}

/* The generated data set, with some requirements given no period and some
 * a first due later than their first samples. */
inline differential::DataSet GeneratedStore(uint64_t seed) {
    differential::DataSet data = differential::Generate(seed);
    for (RequirementRecord& requirement : data.requirements) {
        if (requirement.requirementId % 4 == 0) requirement.samplingPeriod = 0;
        if (requirement.requirementId % 4 == 1) requirement.firstDueOffset = 45000;
    }
    return data;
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

    /* The generated data set of `seed` in the store file. */
    void WriteGeneratedStore(uint64_t seed) {
        std::string error;
        ASSERT_TRUE(refhost::CreateStore(path, error)) << error;
        refhost::StoreWriter writer;
        ASSERT_TRUE(writer.Open(path, error) && writer.Begin(error)) << error;
        differential::DataSetWriter(writer).Write(GeneratedStore(seed));
        ASSERT_TRUE(writer.Commit(error)) << error;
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

    /* The demo store in the store file, opened, and its report over the demo's window and clock. */
    sreq::Report RunDemoReport() {
        std::string error;
        EXPECT_TRUE(sreq::CreateDemoDatabase(path, error)) << error;
        Open();
        int32_t from = 0, to = 0, now = 0;
        EXPECT_TRUE(refhost::ParseIsoTime(sreq::kDemoWindowStart, from) &&
                    refhost::ParseIsoTime(sreq::kDemoWindowEnd, to) && refhost::ParseIsoTime(sreq::kDemoClock, now));
        return RunReport(from, to, now);
    }

    std::string path;
    void* database = nullptr;
    std::unique_ptr<sreq::ComplianceModule> module;
};

}  // namespace explain_test

#endif
