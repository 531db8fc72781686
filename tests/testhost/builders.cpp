/* Records with the fields the engine reads, for building test stores; and
 * Reset. */
#include "test_host_state.h"

namespace testhost {

// Returns the host to its starting state and builds the records and options that tests feed it.
// Each builder starts from a zeroed structure, fills in the fields passed to it and returns the
// result by value, so a field without a parameter stays zero unless the builder sets it itself.
// Building a record stores nothing: it becomes visible to queries only once its bytes are passed
// to AddRecord. Call Reset before adding records, since it discards those already stored.
void Reset() {
    // Must come first: the open sets are reached through State().openSets, and overwriting the
    // state would lose the pointers without deleting the sets.
    CloseAllLimitSets();
    HostState& state = State();
    // This also restarts the allocation and live-block counts. Blocks from GlobalAlloc should be
    // freed before this point, or their later GlobalFree is subtracted from the new count.
    state = HostState();
}

// When a selection names no items, EnumerateItems takes its item ids from the stored assignments,
// so an item needs at least one to be listed.
AssignmentRecord Assignment(int32_t itemId, int32_t effectiveTime, int32_t scopeId, int32_t requirementSetId) {
    AssignmentRecord record = Zeroed<AssignmentRecord>();
    record.itemId = itemId;
    record.effectiveTime = effectiveTime;
    record.scopeId = scopeId;
    record.requirementSetId = requirementSetId;
    return record;
}

RequirementSetRecord RequirementSet(int32_t id, int32_t value) {
    RequirementSetRecord record = Zeroed<RequirementSetRecord>();
    record.requirementSetId = id;
    record.requirementSetValue = value;
    return record;
}

RequirementRecord Requirement(int32_t id, int32_t scopeId, int32_t itemId, int32_t setId, int32_t firstDueOffset,
                              int32_t samplingPeriod, int32_t param) {
    RequirementRecord record = Zeroed<RequirementRecord>();
    record.requirementId = id;
    record.scopeId = scopeId;
    record.itemId = itemId;
    record.requirementSetId = setId;
    record.firstDueOffset = firstDueOffset;
    record.samplingPeriod = samplingPeriod;
    record.requirementParam = param;
    return record;
}

RequirementOptionRecord Option(int32_t requirementId, int32_t code, int32_t value) {
    RequirementOptionRecord record = Zeroed<RequirementOptionRecord>();
    record.requirementId = requirementId;
    record.optionCode = code;
    record.optionValue = value;
    return record;
}

CharacteristicLinkRecord Link(int32_t requirementId, int32_t characteristicId) {
    CharacteristicLinkRecord record = Zeroed<CharacteristicLinkRecord>();
    record.requirementId = requirementId;
    record.characteristicId = characteristicId;
    return record;
}

// The scope, characteristic and time given here decide which limit record a limit set resolves for
// the sample.
SampleRecord Sample(int32_t itemId, int32_t scopeId, int32_t characteristicId, int32_t subgroupId, int32_t sampleTime,
                    double value) {
    SampleRecord record = Zeroed<SampleRecord>();
    record.itemId = itemId;
    record.scopeId = scopeId;
    record.characteristicId = characteristicId;
    record.subgroupId = subgroupId;
    record.sampleTime = sampleTime;
    record.value = value;
    return record;
}

// The three limits run from upper through target to lower. All are doubles, so swapped arguments
// still compile. A sample can get this record only if its time is at or after `validFrom`.
SpecLimitRecord SpecLimits(int32_t id, int32_t scopeId, int32_t characteristicId, double upper, double target,
                           double lower, int32_t flags, int32_t validFrom) {
    SpecLimitRecord record = Zeroed<SpecLimitRecord>();
    record.specLimitId = id;
    record.scopeId = scopeId;
    record.characteristicId = characteristicId;
    record.validFrom = validFrom;
    record.upperSpecLimit = upper;
    record.targetValue = target;
    record.lowerSpecLimit = lower;
    record.specFlags = flags;
    return record;
}

// The array holds an upper and lower pair for A, then B, then C: {9, 1, 8, 2, 7, 3} gives A the
// limits 9 and 1, B 8 and 2, and C 7 and 3.
SecondaryLimitRecord SecondaryLimits(int32_t id, int32_t scopeId, int32_t characteristicId,
                                     std::array<double, 6> upperLowerABC, int32_t flags, int32_t validFrom) {
    SecondaryLimitRecord record = Zeroed<SecondaryLimitRecord>();
    record.secondaryLimitId = id;
    record.scopeId = scopeId;
    record.characteristicId = characteristicId;
    record.validFrom = validFrom;
    record.upperLimitA = upperLowerABC[0];
    record.lowerLimitA = upperLowerABC[1];
    record.upperLimitB = upperLowerABC[2];
    record.lowerLimitB = upperLowerABC[3];
    record.upperLimitC = upperLowerABC[4];
    record.lowerLimitC = upperLowerABC[5];
    record.limitFlags = flags;
    return record;
}

ScopeRecord Scope(int32_t id, int32_t group, int32_t sortKey) {
    ScopeRecord record = Zeroed<ScopeRecord>();
    record.scopeId = id;
    record.groupValue = group;
    record.sortKey = sortKey;
    return record;
}

CharacteristicRecord Characteristic(int32_t id, int32_t group, int32_t sortKey) {
    CharacteristicRecord record = Zeroed<CharacteristicRecord>();
    record.characteristicId = id;
    record.groupValue = group;
    record.sortKey = sortKey;
    return record;
}

ReportOptions Options(int32_t windowStart, int32_t windowEnd, int32_t maxItems) {
    ReportOptions options = Zeroed<ReportOptions>();
    options.maxItems = maxItems;
    options.windowStart = windowStart;
    options.windowEnd = windowEnd;
    // In mode 2 a list filters nothing, so a test that wants filtering has to change the mode
    // after this call.
    options.scopeListMode = 2;
    options.characteristicListMode = 2;
    return options;
}

}  // namespace testhost
