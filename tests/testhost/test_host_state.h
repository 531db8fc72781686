/* Shared state of the test host's doubles. */
#ifndef TESTS_TEST_HOST_STATE_H
#define TESTS_TEST_HOST_STATE_H

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_host.h"

namespace testhost {

// Keeps the script a test has set beside the record of what the doubles did, so that one object
// carries both. The script defaults to no cancel, no failing allocation and Escape up. The clock
// starts with one reading because CurrentTime repeats the last one and needs it to exist.
struct HostState {
    std::map<int32_t, std::vector<std::vector<unsigned char>>> records;
    std::vector<QueryCall> queries;
    std::map<std::pair<int32_t, int32_t>, int32_t> forcedResults;
    std::set<void*> openSets;

    std::vector<std::string> events;
    int32_t cancelAtPoll = 0;
    int32_t polls = 0;
    std::vector<int32_t> clock = {1000000};
    size_t clockReadings = 0;
    int32_t escapePolls = 0;
    std::vector<CapabilityCall> capabilityCalls;
    int32_t cursorSerial = 0;

    int32_t failAllocation = 0;
    bool failFromThere = false;
    std::vector<int32_t> failNumbers;  // further allocations that fail
    int32_t allocations = 0;
    int32_t liveBlocks = 0;
};

HostState& State();
void Record(const std::string& event);
void CloseAllLimitSets();  // frees sets a test left open

}  // namespace testhost

#endif
