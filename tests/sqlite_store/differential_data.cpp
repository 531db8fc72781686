/* The generators: items reassigned over time, requirements with and without
 * a spec-limits requirement option, links (one repeated), limits that change
 * over time, samples sharing subgroups and times, and deleted samples; at
 * random times, or with every time on a coarse grid where they meet. */
#include "differential_data.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "test_random.h"

namespace differential {
namespace {

// Builds random data sets from a seed, lists the report runs to try on them and describes where
// two results part. Generate and GenerateGrid both start with the lists and the limits, then give
// each item a chain of assignments, each with its requirements and samples. One Random is passed
// by reference through all helpers, so the order of the draws decides the data, and an added or
// moved draw changes everything after it for the same seed. The id counters are passed on in the
// same way, which keeps ids unique across items.
typedef testsupport::Random Random;

// Runs names scopes, characteristics and groups by number, so its selections need another look
// when these ranges change.
const int32_t kItems = 6, kScopes = 4, kCharacteristics = 7, kSets = 3;

void AddLists(Random& random, DataSet& data) {
    for (int32_t id = 1; id <= kScopes; ++id) {
        ScopeRecord scope = Zeroed<ScopeRecord>();
        scope.scopeId = id;
        // Scopes 1 and 3 fall into group 2, scopes 2 and 4 into group 1.
        scope.groupValue = 1 + id % 2;
        // Nothing keeps two records from drawing the same key, so an ordering by sort key has to
        // cope with ties.
        scope.sortKey = random.Between(1, 50);
        data.scopes.push_back(scope);
    }
    for (int32_t id = 1; id <= kCharacteristics; ++id) {
        CharacteristicRecord characteristic = Zeroed<CharacteristicRecord>();
        characteristic.characteristicId = id;
        // Group 1 holds characteristics 3 and 6, group 2 holds 1, 4 and 7, and group 3 holds 2 and
        // 5.
        characteristic.groupValue = 1 + id % 3;
        characteristic.sortKey = random.Between(1, 50);
        data.characteristics.push_back(characteristic);
    }
    for (int32_t id = 1; id <= kSets; ++id) {  // set kSets + 1 is used but has no record
        RequirementSetRecord set = Zeroed<RequirementSetRecord>();
        set.requirementSetId = id;
        set.requirementSetValue = random.Between(1, 1000);
        data.requirementSets.push_back(set);
    }
}

/* One version of a scope's and characteristic's specification limits. */
SpecLimitRecord SpecLimits(Random& random, int32_t id, int32_t scope, int32_t characteristic, int32_t validFrom) {
    // The record starts zeroed, and specFlags stays 0 until the caller sets it.
    SpecLimitRecord limits = Zeroed<SpecLimitRecord>();
    limits.specLimitId = id;
    limits.scopeId = scope;
    limits.characteristicId = characteristic;
    limits.validFrom = validFrom;
    limits.targetValue = random.Value(8.0, 12.0);
    // Both limits are offsets from the target, which keeps lower below target below upper. A
    // target of 10 with draws of 1.5 and 2 gives 11.5 and 8.
    limits.upperSpecLimit = limits.targetValue + random.Value(0.5, 3.0);
    limits.lowerSpecLimit = limits.targetValue - random.Value(0.5, 3.0);
    return limits;
}

/* One version of a scope's and characteristic's secondary limits. */
SecondaryLimitRecord SecondaryLimits(Random& random, int32_t id, int32_t scope, int32_t characteristic,
                                     int32_t validFrom) {
    SecondaryLimitRecord limits = Zeroed<SecondaryLimitRecord>();
    limits.secondaryLimitId = id;
    limits.scopeId = scope;
    limits.characteristicId = characteristic;
    limits.validFrom = validFrom;
    // Within each pair the ranges do not cross, so a lower limit never exceeds its upper one. The
    // pairs are drawn apart from each other, so limit A may lie outside limit B or inside it.
    limits.upperLimitA = random.Value(10.5, 12.0);
    limits.lowerLimitA = random.Value(8.0, 9.5);
    limits.upperLimitB = random.Value(11.0, 13.0);
    limits.lowerLimitB = random.Value(7.0, 9.0);
    limits.upperLimitC = random.Value(10.0, 11.0);
    limits.lowerLimitC = random.Value(9.0, 10.0);
    return limits;
}

/* One sample of a subgroup; its id is the caller's. */
SampleRecord Sample(Random& random, int32_t subgroup, int32_t time, int32_t scope, int32_t item,
                    int32_t characteristic) {
    SampleRecord sample = Zeroed<SampleRecord>();
    sample.subgroupId = subgroup;
    sample.sampleTime = time;
    sample.scopeId = scope;
    sample.itemId = item;
    sample.characteristicId = characteristic;
    // The range is wide enough for values on either side of many of the limits drawn above, whose
    // targets lie between 8 and 12.
    sample.value = random.Value(6.0, 14.0);
    // Tag, flag, state and kind vary so that the filtered runs in Runs keep some samples and drop
    // others.
    sample.tag = random.Between(0, 2);
    sample.flag = random.Percent(20) ? 1 : 0;
    sample.state = random.Between(0, 3);
    sample.kind = random.Percent(70) ? 4 : 2;
    sample.deleted = random.Percent(10) ? 1 : 0;
    return sample;
}

/* Limits of every scope and characteristic that get any, changing over time. */
void AddLimits(Random& random, DataSet& data) {
    int32_t nextSpec = 1, nextSecondary = 1;
    for (int32_t scope = 1; scope <= kScopes; ++scope) {
        for (int32_t characteristic = 1; characteristic <= kCharacteristics; ++characteristic) {
            // About a quarter of the pairs get no specification limits, and the secondary limits
            // below are drawn separately, so a pair may have both, one or neither.
            if (random.Percent(75)) {
                int32_t validFrom = random.Between(-1000, 200000);
                for (int32_t version = random.Between(1, 3); version > 0; --version) {
                    SpecLimitRecord limits = SpecLimits(random, nextSpec++, scope, characteristic, validFrom);
                    // 0x22 is listed twice and so comes up in two draws of six, the others in one
                    // each.
                    const int32_t flags[] = {0x22, 0x22, 0x2, 0x20, 0, 0x122};
                    limits.specFlags = flags[random.Between(0, 5)];
                    data.specLimits.push_back(limits);
                    // The step is at least 1, so the versions of a pair never share a time here
                    // and a higher id means a later start. The grid generator lets them coincide.
                    validFrom += random.Between(1, 300000);
                }
            }
            if (random.Percent(60)) {
                int32_t validFrom = random.Between(-1000, 300000);
                for (int32_t version = random.Between(1, 2); version > 0; --version) {
                    SecondaryLimitRecord limits =
                        SecondaryLimits(random, nextSecondary++, scope, characteristic, validFrom);
                    limits.limitFlags = random.Percent(70) ? 0x5511 : random.Between(0, 0x7fff);
                    data.secondaryLimits.push_back(limits);
                    validFrom += random.Between(1, 400000);
                }
            }
        }
    }
}

void AddRequirements(Random& random, DataSet& data, int32_t itemId, int32_t scopeId, int32_t setId,
                     int32_t& nextRequirement, int32_t& nextOption, int32_t& nextLink) {
    for (int32_t count = random.Between(1, 3); count > 0; --count) {
        RequirementRecord requirement = Zeroed<RequirementRecord>();
        requirement.requirementId = nextRequirement;
        // Steps of 1 to 5 leave gaps, so requirement ids are not consecutive.
        nextRequirement += random.Between(1, 5);
        requirement.scopeId = scopeId;
        requirement.itemId = itemId;
        requirement.requirementSetId = setId;
        requirement.firstDueOffset = random.Between(0, 20000);
        requirement.samplingPeriod = random.Between(5000, 60000);
        requirement.requirementParam = random.Between(0, 9);
        data.requirements.push_back(requirement);
        if (random.Percent(50)) {
            RequirementOptionRecord option = Zeroed<RequirementOptionRecord>();
            option.optionId = nextOption++;
            option.requirementId = requirement.requirementId;
            // With half the requirements getting an option at all, about 28 in 100 end up with
            // code 5 and value 1 (0.5 * 0.7 * 0.8).
            option.optionCode = random.Percent(70) ? 5 : 3;
            option.optionValue = random.Percent(80) ? 1 : 0;
            data.options.push_back(option);
        }
        int32_t characteristic = random.Between(0, 2);  // 0: a link the walk never visits
        // Characteristics only rise, and the loop ends early once they pass the last one: starting
        // at 2 with steps of 3 it links 2 and 5, then stops at 8 even if more links were drawn.
        for (int32_t links = random.Between(1, 4); links > 0 && characteristic <= kCharacteristics; --links) {
            CharacteristicLinkRecord link = Zeroed<CharacteristicLinkRecord>();
            link.linkId = nextLink++;
            link.requirementId = requirement.requirementId;
            link.characteristicId = characteristic;
            data.links.push_back(link);
            if (random.Percent(10)) {  // the same characteristic linked twice
                // Only the link id changes, so the second record names the same requirement and
                // characteristic as the first.
                link.linkId = nextLink++;
                data.links.push_back(link);
            }
            characteristic += random.Between(1, 3);
        }
    }
}

void AddSamples(Random& random, DataSet& data, int32_t itemId, int32_t scopeId, int32_t from, int32_t to,
                int32_t& nextSample, int32_t& nextSubgroup) {
    for (int32_t characteristic = 1; characteristic <= kCharacteristics; ++characteristic) {
        // A characteristic skipped here has no samples in this interval, even if a requirement
        // links it.
        if (random.Percent(25)) continue;
        int32_t time = from + random.Between(0, 20000);
        while (time < to) {
            const int32_t subgroup = nextSubgroup++;
            for (int32_t member = random.Between(1, 3); member > 0; --member) {
                // Members of one subgroup may differ by up to 50 in time. As only the subgroup's
                // own time is held below `to`, a shifted member can land just after the interval:
                // 1 before the end plus 50 gives 49 past it.
                const int32_t at = time + (random.Percent(30) ? static_cast<int32_t>(random.Between(0, 50)) : 0);
                data.samples.push_back(Sample(random, subgroup, at, scopeId, itemId, characteristic));
                data.samples.back().sampleId = nextSample++;
            }
            // One time in three the clock stands still, so the next subgroup starts at the same
            // time as this one.
            time += random.Between(0, 2) == 0 ? 0 : random.Between(1000, 40000);
        }
    }
}

}  // namespace

DataSet Generate(uint64_t seed) {
    Random random(seed);
    DataSet data;
    AddLists(random, data);
    AddLimits(random, data);
    // These counters live outside the item loop so that no id is used twice in the data set.
    int32_t nextAssignment = 1, nextRequirement = 1, nextOption = 1, nextLink = 1, nextSample = 1, nextSubgroup = 1;
    for (int32_t item = 1; item <= kItems; ++item) {
        // The first assignment may fall at or before time 0, which GenerateGrid avoids.
        int32_t time = random.Between(-50000, 400000);
        for (int32_t assignments = random.Between(1, 4); assignments > 0; --assignments) {
            AssignmentRecord assignment = Zeroed<AssignmentRecord>();
            assignment.assignmentId = nextAssignment++;
            assignment.itemId = item;
            assignment.scopeId = random.Between(1, kScopes);
            assignment.requirementSetId = random.Between(1, kSets + 1);
            assignment.effectiveTime = time;
            data.assignments.push_back(assignment);
            const int32_t next = time + random.Between(20000, 300000);
            // A requirement is tied to its assignment only by item, scope and set. An item that
            // returns to the same scope and set therefore has the requirements of both rounds
            // under that one combination.
            AddRequirements(random, data, item, assignment.scopeId, assignment.requirementSetId, nextRequirement,
                            nextOption, nextLink);
            AddSamples(random, data, item, assignment.scopeId, time, next, nextSample, nextSubgroup);
            // Each assignment begins where the samples of the one before were meant to end,
            // leaving no gap between them.
            time = next;
        }
    }
    return data;
}

namespace {

/* The grid every time of a grid plant lies on; the runs' window bounds and
 * the clock lie on it too. */
const int32_t kGrid = 10000;

// Draws a whole number of grid steps, so -50000 to 300000 becomes a draw from -5 to 30, times
// 10000. The bounds should be multiples of the grid, since the division drops any remainder. It
// also serves for distances, where a lower bound of one step rules out zero.
int32_t GridTime(Random& random, int32_t from, int32_t to) { return kGrid * random.Between(from / kGrid, to / kGrid); }

/* Limit versions taking effect at grid times, which are the samples' times:
 * now and then two versions of one pair at the same time, the later id in force. */
void AddGridLimits(Random& random, DataSet& data) {
    int32_t nextSpec = 1, nextSecondary = 1;
    for (int32_t scope = 1; scope <= kScopes; ++scope) {
        for (int32_t characteristic = 1; characteristic <= kCharacteristics; ++characteristic) {
            int32_t validFrom = GridTime(random, -50000, 300000);
            for (int32_t version = random.Between(1, 4); version > 0; --version) {
                data.specLimits.push_back(SpecLimits(random, nextSpec++, scope, characteristic, validFrom));
                data.specLimits.back().specFlags = random.Percent(80) ? 0x22 : 0x2;
                // One version in five adds nothing and so starts together with the version before
                // it, under the next higher id.
                validFrom += random.Percent(20) ? 0 : GridTime(random, kGrid, 200000);
            }
            // The secondary limits start from a fresh time, independent of where the specification
            // limits ended.
            validFrom = GridTime(random, -50000, 300000);
            for (int32_t version = random.Between(1, 3); version > 0; --version) {
                data.secondaryLimits.push_back(
                    SecondaryLimits(random, nextSecondary++, scope, characteristic, validFrom));
                data.secondaryLimits.back().limitFlags = 0x5511;
                validFrom += random.Percent(20) ? 0 : GridTime(random, kGrid, 300000);
            }
        }
    }
}

/* One requirement of an assignment, its first due time and period on the grid. */
void AddGridRequirement(Random& random, DataSet& data, const AssignmentRecord& assignment, int32_t& nextRequirement,
                        int32_t& nextLink) {
    RequirementRecord requirement = Zeroed<RequirementRecord>();
    requirement.requirementId = nextRequirement++;
    requirement.scopeId = assignment.scopeId;
    requirement.itemId = assignment.itemId;
    requirement.requirementSetId = assignment.requirementSetId;
    requirement.firstDueOffset = kGrid * random.Between(0, 3);
    // The period is at least one grid step. The loop over due times in AddGridSamples adds it each
    // round and would not end with a period of 0.
    requirement.samplingPeriod = kGrid * random.Between(1, 5);
    requirement.requirementParam = random.Between(0, 9);
    data.requirements.push_back(requirement);
    for (int32_t characteristic = 1; characteristic <= kCharacteristics; ++characteristic) {
        // Each characteristic is linked at most once, and a requirement may by chance end up with
        // no link at all.
        if (random.Percent(40)) continue;
        CharacteristicLinkRecord link = Zeroed<CharacteristicLinkRecord>();
        link.linkId = nextLink++;
        link.requirementId = requirement.requirementId;
        link.characteristicId = characteristic;
        data.links.push_back(link);
    }
}

/* Samples of an assignment's interval [from, to] at grid times: at its
 * start, at every due bound of its requirement (first due time and each
 * period after it), at the windows' bounds and at grid times between, some
 * sharing a subgroup, some at its end (the next assignment's start). */
void AddGridSamples(Random& random, DataSet& data, const RequirementRecord& requirement, int32_t from, int32_t to,
                    int32_t& nextSubgroup) {
    // A set merges times that several rules produce, so a due time that is also a window bound is
    // not sampled twice as often.
    std::set<int32_t> times = {from, to, 100000, 300000, 800000};
    // The sum is kept in 64 bits, and only values up to `to` are narrowed back. With a start of
    // 20000, an offset of 10000, a period of 30000 and an end of 100000, the times added are
    // 30000, 60000 and 90000.
    for (int64_t due = int64_t(from) + requirement.firstDueOffset; due <= to; due += requirement.samplingPeriod)
        times.insert(static_cast<int32_t>(due));
    for (int32_t time = from; time <= to; time += kGrid)
        if (random.Percent(30)) times.insert(time);
    for (int32_t characteristic = 1; characteristic <= kCharacteristics; ++characteristic) {
        if (random.Percent(20)) continue;
        for (int32_t time : times) {
            // The fixed window bounds were inserted without regard to the interval, so those
            // outside it are dropped here. Both ends are kept, unlike in AddSamples.
            if (time < from || time > to || random.Percent(25)) continue;
            const int32_t subgroup = nextSubgroup++;
            for (int32_t member = random.Between(1, 2); member > 0; --member) {
                // The sample id stays 0 for now; ShuffleSampleIds gives out the real ones.
                data.samples.push_back(
                    Sample(random, subgroup, time, requirement.scopeId, requirement.itemId, characteristic));
            }
        }
    }
}

/* Sample ids in no time order: a shuffle of 1..n, so that ids run against
 * the times within an interval and across the boundary between two. The
 * samples are then listed by id, the order the test store breaks ties in
 * (the stores break them by key). */
void ShuffleSampleIds(Random& random, DataSet& data) {
    std::vector<int32_t> ids;
    for (size_t i = 0; i < data.samples.size(); ++i) ids.push_back(static_cast<int32_t>(i) + 1);
    // Works down from the last slot, swapping each with a slot at or below it: for i = 5, slot 4
    // trades with one of slots 0 to 4. Every id from 1 to n stays in the list exactly once.
    for (size_t i = ids.size(); i > 1; --i) std::swap(ids[i - 1], ids[static_cast<size_t>(random.Between(0, static_cast<int32_t>(i) - 1))]);
    for (size_t i = 0; i < ids.size(); ++i) data.samples[i].sampleId = ids[i];
    // The ids are distinct, so the sorted order is fully determined although std::sort is not
    // stable.
    std::sort(data.samples.begin(), data.samples.end(),
              [](const SampleRecord& a, const SampleRecord& b) { return a.sampleId < b.sampleId; });
}

}  // namespace

DataSet GenerateGrid(uint64_t seed) {
    Random random(seed);
    DataSet data;
    AddLists(random, data);
    AddGridLimits(random, data);
    int32_t nextAssignment = 1, nextRequirement = 1, nextLink = 1, nextSubgroup = 1;
    for (int32_t item = 1; item <= kItems; ++item) {
        // Reassigned at grid times, the first at or before a window start for most items, and after the
        // clock's epoch: an import refuses an assignment effective at or before it.
        int32_t time = GridTime(random, kGrid, 400000);
        for (int32_t assignments = random.Between(1, 4); assignments > 0; --assignments) {
            AssignmentRecord assignment = Zeroed<AssignmentRecord>();
            assignment.assignmentId = nextAssignment++;
            assignment.itemId = item;
            assignment.scopeId = random.Between(1, kScopes);
            // Unlike Generate, this draws only sets that have a record.
            assignment.requirementSetId = random.Between(1, kSets);
            assignment.effectiveTime = time;
            data.assignments.push_back(assignment);
            const int32_t next = time + GridTime(random, 2 * kGrid, 300000);
            AddGridRequirement(random, data, assignment, nextRequirement, nextLink);
            // Takes the requirement just appended, so this call must follow AddGridRequirement,
            // which adds exactly one. The reference stays valid because only samples are appended
            // meanwhile.
            AddGridSamples(random, data, data.requirements.back(), time, next, nextSubgroup);
            time = next;
        }
    }
    // Has to wait until the samples of all items are in, because the ids are dealt out over the
    // whole list at once.
    ShuffleSampleIds(random, data);
    return data;
}

std::vector<Run> Runs() {
    ReportOptions base;
    // Every option not set below is zero, including the sample filters that later runs switch on.
    std::memset(&base, 0, sizeof base);
    base.maxItems = 100;
    base.windowStart = 100000;
    base.windowEnd = 800000;
    base.scopeListMode = 2;
    base.characteristicListMode = 2;

    std::vector<Run> runs;
    runs.push_back({"every item, no lists", base, {}, {}, {}, 0, 0});
    // Each variant is a copy, so appending to the vector cannot disturb it. The later ones copy
    // the first entry, which must stay the plain run for them to differ from it only in what they
    // set.
    Run late = runs.back();
    late.name = "window past the clock";
    late.options.windowStart = 300000;
    // Far beyond the generated times: the last assignment starts by 400000 and at most four
    // intervals of 300000 follow, which ends at 1600000.
    late.options.windowEnd = 2000000000;
    runs.push_back(late);
    Run filtered = runs.front();
    filtered.name = "sample filters";
    filtered.options.requiredTag = 1;
    filtered.options.flagFilter = 0x1;
    filtered.options.stateFilter = 0x3;
    runs.push_back(filtered);
    Run kinds = runs.front();
    kinds.name = "kind 4 only";
    kinds.options.kindFilter = 0x4;
    runs.push_back(kinds);
    Run fromStore = runs.front();
    fromStore.name = "lists from the store's groups";
    fromStore.options.scopeListMode = 1;
    fromStore.options.characteristicListMode = 1;
    // By the groups given in AddLists this stands for scopes 1 and 3, and the next line for
    // characteristics 3 and 6.
    fromStore.scopeGroup = 2;
    fromStore.characteristicGroup = 1;
    runs.push_back(fromStore);
    Run selected = runs.front();
    selected.name = "selection lists and items";
    selected.options.scopeListMode = 0;
    selected.options.characteristicListMode = 0;
    // The items are out of order, and 99 is above kItems, so it has no data in any generated set.
    selected.items = {5, 2, 3, 99};
    selected.scopes = {1, 3, 4};
    selected.characteristics = {2, 3, 5, 6};
    runs.push_back(selected);
    Run few = runs.front();
    few.name = "at most three items";
    // Fewer than the six items generated, so the limit takes effect.
    few.options.maxItems = 3;
    runs.push_back(few);
    return runs;
}

// Compares the rows both vectors have, byte by byte, so padding counts as well. If none differ it
// returns the two row counts, also when these are equal; the text alone is no sign of a
// difference, and callers need to compare the results first.
std::string FirstDifference(const std::vector<ComplianceRow>& expected, const std::vector<ComplianceRow>& actual) {
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(&expected[i]);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&actual[i]);
        for (size_t byte = 0; byte < sizeof(ComplianceRow); ++byte)
            if (a[byte] != b[byte])
                return "row " + std::to_string(i) + " (item " + std::to_string(expected[i].itemId) +
                       ", characteristic " + std::to_string(expected[i].characteristicId) + ") at byte offset " +
                       std::to_string(byte);
    }
    return "row counts " + std::to_string(expected.size()) + " and " + std::to_string(actual.size());
}

}  // namespace differential
