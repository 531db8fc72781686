/* Plant generator: every choice comes from one small PRNG with a fixed seed,
 * so a shape always yields the same records. */
#include "plant.h"

#include <cstring>

#include "test_random.h"

namespace bench {
namespace {

// Builds a whole plant in memory from a shape. The limits come first, for each scope and
// characteristic and without a random draw; then each item in turn gets its assignment,
// requirement set, requirement, links and samples. One PRNG and one running sample id are passed
// by reference through all the items, so the order of the draws is part of the result: adding,
// dropping or moving one changes the records that follow. The window is sized so that the last
// possible sample still falls before its end.
const int32_t kWindowStart = 100000000;  // seconds since 2000: early 2003
const int32_t kBasePeriod = 1800;
const int32_t kSpecFlags = TOVSREQ_SPEC_UPPER_ENABLED | TOVSREQ_SPEC_LOWER_ENABLED;
const int32_t kLimitFlags = TOVSREQ_LIMIT_LOWER_A | TOVSREQ_LIMIT_UPPER_A | TOVSREQ_LIMIT_LOWER_B |
                            TOVSREQ_LIMIT_UPPER_B | TOVSREQ_LIMIT_LOWER_C | TOVSREQ_LIMIT_UPPER_C;
const double kTarget = 10.0;

typedef testsupport::Random Random;

/* Roughly normal: the sum of four uniforms, centred and scaled. */
double Normal(Random& random, double mean, double deviation) {
    // Each uniform has mean 1/2 and variance 1/12, so the sum has mean 2 and variance 1/3; the
    // factor, the square root of 3, brings the deviation to 1. Results stay within about 3.46
    // deviations of the mean, so there are no far outliers.
    const double sum = random.Unit() + random.Unit() + random.Unit() + random.Unit();
    return mean + (sum - 2.0) * 1.7320508075688772 * deviation;
}

// 1800 for even indexes and 3600 for odd ones. GeneratePlant relies on PeriodOf(1) being the
// longest period.
int32_t PeriodOf(int32_t itemIndex) { return kBasePeriod * (1 + itemIndex % 2); }

/* Picks `count` distinct characteristic ids from 1..pool, ascending. */
std::vector<int32_t> PickCharacteristics(Random& random, int32_t count, int32_t pool) {
    std::vector<char> taken(static_cast<size_t>(pool) + 1, 0);
    int32_t picked = 0;
    // An id already taken is drawn again, so the number of draws varies. The test against `pool`
    // ends the loop when more ids are asked for than exist: a count of 50 from a pool of 40 gives
    // all 40 instead of looping forever.
    while (picked < count && picked < pool) {
        const int32_t id = 1 + random.Below(pool);
        if (taken[static_cast<size_t>(id)]) continue;
        taken[static_cast<size_t>(id)] = 1;
        ++picked;
    }
    std::vector<int32_t> ids;
    // Reading the marks back in id order gives the ascending result without a sort; slot 0 stays
    // unused.
    for (int32_t id = 1; id <= pool; ++id)
        if (taken[static_cast<size_t>(id)]) ids.push_back(id);
    return ids;
}

// The two records of a pair share one id, which runs on across scopes: 8 scopes and 40
// characteristics give ids 1 to 320.
void AddLimits(Plant& plant) {
    int32_t nextId = 1;
    for (int32_t scope = 1; scope <= plant.shape.scopes; ++scope) {
        for (int32_t characteristic = 1; characteristic <= plant.shape.characteristicPool; ++characteristic) {
            SpecLimitRecord spec = Zeroed<SpecLimitRecord>();
            spec.specLimitId = nextId;
            spec.scopeId = scope;
            spec.characteristicId = characteristic;
            spec.validFrom = 1;
            spec.upperSpecLimit = kTarget + 3.0;
            spec.targetValue = kTarget;
            spec.lowerSpecLimit = kTarget - 3.0;
            spec.specFlags = kSpecFlags;
            plant.specLimits.push_back(spec);

            SecondaryLimitRecord secondary = Zeroed<SecondaryLimitRecord>();
            secondary.secondaryLimitId = nextId;
            secondary.scopeId = scope;
            secondary.characteristicId = characteristic;
            secondary.validFrom = 1;
            // The three bands nest inside the spec limits of 7 to 13: C is 8.5 to 11.5, A is 8 to
            // 12 and B is 7.5 to 12.5.
            secondary.upperLimitA = kTarget + 2.0;
            secondary.lowerLimitA = kTarget - 2.0;
            secondary.upperLimitB = kTarget + 2.5;
            secondary.lowerLimitB = kTarget - 2.5;
            secondary.upperLimitC = kTarget + 1.5;
            secondary.lowerLimitC = kTarget - 1.5;
            secondary.limitFlags = kLimitFlags;
            plant.secondaryLimits.push_back(secondary);
            ++nextId;
        }
    }
}

/* The samples of one item-characteristic interval: times a period apart
 * with jitter and an occasional missed period, values around the target. */
void AddSamples(Plant& plant, Random& random, const AssignmentRecord& assignment, int32_t characteristicId,
                int32_t period, int32_t& nextSampleId) {
    // Offset and deviation are drawn once per interval, so each interval keeps its own shifted
    // mean and its own spread, from 0.6 to 1.6.
    const double offset = Normal(random, 0.0, 0.5);
    const double deviation = 0.6 + random.Unit();
    // The assignment takes effect less than a period before the window, so the first sample may
    // fall shortly before the window starts or up to a period into it.
    int64_t time = assignment.effectiveTime + random.Below(period);
    for (int32_t k = 0; k < plant.shape.samplesPerCharacteristic; ++k) {
        SampleRecord sample = Zeroed<SampleRecord>();
        sample.subgroupId = nextSampleId;
        sample.sampleId = nextSampleId;
        sample.sampleTime = static_cast<int32_t>(time);
        sample.scopeId = assignment.scopeId;
        sample.itemId = assignment.itemId;
        sample.characteristicId = characteristicId;
        sample.flag = random.Below(10) == 0 ? 1 : 0;
        sample.value = Normal(random, kTarget + offset, deviation);
        sample.state = random.Below(20) == 0 ? 1 : 0;
        sample.kind = 4;
        plant.samples.push_back(sample);
        ++nextSampleId;
        // A step is 0.6 to 1.2 periods, or 1080 to 2160 seconds for a period of 1800. The missed
        // period below raises the most to 2.2, the factor GeneratePlant sizes the window with, so
        // these must change together.
        time += static_cast<int64_t>(period * (0.6 + 0.6 * random.Unit()));
        if (random.Below(25) == 0) time += period;
    }
}

void AddItem(Plant& plant, Random& random, int32_t index, int32_t& nextSampleId) {
    const int32_t itemId = 1001 + index;
    // Items go round the scopes in turn, so the shape needs at least one scope; zero would divide
    // by zero here.
    const int32_t scopeId = 1 + index % plant.shape.scopes;
    const int32_t period = PeriodOf(index);
    plant.itemIds.push_back(itemId);

    AssignmentRecord assignment = Zeroed<AssignmentRecord>();
    assignment.assignmentId = index + 1;
    assignment.itemId = itemId;
    assignment.requirementSetId = itemId;
    assignment.scopeId = scopeId;
    assignment.effectiveTime = plant.windowStart - random.Below(period);
    plant.assignments.push_back(assignment);

    RequirementSetRecord set = Zeroed<RequirementSetRecord>();
    set.requirementSetId = itemId;
    set.requirementSetValue = 1 + index % 3;
    plant.requirementSets.push_back(set);

    RequirementRecord requirement = Zeroed<RequirementRecord>();
    requirement.requirementId = index + 1;
    requirement.scopeId = scopeId;
    requirement.itemId = itemId;
    requirement.requirementSetId = itemId;
    requirement.firstDueOffset = 600;
    requirement.requirementParam = index % 7;
    requirement.samplingPeriod = period;
    plant.requirements.push_back(requirement);

    // True for items 0, 3, 6 and so on, which leaves gaps in the option ids: 1, 4, 7.
    const bool limitsRequired = index % 3 == 0;
    if (limitsRequired) {
        RequirementOptionRecord option = Zeroed<RequirementOptionRecord>();
        option.optionId = index + 1;
        option.requirementId = requirement.requirementId;
        option.optionCode = OPTION_SPEC_LIMITS_REQUIRED;
        option.optionValue = OPTION_VALUE_ON;
        plant.options.push_back(option);
    }

    std::vector<int32_t> characteristics =
        PickCharacteristics(random, plant.shape.characteristicsPerItem, plant.shape.characteristicPool);
    for (int32_t characteristicId : characteristics) {
        CharacteristicLinkRecord link = Zeroed<CharacteristicLinkRecord>();
        // Numbered by the links of the whole plant, not of this item, so the ids run on without
        // gaps from item to item.
        link.linkId = static_cast<int32_t>(plant.links.size()) + 1;
        link.requirementId = requirement.requirementId;
        link.characteristicId = characteristicId;
        plant.links.push_back(link);
        AddSamples(plant, random, assignment, characteristicId, period, nextSampleId);
    }
    if (limitsRequired) {  // a characteristic without limits: passed over
        CharacteristicLinkRecord link = Zeroed<CharacteristicLinkRecord>();
        link.linkId = static_cast<int32_t>(plant.links.size()) + 1;
        link.requirementId = requirement.requirementId;
        // One past the pool, so PickCharacteristics cannot have chosen it and AddLimits made no
        // limits for it. It gets no samples either.
        link.characteristicId = plant.shape.characteristicPool + 1;
        plant.links.push_back(link);
    }
}

}  // namespace

Plant GeneratePlant(const PlantShape& shape) {
    Plant plant;
    plant.shape = shape;
    plant.windowStart = kWindowStart;
    // Room for every sample: at most 2.2 periods between two, of the longest period.
    const int64_t span = static_cast<int64_t>(shape.samplesPerCharacteristic + 2) * 22 * PeriodOf(1) / 10;
    // With 20 samples the span is 22 * 22 * 3600 / 10 = 174240 seconds, or 48.4 of the longest
    // periods; the last sample comes at most 1 + 19 * 2.2 = 42.8 periods after the start.
    plant.windowEnd = static_cast<int32_t>(kWindowStart + span);
    plant.now = plant.windowEnd + 86400;
    // Items draw in index order, so a plant with more items but an otherwise equal shape begins
    // with the same items.
    Random random(shape.seed);
    const size_t items = static_cast<size_t>(shape.items);
    plant.samples.reserve(items * static_cast<size_t>(shape.characteristicsPerItem) *
                          static_cast<size_t>(shape.samplesPerCharacteristic));
    AddLimits(plant);
    int32_t nextSampleId = 1;
    for (int32_t index = 0; index < shape.items; ++index) AddItem(plant, random, index, nextSampleId);
    return plant;
}

ReportOptions RunOptions(const Plant& plant) {
    ReportOptions options = Zeroed<ReportOptions>();
    options.maxItems = static_cast<int32_t>(plant.itemIds.size());
    options.windowStart = plant.windowStart;
    options.windowEnd = plant.windowEnd;
    options.scopeListMode = TOVSREQ_LIST_NONE;
    options.characteristicListMode = TOVSREQ_LIST_NONE;
    return options;
}

}  // namespace bench
