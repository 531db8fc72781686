/* A whole report case decoded from fuzz input: the test host's store, the
 * report options, the selection, the host's clock and Escape key, results the
 * store is made to give, the faults to inject and what the host calls.
 *
 * Layout of the input, in order (values in ByteReader's encodings):
 *   action byte        0 run, 1 run then a direct item call, 2 direct item
 *                      call only, 3 run twice
 *   options            maxItems, window, exclusion fields, list modes
 *   selection          items, scope and characteristic lists, counts, groups
 *   faults             cancel poll, failing allocation, clock, Escape
 *   forced results     0 to 4 (record type, mode, result) overrides
 *   direct call        item, window and lists of the direct item call
 *   records            one operation per record until the input ends */
#ifndef FUZZ_REPORT_INPUT_H
#define FUZZ_REPORT_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "test_host.h"

namespace fuzzcase {

enum ReportAction : int32_t { ACTION_RUN = 0, ACTION_RUN_THEN_ITEM = 1, ACTION_ITEM_ONLY = 2, ACTION_RUN_TWICE = 3 };

struct ForcedResult {
    int32_t recordType;
    int32_t mode;
    int32_t result;
};

/* One id list as a host hands it over: the ids and the count it claims. */
struct HostList {
    std::vector<int32_t> ids;
    int32_t count = 0;     // never more than ids.size() unless ids is empty
    bool nullIds = true;   // pass a null pointer whatever the count
};

struct DirectItemCall {
    int32_t itemId = 0;
    int32_t windowStart = 0;
    int32_t windowEnd = 0;
    HostList scopes;
    HostList characteristics;
};

struct StoredRecord {
    int32_t recordType;
    std::vector<unsigned char> bytes;
};

struct ReportInput {
    int32_t action = ACTION_RUN;
    ReportOptions options;
    testhost::Selection selection;
    int32_t cancelAtPoll = 0;
    int32_t failAllocation = 0;
    bool failFromThere = false;
    std::vector<int32_t> clock;
    int32_t escapePolls = 0;
    std::vector<ForcedResult> forced;
    DirectItemCall direct;
    std::vector<StoredRecord> records;
};

ReportInput DecodeReportInput(const uint8_t* data, size_t size);

/* Resets the test host and gives it the case's store, clock, Escape key and
 * forced results; with `withFaults` also the cancel and allocation faults. */
void InstallReportInput(const ReportInput& input, bool withFaults);

}  // namespace fuzzcase

#endif
