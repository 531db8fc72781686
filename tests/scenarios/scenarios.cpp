/* The shared end-to-end scenarios: small plants of items, assignment
 * intervals, requirements and samples whose values are not exact binary
 * fractions, so that means, deviations and shares exercise the last bit of
 * every double. */
#include "scenarios.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace scenarios {
namespace {

using testhost::Add;

// Builds small stores of records, calls the module over them and renders the rows it returns as
// text. Each prepare function adds its records to the test host's shared store and returns a Call
// with the options, the selection and the way in: a run over the window or one item processed
// directly. RunScenario clears the module's rows and the host first, because the prepare functions
// only add and would otherwise build on the records of the scenario before. All ties each prepare
// function to a name, Named finds it by that name, and FormatOutcome writes the copied rows byte
// by byte so that two builds can be compared as text.
const int32_t kWindowStart = 1000;
// Series and intervals have to fit below this end to count in full; the latest planted series,
// item 8's second one in ManyRows, ends at 18002.
const int32_t kWindowEnd = 20000;

// Adds one requirement and a link record for each listed characteristic. The links carry only the
// requirement's id, so an id used twice in one store would mix the characteristics of both
// requirements.
void AddRequirement(int32_t id, int32_t scopeId, int32_t itemId, int32_t setId, int32_t firstDueOffset,
                    int32_t samplingPeriod, std::initializer_list<int32_t> characteristics) {
    // The last argument varies with the id, so neighbouring requirements differ in it: id 20 gives
    // 6, 21 gives 0 and 22 gives 1.
    Add(RECORD_REQUIREMENT,
        testhost::Requirement(id, scopeId, itemId, setId, firstDueOffset, samplingPeriod, id % 7));
    for (int32_t characteristicId : characteristics)
        Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(id, characteristicId));
}

/* `count` samples of one characteristic from `start` on, about `step` apart,
 * one subgroup each; the values scatter around `centre` by up to `spread`. */
void AddSeries(int32_t itemId, int32_t scopeId, int32_t characteristicId, int32_t start, int32_t step, int32_t count,
               double centre, double spread) {
    // Subgroup numbers restart at 1 in each call, so two series of the same item share numbers and
    // differ by scope or characteristic.
    for (int32_t k = 0; k < count; ++k) {
        // The added 0 to 52 makes the spacing uneven: for start 1100 and step 650 the times begin
        // 1100, 1787, 2421. They keep rising as long as the step is above 52.
        const int32_t time = start + k * step + (k * 37) % 53;
        // 7919 leaves 7 modulo 23, so k = 0, 1, 2, 3 give -11, -4, 3, 10 before the division by
        // 11. The first value is therefore centre - spread, 25.03 for 25.4 and 0.37, and centre +
        // spread is first reached at k = 13, which takes 14 samples.
        const double value = centre + spread * static_cast<double>((k * 7919) % 23 - 11) / 11.0;
        Add(RECORD_SAMPLE, testhost::Sample(itemId, scopeId, characteristicId, k + 1, time, value));
    }
}

// Sets only the options; the other fields keep the defaults of Call, which means a run, not a
// single item, with a selection that is passed but not filled in. Scenarios change the returned
// Call where they need more.
Call RunOver(int32_t windowStart, int32_t windowEnd) {
    Call call;
    call.options = testhost::Options(windowStart, windowEnd);
    return call;
}

/* One item, one interval, one requirement, one characteristic with eight
 * samples against specification and secondary limits. */
Call StatisticsAndLimits() {
    // Scope 10 and set 5 come back in the requirement below, which names the scope, item and set
    // of the interval it belongs to.
    Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 1000, 10, 5));
    Add(RECORD_REQUIREMENT_SET, testhost::RequirementSet(5, 77));
    AddRequirement(20, 10, 1, 5, 500, 1000, {30});
    const int32_t times[] = {1200, 2100, 3050, 4500, 5200, 6100, 7000, 8400};
    // The values sum to 80.49, a mean of 10.06125. Against the specification limits below, 10.41
    // lies above 10.3, while 9.87 and 9.78 lie below 9.9.
    const double values[] = {10.12, 9.87, 10.41, 10.03, 9.95, 10.27, 9.78, 10.06};
    for (int32_t k = 0; k < 8; ++k) Add(RECORD_SAMPLE, testhost::Sample(1, 10, 30, k + 1, times[k], values[k]));
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(1, 10, 30, 10.3, 10.0, 9.9, 0x22));
    // The six numbers are three pairs of upper and lower limit. 10.27 is inside the first pair but
    // above the upper limits 10.2 and 10.25 of the other two, so the pairs give different counts
    // for the same samples.
    Add(testhost::kSecondaryLimitType,
        testhost::SecondaryLimits(1, 10, 30, {10.35, 9.8, 10.2, 9.9, 10.25, 9.85}, 0x5511));
    return RunOver(1000, 10000);
}

/* Three items over four scopes' worth of intervals: a change of assignment
 * within the window, an interval that began before it, a characteristic
 * without samples and limits that change in the middle of an interval. */
void FillPlant() {
    Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 1000, 10, 5));
    // Item 1 moves to scope 11 and set 6 at 9000, which ends its first interval at that time.
    Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 9000, 11, 6));
    Add(RECORD_ASSIGNMENT, testhost::Assignment(2, 2500, 10, 5));
    Add(RECORD_ASSIGNMENT, testhost::Assignment(3, 500, 12, 7));
    Add(RECORD_REQUIREMENT_SET, testhost::RequirementSet(5, 105));
    Add(RECORD_REQUIREMENT_SET, testhost::RequirementSet(6, 106));
    Add(RECORD_REQUIREMENT_SET, testhost::RequirementSet(7, 107));

    // Each requirement matches one assignment above in scope, item and set: 21 and 22 belong to
    // the two intervals of item 1, 23 to item 2 and 24 to item 3. Changing one side alone would
    // leave an interval without its requirement.
    AddRequirement(21, 10, 1, 5, 400, 700, {30, 31});
    AddRequirement(22, 11, 1, 6, 300, 900, {30});
    AddRequirement(23, 10, 2, 5, 0, 1100, {31, 32});
    AddRequirement(24, 12, 3, 7, 250, 1300, {30, 33});

    // The twelfth sample falls at 8286, before item 1 leaves scope 10 at 9000; the series for
    // scope 11 starts at 9100. Longer series here would run into the next interval.
    AddSeries(1, 10, 30, 1100, 650, 12, 25.4, 0.37);
    AddSeries(1, 10, 31, 1300, 800, 9, 3.05, 0.021);
    AddSeries(1, 11, 30, 9100, 950, 10, 25.2, 0.41);
    AddSeries(2, 10, 31, 2600, 1000, 14, 3.1, 0.018);
    AddSeries(2, 10, 32, 2700, 1500, 6, 118.0, 2.6);
    // The first sample, at 800, lies after the assignment at 500 but before the window starts at
    // 1000. Characteristic 33, also linked to requirement 24, gets no series.
    AddSeries(3, 12, 30, 800, 1200, 15, 24.9, 0.5);

    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(1, 10, 30, 25.8, 25.4, 25.0, 0x22));
    // Takes over from the record above at 5000. Six samples of item 1 lie before that time, the
    // last at 4376, and six after it, the first at 5010, so both records are needed within one
    // interval.
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(6, 10, 30, 25.75, 25.4, 25.05, 0x22, 5000));
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(2, 11, 30, 25.6, 25.2, 24.8, 0x22));
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(3, 10, 31, 3.07, 3.05, 3.03, 0x2));
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(4, 10, 32, 121.0, 118.0, 115.0, 0x20));
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(5, 12, 30, 25.3, 24.9, 24.5, 0x22));
    Add(testhost::kSecondaryLimitType,
        testhost::SecondaryLimits(1, 10, 30, {25.7, 25.1, 25.6, 25.2, 25.5, 25.3}, 0x5511));
    Add(testhost::kSecondaryLimitType,
        testhost::SecondaryLimits(2, 12, 30, {25.2, 24.6, 25.1, 24.7, 25.0, 24.8}, 0x1111));
}

// Runs the plant with the options as built. The next three scenarios use the same plant, so
// differences in their rows come from the lists or from the way the module is called.
Call ItemsIntervalsSummaries() {
    FillPlant();
    return RunOver(kWindowStart, kWindowEnd);
}

Call SelectionFilters() {
    FillPlant();
    Call call = RunOver(kWindowStart, kWindowEnd);
    // Mode 0 takes the list from the selection. The ids below leave out scope 11, where item 1
    // spends its second interval, and characteristic 31, and they keep 33, which is linked but has
    // no samples.
    call.options.scopeListMode = 0;
    call.options.characteristicListMode = 0;
    call.selection.scopeIds = {10, 12};
    call.selection.characteristicIds = {30, 32, 33};
    return call;
}

Call ListsFromStore() {
    FillPlant();
    // The sort keys run against the ids: within group 3 scope 11 has key 1 and scope 10 key 2, so
    // ordering by key and ordering by id give different lists. Scope 12 is in group 4 and stays
    // outside the chosen group.
    Add(RECORD_SCOPE, testhost::Scope(10, 3, 2));
    Add(RECORD_SCOPE, testhost::Scope(11, 3, 1));
    Add(RECORD_SCOPE, testhost::Scope(12, 4, 1));
    // Group 8 holds 30, 31 and 33 with the keys 5, 4 and 1, again the reverse of the id order; 32
    // belongs to group 9.
    Add(RECORD_CHARACTERISTIC, testhost::Characteristic(30, 8, 5));
    Add(RECORD_CHARACTERISTIC, testhost::Characteristic(31, 8, 4));
    Add(RECORD_CHARACTERISTIC, testhost::Characteristic(32, 9, 1));
    Add(RECORD_CHARACTERISTIC, testhost::Characteristic(33, 8, 1));
    Call call = RunOver(kWindowStart, kWindowEnd);
    // Mode 1 builds both lists from the scope and characteristic records whose group equals the
    // one given in the selection below.
    call.options.scopeListMode = 1;
    call.options.characteristicListMode = 1;
    call.selection.scopeGroup = 3;
    call.selection.characteristicGroup = 8;
    return call;
}

Call ProcessItemDirectly() {
    FillPlant();
    Call call = RunOver(kWindowStart, kWindowEnd);
    call.processOneItem = true;
    call.itemId = 1;
    // This window goes to the module as separate arguments and ends at 15000, while the options
    // still hold 20000, so the two can be told apart in the rows.
    call.windowStart = 1000;
    call.windowEnd = 15000;
    // Scope 11 is item 1's place only from 9000 on. The characteristic list stays empty and
    // reaches the module with a count of 0.
    call.selection.scopeIds = {11};
    return call;
}

/* The run's window reaches past the clock and is cut back to it. */
Call WindowCutToClock() {
    Call call = StatisticsAndLimits();
    // Five of the eight samples, 1200 to 5200, lie before this clock, and those at 6100, 7000 and
    // 8400 after it. The clock has to be set here, since RunScenario resets the host before
    // prepare and calls the module right after.
    testhost::SetClock({6000});
    call.options.windowEnd = 50000;
    return call;
}

/* Samples that the options' tag, flag, state and kind rules partly exclude. */
Call SamplesExcludedByOptions() {
    Add(RECORD_ASSIGNMENT, testhost::Assignment(4, 1000, 10, 5));
    AddRequirement(25, 10, 4, 5, 200, 600, {30});
    for (int32_t k = 0; k < 24; ++k) {
        // The values run from 7.3 to about 7.85 (7.3 + 16/29), so they pass both the lower limit
        // 7.35 and the upper limit 7.75.
        SampleRecord sample =
            testhost::Sample(4, 10, 30, k + 1, 1100 + 550 * k, 7.3 + static_cast<double>((k * 11) % 17) / 29.0);
        // The four fields repeat every 5, 4, 3 and 7 samples, so the odd values meet in changing
        // combinations: k = 5 has tag 3, flag 0 and state 2 at once. Only k = 3, 4, 6, 7, 12, 18,
        // 19 and 22 have tag 4, flag 1, a state below 2 and kind 4 together.
        sample.tag = k % 5 == 0 ? 3 : 4;
        sample.flag = k % 4 == 1 ? 0 : 1;
        sample.state = k % 3;
        sample.kind = k % 7 == 2 ? 1 : 4;
        Add(RECORD_SAMPLE, sample);
    }
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(1, 10, 30, 7.75, 7.55, 7.35, 0x22));
    Call call = RunOver(kWindowStart, kWindowEnd);
    call.options.requiredTag = 4;
    call.options.flagFilter = 0x2;
    call.options.stateFilter = 0x3;
    call.options.kindFilter = 0x4;
    return call;
}

/* A requirement that asks for characteristics with specification limits:
 * the linked characteristic without limits is passed over. */
Call SpecLimitsRequired() {
    Add(RECORD_ASSIGNMENT, testhost::Assignment(5, 1000, 10, 5));
    // Characteristic 31 stands between two that have limits, so the walk has to go on after
    // passing it over.
    AddRequirement(26, 10, 5, 5, 300, 800, {30, 31, 32});
    Add(RECORD_REQUIREMENT_OPTION, testhost::Option(26, 5, 1));
    AddSeries(5, 10, 30, 1200, 900, 11, 50.2, 0.83);
    // Characteristic 31 has 13 samples, so a missing row for it comes from the missing limits and
    // not from missing samples.
    AddSeries(5, 10, 31, 1250, 700, 13, 0.71, 0.045);
    AddSeries(5, 10, 32, 1400, 1200, 8, 1.9, 0.11);
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(1, 10, 30, 50.9, 50.2, 49.5, 0x22));
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(2, 10, 32, 2.0, 1.9, 1.8, 0x22));
    return RunOver(kWindowStart, kWindowEnd);
}

/* Values that are all equal (no deviation, no capability call) and a single
 * sample. */
Call ConstantAndSingleValues() {
    Add(RECORD_ASSIGNMENT, testhost::Assignment(6, 1000, 10, 5));
    AddRequirement(27, 10, 6, 5, 100, 1500, {30, 31});
    for (int32_t k = 0; k < 6; ++k) Add(RECORD_SAMPLE, testhost::Sample(6, 10, 30, k + 1, 1050 + 1400 * k, 4.1));
    // The single sample also lies above its upper limit of 0.25, so it is a value out of limits
    // that has no spread to go with it.
    Add(RECORD_SAMPLE, testhost::Sample(6, 10, 31, 1, 5000, 0.3));
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(1, 10, 30, 4.2, 4.1, 4.0, 0x22));
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(2, 10, 31, 0.25, 0.2, 0.15, 0x22));
    return RunOver(kWindowStart, kWindowEnd);
}

/* Items with one characteristic each; every one costs five cancel polls. */
void FillItemsWithOneCharacteristic(int32_t items) {
    for (int32_t item = 1; item <= items; ++item) {
        // Each item has a scope of its own, 10 + item, so its samples and limits do not mix with
        // those of the others although all use characteristic 30.
        Add(RECORD_ASSIGNMENT, testhost::Assignment(item, 1000, 10 + item, 5));
        AddRequirement(40 + item, 10 + item, item, 5, 350, 900, {30});
        AddSeries(item, 10 + item, 30, 1100 + 40 * item, 870, 9, 12.0 + 0.3 * item, 0.27);
        // Only the upper limit moves with the item: item 1 gets 12.7 and item 3 gets 13.3, while
        // target 12.0 and lower limit 11.6 stay.
        Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(item, 10 + item, 30, 12.4 + 0.3 * item, 12.0, 11.6, 0x22));
    }
}

/* A cancel while the second of three items is evaluated: the first item's
 * row stays, no summaries. */
Call CancelInMiddleItem() {
    FillItemsWithOneCharacteristic(3);
    // With five polls for each item, item 1 uses polls 1 to 5 and item 2 polls 6 to 10, so poll 7
    // falls inside item 2. The number has to follow if the module polls more or less often.
    testhost::CancelAtPoll(7);
    return RunOver(kWindowStart, kWindowEnd);
}

/* A cancel while the last item is evaluated: summaries of the rows before. */
Call CancelInLastItem() {
    FillItemsWithOneCharacteristic(2);
    // Poll 8 is again within polls 6 to 10 of item 2, which is the last item here.
    testhost::CancelAtPoll(8);
    return RunOver(kWindowStart, kWindowEnd);
}

/* Enough rows that the store and the summary groups grow many times. */
Call ManyRows() {
    for (int32_t item = 1; item <= 8; ++item) {
        // The remainders spread eight items over scopes 10 and 11 in the first interval and 12 to
        // 14 in the second, so several items share each scope. Item 1 goes from 11 to 13.
        const int32_t scopeA = 10 + item % 2;
        const int32_t scopeB = 12 + item % 3;
        Add(RECORD_ASSIGNMENT, testhost::Assignment(item, 1000 + 10 * item, scopeA, 5));
        Add(RECORD_ASSIGNMENT, testhost::Assignment(item, 10000 + 100 * item, scopeB, 6));
        // Characteristic 34 here and 35 in the next requirement have no series, so both intervals
        // also cover a characteristic without samples.
        AddRequirement(100 + item, scopeA, item, 5, 200 + item, 500 + 30 * item, {30, 31, 32, 34});
        AddRequirement(200 + item, scopeB, item, 6, 0, 650 + 20 * item, {30, 31, 32, 35});
        for (int32_t characteristic = 30; characteristic <= 32; ++characteristic) {
            const double centre = 10.0 * characteristic + 0.1 * item;
            // The first series ends before the item changes scope, even for item 8, where the last
            // sample at 10568 comes before the change at 10800.
            AddSeries(item, scopeA, characteristic, 1100 + 13 * item, 520 + 25 * item, 14, centre, 0.9);
            AddSeries(item, scopeB, characteristic, 10150 + 100 * item, 700, 11, centre + 0.2, 1.1);
        }
    }
    for (int32_t scope = 10; scope <= 14; ++scope) {
        for (int32_t characteristic = 30; characteristic <= 32; ++characteristic) {
            // Samples in the first interval are centred on 10 * characteristic + 0.1 to 0.8, and
            // 0.45 is the middle of these. With a spread of 0.9 against limits 0.6 away, values
            // fall outside: item 1 starts at 299.2 for characteristic 30, below 299.85.
            const double target = 10.0 * characteristic + 0.45;
            // scope * 100 + characteristic gives each pair its own id, 1030 to 1432, as long as
            // characteristic ids stay below 100.
            Add(RECORD_SPEC_LIMIT,
                testhost::SpecLimits(scope * 100 + characteristic, scope, characteristic, target + 0.6, target,
                                     target - 0.6, 0x22));
            Add(testhost::kSecondaryLimitType,
                testhost::SecondaryLimits(scope * 100 + characteristic, scope, characteristic,
                                          {target + 0.5, target - 0.5, target + 0.4, target - 0.4, target + 0.3,
                                           target - 0.3},
                                          0x5511));
        }
    }
    return RunOver(kWindowStart, kWindowEnd);
}

// Adds no records at all, so the run meets the store just as the reset left it.
Call NothingToReport() { return RunOver(kWindowStart, kWindowEnd); }

/* ---- scenarios the allocation sweep also runs: several detail rows each ---- */

/* One sample a time, one subgroup each, the values counting up from
 * `firstValue` + 1. */
void AddSamplesAt(int32_t item, int32_t scope, int32_t characteristic, const std::vector<int32_t>& times,
                  double firstValue) {
    int32_t subgroup = 0;
    for (int32_t time : times) {
        ++subgroup;
        // Values follow the position in the list: a first value of 1.0 with four times gives 2.0,
        // 3.0, 4.0 and 5.0.
        Add(RECORD_SAMPLE, testhost::Sample(item, scope, characteristic, subgroup, time, firstValue + subgroup));
    }
}

/* Three items of two scopes, each with two intervals under two requirement
 * sets; characteristics with samples and without. */
void PlantSeveralItems() {
    for (int32_t item : {1, 2, 3}) {
        // Item 1 gets scope 2, set 10 and requirement 100; its second interval uses scope 3, set
        // 11 and requirement 101. The factors 10 and 100 keep set and requirement ids of different
        // items apart.
        const int32_t scope = item % 2 + 1, set = item * 10, requirement = item * 100;
        Add(RECORD_ASSIGNMENT, testhost::Assignment(item, 100, scope, set));
        Add(RECORD_ASSIGNMENT, testhost::Assignment(item, 2000, scope + 1, set + 1));
        // Only the first set of each item gets a record; the sets 11, 21 and 31 of the second
        // intervals have none.
        Add(RECORD_REQUIREMENT_SET, testhost::RequirementSet(set, item));
        Add(RECORD_REQUIREMENT, testhost::Requirement(requirement, scope, item, set, 50, 200, 7));
        Add(RECORD_REQUIREMENT, testhost::Requirement(requirement + 1, scope + 1, item, set + 1, 0, 300));
        for (int32_t characteristic : {5, 6, 7}) {
            Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement, characteristic));
            Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement + 1, characteristic));
        }
        // Characteristic 5 has samples only in the first interval and 6 only in the second, and 7
        // has none, so each interval has one characteristic with samples and two without.
        AddSamplesAt(item, scope, 5, {120, 400, 900, 1500}, 1.0);
        AddSamplesAt(item, scope + 1, 6, {2100, 2150, 2900}, 3.0);
    }
}

Call SeveralItemsWithSummaries() {
    PlantSeveralItems();
    return RunOver(0, 5000);
}

/* List mode 1 for both lists: the scopes and characteristics of one group
 * each, from scope and characteristic records. */
Call FilterListsFromScopeAndCharacteristicRecords() {
    PlantSeveralItems();
    // Group 40 holds scopes 2 and 3, with 3 first by sort key. Scope 1, where item 2 spends its
    // first interval, is in group 41 and so outside the list.
    Add(RECORD_SCOPE, testhost::Scope(2, 40, 1));
    Add(RECORD_SCOPE, testhost::Scope(3, 40, 0));
    Add(RECORD_SCOPE, testhost::Scope(1, 41, 0));
    // Group 80 holds 6 and 5, added in the reverse of their sort keys, so the order of the records
    // does not already give the sorted order.
    Add(RECORD_CHARACTERISTIC, testhost::Characteristic(6, 80, 2));
    Add(RECORD_CHARACTERISTIC, testhost::Characteristic(5, 80, 1));
    Add(RECORD_CHARACTERISTIC, testhost::Characteristic(7, 81, 0));
    Call call = RunOver(0, 5000);
    call.options.scopeListMode = 1;
    call.options.characteristicListMode = 1;
    call.selection.scopeGroup = 40;
    call.selection.characteristicGroup = 80;
    return call;
}

/* One item whose characteristics have samples, have none (due counts from
 * the interval alone), or have only samples that the options exclude. */
Call CharacteristicsWithAndWithoutSamples() {
    Add(RECORD_ASSIGNMENT, testhost::Assignment(4, 300, 9, 40));
    Add(RECORD_REQUIREMENT, testhost::Requirement(400, 9, 4, 40, 100, 250));
    for (int32_t characteristic : {11, 12, 13, 14}) Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(400, characteristic));
    AddSamplesAt(4, 9, 11, {320, 500, 800, 1300, 1310, 2500}, 0.5);
    SampleRecord excluded = testhost::Sample(4, 9, 13, 1, 700, 2.0);
    // State 2 is not admitted by the state filter 0x3 set below. This is the only sample of
    // characteristic 13, so that one has a record in the store and still nothing to count.
    excluded.state = 2;
    Add(RECORD_SAMPLE, excluded);
    AddSamplesAt(4, 9, 14, {3000}, 9.0);
    Call call = RunOver(0, 4000);
    call.options.stateFilter = 0x3;
    return call;
}

/* Specification and secondary limits per sample, and a requirement that
 * covers only characteristics with specification limits in its scope. */
Call SpecificationAndSecondaryLimits() {
    Add(RECORD_ASSIGNMENT, testhost::Assignment(5, 100, 3, 50));
    Add(RECORD_REQUIREMENT, testhost::Requirement(500, 3, 5, 50, 0, 200));
    Add(RECORD_REQUIREMENT, testhost::Requirement(501, 3, 5, 50, 0, 400));
    // Requirements 500 and 501 link the same characteristics but only 501 has the option, so 22,
    // which has samples and no specification limits, is covered by 500 alone.
    Add(RECORD_REQUIREMENT_OPTION, testhost::Option(501, OPTION_SPEC_LIMITS_REQUIRED, OPTION_VALUE_ON));
    for (int32_t requirement : {500, 501})
        for (int32_t characteristic : {21, 22, 23})
            Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement, characteristic));
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(1, 3, 21, 2.5, 2.0, 1.5, 0x22));
    // Applies from 600. The samples of 21 are 1.0 and 2.0 before that time and 3.0 and 4.0 after
    // it: 3.0 would be above the first record's 2.5 but is within 3.5, and 4.0 is above both.
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(2, 3, 21, 3.5, 2.0, 0.5, 0x22, 600));
    Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(3, 3, 23, 9.0, 5.0, 1.0, 0x2));
    // The sample values 1.0, 3.0 and 4.0 are exactly equal to limits in this record, so the rows
    // show how the module treats a value on the limit.
    Add(testhost::kSecondaryLimitType, testhost::SecondaryLimits(1, 3, 21, {3.0, 1.0, 4.0, 0.0, 2.5, 1.5}, 0x5511));
    AddSamplesAt(5, 3, 21, {150, 300, 700, 900}, 0.0);
    AddSamplesAt(5, 3, 22, {200, 260}, 1.0);
    AddSamplesAt(5, 3, 23, {110, 600, 1100}, 4.0);
    return RunOver(0, 1500);
}

/* Lists from the selection and enough detail rows to grow the store many
 * times over. */
Call SelectionListsAndManyRows() {
    for (int32_t item = 1; item <= 4; ++item) {
        for (int32_t interval = 0; interval < 2; ++interval) {
            const int32_t set = item * 10 + interval, requirement = set * 10;
            Add(RECORD_ASSIGNMENT, testhost::Assignment(item, 100 + 1000 * interval, 1, set));
            Add(RECORD_REQUIREMENT, testhost::Requirement(requirement, 1, item, set, 10, 90));
            for (int32_t characteristic = 30; characteristic < 34; ++characteristic)
                Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement, characteristic));
            // One characteristic of the four gets samples, a different one for each item: 31 for
            // item 1, 32 for item 2, 33 for item 3 and 30 for item 4.
            AddSamplesAt(item, 1, 30 + item % 4, {150 + 1000 * interval, 400 + 1000 * interval}, item);
        }
    }
    Call call = RunOver(0, 2500);
    call.options.scopeListMode = 0;
    call.options.characteristicListMode = 0;
    // The ids are out of order on purpose of the lists: scope 7 occurs in no record, and
    // characteristic 32, the only one with samples for item 2, is left out.
    call.selection.items = {4, 2, 3, 1};
    call.selection.scopeIds = {7, 1};
    call.selection.characteristicIds = {33, 30, 31};
    return call;
}

// Writes the bytes in memory order, high digit first, so an int32_t of 1 reads 01000000 on a
// little-endian machine. Doubles are compared by their bits this way, with no rounding from
// printing.
void AppendHex(std::string& text, const void* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    const unsigned char* byte = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[byte[i] >> 4];
        text += kDigits[byte[i] & 0xf];
    }
}

}  // namespace

// The list is built on the first call and lives until the program ends, so references to its
// entries, such as those from Named, stay valid. Names have to be unique because Named returns the
// first match.
const std::vector<Scenario>& All() {
    static const std::vector<Scenario> all = {
        {"statistics_and_limits", StatisticsAndLimits},
        {"items_intervals_summaries", ItemsIntervalsSummaries},
        {"selection_filters", SelectionFilters},
        {"lists_from_store", ListsFromStore},
        {"process_item_directly", ProcessItemDirectly},
        {"window_cut_to_clock", WindowCutToClock},
        {"samples_excluded_by_options", SamplesExcludedByOptions},
        {"spec_limits_required", SpecLimitsRequired},
        {"constant_and_single_values", ConstantAndSingleValues},
        {"cancel_in_middle_item", CancelInMiddleItem},
        {"cancel_in_last_item", CancelInLastItem},
        {"many_rows", ManyRows},
        {"nothing_to_report", NothingToReport},
        // Also swept allocation by allocation (tests/sweep).
        {"several_items_with_summaries", SeveralItemsWithSummaries},
        {"filter_lists_from_records", FilterListsFromScopeAndCharacteristicRecords},
        {"characteristics_with_and_without_samples", CharacteristicsWithAndWithoutSamples},
        {"specification_and_secondary_limits", SpecificationAndSecondaryLimits},
        {"selection_lists_and_many_rows", SelectionListsAndManyRows},
    };
    return all;
}

const Scenario& Named(const std::string& name) {
    for (const Scenario& scenario : All())
        if (name == scenario.name) return scenario;
    // Stops the program, since there is no scenario a reference could be returned to.
    std::fprintf(stderr, "no scenario named %s\n", name.c_str());
    std::abort();
}

Outcome RunScenario(const Scenario& scenario, const ModuleExports& module) {
    // Drops rows that an earlier call may have left in the module before the host is reset under
    // it.
    module.freeData();
    testhost::Reset();
    Call call = scenario.prepare();
    // The module gets only the addresses of these two locals as its handles; they stay alive until
    // the function returns.
    int owner = 0;
    int database = 0;
    Outcome outcome;
    if (call.processOneItem) {
        // References into call, which outlives the module call, so the pointers from data() stay
        // valid throughout.
        const std::vector<int32_t>& scopes = call.selection.scopeIds;
        const std::vector<int32_t>& characteristics = call.selection.characteristicIds;
        outcome.result = module.process(&owner, &database, &call.options, call.itemId, scopes.data(),
                                        static_cast<int32_t>(scopes.size()), characteristics.data(),
                                        static_cast<int32_t>(characteristics.size()), call.windowStart,
                                        call.windowEnd);
    } else {
        outcome.result = module.run(&owner, &database, &call.options, call.passSelection ? &call.selection : nullptr);
    }
    // A positive result is the number of rows. With zero or a negative result nothing is fetched,
    // copied stays 0 and rows stays empty.
    if (outcome.result > 0) {
        outcome.rows.resize(static_cast<size_t>(outcome.result));
        outcome.copied = module.getData(outcome.rows.data(), outcome.result);
        // Cuts the rows down to those really copied, so that FormatOutcome prints no untouched
        // rows; a negative count leaves none.
        outcome.rows.resize(outcome.copied > 0 ? static_cast<size_t>(outcome.copied) : 0);
    }
    module.freeData();
    return outcome;
}

std::string FormatOutcome(const Scenario& scenario, const Outcome& outcome) {
    std::string text = "scenario " + std::string(scenario.name) + " result " + std::to_string(outcome.result) +
                       " copied " + std::to_string(outcome.copied) + "\n";
    for (const ComplianceRow& row : outcome.rows) {
        // Takes the whole struct, so each row gives a line of the same length, 456 digits for 228
        // bytes, and any change of layout shows up in the text.
        AppendHex(text, &row, sizeof row);
        text += '\n';
    }
    return text;
}

}  // namespace scenarios
