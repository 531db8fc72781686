/* Helpers for tests that link the engine directly against the test host. */
#ifndef TESTS_ENGINE_TEST_SUPPORT_H
#define TESTS_ENGINE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <vector>

#include "module_state.h"
#include "record_store.h"
#include "test_host.h"
#include "tovsreqcompliance.h"

/* Rows copied out of the module with GETDATA into room for `room` rows. */
inline std::vector<ComplianceRow> CopyRows(size_t room = 1024) {
    std::vector<ComplianceRow> rows(room);
    const int32_t copied = KRVSREQ_SREQ_COMPLIANCE_GETDATA(rows.data(), static_cast<int32_t>(rows.size()));
    rows.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return rows;
}

/* Every engine test starts from an empty store and a fresh test host, and
 * ends by checking that nothing it allocated is still live. */
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
        cancelRequested = 0;
        testhost::Reset();
    }
    void TearDown() override {
        KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
        EXPECT_EQ(testhost::LiveBlocks(), 0) << "a block of global memory leaked";
        EXPECT_EQ(testhost::OpenLimitSets(), 0) << "a limit set was left open";
        testhost::Reset();
    }
    /* Starts a further case of a table afresh, like a new test. */
    void Restart() {
        KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
        testhost::Reset();
    }
    /* Runs a whole report with `options` and `selection`; returns its result. */
    int32_t Run(const ReportOptions& options, testhost::Selection* selection = nullptr) {
        return KRVSREQ_SREQ_COMPLIANCE(&owner, &database, &options, selection);
    }
    /* Processes one item directly through the PRCS export. */
    int32_t Process(const ReportOptions& options, int32_t itemId, int32_t windowStart, int32_t windowEnd,
                    const std::vector<int32_t>& scopes = {}, const std::vector<int32_t>& characteristics = {}) {
        return KRVSREQ_SREQ_COMPLIANCE_PRCS(&owner, &database, &options, itemId, scopes.data(),
                                            static_cast<int32_t>(scopes.size()), characteristics.data(),
                                            static_cast<int32_t>(characteristics.size()), windowStart, windowEnd);
    }
    int owner = 0;
    int database = 0;
};

#endif
