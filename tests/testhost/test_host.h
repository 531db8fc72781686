/* The test host: doubles of the host libraries (record store, services,
 * global memory, keyboard and cursor) for the engine's tests. Everything is
 * in-memory, scripted and recorded; Reset() puts it back to its start state. */
#ifndef TESTS_TEST_HOST_H
#define TESTS_TEST_HOST_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records.h"

namespace testhost {

/* Record type under which the test store keeps secondary limit records
 * (SecondaryLimitRecord layout, looked up like specification limits). */
const int32_t kSecondaryLimitType = 60;

void Reset();

/* ---- record store ---- */
void AddRecord(int32_t recordType, const void* record, size_t bytes);
template <class Record>
void Add(int32_t recordType, const Record& record) {
    AddRecord(recordType, &record, sizeof record);
}
size_t RecordSize(int32_t recordType);  // 0 for a type the store does not know

struct QueryCall {
    int32_t recordType;
    int32_t count;
    int32_t mode;
    std::array<int32_t, 48> conditions;
    std::vector<unsigned char> firstTemplate;
    int32_t result;
};
const std::vector<QueryCall>& Queries();

/* When set, QueryRecords answers every call of this record type and mode
 * with this result, writing nothing (for results a real store may give). */
void ForceQueryResult(int32_t recordType, int32_t mode, int32_t result);

/* ---- selection ---- */
struct Selection {
    std::vector<int32_t> items;  // empty: every item with an assignment, ascending
    std::vector<int32_t> scopeIds;
    std::vector<int32_t> characteristicIds;
    int32_t scopeCountOverride = INT32_MIN;  // when set, the count reported for dimension 1
    int32_t characteristicCountOverride = INT32_MIN;
    int32_t scopeGroup = 0;
    int32_t characteristicGroup = 0;
};

/* ---- services ---- */
/* Every call to TraceEnter, BeginBusy, CheckCancel, SetCursor,
 * GetAsyncKeyState, CurrentTime and the limit-set calls, in order, e.g.
 * "TraceEnter KRVSREQ_SREQ_COMPLIANCE", "BeginBusy", "CheckCancel",
 * "SetCursor 0x1000", "OpenSpec 3", "GetSpec 1", "CloseSpec 0". */
const std::vector<std::string>& Events();
std::vector<std::string> EventsStartingWith(const std::string& prefix);
std::vector<std::string> Traces();  // the export names passed to TraceEnter
void* CursorBefore();               // what the first BeginBusy of a call returns

void CancelAtPoll(int32_t poll);   // the poll-th CheckCancel (1-based) returns 1; 0 never
int32_t PollCount();
void SetClock(std::vector<int32_t> readings);  // successive CurrentTime results; the last repeats
void HoldEscape(int32_t polls);                 // Escape reads as down for this many polls

struct CapabilityCall {
    char which;  // 'A' or 'B'
    double upper, target, lower;
    int32_t flags;
    double mean, deviation;
};
const std::vector<CapabilityCall>& CapabilityCalls();
const double kCapabilityA = 1.25;  // what the doubles return
const double kCapabilityB = 0.75;

/* ---- global memory ---- */
void FailAllocation(int32_t number);      // the number-th GlobalAlloc/GlobalReAlloc (1-based) fails; 0 none
void FailAllocationsFrom(int32_t number);  // that one and every later one fails
void FailAllocations(std::vector<int32_t> numbers);  // each of these fails
int32_t AllocationCount();                 // GlobalAlloc and GlobalReAlloc calls so far
int32_t LiveBlocks();
int32_t OpenLimitSets();                   // limit sets opened and not closed

/* ---- record builders with the fields the engine reads ---- */
AssignmentRecord Assignment(int32_t itemId, int32_t effectiveTime, int32_t scopeId, int32_t requirementSetId);
RequirementSetRecord RequirementSet(int32_t id, int32_t value);
RequirementRecord Requirement(int32_t id, int32_t scopeId, int32_t itemId, int32_t setId, int32_t firstDueOffset,
                              int32_t samplingPeriod, int32_t param = 0);
RequirementOptionRecord Option(int32_t requirementId, int32_t code, int32_t value);
CharacteristicLinkRecord Link(int32_t requirementId, int32_t characteristicId);
SampleRecord Sample(int32_t itemId, int32_t scopeId, int32_t characteristicId, int32_t subgroupId,
                    int32_t sampleTime, double value);
SpecLimitRecord SpecLimits(int32_t id, int32_t scopeId, int32_t characteristicId, double upper, double target,
                           double lower, int32_t flags, int32_t validFrom = INT32_MIN);
SecondaryLimitRecord SecondaryLimits(int32_t id, int32_t scopeId, int32_t characteristicId,
                                     std::array<double, 6> upperLowerABC, int32_t flags,
                                     int32_t validFrom = INT32_MIN);
ScopeRecord Scope(int32_t id, int32_t group, int32_t sortKey);
CharacteristicRecord Characteristic(int32_t id, int32_t group, int32_t sortKey);

ReportOptions Options(int32_t windowStart, int32_t windowEnd, int32_t maxItems = 100);

}  // namespace testhost

#endif
