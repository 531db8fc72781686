/* Reproducible plants for the benchmarks: items with one assignment each, a
 * requirement set and a requirement per item, linked characteristics with
 * specification and secondary limits per scope, and the samples of every
 * item-characteristic interval. The same shape and seed always give the same
 * records, byte for byte, on every platform. */
#ifndef BENCH_PLANT_H
#define BENCH_PLANT_H

#include <cstdint>
#include <vector>

#include "records.h"

namespace bench {

struct PlantShape {
    int32_t items = 1000;
    int32_t characteristicsPerItem = 5;
    int32_t samplesPerCharacteristic = 20;
    int32_t scopes = 8;
    int32_t characteristicPool = 40;  // distinct characteristic ids the items draw from
    uint64_t seed = 20240611;
};

struct Plant {
    PlantShape shape;
    int32_t windowStart = 0;
    int32_t windowEnd = 0;
    int32_t now = 0;  // what the clock reads during a run
    std::vector<int32_t> itemIds;
    std::vector<AssignmentRecord> assignments;
    std::vector<RequirementSetRecord> requirementSets;
    std::vector<RequirementRecord> requirements;
    std::vector<RequirementOptionRecord> options;
    std::vector<CharacteristicLinkRecord> links;
    std::vector<SpecLimitRecord> specLimits;            // one per scope and characteristic
    std::vector<SecondaryLimitRecord> secondaryLimits;  // likewise
    std::vector<SampleRecord> samples;                  // by item, characteristic, time
};

/* Builds the plant of `shape`. Requirements that ask for spec limits
 * also link one characteristic without limits, which the walk passes over. */
Plant GeneratePlant(const PlantShape& shape);

/* The report options for a run over the whole plant: every item, the
 * plant's window, no filters, no lists. */
ReportOptions RunOptions(const Plant& plant);

}  // namespace bench

#endif
