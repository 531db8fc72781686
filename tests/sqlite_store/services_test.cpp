/* The terminal services: capability indices, time, trace, busy and cancel. */
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "host_services.h"
#include "platform.h"
#include "reference_host.h"

namespace {

// Checks small host services one at a time, partly with tables of cases: capability indices, ISO
// time, the clock, the trace, the busy cursor and cancelling. The last four keep state for the
// whole process, set through refhost, so the tests that change it in this process turn it off
// again before they end; a pinned clock or a chosen cancel poll would otherwise reach the next
// test. The Ctrl-C tests raise real signals, so they run in child processes and report through how
// the child ended.
TEST(CapabilityIndices, CpAndCpkFromTheEnabledLimits) {
    struct Case {
        const char* what;
        double upper, lower;
        // Bit 0x2 enables the upper limit and 0x20 the lower one; 0x22 enables both, and 0x101 on
        // its own enables neither.
        int32_t flags;
        double mean, deviation;
        // With both limits, cp is (upper - lower) / (6 * deviation) and cpk is the smaller
        // distance from mean to limit over 3 * deviation. Off centre: 6 / 3 = 2, and min(2, 4) /
        // 1.5 = 4/3. One limit alone gives cp 0 and cpk from its own side, a mean outside the
        // limits gives a negative cpk, and a deviation not above 0 gives 0 for both.
        double cp, cpk;
    } cases[] = {
        {"centred", 10, 4, 0x22, 7, 1, 1.0, 1.0},
        {"off centre", 10, 4, 0x22, 8, 0.5, 2.0, 4.0 / 3.0},
        {"below centre", 10, 4, 0x22, 5, 0.5, 2.0, 2.0 / 3.0},
        {"mean beyond the upper limit", 10, 4, 0x22, 11, 1, 1.0, -1.0 / 3.0},
        {"other flag bits ignored", 10, 4, 0x22 | 0x101, 8, 0.5, 2.0, 4.0 / 3.0},
        {"upper only: one-sided", 10, 4, 0x2, 8, 0.5, 0.0, 4.0 / 3.0},
        {"lower only: one-sided", 10, 4, 0x20, 8, 0.5, 0.0, 8.0 / 3.0},
        {"no limit enabled", 10, 4, 0x101, 8, 0.5, 0.0, 0.0},
        {"zero deviation", 10, 4, 0x22, 7, 0.0, 0.0, 0.0},
        {"negative deviation", 10, 4, 0x22, 7, -1.0, 0.0, 0.0},
        {"NaN deviation", 10, 4, 0x22, 7, std::nan(""), 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (double target : {0.0, 7.0, 1e9}) {  // the target plays no part
            EXPECT_DOUBLE_EQ(CapabilityIndexA(c.upper, target, c.lower, c.flags, c.mean, c.deviation), c.cp);
            EXPECT_DOUBLE_EQ(CapabilityIndexB(c.upper, target, c.lower, c.flags, c.mean, c.deviation), c.cpk);
        }
    }
}

TEST(IsoTime, ParsesAndFormatsTheStoresTime) {
    struct Case {
        const char* text;
        bool valid;
        // Seconds since 2000-01-01T00:00:00Z in 32 bits, negative before it. The range holds for
        // the final UTC second: 04:14:07+01:00 on the last day is 03:14:07Z and still fits, while
        // 03:14:07-00:01 is 60 seconds past the end and 03:14:07.5Z rounds up to one past it.
        int32_t time;
        // In UTC with whole seconds whatever form the text had; null for a refused text, where it
        // is not read.
        const char* formatted;
    } cases[] = {
        {"2000-01-01T00:00:00Z", true, 0, "2000-01-01T00:00:00Z"},
        {"2000-01-01", true, 0, "2000-01-01T00:00:00Z"},
        {"2000-01-02T00:00:01", true, 86401, "2000-01-02T00:00:01Z"},
        {"1999-12-31T23:59:59Z", true, -1, "1999-12-31T23:59:59Z"},
        {"2024-02-29T12:30:45Z", true, 762525045, "2024-02-29T12:30:45Z"},
        {"2068-01-19T03:14:07Z", true, INT32_MAX, "2068-01-19T03:14:07Z"},
        {"1931-12-13T20:45:52Z", true, INT32_MIN, "1931-12-13T20:45:52Z"},
        // Offsets east and west of UTC, in every written form, and no seconds.
        {"2026-03-02T07:00:00+01:00", true, 825746400, "2026-03-02T06:00:00Z"},
        {"2026-03-02T01:00:00-05:00", true, 825746400, "2026-03-02T06:00:00Z"},
        {"2026-03-02T11:30:00+0530", true, 825746400, "2026-03-02T06:00:00Z"},
        {"2026-03-02T08:00+02", true, 825746400, "2026-03-02T06:00:00Z"},
        {"2026-03-02T06:00Z", true, 825746400, "2026-03-02T06:00:00Z"},
        {"2000-01-01T00:30:00+01:00", true, -1800, "1999-12-31T23:30:00Z"},
        {"2068-01-19T04:14:07+01:00", true, INT32_MAX, "2068-01-19T03:14:07Z"},
        {"2068-01-19T03:14:08Z", false, 0, nullptr},
        {"2068-01-19T03:14:07-00:01", false, 0, nullptr},
        {"2026-03-02T06:00:00+24:00", false, 0, nullptr},
        {"2026-03-02T06:00:00+01:60", false, 0, nullptr},
        {"2026-03-02T06:00:00+1", false, 0, nullptr},
        {"2026-03-02T06:00:00+01:", false, 0, nullptr},
        {"2026-03-02T06:00:00Z+01:00", false, 0, nullptr},
        // Fractions of a second, as exports write them, rounded to the nearest second, a half up; a
        // space in place of the T.
        {"2026-03-02T06:00:00.5Z", true, 825746401, "2026-03-02T06:00:01Z"},
        {"2026-03-02T06:00:00.499999Z", true, 825746400, "2026-03-02T06:00:00Z"},
        {"2026-03-02T06:59:59.75+01:00", true, 825746400, "2026-03-02T06:00:00Z"},
        {"2026-03-02T06:00:00,5", true, 825746401, "2026-03-02T06:00:01Z"},
        {"2026-03-02 07:00:00+01:00", true, 825746400, "2026-03-02T06:00:00Z"},
        {"2026-03-02 06:00", true, 825746400, "2026-03-02T06:00:00Z"},
        {"2068-01-19T03:14:07.5Z", false, 0, nullptr},
        {"2026-03-02T06:00:00.Z", false, 0, nullptr},
        {"2026-03-02T06:00.5Z", false, 0, nullptr},
        {"2026-03-02  06:00:00", false, 0, nullptr},
        {"2026-03-02T06", false, 0, nullptr},
        {"1931-12-13T20:45:51Z", false, 0, nullptr},
        {"2023-02-29", false, 0, nullptr},
        {"2026-13-01", false, 0, nullptr},
        {"2026-00-10", false, 0, nullptr},
        {"2026-01-31T24:00:00Z", false, 0, nullptr},
        {"2026-01-31T12:60:00Z", false, 0, nullptr},
        {"2026-01-31T12:00:00Zx", false, 0, nullptr},
        {"2026-01-31_12:00:00", false, 0, nullptr},
        {"2026-1-31", false, 0, nullptr},
        {"abc", false, 0, nullptr},
        {"", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects this value, so a refused text that still writes its result is noticed.
        int32_t time = 12345;
        ASSERT_EQ(refhost::ParseIsoTime(c.text, time), c.valid);
        if (!c.valid) {
            EXPECT_EQ(time, 12345) << "a refused text changed the result";
            continue;
        }
        EXPECT_EQ(time, c.time);
        EXPECT_EQ(refhost::FormatIsoTime(time), c.formatted);
    }
}

TEST(Clock, PinnedOrTheSystemClockSince2000) {
    refhost::PinClock(123456);
    EXPECT_EQ(CurrentTime(), 123456);
    refhost::UnpinClock();
    // 946684800 is 10957 days of 86400 seconds, from 1970-01-01 to 2000-01-01.
    const int64_t expected = static_cast<int64_t>(std::time(nullptr)) - 946684800;
    EXPECT_NEAR(static_cast<double>(CurrentTime()), static_cast<double>(expected), 5.0);
}

TEST(Trace, OneLinePerEntryOnlyWhenAStreamIsSet) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    TraceEnter("tovSReqCompliance", "KRVSREQ_SREQ_COMPLIANCE");  // no stream yet: nothing, no crash
    refhost::SetTraceStream(stream);
    TraceEnter("tovSReqCompliance", "KRVSREQ_SREQ_COMPLIANCE");
    TraceEnter("tovSReqCompliance", "KRVSREQ_SREQ_COMPLIANCE_FREEDATA");
    // Unset before the stream is closed, and the entry after it must leave no third line.
    refhost::SetTraceStream(nullptr);
    TraceEnter("tovSReqCompliance", "KRVSREQ_SREQ_COMPLIANCE_GETDATA");
    // C needs a reposition between writing to a stream and reading from it, and the text has to be
    // read from its start.
    std::rewind(stream);
    char text[256] = {0};
    const size_t read = std::fread(text, 1, sizeof text - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(text, read),
              "tovSReqCompliance KRVSREQ_SREQ_COMPLIANCE\ntovSReqCompliance KRVSREQ_SREQ_COMPLIANCE_FREEDATA\n");
}

TEST(Busy, CallsTheCallbackAndReturnsTheCursorThatShowed) {
    std::vector<int64_t> calls;
    refhost::SetBusyCallback([&](int64_t count) { calls.push_back(count); });
    int shown = 0;
    SetCursor(&shown);
    void* before = BeginBusy(0);
    // The first call returns the cursor set above, the second the busy cursor that the first one
    // put up.
    void* busy = BeginBusy(0);
    EXPECT_EQ(before, &shown);
    EXPECT_NE(busy, &shown);
    EXPECT_NE(busy, nullptr);
    EXPECT_EQ(SetCursor(before), busy) << "the busy cursor was not showing";
    EXPECT_EQ(calls, (std::vector<int64_t>{1, 2}));
    // The callback refers to calls, so it goes before that vector does.
    refhost::SetBusyCallback(nullptr);
    BeginBusy(0);  // no callback: nothing to call
    SetCursor(nullptr);
}

TEST(Cancel, FromAChosenPollOn) {
    refhost::CancelAtPoll(3);
    std::vector<int32_t> results;
    // Polls 1 and 2 give 0; the third and the two after it give 1, so a cancel does not lapse.
    for (int i = 0; i < 5; ++i) results.push_back(CheckCancel(nullptr, 2));
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 1, 1, 1}));
    refhost::CancelAtPoll(0);
    EXPECT_EQ(CheckCancel(nullptr, 2), 0);
}

TEST(CancelDeathTest, CtrlCCancelsAndASecondOneEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            refhost::InstallInterruptCancel();
            const bool quietBefore = CheckCancel(nullptr, 2) == 0 && !refhost::InterruptSeen();
            raise(SIGINT);
            std::exit(quietBefore && refhost::InterruptSeen() && CheckCancel(nullptr, 2) == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The second signal has to kill the child; exit code 3 is reached only if it does not, and
    // fails the check.
    EXPECT_EXIT(
        {
            refhost::InstallInterruptCancel();
            raise(SIGINT);
            raise(SIGINT);
            std::exit(3);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(CancelDeathTest, TheNextRunForgetsTheCtrlCOfTheRunBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The cancelled flag shows that the first run did see the signal, so the 0 after the second
    // install is a real reset.
    EXPECT_EXIT(
        {
            refhost::InstallInterruptCancel();
            raise(SIGINT);
            const bool cancelled = CheckCancel(nullptr, 2) == 1;
            refhost::InstallInterruptCancel();  // the next run
            std::exit(cancelled && !refhost::InterruptSeen() && CheckCancel(nullptr, 2) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
