/* Value statistics of one characteristic in one interval: the included
 * values' range, mean and standard deviation, the capability indices from
 * sample 0's specification limits, and the shares of values beyond the
 * specification and secondary limits, each sample against its own limits but
 * with sample 0's enable bits. */
#include "value_statistics.h"

#include <cmath>
#include <cstring>

#include "host_services.h"
#include "record_store.h"

namespace {

// A kind filter with TOVSREQ_KIND_4_ONLY set lets through only samples of this kind.
const int32_t kRequiredKind = 4;
const uint32_t kAllStates = TOVSREQ_STATE_0 | TOVSREQ_STATE_1 | TOVSREQ_STATE_2;
const uint32_t kBothFlags = TOVSREQ_FLAG_ZERO | TOVSREQ_FLAG_NONZERO;

// A filter of zero and a filter with all three state bits set both mean no restriction. Otherwise
// a state is dropped when its own bit is missing: with only TOVSREQ_STATE_1 set, states 0 and 2
// are excluded and 1 stays. A state outside 0 to 2 has no bit and is never excluded here.
int32_t ExcludedByState(uint32_t filter, int32_t state) {
    if (filter == 0 || (filter & kAllStates) == kAllStates) return 0;
    return (state == 0 && !(filter & TOVSREQ_STATE_0)) || (state == 1 && !(filter & TOVSREQ_STATE_1)) ||
           (state == 2 && !(filter & TOVSREQ_STATE_2));
}

// Works like the state filter, but every non-zero flag counts as one class, so 1 and -1 are
// treated alike.
int32_t ExcludedByFlag(uint32_t filter, int32_t flag) {
    if (filter == 0 || (filter & kBothFlags) == kBothFlags) return 0;
    return (flag == 0 && !(filter & TOVSREQ_FLAG_ZERO)) || (flag != 0 && !(filter & TOVSREQ_FLAG_NONZERO));
}

/* One of the six secondary tests: which enable bit, which limit, which share. */
struct SecondaryTest {
    uint32_t enableBit;
    int32_t below;  // 1: value below the limit, 0: above
    size_t limitOffset;  // in the SecondaryLimitRecord
    size_t shareOffset;  // in the ComplianceRow
};

// Each entry has its own share field, so the order of the entries doesn't affect the result. The
// fields are reached by byte offset through ReadDouble and WriteDouble, so they must be doubles. A
// share added here also needs its division in DivideShares, or it stays a raw count.
const SecondaryTest kSecondaryTests[] = {
    {TOVSREQ_LIMIT_LOWER_A, 1, offsetof(SecondaryLimitRecord, lowerLimitA), offsetof(ComplianceRow, belowLimitA)},
    {TOVSREQ_LIMIT_UPPER_A, 0, offsetof(SecondaryLimitRecord, upperLimitA), offsetof(ComplianceRow, aboveLimitA)},
    {TOVSREQ_LIMIT_LOWER_C, 1, offsetof(SecondaryLimitRecord, lowerLimitC), offsetof(ComplianceRow, belowLimitC)},
    {TOVSREQ_LIMIT_LOWER_B, 1, offsetof(SecondaryLimitRecord, lowerLimitB), offsetof(ComplianceRow, belowLimitB)},
    {TOVSREQ_LIMIT_UPPER_C, 0, offsetof(SecondaryLimitRecord, upperLimitC), offsetof(ComplianceRow, aboveLimitC)},
    {TOVSREQ_LIMIT_UPPER_B, 0, offsetof(SecondaryLimitRecord, upperLimitB), offsetof(ComplianceRow, aboveLimitB)},
};

// Both records are cleared first because CountSample takes an id of 0 to mean that no limits are
// in force. Without the clearing, a lookup that writes nothing would leave the previous sample's
// limits to judge this one.
void LookUpLimits(LimitSets& sets, int32_t index) {
    std::memset(&sets.specLimits, 0, sizeof sets.specLimits);
    GetSpecLimits(sets.specSet, index, &sets.specLimits);
    std::memset(&sets.secondaryLimits, 0, sizeof sets.secondaryLimits);
    GetSecondaryLimits(sets.secondarySet, index, &sets.secondaryLimits);
}

// The fraction and share fields hold plain counts until DivideShares runs. The comparisons are
// strict, so a value exactly on a limit isn't counted. Missing specification limits don't stop the
// secondary tests.
void CountSample(ComplianceRow* row, const LimitSets& sets, uint32_t specBits, uint32_t limitBits, double value) {
    const SpecLimitRecord& spec = sets.specLimits;
    if (spec.specLimitId != 0) {
        if ((specBits & TOVSREQ_SPEC_UPPER_ENABLED) && value > spec.upperSpecLimit) row->aboveUpperFraction += 1.0;
        if ((specBits & TOVSREQ_SPEC_LOWER_ENABLED) && value < spec.lowerSpecLimit) row->belowLowerFraction += 1.0;
    }
    const SecondaryLimitRecord& secondary = sets.secondaryLimits;
    if (secondary.secondaryLimitId == 0) return;
    for (const SecondaryTest& test : kSecondaryTests) {
        if (!(limitBits & test.enableBit)) continue;
        const double limit = ReadDouble(&secondary, test.limitOffset);
        if (test.below ? value < limit : value > limit)
            WriteDouble(row, test.shareOffset, ReadDouble(row, test.shareOffset) + 1.0);
    }
}

// Needs a valueCount above zero, which the caller checks. With 200 included values, 3 above and 1
// below, the fractions become 0.015 and 0.005, outOfSpecFraction 0.02 and outOfSpecScaled 200.
void DivideShares(ComplianceRow* row) {
    const double divisor = row->valueCount;
    row->aboveUpperFraction /= divisor;
    row->belowLowerFraction /= divisor;
    row->outOfSpecFraction = row->aboveUpperFraction + row->belowLowerFraction;
    row->outOfSpecScaled = row->outOfSpecFraction * 10000.0;
    row->belowLimitA /= divisor;
    row->aboveLimitA /= divisor;
    row->belowLimitC /= divisor;
    row->belowLimitB /= divisor;
    row->aboveLimitC /= divisor;
    row->aboveLimitB /= divisor;
}

}  // namespace

// The sums, the deviations and the limit counts all use this one test. They must keep doing so,
// because valueCount is the divisor for each of them. A requiredTag of zero or less switches the
// tag test off.
int32_t IsSampleExcluded(const ReportOptions* options, const SampleRecord* sample) {
    if (ExcludedByState(options->stateFilter, sample->state)) return 1;
    if ((options->kindFilter & TOVSREQ_KIND_4_ONLY) && sample->kind != kRequiredKind) return 1;
    if (ExcludedByFlag(options->flagFilter, sample->flag)) return 1;
    if (options->requiredTag > 0 && sample->tag != options->requiredTag) return 1;
    return 0;
}

// Adds to meanValue without clearing it, so the row must arrive with that field at zero. On return
// meanValue is still the sum, and ComputeMeanAndDeviation turns it into the mean.
void SummariseValues(const ReportOptions* options, ComplianceRow* row, const SampleRecord* samples,
                     int32_t sampleCount) {
    // Kept on purpose: minimum and maximum start from sample 0 even when the
    // options exclude it, so rows stay what hosts have always been given.
    row->minValue = sampleCount > 0 ? samples[0].value : 0.0;
    row->maxValue = row->minValue;
    row->valueCount = 0;
    for (int32_t i = 0; i < sampleCount; ++i) {
        if (IsSampleExcluded(options, &samples[i])) continue;
        const double value = samples[i].value;
        if (row->minValue > value)
            row->minValue = value;
        else if (row->maxValue < value)
            row->maxValue = value;
        row->meanValue += value;
        ++row->valueCount;
    }
}

// With one included value the sum already is the mean, so returning early is enough; stdDev then
// keeps what the row held. The deviations need the finished mean, hence the second pass. The
// included values 2, 4 and 6 give mean 4, squares 8 and stdDev sqrt(8 / 2) = 2.
void ComputeMeanAndDeviation(const ReportOptions* options, ComplianceRow* row, const SampleRecord* samples,
                             int32_t sampleCount) {
    if (row->valueCount <= 1) return;
    row->meanValue /= row->valueCount;
    if (!(row->maxValue > row->minValue)) return;
    double squares = 0.0;
    for (int32_t i = 0; i < sampleCount; ++i) {
        if (IsSampleExcluded(options, &samples[i])) continue;
        const double deviation = samples[i].value - row->meanValue;
        squares += deviation * deviation;
    }
    row->stdDev = std::sqrt(squares / (row->valueCount - 1));
}

// Runs after the mean and deviation, which the capability indices take as input, and before
// CountBeyondLimits, which needs the open sets and sample 0's limits left in them. Neither set is
// closed in this file.
void OpenLimitsAndCapability(void* database, ComplianceRow* row, const SampleRecord* samples, int32_t sampleCount,
                             LimitSets& sets) {
    sets.specSet = OpenSpecLimitSet(database, samples, sampleCount);
    sets.secondarySet = OpenSecondaryLimitSet(database, samples, sampleCount);
    LookUpLimits(sets, 0);
    // Without a range no deviation was computed, so the capability fields keep what the row held.
    if (row->maxValue > row->minValue) {
        const SpecLimitRecord& spec = sets.specLimits;
        row->capabilityA = CapabilityIndexA(spec.upperSpecLimit, spec.targetValue, spec.lowerSpecLimit,
                                            spec.specFlags, row->meanValue, row->stdDev);
        row->capabilityB = CapabilityIndexB(spec.upperSpecLimit, spec.targetValue, spec.lowerSpecLimit,
                                            spec.specFlags, row->meanValue, row->stdDev);
    }
    row->aboveUpperFraction = 0.0;
    row->belowLowerFraction = 0.0;
    row->outOfSpecFraction = 0.0;
}

// The secondary shares are added to without being cleared, so the row must arrive with them at
// zero.
void CountBeyondLimits(const ReportOptions* options, ComplianceRow* row, const SampleRecord* samples,
                       int32_t sampleCount, LimitSets& sets) {
    // The flags must be taken before the loop, since LookUpLimits overwrites sample 0's records.
    // If sample 0 has no limits, its flags are 0 and no later sample is counted, even one with
    // limits of its own.
    row->specFlags = sets.specLimits.specFlags;
    row->limitFlags = sets.secondaryLimits.limitFlags;
    const uint32_t specBits = static_cast<uint32_t>(row->specFlags);
    const uint32_t limitBits = static_cast<uint32_t>(row->limitFlags);
    for (int32_t j = 0; j < sampleCount; ++j) {
        if (IsSampleExcluded(options, &samples[j])) continue;
        LookUpLimits(sets, j);
        CountSample(row, sets, specBits, limitBits, samples[j].value);
    }
    if (row->valueCount > 0) DivideShares(row);
}
