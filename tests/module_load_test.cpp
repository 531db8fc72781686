/* The built module loaded with dlopen by a program that supplies the host
 * functions, as a real host does: the module's host calls must resolve to
 * this program's test host, and only the four exports must be visible. */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "module_exports.h"
#include "plant.h"
#include "test_host.h"
#include "tovsreqcompliance.h"

namespace {

struct Module : testsupport::ModuleExports {
    void* handle = nullptr;
};

class ModuleLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module.handle = testsupport::LoadModule(MODULE_PATH, error);
        ASSERT_NE(module.handle, nullptr) << error;
        testsupport::ResolveExports(module.handle, module, error);  // each export is checked where it is used
        testhost::Reset();
    }
    void TearDown() override {
        if (module.freeData) module.freeData();
        EXPECT_EQ(testhost::LiveBlocks(), 0);
        testsupport::UnloadModule(module.handle);
        testhost::Reset();
    }
    Module module;
    int owner = 0, database = 0;
};

TEST_F(ModuleLoadTest, ExportsTheFourEntryPointsByName) {
    EXPECT_NE(module.run, nullptr);
    EXPECT_NE(module.process, nullptr);
    EXPECT_NE(module.getData, nullptr);
    EXPECT_NE(module.freeData, nullptr);
    for (const char* internal : {"RunReport", "ProcessItem", "AppendRow", "BuildSummaries", "cancelRequested"})
        EXPECT_EQ(dlsym(module.handle, internal), nullptr) << internal << " is visible";
}

TEST_F(ModuleLoadTest, RunsAReportAgainstTheHostsLibraries) {
    ASSERT_NE(module.run, nullptr);
    plant::AddItem(1, 100, 5, {51, 52});
    plant::AddSample(1, 5, 51, 1, 150, 2.0);
    plant::AddSample(1, 5, 51, 2, 260, 4.0);
    ReportOptions options = testhost::Options(0, 1000);
    const int32_t rows = module.run(&owner, &database, &options, nullptr);
    ASSERT_EQ(rows, 2 + 1 + 1 + 2 + 1);
    std::vector<ComplianceRow> copied(static_cast<size_t>(rows));
    ASSERT_EQ(module.getData(copied.data(), rows), rows);
    EXPECT_EQ(copied[0].isSummary, 1);
    const ComplianceRow& measured = copied[5];
    EXPECT_EQ(measured.characteristicId, 51);
    EXPECT_EQ(measured.valueCount, 2);
    EXPECT_EQ(+measured.meanValue, 3.0);
    EXPECT_EQ(testhost::Traces().front(), "KRVSREQ_SREQ_COMPLIANCE") << "the module traced into this program";

    module.freeData();
    EXPECT_EQ(module.getData(copied.data(), rows), 0);
    EXPECT_EQ(module.process(&owner, &database, &options, 1, nullptr, 0, nullptr, 0, 0, 1000), 2);
}

}  // namespace
