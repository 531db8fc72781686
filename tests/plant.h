/* Small plants for tests of the run and the walk: items with one scope, one
 * requirement set and one requirement each, and linked characteristics. */
#ifndef TESTS_PLANT_H
#define TESTS_PLANT_H

#include <vector>

#include "test_host.h"

namespace plant {

/* An item assigned at `assignedAt` to scope `scope` under requirement set
 * item*10, with requirement item*100 (no first due, a sample due every
 * `period`) linked to `characteristics`. Returns the requirement's id. */
inline int32_t AddItem(int32_t item, int32_t assignedAt, int32_t scope, const std::vector<int32_t>& characteristics,
                       int32_t period = 100, int32_t firstDueOffset = 0) {
    const int32_t set = item * 10, requirement = item * 100;
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(item, assignedAt, scope, set));
    testhost::Add(RECORD_REQUIREMENT_SET, testhost::RequirementSet(set, set + 1));
    testhost::Add(RECORD_REQUIREMENT,
                  testhost::Requirement(requirement, scope, item, set, firstDueOffset, period, requirement + 7));
    for (int32_t characteristic : characteristics)
        testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement, characteristic));
    return requirement;
}

inline void AddSample(int32_t item, int32_t scope, int32_t characteristic, int32_t subgroup, int32_t time,
                      double value = 1.0) {
    testhost::Add(RECORD_SAMPLE, testhost::Sample(item, scope, characteristic, subgroup, time, value));
}

}  // namespace plant

#endif
