/* Row checks: the copy-out contract, the rules of detail rows and the
 * summaries that a complete run builds over them. */
#include "row_checks.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

namespace rowcheck {

namespace {

// Rows are compared as whole blocks of this size, which is stricter than comparing fields: 0.0 and
// -0.0 count as different.
const size_t kRowBytes = sizeof(ComplianceRow);

void Note(Findings& findings, size_t index, const std::string& what) {
    findings.push_back("row " + std::to_string(index) + ": " + what);
}

// 64 bits hold signed and unsigned 32-bit fields alike without changing their value.
void ExpectInt(Findings& findings, size_t index, const char* field, int64_t got, int64_t want) {
    if (got != want)
        Note(findings, index, std::string(field) + " is " + std::to_string(got) + ", expected " + std::to_string(want));
}

bool Near(double got, double want) {
    if (got == want) return true;
    // The tolerance is absolute up to a magnitude of 1 and relative above it: near 10000 a
    // difference of 1e-5 passes. A NaN on either side fails the comparison and is reported.
    return std::fabs(got - want) <= 1e-9 * std::fmax(1.0, std::fmax(std::fabs(got), std::fabs(want)));
}

void ExpectDouble(Findings& findings, size_t index, const char* field, double got, double want) {
    if (!Near(got, want))
        Note(findings, index, std::string(field) + " is " + std::to_string(got) + ", expected " + std::to_string(want));
}

// Access by offset lets one table drive every loop over the shares; the offset must be that of a
// double field.
double Read(const ComplianceRow& row, size_t offset) {
    double value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&row) + offset, sizeof value);
    return value;
}

void Write(ComplianceRow& row, size_t offset, double value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&row) + offset, &value, sizeof value);
}

struct Share {
    const char* name;
    size_t offset;
};

// The shares that are pooled by weight. outOfSpecFraction is missing on purpose, because it is
// derived from the first two after pooling.
const Share kShares[] = {
    {"aboveUpperFraction", offsetof(ComplianceRow, aboveUpperFraction)},
    {"belowLowerFraction", offsetof(ComplianceRow, belowLowerFraction)},
    {"belowLimitA", offsetof(ComplianceRow, belowLimitA)},
    {"belowLimitC", offsetof(ComplianceRow, belowLimitC)},
    {"belowLimitB", offsetof(ComplianceRow, belowLimitB)},
    {"aboveLimitA", offsetof(ComplianceRow, aboveLimitA)},
    {"aboveLimitC", offsetof(ComplianceRow, aboveLimitC)},
    {"aboveLimitB", offsetof(ComplianceRow, aboveLimitB)},
};

double RatioOf(int32_t taken, int32_t missed, int32_t expected) {
    // Nothing missed counts as full compliance, even when nothing was expected. Otherwise 3 taken
    // and 1 missed of 4 expected give 0.75.
    if (missed == 0) return 1.0;
    if (expected > 0) return static_cast<double>(taken) / expected;
    return 0.0;
}

std::unique_ptr<unsigned char[]> Room(int32_t rows) {
    // For 0 rows this still yields a non-null pointer, so the copy-out calls get a valid argument
    // when there is nothing to copy.
    return std::unique_ptr<unsigned char[]>(new unsigned char[static_cast<size_t>(rows) * kRowBytes]);
}

/* ---- expected summaries ---- */

enum Key { KEY_NONE, KEY_ITEM, KEY_SCOPE, KEY_CHARACTERISTIC };

int32_t KeyOf(const ComplianceRow& row, Key key) {
    if (key == KEY_ITEM) return row.itemId;
    if (key == KEY_SCOPE) return row.scopeId;
    if (key == KEY_CHARACTERISTIC) return row.characteristicId;
    // KEY_NONE gives 0 for every row, so all details fall into a single group, the grand total.
    return 0;
}

void SetKey(ComplianceRow& row, Key key, int32_t value) {
    if (key == KEY_ITEM) row.itemId = value;
    if (key == KEY_SCOPE) row.scopeId = value;
    if (key == KEY_CHARACTERISTIC) row.characteristicId = value;
}

/* One group being pooled, with the interval start of the row taken last. */
struct Group {
    ComplianceRow row;
    // Starts at 0, which no valid detail row has as its start, so the first row's interval is
    // counted.
    int32_t lastStart;
};

void Pool(Group& group, const ComplianceRow& detail) {
    ComplianceRow& sum = group.row;
    sum.takenCount = SaturatedSum(sum.takenCount, detail.takenCount);
    sum.missedCount = SaturatedSum(sum.missedCount, detail.missedCount);
    sum.expectedCount = SaturatedSum(sum.expectedCount, detail.expectedCount);
    sum.valueCount = SaturatedSum(sum.valueCount, detail.valueCount);
    // Consecutive rows with the same start share one interval, whose length is added once. Starts
    // 100, 100, 200 of length 10 give 20, while 100, 200, 100 give 30, because only the row before
    // is remembered.
    if (group.lastStart != detail.intervalStart) {
        group.lastStart = detail.intervalStart;
        sum.intervalLength += detail.intervalLength;
    }
    // Until Finish divides, the fields hold sums weighted by value count. Shares of 0.5 over 4
    // values and 0.25 over 8 add up to 4, and 4 / 12 is the pooled share of one third.
    for (const Share& share : kShares)
        Write(sum, share.offset, Read(sum, share.offset) + detail.valueCount * Read(detail, share.offset));
    sum.specFlags |= detail.specFlags;
    sum.limitFlags |= detail.limitFlags;
}

void Finish(ComplianceRow& sum) {
    // Computed from the pooled counts, not averaged over the ratios of the detail rows.
    sum.complianceRatio = RatioOf(sum.takenCount, sum.missedCount, sum.expectedCount);
    // Without values there is no weight to divide by, and the out-of-spec fields keep the zero
    // they were created with.
    if (sum.valueCount <= 0) return;
    for (const Share& share : kShares) Write(sum, share.offset, Read(sum, share.offset) / sum.valueCount);
    sum.outOfSpecFraction = sum.aboveUpperFraction + sum.belowLowerFraction;
    sum.outOfSpecScaled = sum.outOfSpecFraction * 10000.0;
}

/* The summaries of one kind, in the order they stand in the store. */
Rows SummariesOf(const Rows& details, Key key) {
    std::vector<Group> groups;
    for (const ComplianceRow& detail : details) {
        // A linear search keeps the groups in the order their keys first appear, which the
        // reversal below relies on.
        size_t g = 0;
        while (g < groups.size() && KeyOf(groups[g].row, key) != KeyOf(detail, key)) ++g;
        if (g == groups.size()) {
            Group group;
            // Zeroes every field, since a summary leaves all but its key, counts, flags and shares
            // at 0.
            std::memset(&group.row, 0, sizeof group.row);
            group.row.isSummary = 1;
            SetKey(group.row, key, KeyOf(detail, key));
            group.lastStart = 0;
            groups.push_back(group);
        }
        Pool(groups[g], detail);
    }
    Rows rows;
    // The group seen first stands last: keys met as 7, 3, 9 give summaries for 9, 3, 7. Each group
    // is finished exactly once, after its last detail.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        Finish(it->row);
        rows.push_back(it->row);
    }
    return rows;
}

void CompareSummary(const ComplianceRow& got, const ComplianceRow& want, size_t index, Findings& findings) {
    ExpectInt(findings, index, "isSummary", got.isSummary, 1);
    ExpectInt(findings, index, "itemId", got.itemId, want.itemId);
    ExpectInt(findings, index, "scopeId", got.scopeId, want.scopeId);
    ExpectInt(findings, index, "characteristicId", got.characteristicId, want.characteristicId);
    // These fields describe a single interval or requirement and must be 0 in a summary whatever
    // was pooled.
    ExpectInt(findings, index, "intervalStart", got.intervalStart, 0);
    ExpectInt(findings, index, "requirementSetId", got.requirementSetId, 0);
    ExpectInt(findings, index, "requirementId", got.requirementId, 0);
    ExpectInt(findings, index, "requirementSetValue", got.requirementSetValue, 0);
    ExpectInt(findings, index, "firstDueOffset", got.firstDueOffset, 0);
    ExpectInt(findings, index, "requirementParam", got.requirementParam, 0);
    ExpectInt(findings, index, "samplingPeriod", got.samplingPeriod, 0);
    ExpectInt(findings, index, "takenCount", got.takenCount, want.takenCount);
    ExpectInt(findings, index, "missedCount", got.missedCount, want.missedCount);
    ExpectInt(findings, index, "expectedCount", got.expectedCount, want.expectedCount);
    ExpectInt(findings, index, "valueCount", got.valueCount, want.valueCount);
    ExpectInt(findings, index, "specFlags", got.specFlags, want.specFlags);
    ExpectInt(findings, index, "limitFlags", got.limitFlags, want.limitFlags);
    if (got.intervalLength != want.intervalLength)
        Note(findings, index, "intervalLength is " + std::to_string(got.intervalLength) + ", expected " +
                                  std::to_string(want.intervalLength));
    ExpectDouble(findings, index, "complianceRatio", got.complianceRatio, want.complianceRatio);
    for (const Share& share : kShares)
        ExpectDouble(findings, index, share.name, Read(got, share.offset), Read(want, share.offset));
    ExpectDouble(findings, index, "outOfSpecFraction", got.outOfSpecFraction, want.outOfSpecFraction);
    ExpectDouble(findings, index, "outOfSpecScaled", got.outOfSpecScaled, want.outOfSpecScaled);
    // The statistics cannot be derived from the pooled counts and shares, so a summary must carry
    // 0.0 in each; a NaN is reported too.
    const double statistics[] = {got.minValue, got.maxValue, got.meanValue, got.stdDev, got.capabilityA,
                                 got.capabilityB, got.reserved1, got.reserved2};
    for (double statistic : statistics)
        if (statistic != 0.0) Note(findings, index, "a statistic of a summary row is not 0.0");
}

}  // namespace

int32_t SaturatedSum(int32_t a, int32_t b) {
    // The sum is formed in 64 bits, where two 32-bit values cannot overflow, and then clamped:
    // INT32_MAX plus 1 stays INT32_MAX.
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

Rows CopyOut(int32_t result, Findings& findings) {
    // A negative result is taken as no rows; the count check below then still compares it with
    // what the module holds.
    const int32_t rows = result > 0 ? result : 0;
    auto first = Room(rows), second = Room(rows);
    // The limit is above any real row count, so the return value is the module's own number of
    // rows.
    const int32_t copied = KRVSREQ_SREQ_COMPLIANCE_GETDATA(first.get(), INT32_MAX);
    if (copied != rows)
        findings.push_back("GETDATA copied " + std::to_string(copied) + " rows, the run said " +
                           std::to_string(result));
    // Copying must not use the rows up: the same call again has to give the same bytes.
    if (KRVSREQ_SREQ_COMPLIANCE_GETDATA(second.get(), rows) != copied ||
        std::memcmp(first.get(), second.get(), static_cast<size_t>(rows) * kRowBytes) != 0)
        findings.push_back("a second GETDATA gave other rows");
    if (rows >= 2) {
        // With 5 rows this asks for 2. Below 2 rows the half would be 0, which the call with
        // maxRows 0 covers.
        const int32_t half = rows / 2;
        auto part = Room(half);
        if (KRVSREQ_SREQ_COMPLIANCE_GETDATA(part.get(), half) != half ||
            std::memcmp(part.get(), first.get(), static_cast<size_t>(half) * kRowBytes) != 0)
            findings.push_back("a shorter GETDATA is not a prefix of the rows");
    }
    unsigned char untouched[kRowBytes];
    std::memset(untouched, 0xee, sizeof untouched);
    const int32_t none = KRVSREQ_SREQ_COMPLIANCE_GETDATA(untouched, -3);
    // A negative limit comes back unchanged when rows are held, and 0 comes back when there are
    // none, as the smaller of limit and row count would.
    if (none != (rows > 0 ? -3 : 0)) findings.push_back("GETDATA with maxRows -3 returned " + std::to_string(none));
    if (KRVSREQ_SREQ_COMPLIANCE_GETDATA(untouched, 0) != 0) findings.push_back("GETDATA with maxRows 0 copied rows");
    // The pattern shows whether either of the last two calls touched the buffer; one finding is
    // enough however many bytes changed.
    for (unsigned char byte : untouched)
        if (byte != 0xee) {
            findings.push_back("GETDATA with maxRows of 0 or less wrote to the destination");
            break;
        }
    // The caller gets its own copy, which stays valid after FREEDATA. The copy is skipped for no
    // rows, where data() may be null.
    Rows copy(static_cast<size_t>(rows));
    if (rows > 0) std::memcpy(copy.data(), first.get(), static_cast<size_t>(rows) * kRowBytes);
    return copy;
}

void CheckDetailRow(const ComplianceRow& row, size_t index, Findings& findings) {
    ExpectInt(findings, index, "isSummary", row.isSummary, 0);
    if (row.intervalStart <= 0) Note(findings, index, "a detail row starts at " + std::to_string(row.intervalStart));
    if (row.expectedCount <= 0) Note(findings, index, "expectedCount is " + std::to_string(row.expectedCount));
    // Uses the same saturating sum as the pooling, so taken and missed counts that exceed the
    // range together are expected to give INT32_MAX.
    ExpectInt(findings, index, "expectedCount", row.expectedCount, SaturatedSum(row.takenCount, row.missedCount));
    ExpectDouble(findings, index, "complianceRatio", row.complianceRatio,
                 RatioOf(row.takenCount, row.missedCount, row.expectedCount));
    if (row.valueCount < 0) Note(findings, index, "valueCount is negative");
    if (row.reserved1 != 0.0 || row.reserved2 != 0.0) Note(findings, index, "a reserved field is not 0.0");
    for (const Share& share : kShares) {
        const double value = Read(row, share.offset);
        // Written as a negated range so that a NaN, for which both comparisons are false, is
        // reported as well.
        if (!(value >= 0.0 && value <= 1.0)) Note(findings, index, std::string(share.name) + " is not a share");
    }
    ExpectDouble(findings, index, "outOfSpecFraction", row.outOfSpecFraction,
                 row.aboveUpperFraction + row.belowLowerFraction);
    ExpectDouble(findings, index, "outOfSpecScaled", row.outOfSpecScaled, row.outOfSpecFraction * 10000.0);
}

Rows DetailRows(const Rows& rows, Findings& findings) {
    // Only the leading summaries are stripped. One that stands behind a detail row stays in the
    // result and is reported by its isSummary value.
    size_t first = 0;
    while (first < rows.size() && rows[first].isSummary == 1) ++first;
    Rows details(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end());
    // Findings carry the position in the full result, not the one among the details.
    for (size_t i = 0; i < details.size(); ++i) CheckDetailRow(details[i], first + i, findings);
    return details;
}

/* The summaries of a complete run over `details`, in store order. */
Rows ExpectedSummaries(const Rows& details) {
    Rows expected;
    // No details means no summaries at all, not even a grand total.
    if (details.empty()) return expected;
    // The grand total comes first, then one row per characteristic, scope and item. Details over 2
    // items, 1 scope and 3 characteristics give 1 + 3 + 1 + 2 = 7 summaries.
    for (Key key : {KEY_NONE, KEY_CHARACTERISTIC, KEY_SCOPE, KEY_ITEM}) {
        const Rows kind = SummariesOf(details, key);
        expected.insert(expected.end(), kind.begin(), kind.end());
    }
    return expected;
}

void CheckSummaries(const Rows& rows, Findings& findings) {
    // Findings about detail rows are dropped here, so a caller that wants them has to call
    // DetailRows itself.
    Findings ignored;
    const Rows details = DetailRows(rows, ignored);
    const Rows expected = ExpectedSummaries(details);
    const size_t summaries = rows.size() - details.size();
    if (summaries != expected.size()) {
        findings.push_back(std::to_string(summaries) + " summary rows in front of " + std::to_string(details.size()) +
                           " detail rows, expected " + std::to_string(expected.size()));
        // With a different number of rows the pairs would be shifted, and each would add findings
        // that say nothing new.
        return;
    }
    for (size_t i = 0; i < summaries; ++i) CompareSummary(rows[i], expected[i], i, findings);
}

void CheckSummariesPresent(const Rows& rows, size_t mayBeMissing, Findings& findings) {
    Findings ignored;
    const Rows details = DetailRows(rows, ignored);
    const Rows expected = ExpectedSummaries(details);
    const size_t present = rows.size() - details.size();
    // Written as an addition because the sizes are unsigned and a subtraction could wrap below
    // zero.
    if (present + mayBeMissing < expected.size())
        findings.push_back(std::to_string(expected.size() - present) + " summary rows missing");
    size_t next = 0;
    for (size_t i = 0; i + details.size() < rows.size(); ++i) {
        bool matched = false;
        // The position only moves forward, so rows may be missing but not swapped: of A, B, C the
        // result A, C matches, while C, A does not.
        while (next < expected.size() && !matched) {
            // A list of its own for each attempt, so that the differences from a skipped summary
            // are not reported.
            Findings mismatch;
            CompareSummary(rows[i], expected[next++], i, mismatch);
            matched = mismatch.empty();
        }
        if (!matched) {
            findings.push_back("row " + std::to_string(i) + ": a summary row that a complete run has not here");
            return;
        }
    }
}

bool IsSubsequence(const Rows& part, const Rows& whole) {
    size_t next = 0;
    for (const ComplianceRow& row : part) {
        while (next < whole.size() && std::memcmp(&whole[next], &row, kRowBytes) != 0) ++next;
        if (next == whole.size()) return false;
        // A matched row is used up, so duplicates need as many partners: A, A is not a subsequence
        // of A, B. Taking the earliest match is enough, as it leaves the longest remainder.
        ++next;
    }
    return true;
}

bool IsPrefix(const Rows& part, const Rows& whole) {
    // The size test comes first and keeps memcmp within the longer list; an empty part is a prefix
    // of anything, and its data() may be null.
    return part.size() <= whole.size() &&
           (part.empty() || std::memcmp(part.data(), whole.data(), part.size() * kRowBytes) == 0);
}

}  // namespace rowcheck
