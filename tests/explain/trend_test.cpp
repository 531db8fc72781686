/* The trend of a report against the report itself: for every group, the
 * periods (with the entries before and after the window) add up to the
 * group's summary row, and each period holds exactly the due times that the
 * explanations of the detail rows show in it. On the demo store and on
 * generated stores of several seeds (intervals starting before the window,
 * reassignments, shared subgroups, requirements without a period, first dues
 * later than the first samples), per hour, shift, day and week, in UTC and in
 * a zone with summer time. */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "demo_data.h"
#include "demo_database.h"
#include "explain_rows.h"
#include "explain_support.h"
#include "time_zone.h"
#include "trend.h"

namespace {

using explain_test::ExplainTest;
using sreq::EventKind;
using sreq::RowKind;

using GroupKey = std::pair<RowKind, int32_t>;

// Names the group that a row counts toward at one level. A detail row asked with each of the four
// summary kinds yields the four groups its dues feed; a summary row asked with its own kind yields
// its own group. The total has no id in the row and is keyed with 0, so the trend's total entries
// must carry id 0 to be found.
GroupKey KeyOf(const ComplianceRow& row, RowKind kind) {
    switch (kind) {
        case RowKind::Scope: return {kind, row.scopeId};
        case RowKind::Characteristic: return {kind, row.characteristicId};
        case RowKind::Item: return {kind, row.itemId};
        default: return {RowKind::Total, 0};
    }
}

/* Every due time of an explanation, one by one, with what became of it. */
struct DueTime {
    // For a due that was met this is the event's bound, so a late sample still counts in the
    // period where it was due.
    int64_t time;
    // A due can be late only when it is taken; a missed one has both flags false.
    bool taken, late;
};

// Flattens the events of one detail row into single due times, so that they can be counted without
// relying on how the trend counts them.
std::vector<DueTime> DueTimesOf(const sreq::RowExplanation& explanation) {
    std::vector<DueTime> dues;
    for (const sreq::TimelineEvent& event : explanation.events) {
        switch (event.kind) {
            case EventKind::FirstDueMet:
            case EventKind::OnTime: dues.push_back({event.bound, true, false}); break;
            case EventKind::Late: dues.push_back({event.bound, true, true}); break;
            case EventKind::FirstDueMissed: dues.push_back({event.time, false, false}); break;
            case EventKind::Missed:
                // One event stands for a whole run of misses at a fixed distance. With time 7200,
                // period 3600 and count 3 it yields dues at 7200, 10800 and 14400, which may fall
                // into different periods.
                for (int64_t k = 0; k < event.count; ++k) dues.push_back({event.time + k * event.period, false, false});
                break;
            // A sample of a subgroup already counted meets no due of its own, so it must add
            // nothing here.
            case EventKind::SameSubgroup: break;
        }
    }
    return dues;
}

/* Where a due time belongs, found by walking the spans: -1 before the
 * window, the span's index, or the number of spans after it. */
long PlaceOf(const sreq::Trend& trend, int64_t time) {
    if (time < trend.windowStart) return -1;
    // Spans include their start and exclude their end. For spans 0 to 3600 and 3600 to 7200, a due
    // at 3600 has place 1, and one at 7200 has place 2, which means after the window.
    for (size_t i = 0; i < trend.spans.size(); ++i)
        if (time >= trend.spans[i].start && time < trend.spans[i].end) return static_cast<long>(i);
    return static_cast<long>(trend.spans.size());
}

// Translates the trend's own placement into the numbers used for due times above, so that both
// sides can be looked up under the same keys. The span index is read only for entries inside the
// window.
long PlaceOf(const sreq::Trend& trend, const sreq::TrendEntry& entry) {
    if (entry.place == sreq::TrendPlace::BeforeWindow) return -1;
    if (entry.place == sreq::TrendPlace::AfterWindow) return static_cast<long>(trend.spans.size());
    return static_cast<long>(entry.span);
}

struct Tally {
    int64_t due = 0, taken = 0, late = 0, missed = 0;
    // Lets EXPECT_EQ compare all four counts at once, the late ones included.
    bool operator==(const Tally& other) const {
        return due == other.due && taken == other.taken && late == other.late && missed == other.missed;
    }
};

// GoogleTest prints a mismatching tally through this operator instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const Tally& t) {
    return out << "due " << t.due << " taken " << t.taken << " late " << t.late << " missed " << t.missed;
}

/* Checks the trend of `report` built from `explanations` in every way the
 * trend promises; returns how many in-window periods of the total held a
 * due time. */
size_t ExpectTrendAddsUp(const sreq::Report& report, const std::vector<sreq::RowExplanation>& explanations,
                         const sreq::Trend& trend) {
    // The spans cover the window without a gap, in order; only the first and last may be partial.
    if (!trend.spans.empty()) {
        // Together with the check that each span starts where the one before it ends, fixing both
        // outer ends proves that the whole window is covered once.
        EXPECT_EQ(trend.spans.front().start, trend.windowStart);
        EXPECT_EQ(trend.spans.back().end, trend.windowEnd);
    }
    for (size_t i = 0; i < trend.spans.size(); ++i) {
        EXPECT_LT(trend.spans[i].start, trend.spans[i].end);
        if (i > 0) {
            EXPECT_EQ(trend.spans[i].start, trend.spans[i - 1].end);
        }
        // Skips the first and the last span, which the window may cut. With two spans or fewer
        // there is no inner one to check.
        if (i > 0 && i + 1 < trend.spans.size()) {
            EXPECT_FALSE(trend.spans[i].partial) << "span " << i;
        }
    }

    // The trend's entries by group and place.
    std::map<std::tuple<RowKind, int32_t, long>, Tally> shown;
    for (const sreq::TrendEntry& entry : trend.entries) {
        // A new key starts as a tally of zeros, so a due count other than 0 at this point means
        // that an earlier entry already filled the same group and place.
        Tally& tally = shown[{entry.group, entry.id, PlaceOf(trend, entry)}];
        EXPECT_EQ(tally.due, 0) << "a group's period is given twice";
        tally = {entry.counts.due, entry.counts.taken, entry.counts.late, entry.counts.missed};
        // Late dues are among the taken ones, so they are not added a second time.
        EXPECT_EQ(entry.counts.due, entry.counts.taken + entry.counts.missed);
    }

    // The due times the explanations show, placed one by one.
    std::map<std::tuple<RowKind, int32_t, long>, Tally> expected;
    for (const sreq::RowExplanation& explanation : explanations) {
        // The explanations are the yardstick for everything below, so each must first agree with
        // its own detail row; an empty string means that it does.
        EXPECT_EQ(sreq::CheckAgainstRow(explanation), "");
        for (const DueTime& due : DueTimesOf(explanation)) {
            const long place = PlaceOf(trend, due.time);
            // One due counts once at each level. A missed due of scope 10, characteristic 51 and
            // item 1 raises due and missed in four tallies: the total and those three groups.
            for (RowKind kind : {RowKind::Total, RowKind::Scope, RowKind::Characteristic, RowKind::Item}) {
                const GroupKey key = KeyOf(explanation.row, kind);
                Tally& tally = expected[{key.first, key.second, place}];
                ++tally.due;
                // The flags add as 0 or 1.
                tally.taken += due.taken;
                tally.late += due.late;
                tally.missed += !due.taken;
            }
        }
    }
    size_t periodsWithDues = 0;
    for (const auto& entry : expected) {
        SCOPED_TRACE(std::string(sreq::RowKindName(std::get<0>(entry.first))) + " " +
                     std::to_string(std::get<1>(entry.first)) + " place " + std::to_string(std::get<2>(entry.first)));
        // A lookup with find keeps an absent entry apart from one with zero counts; the index
        // operator would insert an empty tally and hide the gap.
        const auto found = shown.find(entry.first);
        if (found == shown.end()) {
            ADD_FAILURE() << "no entry for due times the explanations show";
            continue;
        }
        EXPECT_EQ(found->second, entry.second);
        const long place = std::get<2>(entry.first);
        // Only the total is counted, so a period adds 1 however many groups have dues in it.
        // Places before and after the window are left out.
        periodsWithDues += std::get<0>(entry.first) == RowKind::Total && place >= 0 &&
                           place < static_cast<long>(trend.spans.size());
    }
    // The reverse direction: the trend may list a period without dues, but it may not show dues
    // that no explanation has.
    for (const auto& entry : shown)
        if (expected.count(entry.first) == 0) {
            EXPECT_EQ(entry.second.due, 0) << "a period holds dues no row has";
        }

    // Every group's entries add up to its summary row.
    std::map<GroupKey, Tally> sums;
    // The places before and after the window are summed too, since the summary rows count those
    // dues as well. Late dues are left out because they are not compared with the row.
    for (const auto& entry : shown) {
        Tally& sum = sums[{std::get<0>(entry.first), std::get<1>(entry.first)}];
        sum.due += entry.second.due;
        sum.taken += entry.second.taken;
        sum.missed += entry.second.missed;
    }
    size_t summaries = 0;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        // The kinds run parallel to the rows by index. Detail rows have no trend group; their dues
        // came in through the explanations.
        if (report.kinds[i] == RowKind::Detail) continue;
        const ComplianceRow& row = report.rows[i];
        SCOPED_TRACE(std::string(sreq::RowKindName(report.kinds[i])) + " summary row");
        // A summary row without any trend entry gets a zero tally here, so it passes only if its
        // own counts are zero.
        const Tally& sum = sums[KeyOf(row, report.kinds[i])];
        EXPECT_EQ(sum.due, row.expectedCount);
        EXPECT_EQ(sum.taken, row.takenCount);
        EXPECT_EQ(sum.missed, row.missedCount);
        ++summaries;
    }
    // The lookups above have added each summary row's key, so the sizes differ when the trend has
    // a group that no summary row names, or when two summary rows share a key.
    EXPECT_EQ(summaries, sums.size()) << "a trend group without a summary row, or the other way round";
    return periodsWithDues;
}

sreq::TrendSettings AllGroups(sreq::TrendPeriod per) {
    sreq::TrendSettings settings;
    settings.per = per;
    settings.groups = sreq::TREND_TOTAL | sreq::TREND_SCOPE | sreq::TREND_CHARACTERISTIC | sreq::TREND_ITEM;
    // Seconds after midnight: 21600, 50400 and 79200. The last shift runs past midnight to 06:00.
    settings.shiftStarts = {6 * 3600, 14 * 3600, 22 * 3600};
    return settings;
}

class TrendTest : public ExplainTest {
protected:
    // The plant's zone is shared by the whole process, so it is put back to a default one;
    // otherwise the zone of one test would leak into the next.
    void TearDown() override {
        refhost::SetPlantTimeZone(refhost::TimeZone());
        ExplainTest::TearDown();
    }
    // A failed assertion leaves only this helper. The calling test goes on in the previous zone,
    // but is already marked as failed.
    void UseZone(const char* name) {
        refhost::TimeZone zone;
        std::string error;
        ASSERT_TRUE(refhost::TimeZone::Load(name, zone, error)) << error;
        refhost::SetPlantTimeZone(zone);
    }
};

TEST_F(TrendTest, TheDemoReportPerPeriodAddsUpToItsRows) {
    std::string error;
    const sreq::Report report = RunDemoReport();
    ASSERT_NE(database, nullptr);
    // Report and explanations are made once, before the loops. They hold points in time, and the
    // zone only decides where the trend cuts them into periods.
    const std::vector<sreq::RowExplanation> explanations = sreq::ExplainAllRows(database, report);
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Kolkata"}) {
        UseZone(zone);
        for (sreq::TrendPeriod per : {sreq::TrendPeriod::Hour, sreq::TrendPeriod::Shift, sreq::TrendPeriod::Day,
                                      sreq::TrendPeriod::Week}) {
            SCOPED_TRACE(std::string(zone) + " per " + sreq::TrendPeriodName(per));
            sreq::Trend trend;
            ASSERT_TRUE(sreq::BuildTrend(report, explanations, AllGroups(per), trend, error)) << error;
            const size_t filled = ExpectTrendAddsUp(report, explanations, trend);
            if (per == sreq::TrendPeriod::Day) {
                // In UTC the week splits into seven whole days. Both other zones are ahead of UTC,
                // so the window starts and ends in the middle of a local day, and two partial days
                // around six whole ones make eight.
                EXPECT_EQ(trend.spans.size(), std::string(zone) == "UTC" ? 7u : 8u);
                EXPECT_EQ(filled, trend.spans.size()) << "every day of the demo's week has due times";
            }
        }
    }
}

class GeneratedTrendTest : public TrendTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(GeneratedTrendTest, EveryGroupAddsUpInEveryWindowAndPeriod) {
    WriteGeneratedStore(GetParam());
    Open();
    // Each window names the periods it is tried with. Hours over the full second window would be
    // 1999700000 / 3600, about 555472 periods, far above the 100000 at which the last test expects
    // a refusal; its days come to about 23145.
    const struct {
        int32_t from, to;
        std::vector<sreq::TrendPeriod> pers;
    } windows[] = {
        {100000, 800000, {sreq::TrendPeriod::Hour, sreq::TrendPeriod::Shift, sreq::TrendPeriod::Day,
                          sreq::TrendPeriod::Week}},
        {300000, 2000000000, {sreq::TrendPeriod::Day, sreq::TrendPeriod::Week}},
        {0, 400000, {sreq::TrendPeriod::Hour, sreq::TrendPeriod::Shift}},
    };
    size_t filled = 0;
    for (const auto& window : windows) {
        const sreq::Report report = RunReport(window.from, window.to, differential::kNow);
        ASSERT_TRUE(report.complete);
        const std::vector<sreq::RowExplanation> explanations = sreq::ExplainAllRows(database, report);
        for (const char* zone : {"UTC", "America/New_York"}) {
            UseZone(zone);
            for (sreq::TrendPeriod per : window.pers) {
                SCOPED_TRACE("window " + std::to_string(window.from) + " to " + std::to_string(window.to) + ", " +
                             zone + ", per " + sreq::TrendPeriodName(per));
                sreq::Trend trend;
                std::string error;
                ASSERT_TRUE(sreq::BuildTrend(report, explanations, AllGroups(per), trend, error)) << error;
                filled += ExpectTrendAddsUp(report, explanations, trend);
            }
        }
    }
    // A store without dues would pass every comparison above, so this makes sure that each seed
    // really fills periods, summed over all windows, zones and period lengths.
    EXPECT_GT(filled, 50u) << "the stores exercise too little";
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedTrendTest, ::testing::Values(1u, 2u, 3u, 7u, 20260131u));

TEST_F(TrendTest, PeriodsFollowThePlantsClockAcrossSummerTime) {
    // The zone must be set before the times are parsed: they carry no offset and are expected to
    // be read on the plant's clock, as +01:00 before the change and +02:00 after it.
    UseZone("Europe/Berlin");
    int32_t from = 0, to = 0;
    ASSERT_TRUE(refhost::ParseIsoTime("2026-03-28T12:00:00", from) && refhost::ParseIsoTime("2026-03-30T00:00:00", to));
    const struct {
        sreq::TrendPeriod per;
        std::vector<std::pair<const char*, const char*>> spans;
    } cases[] = {
        {sreq::TrendPeriod::Day,
         {{"2026-03-28T12:00:00+01:00", "2026-03-29T00:00:00+01:00"},
          {"2026-03-29T00:00:00+01:00", "2026-03-30T00:00:00+02:00"}}},  // a day of 23 hours
        {sreq::TrendPeriod::Shift,
         {{"2026-03-28T12:00:00+01:00", "2026-03-28T14:00:00+01:00"},
          {"2026-03-28T14:00:00+01:00", "2026-03-28T22:00:00+01:00"},
          {"2026-03-28T22:00:00+01:00", "2026-03-29T06:00:00+02:00"},  // the night shift is an hour short
          {"2026-03-29T06:00:00+02:00", "2026-03-29T14:00:00+02:00"},
          {"2026-03-29T14:00:00+02:00", "2026-03-29T22:00:00+02:00"},
          {"2026-03-29T22:00:00+02:00", "2026-03-30T00:00:00+02:00"}}},
        {sreq::TrendPeriod::Week, {{"2026-03-28T12:00:00+01:00", "2026-03-30T00:00:00+02:00"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sreq::TrendPeriodName(c.per));
        sreq::TrendSettings settings;
        // The shift starts keep their defaults here, which the shift case expects to be 06:00,
        // 14:00 and 22:00.
        settings.per = c.per;
        const std::vector<sreq::TrendSpan> spans = sreq::TrendSpans(from, to, settings);
        // Stops the test on a mismatch, because the loop below indexes the expected spans by the
        // actual ones.
        ASSERT_EQ(spans.size(), c.spans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(refhost::FormatIsoTime(static_cast<int32_t>(spans[i].start)), c.spans[i].first) << i;
            EXPECT_EQ(refhost::FormatIsoTime(static_cast<int32_t>(spans[i].end)), c.spans[i].second) << i;
        }
        // The week case has a single span, so its front and back are the same one, partial because
        // of the noon start.
        EXPECT_TRUE(spans.front().partial) << "the window starts at noon";
        // The window ends at midnight: within the last night shift, at the end of a day and of the week's first half.
        EXPECT_EQ(spans.back().partial, c.per != sreq::TrendPeriod::Day);
    }
    sreq::TrendSettings hours;
    hours.per = sreq::TrendPeriod::Hour;
    EXPECT_EQ(sreq::TrendSpans(from, to, hours).size(), 35u) << "12 hours of Saturday, 23 of Sunday";
}

TEST_F(TrendTest, AWindowOfTooManyPeriodsIsRefused) {
    // The report has no rows and no explanations are given, so the number of periods alone must
    // cause the refusal: 2000000000 / 3600 is more than 555555 hours.
    sreq::Report report;
    report.windowStart = 0;
    report.windowEnd = 2000000000;
    report.clockTime = 2000000000;
    sreq::TrendSettings settings;
    settings.per = sreq::TrendPeriod::Hour;
    sreq::Trend trend;
    std::string error;
    EXPECT_FALSE(sreq::BuildTrend(report, {}, settings, trend, error));
    EXPECT_NE(error.find("more than 100000 periods of a hour"), std::string::npos) << error;
}

}  // namespace
