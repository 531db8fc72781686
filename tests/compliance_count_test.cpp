/* The sampling compliance count: due, taken and missed samples of one
 * characteristic in one interval, with and without samples, and the
 * evaluation sequence with its cancel polls and limit-set release. */
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compliance_count.h"
#include "engine_test_support.h"
#include "module_state.h"
#include "record_store.h"

namespace {

/* The row's doubles lie unaligned in its packed layout; the checks take them
 * by value rather than binding references to them. */
double Read(double field) { return field; }

using SubgroupAndTime = std::pair<int32_t, int32_t>;

// Builds a row for item 1, scope 1, characteristic 1. The memset zeroes each field not set below,
// so a test that expects 0 also sees whether a stage wrote too early, and a row and its copy can
// be compared byte by byte.
ComplianceRow IntervalRow(int32_t intervalStart, int32_t intervalEnd, int32_t firstDueOffset,
                          int32_t samplingPeriod) {
    ComplianceRow row;
    std::memset(&row, 0, sizeof row);
    row.itemId = 1;
    row.scopeId = 1;
    row.characteristicId = 1;
    row.intervalStart = intervalStart;
    // Widened to 64 bits before the subtraction: from INT32_MIN to INT32_MAX the length is
    // 4294967295, which overflows an int32_t but is exact in a double.
    row.intervalLength = static_cast<double>(static_cast<int64_t>(intervalEnd) - intervalStart);
    row.firstDueOffset = firstDueOffset;
    row.samplingPeriod = samplingPeriod;
    return row;
}

// A pair is subgroup first, then time. The order of the list is kept, and the count walks the
// samples in that order, so the tables list them by ascending time. The values are 0.0; a test
// that checks statistics sets them afterwards.
std::vector<SampleRecord> Samples(const std::vector<SubgroupAndTime>& samples) {
    std::vector<SampleRecord> records;
    for (const SubgroupAndTime& sample : samples)
        records.push_back(testhost::Sample(1, 1, 1, sample.first, sample.second, 0.0));
    return records;
}

/* The events logged after the last cancel poll. */
std::vector<std::string> EventsAfterLastPoll() {
    const std::vector<std::string>& events = testhost::Events();
    // The size of the log stands for "no poll found", as no index can reach it. The loop runs to
    // the end, so a later poll replaces an earlier one.
    size_t last = events.size();
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i] == "CheckCancel 2") last = i;
    if (last == events.size()) return events;
    // The + 1 leaves out the poll itself. A poll that is the last event gives an empty list.
    return std::vector<std::string>(events.begin() + static_cast<long>(last) + 1, events.end());
}

/* Both limit sets closed exactly once, with `handle` ("set" or "0"). */
void ExpectSetsClosedOnce(const std::string& handle) {
    // The whole list is compared with a single entry, so a missing close, a second close and a
    // close with another handle all fail. The handle is "0" when the evaluation was cancelled
    // before the sets were opened.
    EXPECT_EQ(testhost::EventsStartingWith("CloseSpec"), std::vector<std::string>{"CloseSpec " + handle});
    EXPECT_EQ(testhost::EventsStartingWith("CloseSecondary"), std::vector<std::string>{"CloseSecondary " + handle});
}

// Gives the tests one way to run EvaluateCharacteristic on a row they built themselves, without
// item processing. The window is passed per call, while `options` stays the same for all of them.
class ComplianceCountTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        options = testhost::Options(0, 1000);
    }
    // Takes the count apart from the buffer, so a test can pass 0 or -1 with a buffer that still
    // holds records.
    void Evaluate(ComplianceRow& row, int32_t windowStart, int32_t windowEnd, int32_t intervalEnd,
                  const SampleRecord* samples, int32_t sampleCount) {
        EvaluateCharacteristic(&owner, &database, &options, &row, windowStart, windowEnd, intervalEnd, samples,
                               sampleCount);
    }
    void Evaluate(ComplianceRow& row, int32_t windowStart, int32_t windowEnd, int32_t intervalEnd,
                  const std::vector<SampleRecord>& samples) {
        Evaluate(row, windowStart, windowEnd, intervalEnd, samples.data(), static_cast<int32_t>(samples.size()));
    }
    ReportOptions options;
};

/* One count: with samples through EvaluateCharacteristic, without through
 * EstimateWithoutSamples (intervalLength = intervalEnd - intervalStart). */
struct CountCase {
    const char* name;
    bool withSamples;
    // An interval that starts before windowStart has no first due sample, and a first due time
    // must lie before windowEnd. Whole periods are counted to the interval's end, not to the
    // window's.
    int32_t windowStart, windowEnd, intervalStart, intervalEnd, firstDueOffset, samplingPeriod;
    std::vector<SubgroupAndTime> samples;
    // `expected` is taken plus missed, stopped at INT32_MAX.
    int32_t taken, missed, expected;
    // Taken divided by expected, or 1.0 when nothing was expected.
    double ratio;
};

class CountTableTest : public ComplianceCountTest {
protected:
    // Runs one case on a fresh row. The reset empties the event log first, since the check of the
    // closed sets counts the events of this case alone. With samples the limit sets are opened and
    // closed even though no limits are stored, hence the handle "set"; the estimate is not checked
    // for closes.
    void ExpectCounts(const CountCase& c) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        ComplianceRow row = IntervalRow(c.intervalStart, c.intervalEnd, c.firstDueOffset, c.samplingPeriod);
        if (c.withSamples) {
            Evaluate(row, c.windowStart, c.windowEnd, c.intervalEnd, Samples(c.samples));
            ExpectSetsClosedOnce("set");
        } else {
            EstimateWithoutSamples(&row, c.windowStart, c.windowEnd);
        }
        EXPECT_EQ(row.takenCount, c.taken);
        EXPECT_EQ(row.missedCount, c.missed);
        EXPECT_EQ(row.expectedCount, c.expected);
        EXPECT_DOUBLE_EQ(Read(row.complianceRatio), c.ratio);
        EXPECT_EQ(cancelRequested, 0);
    }
    void ExpectAll(const std::vector<CountCase>& cases) {
        for (const CountCase& c : cases) ExpectCounts(c);
    }
};

// Readable values for `withSamples` in the tables. A kEstimate case leaves its sample list empty,
// as the estimate takes no samples.
const bool kEstimate = false;
const bool kEvaluate = true;

// In OnTimeAndLateSamples the first due time is 100, so the samples at 50, 50 and 90 together meet
// it and count once. 260 lies within 90 + 200 and is on time. 700 is late: (700 - 260) / 200 gives
// 2 missed, and the sample itself is taken. 720 is on time, and the tail (1000 - 720) / 200 adds 1
// missed. That makes 4 taken, 3 missed, 7 expected.
TEST_F(CountTableTest, DueTakenAndMissedSamples) {
    ExpectAll({
        {"FirstDuePlusWholePeriodsAllMissed", kEstimate, 0, 1000, 100, 700, 50, 100, {}, 0, 7, 7, 0.0},
        {"IntervalBeforeWindowTruncatesPartialPeriod", kEstimate, 0, 1000, -50, 200, 50, 100, {}, 0, 2, 2, 0.0},
        {"FirstDueAtWindowEndNotDue", kEstimate, 0, 1000, 900, 1000, 100, 30, {}, 0, 3, 3, 0.0},
        {"NothingDueIsFullyCompliant", kEstimate, 0, 1000, 100, 700, 0, 0, {}, 0, 0, 0, 1.0},
        {"OnTimeAndLateSamples", kEvaluate, 0, 1000, 0, 1000, 100, 200,
         {{1, 50}, {1, 50}, {2, 90}, {3, 260}, {4, 700}, {5, 720}}, 4, 3, 7, 4.0 / 7.0},
        {"MissedFirstDueThenLateSample", kEvaluate, 0, 1000, 0, 1000, 100, 200, {{1, 350}, {2, 360}}, 2, 5, 7,
         2.0 / 7.0},
        {"SampleOfReferenceSubgroupSkipped", kEvaluate, 0, 1000, 0, 1000, 100, 200, {{1, 350}, {1, 355}}, 1, 5, 6,
         1.0 / 6.0},
        {"IntervalBeforeWindowHasNoFirstDue", kEvaluate, 100, 1000, 0, 600, 50, 200, {{1, 150}, {1, 160}, {2, 380}},
         2, 2, 4, 0.5},
        {"NoPeriodCountsOnlyFirstDue", kEvaluate, 0, 1000, 0, 600, 100, 0, {{1, 30}}, 1, 0, 1, 1.0},
    });
}

// A first sample is due when the offset is positive, the interval starts at or after the window
// start, and start plus offset lies strictly before the window end: 900 + 100 is due for a window
// end of 1001 but not for 1000. A sample exactly at the due time still meets it. The period is 0
// throughout, so the counts show this rule alone.
TEST_F(CountTableTest, FirstDueRule) {
    ExpectAll({
        {"EvaluateFirstDueAtWindowEnd", kEvaluate, 0, 1000, 900, 1000, 100, 0, {{1, 950}}, 0, 0, 0, 1.0},
        {"EvaluateFirstDueJustBeforeWindowEnd", kEvaluate, 0, 1001, 900, 1000, 100, 0, {{1, 950}}, 1, 0, 1, 1.0},
        {"EstimateFirstDueAtWindowEnd", kEstimate, 0, 1000, 900, 1000, 100, 0, {}, 0, 0, 0, 1.0},
        {"EstimateFirstDueJustBeforeWindowEnd", kEstimate, 0, 1001, 900, 1000, 100, 0, {}, 0, 1, 1, 0.0},
        {"EvaluateIntervalStartBeforeWindow", kEvaluate, 100, 1000, 99, 600, 50, 0, {{1, 120}}, 0, 0, 0, 1.0},
        {"EvaluateIntervalStartAtWindowStart", kEvaluate, 100, 1000, 100, 600, 50, 0, {{1, 120}}, 1, 0, 1, 1.0},
        {"EstimateIntervalStartBeforeWindow", kEstimate, 100, 1000, 99, 600, 50, 0, {}, 0, 0, 0, 1.0},
        {"EstimateIntervalStartAtWindowStart", kEstimate, 100, 1000, 100, 600, 50, 0, {}, 0, 1, 1, 0.0},
        {"EvaluateZeroOffset", kEvaluate, 0, 1000, 0, 600, 0, 0, {{1, 10}}, 0, 0, 0, 1.0},
        {"EvaluateNegativeOffset", kEvaluate, 0, 1000, 0, 600, -5, 0, {{1, 10}}, 0, 0, 0, 1.0},
        {"EstimateZeroOffset", kEstimate, 0, 1000, 0, 600, 0, 0, {}, 0, 0, 0, 1.0},
        {"EstimateNegativeOffset", kEstimate, 0, 1000, 0, 600, -5, 0, {}, 0, 0, 0, 1.0},
        {"SampleAtFirstDueTimeMeetsIt", kEvaluate, 0, 1000, 0, 600, 100, 0, {{1, 100}}, 1, 0, 1, 1.0},
        {"SampleAfterFirstDueTimeMissesIt", kEvaluate, 0, 1000, 0, 600, 100, 0, {{1, 101}}, 0, 1, 1, 0.0},
        {"SmallestOffsetMetAtItsTime", kEvaluate, 0, 1000, 0, 600, 1, 0, {{1, 1}}, 1, 0, 1, 1.0},
    });
}

// With no first due the walk starts from the interval start and subgroup 0. An on-time step counts
// one sample, uses up the others up to its bound and moves the reference to the last of them: 100,
// 150 and 200 count once, and the next bound is 400. A late sample adds the whole periods since
// the reference, 440 / 200 = 2, and uses up only itself, so 450 counts again. Samples of the
// reference subgroup are passed over without moving the reference.
TEST_F(CountTableTest, WalkOverSamples) {
    ExpectAll({
        {"SampleAtBoundIsOnTimeAndUsesUpItsPeers", kEvaluate, 0, 1000, 0, 1000, 0, 200,
         {{1, 200}, {2, 200}, {3, 400}}, 2, 3, 5, 0.4},
        {"OnTimeStepUsesUpOtherSubgroupsUpToBound", kEvaluate, 0, 1000, 0, 1000, 0, 200,
         {{1, 100}, {2, 150}, {3, 200}, {4, 350}}, 2, 3, 5, 0.4},
        {"LateSampleAddsWholePeriods", kEvaluate, 0, 1000, 0, 1000, 0, 200, {{1, 440}}, 1, 4, 5, 0.2},
        {"LateSampleUsesUpOnlyItself", kEvaluate, 0, 1000, 0, 1000, 0, 200, {{1, 440}, {2, 450}}, 2, 4, 6,
         2.0 / 6.0},
        {"SubgroupZeroSkippedAtHead", kEvaluate, 0, 1000, 0, 1000, 0, 200, {{0, 50}, {0, 500}, {1, 600}}, 1, 5, 6,
         1.0 / 6.0},
        {"OnlySubgroupZeroCountsTailFromIntervalStart", kEvaluate, 0, 1000, 0, 1000, 0, 200, {{0, 50}}, 0, 5, 5,
         0.0},
        {"NothingMissedIsFullyCompliant", kEvaluate, 0, 1000, 0, 500, 0, 200, {{1, 200}, {2, 400}}, 2, 0, 2, 1.0},
    });
}

// A period of zero or less ends the count after the first due sample: no walk, no tail and no
// division by the period. The later sample at 400 is therefore neither taken nor late.
TEST_F(CountTableTest, NoSamplingPeriod) {
    ExpectAll({
        {"EvaluateZeroPeriodFirstDueMet", kEvaluate, 0, 1000, 0, 600, 100, 0, {{1, 30}, {2, 400}}, 1, 0, 1, 1.0},
        {"EvaluateNegativePeriodFirstDueMet", kEvaluate, 0, 1000, 0, 600, 100, -100, {{1, 30}, {2, 400}}, 1, 0, 1,
         1.0},
        {"EvaluateZeroPeriodFirstDueMissed", kEvaluate, 0, 1000, 0, 600, 100, 0, {{1, 300}}, 0, 1, 1, 0.0},
        {"EvaluateNegativePeriodFirstDueMissed", kEvaluate, 0, 1000, 0, 600, 100, -5, {{1, 300}}, 0, 1, 1, 0.0},
        {"EvaluateZeroPeriodNoFirstDue", kEvaluate, 0, 1000, 0, 600, 0, 0, {{1, 300}}, 0, 0, 0, 1.0},
        {"EstimateZeroPeriodFirstDue", kEstimate, 0, 1000, 0, 600, 100, 0, {}, 0, 1, 1, 0.0},
        {"EstimateNegativePeriodFirstDue", kEstimate, 0, 1000, 0, 600, 100, -100, {}, 0, 1, 1, 0.0},
        {"EstimateNegativePeriodNoFirstDue", kEstimate, 0, 1000, 0, 600, 0, -100, {}, 0, 0, 0, 1.0},
    });
}

/* Sums and differences of times that leave the int32 range are formed in 64
 * bits; counts beyond it stop at INT32_MAX. */
TEST_F(CountTableTest, TimesAtTheEdgesOfTheRange) {
    // In SpanWiderThanRange the sample lies 2^32 - 2 after the reference, and divided by 2^30 that
    // is 3 missed periods. A 32-bit difference would have wrapped to a negative number.
    const int32_t kMax = INT32_MAX;
    const int32_t kMin = INT32_MIN;
    // In ExpectedCountStopsAtLargestCount the due time is 1 and the sample at 5 misses it: 1
    // missed, then (5 - 1) / 1 = 4, then a tail of INT32_MAX - 5, together exactly INT32_MAX. The
    // one taken sample would push the expected count past the range, so it stops there and the
    // ratio is 1 / INT32_MAX.
    ExpectAll({
        {"EvaluateFirstDueBeyondRangeIsNotDue", kEvaluate, 0, kMax, kMax - 10, kMax, 100, 0, {{1, kMax - 5}}, 0, 0,
         0, 1.0},
        {"EstimateFirstDueBeyondRangeIsNotDue", kEstimate, 0, kMax, kMax - 10, kMax, 100, 0, {}, 0, 0, 0, 1.0},
        {"BoundBeyondRangeKeepsSamplesOnTime", kEvaluate, 0, kMax, kMax - 100, kMax, 0, 1000,
         {{1, kMax - 50}, {2, kMax - 10}}, 1, 0, 1, 1.0},
        {"SpanWiderThanRangeCountsWholePeriods", kEvaluate, kMin, kMax, kMin, kMax, 0, 1 << 30, {{1, kMax - 1}}, 1,
         3, 4, 0.25},
        {"TailWiderThanRangeStopsAtLargestCount", kEvaluate, kMin, kMax, kMin, kMax, 0, 1, {{0, 0}}, 0, kMax, kMax,
         0.0},
        {"ExpectedCountStopsAtLargestCount", kEvaluate, 0, kMax, 0, kMax, 1, 1, {{1, 5}}, 1, kMax, kMax,
         1.0 / kMax},
        {"EstimateWiderThanRangeStopsAtLargestCount", kEstimate, kMin, kMax, kMin, kMax, 0, 1, {}, 0, kMax, kMax,
         0.0},
        {"EstimateFirstDuePlusFullRangeStopsAtLargestCount", kEstimate, 0, kMax, 0, kMax, 1, 1, {}, 0, kMax, kMax,
         0.0},
        {"EstimateJustBelowLargestCount", kEstimate, 0, kMax, 1, kMax, 0, 1, {}, 0, kMax - 1, kMax - 1, 0.0},
    });
}

// Calls CountCompliance directly with the samples of OnTimeAndLateSamples. The counts must be the
// same 4 and 3, and the empty event log shows that the polls and the limit sets belong to
// EvaluateCharacteristic, not to the count.
TEST_F(CountTableTest, CountAloneMakesNoHostCall) {
    ComplianceRow row = IntervalRow(0, 1000, 100, 200);
    const std::vector<SampleRecord> samples = Samples({{1, 50}, {1, 50}, {2, 90}, {3, 260}, {4, 700}, {5, 720}});
    const ComplianceCount count = CountCompliance(&row, 0, 1000, 1000, samples.data(), 6);
    EXPECT_EQ(count.takenCount, 4);
    EXPECT_EQ(count.missedCount, 3);
    EXPECT_TRUE(testhost::Events().empty()) << "the count makes no host call";
}

/* A fetch that returned nothing although samples were counted: no samples at
 * all, the lower-bound template left in the first slot is not one. */
TEST_F(ComplianceCountTest, FetchOfNoSamplesCountsFromTheReferenceTime) {
    // With the interval 100 to 700, a missed first due at 150 becomes the reference, so the tail
    // is (700 - 150) / 100 = 5 and the total 6. This differs from EstimateWithoutSamples, which
    // counts periods over the whole interval length and gives 1 + 6 = 7 for the same numbers.
    struct Case {
        const char* name;
        int32_t firstDueOffset, samplingPeriod, sampleCount;
        int32_t taken, missed, expected;
        double ratio;
    };
    const Case cases[] = {
        {"FirstDueMissedTailFromFirstDueTime", 50, 100, 0, 0, 6, 6, 0.0},
        {"NegativeCountLikeNone", 50, 100, -1, 0, 6, 6, 0.0},
        {"NoFirstDueTailFromIntervalStart", 0, 100, 0, 0, 6, 6, 0.0},
        {"FirstDueMissedNoPeriod", 50, 0, 0, 0, 1, 1, 0.0},
        {"NothingDue", 0, 0, 0, 0, 0, 0, 1.0},
        // Due at 900, after the interval ends at 700: no tail, not a negative one.
        {"FirstDueAfterIntervalEndHasNoTail", 800, 100, 0, 0, 1, 1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        testhost::Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(11, 1, 1, 2.5, 2.0, 1.5, 0x22));
        // What item processing leaves in the buffer: the two bound templates.
        std::vector<SampleRecord> buffer = Samples({{0, 100}, {0, 700}});
        // A value other than zero, so that a template wrongly taken for a sample would show up in
        // the minimum, maximum and mean checked below.
        buffer[0].value = 7.5;
        ComplianceRow row = IntervalRow(100, 700, c.firstDueOffset, c.samplingPeriod);
        Evaluate(row, 0, 1000, 700, buffer.data(), c.sampleCount);
        EXPECT_EQ(row.takenCount, c.taken);
        EXPECT_EQ(row.missedCount, c.missed);
        EXPECT_EQ(row.expectedCount, c.expected);
        EXPECT_DOUBLE_EQ(Read(row.complianceRatio), c.ratio);
        EXPECT_EQ(row.valueCount, 0);
        EXPECT_EQ(Read(row.minValue), 0.0);
        EXPECT_EQ(Read(row.maxValue), 0.0);
        EXPECT_EQ(Read(row.meanValue), 0.0);
        // Without values there is nothing to rate, so the capability calculation must not be
        // called; the limit sets are still opened and released.
        EXPECT_TRUE(testhost::CapabilityCalls().empty());
        ExpectSetsClosedOnce("set");
    }
}

/* The cancel scenario: three samples, specification limits 2.5 / 2.0 / 1.5. */
class EvaluationCancelTest : public ComplianceCountTest {
protected:
    // Rebuilds the whole scenario, as each run writes into the row. cancelRequested is cleared by
    // hand because a cancelled run leaves it at 1, and the next case would start out cancelled.
    void Prepare() {
        testhost::Reset();
        cancelRequested = 0;
        testhost::Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(11, 1, 1, 2.5, 2.0, 1.5, 0x22));
        samples = Samples({{1, 50}, {2, 260}, {3, 700}});
        samples[0].value = 1.0;
        samples[1].value = 3.0;
        samples[2].value = 2.0;
        row = IntervalRow(0, 1000, 100, 200);
    }
    std::vector<SampleRecord> samples;
    ComplianceRow row;
};

// Runs the evaluation once for each of its four polls, cancelled there, and once to the end. A
// cancel must keep the finished stages' fields, leave the later ones at zero and still release
// both limit sets.
TEST_F(EvaluationCancelTest, CancelAtEachPollKeepsWhatEarlierStagesWrote) {
    struct Case {
        int32_t poll;
        int32_t taken, missed, expected;
        double ratio;
        int32_t valueCount;
        double minValue, maxValue, meanValue, stdDev, capabilityA, aboveUpper;
        int32_t specFlags;
        const char* closedHandle;
    };
    // Poll 0 means no cancel. The counts: 50 meets the first due at 100, 260 is late by (260 - 50)
    // / 200 = 1, 700 by (700 - 260) / 200 = 2, and the tail adds 300 / 200 = 1, so 3 taken and 4
    // missed. At poll 2 meanValue still holds the sum 1 + 3 + 2 = 6; the next stage turns it into
    // the mean 2 and writes the deviation 1. In the full run one value of three lies above 2.5,
    // hence 1/3.
    const Case cases[] = {
        {1, 0, 0, 0, 0.0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, "0"},
        {2, 3, 4, 7, 3.0 / 7.0, 3, 1.0, 3.0, 6.0, 0.0, 0.0, 0.0, 0, "0"},
        {3, 3, 4, 7, 3.0 / 7.0, 3, 1.0, 3.0, 2.0, 1.0, 0.0, 0.0, 0, "0"},
        {4, 3, 4, 7, 3.0 / 7.0, 3, 1.0, 3.0, 2.0, 1.0, testhost::kCapabilityA, 0.0, 0, "set"},
        {0, 3, 4, 7, 3.0 / 7.0, 3, 1.0, 3.0, 2.0, 1.0, testhost::kCapabilityA, 1.0 / 3.0, 0x22, "set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cancel at poll " + std::to_string(c.poll));
        Prepare();
        testhost::CancelAtPoll(c.poll);
        Evaluate(row, 0, 1000, 1000, samples);
        EXPECT_EQ(cancelRequested, c.poll != 0 ? 1 : 0);
        EXPECT_EQ(testhost::PollCount(), c.poll != 0 ? c.poll : 4);
        EXPECT_EQ(row.takenCount, c.taken);
        EXPECT_EQ(row.missedCount, c.missed);
        EXPECT_EQ(row.expectedCount, c.expected);
        EXPECT_DOUBLE_EQ(Read(row.complianceRatio), c.ratio);
        EXPECT_EQ(row.valueCount, c.valueCount);
        EXPECT_DOUBLE_EQ(Read(row.minValue), c.minValue);
        EXPECT_DOUBLE_EQ(Read(row.maxValue), c.maxValue);
        EXPECT_DOUBLE_EQ(Read(row.meanValue), c.meanValue);
        EXPECT_DOUBLE_EQ(Read(row.stdDev), c.stdDev);
        EXPECT_DOUBLE_EQ(Read(row.capabilityA), c.capabilityA);
        EXPECT_DOUBLE_EQ(Read(row.aboveUpperFraction), c.aboveUpper);
        EXPECT_EQ(row.specFlags, c.specFlags);
        ExpectSetsClosedOnce(c.closedHandle);
        // The specification set is opened between polls 3 and 4, so a cancel at poll 1, 2 or 3
        // must not have opened it, and the handle closed is then "0".
        EXPECT_EQ(testhost::EventsStartingWith("OpenSpec").size(), c.poll == 0 || c.poll == 4 ? 1u : 0u);
        const std::vector<std::string> tail = EventsAfterLastPoll();
        if (c.poll != 0) {
            const std::string handle = c.closedHandle;
            // The exact list also rules out a BeginBusy between the cancel and the release.
            EXPECT_EQ(tail, (std::vector<std::string>{"CloseSpec " + handle, "CloseSecondary " + handle}))
                << "a cancel goes straight to the release";
        } else {
            // Must be an ASSERT: with fewer than three events, tail.end() - 3 below would point
            // before the start of the vector.
            ASSERT_GE(tail.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()),
                      (std::vector<std::string>{"BeginBusy", "CloseSpec set", "CloseSecondary set"}));
        }
    }
}

// The fifth BeginBusy has no poll after it: it comes right before the sets are closed, as the full
// run in the test above shows.
TEST_F(EvaluationCancelTest, FullSequencePollsBetweenEveryStage) {
    Prepare();
    Evaluate(row, 0, 1000, 1000, samples);
    EXPECT_EQ(cancelRequested, 0);
    EXPECT_EQ(testhost::EventsStartingWith("CheckCancel"), std::vector<std::string>(4, "CheckCancel 2"));
    EXPECT_EQ(testhost::EventsStartingWith("BeginBusy").size(), 5u) << "one before each poll and one at the end";
}

/* A small store: item 1 assigned at 100 to scope 5 and set 7; requirement 3
 * covers characteristic 9. */
class CountThroughItemTest : public ComplianceCountTest {
protected:
    // Offset and period are the only parts that vary. They go into the requirement, which reaches
    // characteristic 9 through the link, while the assignment at 100 fixes the start of the
    // interval.
    void Store(int32_t firstDueOffset, int32_t samplingPeriod) {
        testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 100, 5, 7));
        testhost::Add(RECORD_REQUIREMENT, testhost::Requirement(3, 5, 1, 7, firstDueOffset, samplingPeriod));
        testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(3, 9));
    }
};

// Process takes the estimate here, as no sample is stored: the interval runs from 100 to the
// window end 1000. No limit set is opened on this path.
TEST_F(CountThroughItemTest, CharacteristicWithoutSamplesStoredWhenSomethingIsDue) {
    Store(50, 100);
    EXPECT_EQ(Process(options, 1, 0, 1000), 1);
    const std::vector<ComplianceRow> rows = CopyRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].characteristicId, 9);
    EXPECT_EQ(rows[0].takenCount, 0);
    EXPECT_EQ(rows[0].missedCount, 10);  // the first due and 900 / 100
    EXPECT_EQ(rows[0].expectedCount, 10);
    EXPECT_EQ(Read(rows[0].complianceRatio), 0.0);
    EXPECT_TRUE(testhost::EventsStartingWith("OpenSpec").empty());
}

// Offset and period are 0, so the expected count is 0 and the row is dropped rather than stored
// with a ratio of 1.0.
TEST_F(CountThroughItemTest, CharacteristicWithoutSamplesNotStoredWhenNothingIsDue) {
    Store(0, 0);
    EXPECT_EQ(Process(options, 1, 0, 1000), 0);
    EXPECT_TRUE(CopyRows().empty());
}

TEST_F(CountThroughItemTest, CountedSamplesThatFetchNothingCountAsNone) {
    Store(50, 100);
    testhost::Add(RECORD_SAMPLE, testhost::Sample(1, 5, 9, 1, 120, 2.0));
    // The sample is stored and counted, but the fetch is made to return 0 records. This sends the
    // characteristic through EvaluateCharacteristic with no samples instead of through the
    // estimate, which is why 9 samples are missed here and 10 in the test without a stored sample.
    testhost::ForceQueryResult(RECORD_SAMPLE, QUERY_FETCH, 0);
    EXPECT_EQ(Process(options, 1, 0, 1000), 1);
    const std::vector<ComplianceRow> rows = CopyRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].takenCount, 0);
    EXPECT_EQ(rows[0].missedCount, 9);  // the first due at 150 and (1000 - 150) / 100
    EXPECT_EQ(rows[0].expectedCount, 9);
    EXPECT_EQ(rows[0].valueCount, 0);
    ExpectSetsClosedOnce("set");
}

// The first due time 900 lies before the window end 1000 but after the interval's end 600. It
// still counts as missed, while the tail from 900 back to 600 must give 0 periods, not a negative
// number.
TEST_F(CountThroughItemTest, MissedFirstDueAfterTheIntervalEndIsStored) {
    Store(800, 100);                                                       // due at 900
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 600, 5, 7));  // the interval ends at 600
    testhost::Add(RECORD_SAMPLE, testhost::Sample(1, 5, 9, 1, 120, 2.0));
    testhost::ForceQueryResult(RECORD_SAMPLE, QUERY_FETCH, 0);
    EXPECT_EQ(Process(options, 1, 0, 1000), 2);
    const std::vector<ComplianceRow> rows = CopyRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].intervalStart, 100);
    EXPECT_EQ(rows[0].missedCount, 1);
    EXPECT_EQ(rows[0].expectedCount, 1);
    EXPECT_EQ(rows[1].intervalStart, 600);
    // The second interval starts at 600, so its first due would be 1400, past the window end.
    EXPECT_EQ(rows[1].missedCount, 4);  // no first due before the window end; 400 / 100
}

// A cancel inside EvaluateCharacteristic must reach Process, which then drops the row in hand
// instead of storing a half-filled one. The cancel comes before the sets are opened, so they are
// closed with "0".
TEST_F(CountThroughItemTest, CancelDuringEvaluationStoresNoRow) {
    Store(50, 100);
    testhost::Add(RECORD_SAMPLE, testhost::Sample(1, 5, 9, 1, 120, 2.0));
    testhost::CancelAtPoll(2);  // poll 1 is item processing's, poll 2 the count's
    EXPECT_EQ(Process(options, 1, 0, 1000), 0);
    EXPECT_EQ(cancelRequested, 1);
    EXPECT_TRUE(CopyRows().empty());
    ExpectSetsClosedOnce("0");
}

/* The observer of the count: every decision in order, written as
 * "kind first..last ref->due missed". */
std::string StepText(const CountStep& step) {
    // Indexed by the step's kind, so the names must stay in the order of the COUNT_ constants.
    // Slot 0 is for a kind outside the range, which thus shows as "?" in a failed comparison
    // instead of reading past the table.
    static const char* const kNames[] = {"?", "first-due-met", "first-due-missed", "on-time", "late",
                                         "same-subgroup", "tail", "no-samples"};
    const int32_t kind = step.kind >= COUNT_FIRST_DUE_MET && step.kind <= COUNT_NO_SAMPLES ? step.kind : 0;
    return std::string(kNames[kind]) + " " + std::to_string(step.firstSample) + ".." +
           std::to_string(step.lastSample) + " " + std::to_string(step.referenceTime) + "->" +
           std::to_string(step.dueTime) + " " + std::to_string(step.missedCount);
}

// The context comes back as an untyped pointer. It must be the vector of strings that the test
// puts into its CountObserver, as the cast is not checked.
void RecordStep(void* context, const CountStep& step) {
    static_cast<std::vector<std::string>*>(context)->push_back(StepText(step));
}

// The expected steps are in the form StepText writes. A sample range of -1..-1 marks a step that
// used no sample, such as a missed first due or the tail.
struct ObservedCase {
    const char* name;
    bool withSamples;
    int32_t windowStart, windowEnd, intervalStart, intervalEnd, firstDueOffset, samplingPeriod;
    std::vector<SubgroupAndTime> samples;
    std::vector<std::string> steps;
};

// The steps show how the reference moves. In FirstDueMissedThenLate the missed first due makes 100
// the reference, the late sample moves it to 350 and the on-time one to 360, from where the tail
// counts (1000 - 360) / 200 = 3. A same-subgroup step leaves it where it was. The estimate instead
// counts its periods from the interval start, 100, even after a missed first due.
TEST_F(ComplianceCountTest, ObserverSeesEveryDecisionAndLeavesTheCountAsItIs) {
    const ObservedCase cases[] = {
        {"FirstDueMetOnTimeAndLate", kEvaluate, 0, 1000, 0, 1000, 100, 200,
         {{1, 50}, {1, 50}, {2, 90}, {3, 260}, {4, 700}, {5, 720}},
         {"first-due-met 0..2 0->100 0", "on-time 3..3 90->290 0", "late 4..4 260->460 2",
          "on-time 5..5 700->900 0", "tail -1..-1 720->920 1"}},
        {"FirstDueMissedThenLate", kEvaluate, 0, 1000, 0, 1000, 100, 200, {{1, 350}, {2, 360}},
         {"first-due-missed -1..-1 0->100 1", "late 0..0 100->300 1", "on-time 1..1 350->550 0",
          "tail -1..-1 360->560 3"}},
        {"SameSubgroupSkipped", kEvaluate, 0, 1000, 0, 1000, 100, 200, {{1, 350}, {1, 355}},
         {"first-due-missed -1..-1 0->100 1", "late 0..0 100->300 1", "same-subgroup 1..1 350->550 0",
          "tail -1..-1 350->550 3"}},
        {"OnTimeStepUsesUpSamplesToItsBound", kEvaluate, 100, 1000, 0, 600, 50, 200,
         {{1, 150}, {1, 160}, {2, 380}},
         {"on-time 0..1 0->200 0", "late 2..2 160->360 1", "tail -1..-1 380->580 1"}},
        {"NoPeriodNoWalkNoTail", kEvaluate, 0, 1000, 0, 600, 100, 0, {{1, 30}}, {"first-due-met 0..0 0->100 0"}},
        {"LeadingSubgroupZeroSkipped", kEvaluate, 0, 1000, 0, 500, 0, 100, {{0, 20}, {3, 90}},
         {"same-subgroup 0..0 0->100 0", "on-time 1..1 0->100 0", "tail -1..-1 90->190 4"}},
        {"EstimateFirstDueAndPeriods", kEstimate, 0, 1000, 100, 700, 50, 100, {},
         {"first-due-missed -1..-1 100->150 1", "no-samples -1..-1 100->200 6"}},
        {"EstimateWithoutPeriod", kEstimate, 0, 1000, 100, 700, 50, 0, {}, {"first-due-missed -1..-1 100->150 1"}},
    };
    for (const ObservedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps;
        const CountObserver observer = {RecordStep, &steps};
        ComplianceRow observed = IntervalRow(c.intervalStart, c.intervalEnd, c.firstDueOffset, c.samplingPeriod);
        // Copied before either run, so both start from the same bytes and a difference afterwards
        // can come only from the observer.
        ComplianceRow plain = observed;
        if (c.withSamples) {
            const std::vector<SampleRecord> samples = Samples(c.samples);
            const int32_t n = static_cast<int32_t>(samples.size());
            const ComplianceCount withObserver = CountCompliance(&observed, c.windowStart, c.windowEnd,
                                                                 c.intervalEnd, samples.data(), n, &observer);
            const ComplianceCount without =
                CountCompliance(&plain, c.windowStart, c.windowEnd, c.intervalEnd, samples.data(), n);
            EXPECT_EQ(withObserver.takenCount, without.takenCount);
            EXPECT_EQ(withObserver.missedCount, without.missedCount);
        } else {
            EstimateWithoutSamples(&observed, c.windowStart, c.windowEnd, &observer);
            EstimateWithoutSamples(&plain, c.windowStart, c.windowEnd);
            // The estimate writes its counts and ratio into the row, so the whole row is compared
            // here; CountCompliance returns its counts, which are compared above.
            EXPECT_EQ(std::memcmp(&observed, &plain, sizeof observed), 0) << "the observer changed the row";
        }
        EXPECT_EQ(steps, c.steps);
    }
}

}  // namespace
