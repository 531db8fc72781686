/* Item processing: walks an item's assignment intervals in time order, the
 * requirements of each interval by ascending id and the linked characteristics
 * of each requirement by ascending id; each characteristic's samples are
 * counted, fetched and evaluated into a row that is stored when a sample was
 * due. */
#include "item_processing.h"

#include <cstring>

#include "compliance_count.h"
#include "filter_lists.h"
#include "handle_buffer.h"
#include "host_services.h"
#include "module_state.h"
#include "platform.h"
#include "record_store.h"
#include "result_store.h"

namespace {

/* A ConditionArray: every column left out until marked. */
struct Conditions {
    int32_t entries[CONDITION_COLUMNS];
};

// Every query here starts from this cleared array and marks just the columns it needs. Conditions
// has no initialiser of its own, so without the fill an unmarked entry would hold an arbitrary
// condition.
Conditions NoConditions() {
    Conditions conditions;
    FillWords(conditions.entries, 0, CONDITION_COLUMNS);
    return conditions;
}

int32_t Query(void* owner, void* database, void* buffer, int32_t recordType, int32_t count,
              const Conditions& conditions, int32_t mode) {
    return QueryRecords(owner, database, 0, buffer, recordType, count, conditions.entries, mode);
}

/* Reads the value of the assignment's requirement set: the record's value, or
 * 0 when the set has no record. */
int32_t ReadRequirementSetValue(void* owner, void* database, int32_t requirementSetId) {
    RequirementSetRecord set;
    std::memset(&set, 0, sizeof set);
    set.requirementSetId = requirementSetId;
    Conditions conditions = NoConditions();
    conditions.entries[COL_REQUIREMENT_SET_ID] = CONDITION_EQUAL;
    Query(owner, database, &set, RECORD_REQUIREMENT_SET, 1, conditions, QUERY_FETCH);
    return set.requirementSetValue;
}

// `assignment` supplies itemId and the time to compare with, and receives the record found. The
// scope is not a condition, so an item's assignments to different scopes form one sequence in
// time.
int32_t QueryAssignment(void* owner, void* database, AssignmentRecord& assignment, int32_t timeCondition) {
    Conditions conditions = NoConditions();
    conditions.entries[COL_ASSIGNMENT_ITEM] = CONDITION_EQUAL;
    conditions.entries[COL_ASSIGNMENT_EFFECTIVE_TIME] = timeCondition;
    return Query(owner, database, &assignment, RECORD_ASSIGNMENT, 1, conditions, QUERY_FETCH);
}

// The option counts as on when a record with this requirement, code and value exists. The answer
// is reduced to exactly 0 or 1 because NextCharacteristic compares it with 1.
int32_t QuerySpecLimitsRequired(void* owner, void* database, int32_t requirementId) {
    RequirementOptionRecord option;
    std::memset(&option, 0, sizeof option);
    option.requirementId = requirementId;
    option.optionCode = OPTION_SPEC_LIMITS_REQUIRED;
    option.optionValue = OPTION_VALUE_ON;
    Conditions conditions = NoConditions();
    conditions.entries[COL_OPTION_REQUIREMENT] = CONDITION_EQUAL;
    conditions.entries[COL_OPTION_CODE] = CONDITION_EQUAL;
    conditions.entries[COL_OPTION_VALUE] = CONDITION_EQUAL;
    return Query(owner, database, &option, RECORD_REQUIREMENT_OPTION, 1, conditions, QUERY_FETCH) != 0 ? 1 : 0;
}

// The strict comparison leaves out the link already held in `link`, so repeated calls climb
// through the ids. Starting from characteristicId 0, the first call finds the lowest id above 0.
int32_t NextLink(void* owner, void* database, CharacteristicLinkRecord& link) {
    Conditions conditions = NoConditions();
    conditions.entries[COL_LINK_REQUIREMENT] = CONDITION_EQUAL;
    conditions.entries[COL_LINK_CHARACTERISTIC] = CONDITION_GREATER | CONDITION_ORDER_ASCENDING;
    return Query(owner, database, &link, RECORD_CHARACTERISTIC_LINK, 1, conditions, QUERY_FETCH);
}

int32_t HasSpecLimits(void* owner, void* database, int32_t scopeId, int32_t characteristicId) {
    SpecLimitRecord limits;
    std::memset(&limits, 0, sizeof limits);
    limits.scopeId = scopeId;
    limits.characteristicId = characteristicId;
    Conditions conditions = NoConditions();
    conditions.entries[COL_SPEC_LIMIT_SCOPE] = CONDITION_EQUAL;
    conditions.entries[COL_SPEC_LIMIT_CHARACTERISTIC] = CONDITION_EQUAL;
    return Query(owner, database, &limits, RECORD_SPEC_LIMIT, 1, conditions, QUERY_COUNT) > 0;
}

/* The conditions of the sample count and the sample fetch. */
Conditions SampleConditions(int32_t timeCondition) {
    Conditions conditions = NoConditions();
    conditions.entries[COL_SAMPLE_TIME] = timeCondition;
    conditions.entries[COL_SAMPLE_SCOPE] = CONDITION_EQUAL;
    conditions.entries[COL_SAMPLE_ITEM] = CONDITION_EQUAL;
    conditions.entries[COL_SAMPLE_CHARACTERISTIC] = CONDITION_EQUAL;
    // Compared with the template's own value, which ProcessCharacteristic has zeroed, so the
    // template must stay cleared apart from its three ids.
    conditions.entries[COL_SAMPLE_DELETED] = CONDITION_EQUAL;
    return conditions;
}

// The range condition takes two template records that differ in sampleTime alone, so `bounds` must
// have room for two records.
void WriteBounds(const SampleRecord& sampleTemplate, int32_t intervalStart, int32_t intervalEnd,
                 SampleRecord* bounds) {
    bounds[0] = sampleTemplate;
    bounds[0].sampleTime = intervalStart;
    bounds[1] = sampleTemplate;
    bounds[1].sampleTime = intervalEnd;
}

/* The walk's state over one call. */
struct ItemWalk {
    void* owner;
    void* database;
    const void* options;
    const int32_t* scopeIds;
    int32_t scopeCount;
    const int32_t* characteristicIds;
    int32_t characteristicCount;
    int32_t windowStart;
    int32_t windowEnd;
    int32_t appended;
    // The stretch for which one assignment holds. It may begin before windowStart, but its end is
    // never later than windowEnd.
    int32_t intervalStart;
    int32_t intervalEnd;
    // Filled in layers: ProcessIntervals clears it and sets the assignment's fields,
    // ProcessRequirements overwrites the requirement's fields and ProcessCharacteristic sets the
    // characteristic. Each inner loop relies on the outer layers staying as they are.
    ComplianceRow rowTemplate;
};

/* Counts, fetches and evaluates one characteristic into `row`. Returns 0 when
 * the evaluation was cancelled. */
int32_t EvaluateRow(ItemWalk& walk, const SampleRecord& sampleTemplate, ComplianceRow& row) {
    const int32_t count =
        CountSamples(walk.owner, walk.database, sampleTemplate, walk.intervalStart, walk.intervalEnd);
    if (count <= 0) {
        EstimateWithoutSamples(&row, walk.windowStart, walk.windowEnd);
        return 1;
    }
    // FetchSamples writes its two bound records into this buffer before the query, so a single
    // sample still needs two slots; count + 1 gives that for every count from 1 up. When the size
    // or the allocation fails, the row keeps the template's expectedCount of 0 and
    // ProcessCharacteristic does not store it, while the walk goes on.
    HandleBuffer sampleBuffer = {nullptr, nullptr};
    size_t bytes = 0;
    if (!RecordBytes(static_cast<int64_t>(count) + 1, sizeof(SampleRecord), bytes) ||
        !AllocateBuffer(sampleBuffer, bytes))
        return 1;
    SampleRecord* samples = static_cast<SampleRecord*>(sampleBuffer.pointer);
    const int32_t fetched =
        FetchSamples(walk.owner, walk.database, sampleTemplate, walk.intervalStart, walk.intervalEnd, samples, count);
    EvaluateCharacteristic(walk.owner, walk.database, walk.options, &row, walk.windowStart, walk.windowEnd,
                           walk.intervalEnd, samples, fetched);
    ReleaseBuffer(sampleBuffer);
    // Tested after the release, so a cancel during the evaluation does not leak the sample block.
    // The 0 makes the caller return before AppendRow, which drops the partly evaluated row.
    return cancelRequested == 1 ? 0 : 1;
}

/* One characteristic of the requirement loop. Returns 0 on a cancel. */
int32_t ProcessCharacteristic(ItemWalk& walk, int32_t characteristicId) {
    // Polled before the filter, so a cancel is noticed even during a long run of characteristics
    // that the filter skips.
    if (PollCancel(walk.owner)) return 0;
    if (!FilterPasses(walk.characteristicIds, walk.characteristicCount, characteristicId)) return 1;

    SampleRecord sampleTemplate;
    std::memset(&sampleTemplate, 0, sizeof sampleTemplate);
    sampleTemplate.scopeId = walk.rowTemplate.scopeId;
    sampleTemplate.itemId = walk.rowTemplate.itemId;
    sampleTemplate.characteristicId = characteristicId;
    walk.rowTemplate.characteristicId = characteristicId;
    // The evaluation works on a copy, so the results of one characteristic cannot leak into the
    // row of the next.
    ComplianceRow row = walk.rowTemplate;

    if (!EvaluateRow(walk, sampleTemplate, row)) return 0;
    if (row.expectedCount > 0) {
        // BuildSummaries pools the rows whose isSummary is not 1, so a detail row must not carry
        // that mark.
        row.isSummary = 0;
        // A row that the store has no room for is dropped and not counted, and the walk continues
        // with the next characteristic.
        if (AppendRow(&row) != 0) ++walk.appended;
    }
    return 1;
}

/* The requirements of the current interval. Returns 0 on a cancel. */
int32_t ProcessRequirements(ItemWalk& walk) {
    RequirementRecord requirement;
    // With requirementId 0 the walk starts at the lowest id above 0. Scope, item and set are
    // matched for equality, so each record found carries the same three values into the next
    // query.
    std::memset(&requirement, 0, sizeof requirement);
    requirement.scopeId = walk.rowTemplate.scopeId;
    requirement.itemId = walk.rowTemplate.itemId;
    requirement.requirementSetId = walk.rowTemplate.requirementSetId;

    while (NextRequirement(walk.owner, walk.database, requirement)) {
        walk.rowTemplate.requirementId = requirement.requirementId;
        walk.rowTemplate.firstDueOffset = requirement.firstDueOffset;
        walk.rowTemplate.requirementParam = requirement.requirementParam;
        walk.rowTemplate.samplingPeriod = requirement.samplingPeriod;
        const int32_t specLimitsRequired =
            QuerySpecLimitsRequired(walk.owner, walk.database, requirement.requirementId);

        CharacteristicLinkRecord link;
        // Cleared for each requirement so that its links are walked from the start; otherwise the
        // search would continue above the last characteristic of the requirement before.
        std::memset(&link, 0, sizeof link);
        link.requirementId = requirement.requirementId;
        while (NextCharacteristic(walk.owner, walk.database, requirement.scopeId, link, specLimitsRequired)) {
            if (!ProcessCharacteristic(walk, link.characteristicId)) return 0;
        }
    }
    return 1;
}

/* The interval loop. Returns 0 on a cancel. */
int32_t ProcessIntervals(ItemWalk& walk, AssignmentRecord& assignment, int32_t requirementSetValue) {
    // With a window of 100 to 500 and assignments at 50, 300 and 700, the walk starts at 50 and
    // gives the intervals 50 to 300 and 300 to 500. The assignment at 700 lies past the window, so
    // the record is cleared and its effectiveTime of 0 ends the loop.
    while (assignment.effectiveTime > 0 && assignment.effectiveTime <= walk.windowEnd) {
        // The current assignment has to be copied into the template before NextAssignment below,
        // which overwrites both `assignment` and requirementSetValue with those of the following
        // interval.
        std::memset(&walk.rowTemplate, 0, sizeof walk.rowTemplate);
        walk.rowTemplate.itemId = assignment.itemId;
        walk.rowTemplate.scopeId = assignment.scopeId;
        walk.rowTemplate.intervalStart = assignment.effectiveTime;
        walk.rowTemplate.requirementSetId = assignment.requirementSetId;
        walk.rowTemplate.requirementSetValue = requirementSetValue;
        walk.intervalStart = assignment.effectiveTime;

        if (NextAssignment(walk.owner, walk.database, assignment, requirementSetValue) &&
            assignment.effectiveTime <= walk.windowEnd) {
            walk.intervalEnd = assignment.effectiveTime;
        } else {
            // Marks the current interval as the last one: it still gets processed, and the loop
            // condition then fails on the zero time.
            std::memset(&assignment, 0, sizeof assignment);
            walk.intervalEnd = walk.windowEnd;
        }
        walk.rowTemplate.intervalLength =
            static_cast<double>(static_cast<int64_t>(walk.intervalEnd) - walk.intervalStart);

        // The filter comes after the step to the next assignment. Tested earlier, the `continue`
        // would repeat the same assignment forever, and an assignment to a filtered scope must
        // still end the interval before it.
        if (!FilterPasses(walk.scopeIds, walk.scopeCount, walk.rowTemplate.scopeId)) continue;
        if (!ProcessRequirements(walk)) return 0;
    }
    return 1;
}

}  // namespace

int32_t FindAssignmentAt(void* owner, void* database, AssignmentRecord& assignment, int32_t& requirementSetValue) {
    // Prefers the latest assignment at or before the given time, the one in force there, and
    // otherwise takes the first one after it. The second query reuses the same record, so it
    // depends on a miss leaving itemId and effectiveTime in place.
    if (QueryAssignment(owner, database, assignment, CONDITION_LESS_OR_EQUAL | CONDITION_ORDER_DESCENDING) == 0 &&
        QueryAssignment(owner, database, assignment, CONDITION_GREATER_OR_EQUAL | CONDITION_ORDER_ASCENDING) == 0) {
        requirementSetValue = 0;
        return 0;
    }
    requirementSetValue = ReadRequirementSetValue(owner, database, assignment.requirementSetId);
    return 1;
}

int32_t NextAssignment(void* owner, void* database, AssignmentRecord& assignment, int32_t& requirementSetValue) {
    // Strictly later than the time in `assignment`, so the record just handled is not found again
    // and the interval loop moves forward.
    if (QueryAssignment(owner, database, assignment, CONDITION_GREATER | CONDITION_ORDER_ASCENDING) == 0) {
        requirementSetValue = 0;
        return 0;
    }
    requirementSetValue = ReadRequirementSetValue(owner, database, assignment.requirementSetId);
    return 1;
}

int32_t NextRequirement(void* owner, void* database, RequirementRecord& requirement) {
    Conditions conditions = NoConditions();
    conditions.entries[COL_REQUIREMENT_ID] = CONDITION_GREATER | CONDITION_ORDER_ASCENDING;
    conditions.entries[COL_REQUIREMENT_SCOPE] = CONDITION_EQUAL;
    conditions.entries[COL_REQUIREMENT_ITEM] = CONDITION_EQUAL;
    conditions.entries[COL_REQUIREMENT_SET] = CONDITION_EQUAL;
    return Query(owner, database, &requirement, RECORD_REQUIREMENT, 1, conditions, QUERY_FETCH);
}

int32_t NextCharacteristic(void* owner, void* database, int32_t scopeId, CharacteristicLinkRecord& link,
                           int32_t specLimitsRequired) {
    if (NextLink(owner, database, link) != 1) return 0;
    if (specLimitsRequired != 1) return 1;
    // Steps over links whose characteristic has no spec limits in this scope. With links 3, 5 and
    // 8 and limits for 8 alone, one call moves `link` straight to 8; if none is left, the result
    // is 0 and the requirement's walk ends.
    while (!HasSpecLimits(owner, database, scopeId, link.characteristicId)) {
        if (NextLink(owner, database, link) != 1) return 0;
    }
    return 1;
}

int32_t CountSamples(void* owner, void* database, const SampleRecord& sampleTemplate, int32_t intervalStart,
                     int32_t intervalEnd) {
    SampleRecord bounds[2];
    WriteBounds(sampleTemplate, intervalStart, intervalEnd, bounds);
    return Query(owner, database, bounds, RECORD_SAMPLE, 2, SampleConditions(CONDITION_BETWEEN), QUERY_COUNT);
}

int32_t FetchSamples(void* owner, void* database, const SampleRecord& sampleTemplate, int32_t intervalStart,
                     int32_t intervalEnd, SampleRecord* samples, int32_t fetchCount) {
    // The bounds go into the output buffer itself, which serves as query template first and
    // receives the samples afterwards. `samples` must therefore hold at least two records, even
    // for a fetchCount of 1.
    WriteBounds(sampleTemplate, intervalStart, intervalEnd, samples);
    Conditions conditions = SampleConditions(CONDITION_BETWEEN | CONDITION_ORDER_ASCENDING);
    // Carries no comparison, so it affects the order of the samples but not which ones match;
    // CountSamples, which leaves it out, still counts the same set.
    conditions.entries[COL_SAMPLE_SUBGROUP] = CONDITION_ORDER_ASCENDING;
    const int32_t fetched = Query(owner, database, samples, RECORD_SAMPLE, fetchCount, conditions, QUERY_FETCH);
    return fetched > fetchCount ? fetchCount : fetched;  // never more than the buffer holds
}

int32_t ProcessItem(void* owner, void* database, const void* options, int32_t itemId, const int32_t* scopeIds,
                    int32_t scopeCount, const int32_t* characteristicIds, int32_t characteristicCount,
                    int32_t windowStart, int32_t windowEnd) {
    TraceExport(EXPORT_PRCS);
    if (options == nullptr) return 0;
    void* cursor = BeginBusy(0);

    ItemWalk walk;
    std::memset(&walk, 0, sizeof walk);
    walk.owner = owner;
    walk.database = database;
    walk.options = options;
    walk.scopeIds = scopeIds;
    walk.scopeCount = scopeCount;
    walk.characteristicIds = characteristicIds;
    walk.characteristicCount = characteristicCount;
    walk.windowStart = windowStart;
    walk.windowEnd = windowEnd;

    AssignmentRecord assignment;
    std::memset(&assignment, 0, sizeof assignment);
    assignment.itemId = itemId;
    // The time FindAssignmentAt searches around; the record it finds replaces it with that
    // assignment's own effectiveTime.
    assignment.effectiveTime = windowStart;
    int32_t requirementSetValue = 0;
    if (FindAssignmentAt(owner, database, assignment, requirementSetValue))
        ProcessIntervals(walk, assignment, requirementSetValue);

    SetCursor(static_cast<PlatformCursor>(cursor));
    // After a cancel this still reports the rows stored so far. The cancel itself reaches
    // RunReport through cancelRequested, not through this result.
    return walk.appended;
}
