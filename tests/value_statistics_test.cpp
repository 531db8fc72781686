/* Value statistics of a characteristic: which samples the options exclude,
 * the range, mean and deviation of the included values, the capability
 * indices from sample 0's limits and the shares beyond each sample's limits
 * under sample 0's enable bits. */
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compliance_count.h"
#include "engine_test_support.h"
#include "module_state.h"
#include "value_statistics.h"

namespace {

/* The row's doubles lie unaligned in its packed layout; the checks take them
 * by value rather than binding references to them. */
double Read(double field) { return field; }

// Together 0x5511, one bit for each of the six secondary tests. In the cases below 0x1000 alone
// turns on the share above C; 0x1, 0x100 and 0x1000 together turn on below A, below C and above C,
// and the other three bits the remaining shares.
const int32_t kAllSecondaryBits = 0x1 | 0x10 | 0x100 | 0x400 | 0x1000 | 0x4000;

/* ---- IsSampleExcluded ---- */

struct ExclusionCase {
    const char* name;
    // A positive value must equal the sample's tag; 0 or a negative value turns the rule off.
    int32_t requiredTag;
    // Flag bit 0x1 selects flag 0 and 0x2 a nonzero flag. State bits 0x1, 0x2 and 0x4 select
    // states 0, 1 and 2, and other states pass. A kind filter containing 0x4 keeps kind 4 alone;
    // without that bit it has no effect.
    uint32_t flagFilter, stateFilter, kindFilter;
    int32_t tag, flag, state, kind;
    // Compared exactly, so the function must return 1 for an excluded sample, not just a nonzero
    // value.
    int32_t excluded;
};

// A flag or state filter is off when it is 0 or has all its low selecting bits set, whatever else
// it holds. A filter with only higher bits is still on but selects nothing: flag filter 0x4
// excludes flags 0 and 1 alike, while 0x7 excludes neither. State filter 0x5 selects states 0 and
// 2, so state 1 is excluded.
TEST(SampleExclusionTest, EachRuleOnAndOff) {
    const ExclusionCase cases[] = {
        {"NoFilters", 0, 0, 0, 0, 3, 1, 2, 0, 0},
        {"StateFilterZeroOff", 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {"StateFilterAllThreeOff", 0, 0, 0x7, 0, 0, 0, 1, 0, 0},
        {"StateFilterAllThreeAndMoreOff", 0, 0, 0xf, 0, 0, 0, 2, 0, 0},
        {"StateZeroSelected", 0, 0, 0x1, 0, 0, 0, 0, 0, 0},
        {"StateOneNotSelected", 0, 0, 0x1, 0, 0, 0, 1, 0, 1},
        {"StateTwoNotSelected", 0, 0, 0x1, 0, 0, 0, 2, 0, 1},
        {"StateOneSelected", 0, 0, 0x2, 0, 0, 0, 1, 0, 0},
        {"StateZeroNotSelected", 0, 0, 0x2, 0, 0, 0, 0, 0, 1},
        {"StateTwoSelected", 0, 0, 0x4, 0, 0, 0, 2, 0, 0},
        {"TwoStatesSelected", 0, 0, 0x5, 0, 0, 0, 1, 0, 1},
        {"OtherStateNeverFiltered", 0, 0, 0x1, 0, 0, 0, 3, 0, 0},
        {"HigherStateBitsExcludeStateZero", 0, 0, 0x8, 0, 0, 0, 0, 0, 1},
        {"HigherStateBitsExcludeStateTwo", 0, 0, 0x8, 0, 0, 0, 2, 0, 1},
        {"HigherStateBitsKeepOtherState", 0, 0, 0x8, 0, 0, 0, 7, 0, 0},
        {"KindFourKept", 0, 0, 0, 0x4, 0, 0, 0, 4, 0},
        {"OtherKindExcluded", 0, 0, 0, 0x4, 0, 0, 0, 3, 1},
        {"KindZeroExcluded", 0, 0, 0, 0xff, 0, 0, 0, 0, 1},
        {"OtherKindBitsIgnored", 0, 0, 0, 0x3, 0, 0, 0, 3, 0},
        {"FlagFilterZeroOff", 0, 0, 0, 0, 0, 5, 0, 0, 0},
        {"FlagFilterBothOff", 0, 0x3, 0, 0, 0, 5, 0, 0, 0},
        {"FlagZeroSelected", 0, 0x1, 0, 0, 0, 0, 0, 0, 0},
        {"NonzeroFlagNotSelected", 0, 0x1, 0, 0, 0, 2, 0, 0, 1},
        {"NonzeroFlagSelected", 0, 0x2, 0, 0, 0, -1, 0, 0, 0},
        {"FlagZeroNotSelected", 0, 0x2, 0, 0, 0, 0, 0, 0, 1},
        {"HigherFlagBitsExcludeFlagZero", 0, 0x4, 0, 0, 0, 0, 0, 0, 1},
        {"HigherFlagBitsExcludeNonzeroFlag", 0, 0x4, 0, 0, 0, 1, 0, 0, 1},
        {"BothFlagBitsAndMoreOff", 0, 0x7, 0, 0, 0, 1, 0, 0, 0},
        {"TagZeroOff", 0, 0, 0, 0, 9, 0, 0, 0, 0},
        {"NegativeTagOff", -3, 0, 0, 0, 9, 0, 0, 0, 0},
        {"MatchingTagKept", 5, 0, 0, 0, 5, 0, 0, 0, 0},
        {"OtherTagExcluded", 5, 0, 0, 0, 4, 0, 0, 0, 1},
        {"UntaggedExcluded", 5, 0, 0, 0, 0, 0, 0, 0, 1},
        {"AllRulesPass", 5, 0x2, 0x4, 0x4, 5, 1, 2, 4, 0},
    };
    for (const ExclusionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Options and sample are built anew for each case, so a filter set by one row cannot
        // decide the next.
        ReportOptions options = testhost::Options(0, 1000);
        options.requiredTag = c.requiredTag;
        options.flagFilter = c.flagFilter;
        options.stateFilter = c.stateFilter;
        options.kindFilter = c.kindFilter;
        SampleRecord sample = testhost::Sample(1, 1, 1, 1, 10, 1.0);
        sample.tag = c.tag;
        sample.flag = c.flag;
        sample.state = c.state;
        sample.kind = c.kind;
        EXPECT_EQ(IsSampleExcluded(&options, &sample), c.excluded);
    }
}

/* ---- the value stages inside EvaluateCharacteristic ---- */

/* Sample i has subgroup i + 1, scope 1 and the given characteristic. */
struct SampleInput {
    double value;
    int32_t state;
    int32_t flag;
    int32_t characteristicId;
    int32_t sampleTime;
};
// Fills in flag 0 and characteristic 1, the one UsualSpec and the ThreePairs helpers give limits
// for. Tests that need another flag or characteristic change the returned input.
SampleInput Value(double value, int32_t state = 0, int32_t time = 10) { return {value, state, 0, 1, time}; }

std::vector<SampleRecord> MakeSamples(const std::vector<SampleInput>& inputs) {
    std::vector<SampleRecord> samples;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const SampleInput& input = inputs[i];
        // Subgroups follow the array position, starting at 1, so no two samples of a case share
        // one.
        SampleRecord sample = testhost::Sample(1, 1, input.characteristicId, static_cast<int32_t>(i) + 1,
                                               input.sampleTime, input.value);
        sample.state = input.state;
        sample.flag = input.flag;
        samples.push_back(sample);
    }
    return samples;
}

/* Specification limits upper 2.5, target 2.0, lower 1.5, both enable bits. */
SpecLimitRecord UsualSpec(int32_t flags = 0x22, int32_t validFrom = INT32_MIN) {
    // The default validFrom, the lowest int32_t, makes the record apply at any sample time; a
    // later validFrom lets a second record take over partway through the samples.
    return testhost::SpecLimits(11, 1, 1, 2.5, 2.0, 1.5, flags, validFrom);
}

struct CapabilityArgs {
    double upper, target, lower;
    int32_t flags;
};
// Mirrors UsualSpec, flags included. Change both together, or the capability checks fail.
const CapabilityArgs kUsualCapability = {2.5, 2.0, 1.5, 0x22};

struct ValueCase {
    const char* name;
    // The state filter comes before the flag filter here, the reverse of ExclusionCase. Both are
    // uint32_t, so the compiler does not notice swapped values in a table row.
    uint32_t stateFilter, flagFilter;
    std::vector<SampleInput> samples;
    std::vector<SpecLimitRecord> specLimits;
    std::vector<SecondaryLimitRecord> secondaryLimits;
    // Counts included samples, with or without limits, and is the denominator of the shares below.
    int32_t valueCount;
    // The range starts from the first sample even when that sample is excluded; the mean and the
    // deviation use included values alone.
    double minValue, maxValue, meanValue, stdDev;
    // True in the cases where minValue and maxValue differ. When false, the capability limits of
    // the row are not compared and both indices must stay 0.
    bool capabilityCalled;  // with these limits, then the row's mean and deviation
    CapabilityArgs capability;
    // The third is the sum of the first two, and the last is the third times 10000: a share of
    // 0.75 gives 7500.
    double aboveUpper, belowLower, outOfSpec, outOfSpecScaled;
    // The order is neither A, B, C nor that of the limit builder, which takes upper and lower of
    // A, then B, then C.
    std::array<double, 6> secondaryShares;  // belowA, aboveA, belowC, belowB, aboveC, aboveB
    int32_t specFlags, limitFlags;
};

// Runs EvaluateCharacteristic on samples built in memory and compares the resulting row with a
// table entry. Limits do not travel with the samples: they go into the test store first, and the
// engine looks them up there.
class ValueStatisticsTest : public EngineTest {
protected:
    void SetUp() override {
        // The base fixture is set up first; the options then get the window 0 to 1000 that the
        // evaluation uses too.
        EngineTest::SetUp();
        options = testhost::Options(0, 1000);
    }
    /* Evaluates over a zero-filled row with nothing due. */
    ComplianceRow EvaluateValues(const std::vector<SampleRecord>& samples) {
        ComplianceRow row;
        // Fields the evaluation leaves alone must read as 0. The checks on the reserved fields and
        // on capability indices that were not computed rest on this.
        std::memset(&row, 0, sizeof row);
        row.intervalStart = 1;
        EvaluateCharacteristic(&owner, &database, &options, &row, 0, 1000, 1000, samples.data(),
                               static_cast<int32_t>(samples.size()));
        // Comparing with a one-element list demands exactly one close of each limit set: a missing
        // close and a double close both fail. This needs an event list that holds no earlier
        // evaluation.
        EXPECT_EQ(testhost::EventsStartingWith("CloseSpec"), std::vector<std::string>{"CloseSpec set"});
        EXPECT_EQ(testhost::EventsStartingWith("CloseSecondary"), std::vector<std::string>{"CloseSecondary set"});
        return row;
    }
    void ExpectValues(const ValueCase& c) {
        SCOPED_TRACE(c.name);
        // Drops the records and events of the case before. Otherwise its limits could still be
        // found, and its close and capability calls would be counted again.
        testhost::Reset();
        for (const SpecLimitRecord& limits : c.specLimits) testhost::Add(RECORD_SPEC_LIMIT, limits);
        for (const SecondaryLimitRecord& limits : c.secondaryLimits)
            testhost::Add(testhost::kSecondaryLimitType, limits);
        // The options live in the fixture and outlast a case, so both filters are written every
        // time, even when they are 0.
        options.stateFilter = c.stateFilter;
        options.flagFilter = c.flagFilter;
        const ComplianceRow row = EvaluateValues(MakeSamples(c.samples));

        EXPECT_EQ(row.valueCount, c.valueCount);
        EXPECT_DOUBLE_EQ(Read(row.minValue), c.minValue);
        EXPECT_DOUBLE_EQ(Read(row.maxValue), c.maxValue);
        EXPECT_DOUBLE_EQ(Read(row.meanValue), c.meanValue);
        EXPECT_DOUBLE_EQ(Read(row.stdDev), c.stdDev);
        const std::vector<testhost::CapabilityCall>& calls = testhost::CapabilityCalls();
        if (c.capabilityCalled) {
            // The checks below index the list, so a wrong count has to stop here. The assertion
            // leaves this helper only, and ExpectAll goes on with the next case.
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].which, 'A');
            EXPECT_EQ(calls[1].which, 'B');
            for (const testhost::CapabilityCall& call : calls) {
                // The limits are passed through without arithmetic, so they are compared exactly;
                // mean and deviation are computed and get the tolerance of EXPECT_DOUBLE_EQ.
                EXPECT_EQ(call.upper, c.capability.upper);
                EXPECT_EQ(call.target, c.capability.target);
                EXPECT_EQ(call.lower, c.capability.lower);
                EXPECT_EQ(call.flags, c.capability.flags);
                EXPECT_DOUBLE_EQ(call.mean, c.meanValue);
                EXPECT_DOUBLE_EQ(call.deviation, c.stdDev);
            }
            EXPECT_EQ(Read(row.capabilityA), testhost::kCapabilityA);
            EXPECT_EQ(Read(row.capabilityB), testhost::kCapabilityB);
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(Read(row.capabilityA), 0.0);
            EXPECT_EQ(Read(row.capabilityB), 0.0);
        }
        EXPECT_DOUBLE_EQ(Read(row.aboveUpperFraction), c.aboveUpper);
        EXPECT_DOUBLE_EQ(Read(row.belowLowerFraction), c.belowLower);
        EXPECT_DOUBLE_EQ(Read(row.outOfSpecFraction), c.outOfSpec);
        EXPECT_DOUBLE_EQ(Read(row.outOfSpecScaled), c.outOfSpecScaled);
        // The indices follow the order of secondaryShares, where below C stands before below B and
        // above C before above B.
        EXPECT_DOUBLE_EQ(Read(row.belowLimitA), c.secondaryShares[0]);
        EXPECT_DOUBLE_EQ(Read(row.aboveLimitA), c.secondaryShares[1]);
        EXPECT_DOUBLE_EQ(Read(row.belowLimitC), c.secondaryShares[2]);
        EXPECT_DOUBLE_EQ(Read(row.belowLimitB), c.secondaryShares[3]);
        EXPECT_DOUBLE_EQ(Read(row.aboveLimitC), c.secondaryShares[4]);
        EXPECT_DOUBLE_EQ(Read(row.aboveLimitB), c.secondaryShares[5]);
        EXPECT_EQ(row.specFlags, c.specFlags);
        EXPECT_EQ(row.limitFlags, c.limitFlags);
        EXPECT_EQ(Read(row.reserved1), 0.0);
        EXPECT_EQ(Read(row.reserved2), 0.0);
    }
    void ExpectAll(const std::vector<ValueCase>& cases) {
        for (const ValueCase& c : cases) ExpectValues(c);
    }
    ReportOptions options;
};

const std::array<double, 6> kNoShares = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

/* Secondary limits A 3.0 / 1.0, B 4.0 / 0.0, C 2.5 / 1.5 with every test on. */
SecondaryLimitRecord ThreePairs(int32_t flags = kAllSecondaryBits) {
    // With values 0.5, 2.0, 3.5 and 5.0, one lies below A and two above it, one below C and two
    // above it, none below B and one above it: shares 0.25, 0.5, 0.25, 0.5, 0 and 0.25.
    return testhost::SecondaryLimits(12, 1, 1, {3.0, 1.0, 4.0, 0.0, 2.5, 1.5}, flags);
}

/* As ThreePairs, but with lowerLimitB 0.6, so that 0.5 lies below it. */
SecondaryLimitRecord ThreePairsLowB(int32_t flags) {
    // With a lower B of 0.0 the share would be 0 whether the test is enabled or not. At 0.6 the
    // enabled test gives 0.25, so the two halves of the enable bits can be told apart.
    return testhost::SecondaryLimits(12, 1, 1, {3.0, 1.0, 4.0, 0.6, 2.5, 1.5}, flags);
}

TEST_F(ValueStatisticsTest, RangeMeanDeviationAndShares) {
    ExpectAll({
        {"ExcludedFirstSampleStartsTheRange", 0x1, 0, {Value(10.0, 1), Value(1.0), Value(2.0), Value(3.0)},
         {UsualSpec()}, {}, 3, 1.0, 10.0, 2.0, 1.0, true, kUsualCapability, 1.0 / 3.0, 1.0 / 3.0, 2.0 / 3.0,
         20000.0 / 3.0, kNoShares, 0x22, 0},
        {"EqualValuesHaveNoSpread", 0, 0, {Value(5.0), Value(5.0)}, {UsualSpec()}, {}, 2, 5.0, 5.0, 5.0, 0.0, false,
         kUsualCapability, 1.0, 0.0, 1.0, 10000.0, kNoShares, 0x22, 0},
        {"SingleIncludedValueIsNotDivided", 0x1, 0, {Value(9.0, 1), Value(4.0)}, {UsualSpec()}, {}, 1, 4.0, 9.0, 4.0,
         0.0, true, kUsualCapability, 1.0, 0.0, 1.0, 10000.0, kNoShares, 0x22, 0},
        {"SharesBeyondThreeSecondaryPairs", 0, 0, {Value(0.5), Value(2.0), Value(3.5), Value(5.0)}, {UsualSpec()},
         {ThreePairs()}, 4, 0.5, 5.0, 2.75, std::sqrt(11.25 / 3.0), true, kUsualCapability, 0.5, 0.25, 0.75, 7500.0,
         {0.25, 0.5, 0.25, 0.0, 0.5, 0.25}, 0x22, kAllSecondaryBits},
        {"FirstSampleWithoutEnableBitsCountsNothing", 0, 0, {Value(2.0, 0, 10), Value(3.0, 0, 20)},
         {UsualSpec(0, INT32_MIN), UsualSpec(0x22, 15)}, {}, 2, 2.0, 3.0, 2.5, std::sqrt(0.5), true,
         {2.5, 2.0, 1.5, 0}, 0.0, 0.0, 0.0, 0.0, kNoShares, 0, 0},
        {"FirstSampleEnableBitsApplyToLaterSamples", 0, 0, {Value(2.0, 0, 10), Value(3.0, 0, 20)},
         {UsualSpec(0x22, INT32_MIN), UsualSpec(0, 15)}, {}, 2, 2.0, 3.0, 2.5, std::sqrt(0.5), true,
         kUsualCapability, 0.5, 0.0, 0.5, 5000.0, kNoShares, 0x22, 0},
    });
}

// Three times 0.1, summed and divided by 3, need not give 0.1 back, so a deviation computed from
// that mean could be slightly above 0; equal values must yield exactly 0. When every value is
// excluded, the range is still the first value, 3.0, and the flags of sample 0 are still reported.
// A first sample without limits passes zero limits and flags to the capability functions and turns
// the share counts off for the samples after it.
TEST_F(ValueStatisticsTest, EdgeCases) {
    SampleInput otherCharacteristic = Value(3.0);
    otherCharacteristic.characteristicId = 2;  // has no limits of either kind
    SampleInput firstWithoutLimits = Value(1.0);
    firstWithoutLimits.characteristicId = 2;
    // All three pairs are equal, so 2.5 and 1.5 each lie on a limit in every secondary test as
    // well as in the specification.
    const double onLimit[] = {2.5, 1.5, 2.5, 1.5, 2.5, 1.5};  // upper / lower of A, B, C
    ExpectAll({
        {"SingleSampleAlone", 0, 0, {Value(1.0)}, {UsualSpec()}, {ThreePairs()}, 1, 1.0, 1.0, 1.0, 0.0, false,
         kUsualCapability, 0.0, 1.0, 1.0, 10000.0, {0.0, 0.0, 1.0, 0.0, 0.0, 0.0}, 0x22, kAllSecondaryBits},
        {"EqualInexactValuesHaveNoSpread", 0, 0, {Value(0.1), Value(0.1), Value(0.1)}, {UsualSpec()}, {}, 3, 0.1,
         0.1, (0.1 + 0.1 + 0.1) / 3, 0.0, false, kUsualCapability, 0.0, 1.0, 1.0, 10000.0, kNoShares, 0x22, 0},
        {"OnlyEnabledSecondaryTestsCountFirstHalf", 0, 0, {Value(0.5), Value(2.0), Value(3.5), Value(5.0)},
         {UsualSpec()}, {ThreePairsLowB(0x1 | 0x100 | 0x1000)}, 4, 0.5, 5.0, 2.75, std::sqrt(11.25 / 3.0), true,
         kUsualCapability, 0.5, 0.25, 0.75, 7500.0, {0.25, 0.0, 0.25, 0.0, 0.5, 0.0}, 0x22, 0x1 | 0x100 | 0x1000},
        {"OnlyEnabledSecondaryTestsCountSecondHalf", 0, 0, {Value(0.5), Value(2.0), Value(3.5), Value(5.0)},
         {UsualSpec()}, {ThreePairsLowB(0x10 | 0x400 | 0x4000)}, 4, 0.5, 5.0, 2.75, std::sqrt(11.25 / 3.0), true,
         kUsualCapability, 0.5, 0.25, 0.75, 7500.0, {0.0, 0.5, 0.0, 0.25, 0.0, 0.25}, 0x22, 0x10 | 0x400 | 0x4000},
        {"EveryValueExcludedByHigherFlagBits", 0, 0x4, {Value(3.0), Value(1.0)}, {UsualSpec()}, {ThreePairs()}, 0,
         3.0, 3.0, 0.0, 0.0, false, kUsualCapability, 0.0, 0.0, 0.0, 0.0, kNoShares, 0x22, kAllSecondaryBits},
        {"ValueOnALimitIsNotBeyondIt", 0, 0, {Value(2.5), Value(1.5), Value(2.0)}, {UsualSpec()},
         {testhost::SecondaryLimits(12, 1, 1, {onLimit[0], onLimit[1], onLimit[2], onLimit[3], onLimit[4], onLimit[5]},
                                    kAllSecondaryBits)},
         3, 1.5, 2.5, 2.0, 0.5, true, kUsualCapability, 0.0, 0.0, 0.0, 0.0, kNoShares, 0x22, kAllSecondaryBits},
        {"SampleWithoutLimitsCountsOnlyInDenominator", 0, 0, {Value(3.0), otherCharacteristic, Value(1.0)},
         {UsualSpec()}, {ThreePairs(0x1000)}, 3, 1.0, 3.0, 7.0 / 3.0, std::sqrt(4.0 / 3.0), true, kUsualCapability,
         1.0 / 3.0, 1.0 / 3.0, 2.0 / 3.0, 20000.0 / 3.0, {0.0, 0.0, 0.0, 0.0, 1.0 / 3.0, 0.0}, 0x22, 0x1000},
        {"FirstSampleWithoutLimitsSwitchesCountsOff", 0, 0, {firstWithoutLimits, Value(3.0)}, {UsualSpec()},
         {ThreePairs()}, 2, 1.0, 3.0, 2.0, std::sqrt(2.0), true, {0.0, 0.0, 0.0, 0}, 0.0, 0.0, 0.0, 0.0, kNoShares, 0,
         0},
    });
}

/* The limit lookups: sample 0's once for the capability indices, then one of
 * each kind for every included sample, by its index in the fetched array. */
TEST_F(ValueStatisticsTest, LimitsLookedUpForIncludedSamplesByIndex) {
    testhost::Add(RECORD_SPEC_LIMIT, UsualSpec());
    testhost::Add(testhost::kSecondaryLimitType, ThreePairs());
    std::vector<SampleInput> inputs = {Value(1.0), Value(2.0), Value(3.0), Value(4.0), Value(5.0)};
    // Flag filter 0x1 keeps flag 0, so marking 0, 2 and 3 leaves samples 1 and 4, two values.
    // Sample 0 is among the excluded ones, which shows that its limits are fetched regardless.
    for (size_t excluded : {0u, 2u, 3u}) inputs[excluded].flag = 1;
    options.flagFilter = 0x1;
    const ComplianceRow row = EvaluateValues(MakeSamples(inputs));
    EXPECT_EQ(row.valueCount, 2);

    std::vector<std::string> limitEvents;
    // Keeps limit calls and polls of kind 2 and drops traces, capability calls and other polls,
    // which may change without failing this test.
    for (const std::string& event : testhost::Events())
        if (event.find("Spec") != std::string::npos || event.find("Secondary") != std::string::npos ||
            event == "CheckCancel 2")
            limitEvents.push_back(event);
    // Both sets are opened for all 5 samples, not for the 2 included ones, and the lookups use
    // array positions 1 and 4, not 0 and 1. The polls are part of the list, so adding, moving or
    // removing one of kind 2 changes the expected order.
    const std::vector<std::string> expected = {
        "CheckCancel 2", "CheckCancel 2", "CheckCancel 2",  "OpenSpec 5",     "OpenSecondary 5",
        "GetSpec 0",     "GetSecondary 0", "CheckCancel 2",  "GetSpec 1",      "GetSecondary 1",
        "GetSpec 4",     "GetSecondary 4", "CloseSpec set",  "CloseSecondary set"};
    EXPECT_EQ(limitEvents, expected);
}

/* Each sample is measured against its own limits: the later record applies
 * from its validFrom on. */
TEST_F(ValueStatisticsTest, EachSampleAgainstItsOwnLimits) {
    testhost::Add(RECORD_SPEC_LIMIT, UsualSpec());
    // Flags 0 on this record make the test sharper: if each sample brought its own enable bits,
    // 1.8 at time 70 would not count as below 2.0.
    testhost::Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(13, 1, 1, 4.0, 3.0, 2.0, 0, 50));
    const ComplianceRow row = EvaluateValues(MakeSamples({Value(3.0, 0, 10), Value(3.0, 0, 60), Value(1.8, 0, 70)}));
    EXPECT_DOUBLE_EQ(Read(row.aboveUpperFraction), 1.0 / 3.0);  // 3.0 above 2.5, but not above 4.0
    EXPECT_DOUBLE_EQ(Read(row.belowLowerFraction), 1.0 / 3.0);  // 1.8 below 2.0, with sample 0's bits
    // The row reports the bits of sample 0's record, not the 0 of the record that applies from 50
    // on.
    EXPECT_EQ(row.specFlags, 0x22);
}

/* ---- end to end through item processing ---- */

TEST_F(ValueStatisticsTest, DetailRowThroughItemProcessing) {
    // The records are tied together by ids: the assignment puts item 1 in scope 5 with set 7,
    // requirement 3 names the same three, and the link leads from it to characteristic 9. Samples
    // and limits must carry scope 5 and characteristic 9 to be found.
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 100, 5, 7));
    testhost::Add(RECORD_REQUIREMENT_SET, testhost::RequirementSet(7, 77));
    testhost::Add(RECORD_REQUIREMENT, testhost::Requirement(3, 5, 1, 7, 50, 100, 42));
    testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(3, 9));
    testhost::Add(RECORD_SAMPLE, testhost::Sample(1, 5, 9, 1, 120, 1.0));
    testhost::Add(RECORD_SAMPLE, testhost::Sample(1, 5, 9, 2, 210, 1.5));
    testhost::Add(RECORD_SAMPLE, testhost::Sample(1, 5, 9, 3, 400, 2.5));
    testhost::Add(RECORD_SAMPLE, testhost::Sample(1, 5, 9, 4, 450, 3.0));
    testhost::Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(11, 5, 9, 2.5, 2.0, 1.5, 0x22));
    // upper / lower of A, B, C
    testhost::Add(testhost::kSecondaryLimitType,
                  testhost::SecondaryLimits(12, 5, 9, {1.2, 1.2, 2.8, 0.0, 0.5, 2.0}, kAllSecondaryBits));

    // The filters stay as SetUp left them, and all four samples are included.
    EXPECT_EQ(Process(options, 1, 0, 1000), 1);
    const std::vector<ComplianceRow> rows = CopyRows();
    // rows[0] is read next, so an empty result must end the test here.
    ASSERT_EQ(rows.size(), 1u);
    const ComplianceRow& row = rows[0];
    EXPECT_EQ(row.isSummary, 0);
    EXPECT_EQ(row.itemId, 1);
    EXPECT_EQ(row.scopeId, 5);
    EXPECT_EQ(row.characteristicId, 9);
    EXPECT_EQ(row.requirementSetValue, 77);
    EXPECT_EQ(row.requirementParam, 42);
    // From the assignment at 100 to the window's end at 1000.
    EXPECT_EQ(Read(row.intervalLength), 900.0);

    // First due at 150 met by 120; 210 on time; 400 late by one period;
    // 450 on time; tail 550 / 100.
    EXPECT_EQ(row.takenCount, 4);
    // One for the late sample and five from the tail, as 550 / 100 drops its remainder.
    EXPECT_EQ(row.missedCount, 6);
    EXPECT_EQ(row.expectedCount, 10);
    // 4 taken of 10 expected.
    EXPECT_EQ(Read(row.complianceRatio), 0.4);
    EXPECT_EQ(row.valueCount, 4);
    EXPECT_EQ(Read(row.minValue), 1.0);
    EXPECT_EQ(Read(row.maxValue), 3.0);
    // (1.0 + 1.5 + 2.5 + 3.0) / 4. These values and their sums are exact in binary, so an exact
    // comparison is possible; the deviation needs a square root and gets a tolerance.
    EXPECT_EQ(Read(row.meanValue), 2.0);
    EXPECT_DOUBLE_EQ(Read(row.stdDev), std::sqrt(2.5 / 3.0));
    EXPECT_EQ(Read(row.capabilityA), testhost::kCapabilityA);
    EXPECT_EQ(Read(row.capabilityB), testhost::kCapabilityB);
    EXPECT_EQ(row.specFlags, 0x22);
    EXPECT_EQ(Read(row.aboveUpperFraction), 0.25);  // 3.0; 2.5 lies on the limit
    EXPECT_EQ(Read(row.belowLowerFraction), 0.25);  // 1.0; 1.5 lies on the limit
    EXPECT_EQ(Read(row.outOfSpecFraction), 0.5);
    EXPECT_EQ(Read(row.outOfSpecScaled), 5000.0);
    // C's upper limit 0.5 lies below its lower limit 2.0, so 1.0 and 1.5 count on both sides and
    // the two shares of C add up to 1.5. The two tests of a pair are therefore counted
    // independently.
    EXPECT_EQ(row.limitFlags, kAllSecondaryBits);
    EXPECT_EQ(Read(row.reserved1), 0.0);
    EXPECT_EQ(Read(row.reserved2), 0.0);
    EXPECT_EQ(Read(row.belowLimitA), 0.25);  // 1.0 below 1.2
    EXPECT_EQ(Read(row.belowLimitC), 0.5);   // 1.0 and 1.5 below 2.0
    EXPECT_EQ(Read(row.belowLimitB), 0.0);   // nothing below 0.0
    EXPECT_EQ(Read(row.aboveLimitA), 0.75);  // 1.5, 2.5 and 3.0 above 1.2
    EXPECT_EQ(Read(row.aboveLimitC), 1.0);   // everything above 0.5
    EXPECT_EQ(Read(row.aboveLimitB), 0.25);  // 3.0 above 2.8

    // The capability functions must get the mean and deviation that the row reports, along with
    // the limits of the first sample.
    const std::vector<testhost::CapabilityCall>& calls = testhost::CapabilityCalls();
    ASSERT_EQ(calls.size(), 2u);
    for (const testhost::CapabilityCall& call : calls) {
        EXPECT_EQ(call.upper, 2.5);
        EXPECT_EQ(call.target, 2.0);
        EXPECT_EQ(call.lower, 1.5);
        EXPECT_EQ(call.flags, 0x22);
        EXPECT_EQ(call.mean, 2.0);
        EXPECT_DOUBLE_EQ(call.deviation, std::sqrt(2.5 / 3.0));
    }
    // One specification set is opened for the four samples together, and each kind of set is
    // closed once on this path too.
    EXPECT_EQ(testhost::EventsStartingWith("OpenSpec"), std::vector<std::string>{"OpenSpec 4"});
    EXPECT_EQ(testhost::EventsStartingWith("CloseSpec"), std::vector<std::string>{"CloseSpec set"});
    EXPECT_EQ(testhost::EventsStartingWith("CloseSecondary"), std::vector<std::string>{"CloseSecondary set"});
}

}  // namespace
