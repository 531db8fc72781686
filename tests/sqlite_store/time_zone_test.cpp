/* Time zones from Debian's compiled zone files: offsets on both sides of
 * every change, the footer rule past the file's last transition, local times
 * the clocks skip or repeat, and ISO-8601 times read and written in the
 * plant's zone. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "reference_host.h"
#include "time_zone.h"

namespace {

// Reading the text first sets the plant zone back to a default one, so a test calls this before it
// sets the zone it wants to try, never between that and the parse under test. A text that fails to
// parse marks the test failed but still returns, so the caller goes on.
int64_t Utc(const char* text) {
    refhost::SetPlantTimeZone(refhost::TimeZone());
    int32_t time = 0;
    EXPECT_TRUE(refhost::ParseIsoTime(text, time)) << text;
    return time;
}

// The name is looked up when this runs, so a load before ZoneFolder::Use() finds the installed
// zones and one after it looks in the test's folder. A failed load is reported without stopping
// the test.
refhost::TimeZone Zone(const char* name) {
    refhost::TimeZone zone;
    std::string error;
    EXPECT_TRUE(refhost::TimeZone::Load(name, zone, error)) << error;
    return zone;
}

/* Puts the plant zone back to UTC after each test. */
class TimeZoneTest : public ::testing::Test {
protected:
    // GoogleTest runs this after a failed ASSERT too, so a test that stops halfway does not leave
    // its zone, which is shared by the whole process, to the next one.
    void TearDown() override { refhost::SetPlantTimeZone(refhost::TimeZone()); }
};

// Most cases come in pairs one second apart, which pins the change to its exact second: Berlin is
// at 3600 at 00:59:59Z and at 7200 at 01:00:00Z. Offsets are seconds to add to UTC, so zones west
// of Greenwich are negative.
TEST_F(TimeZoneTest, OffsetsOnBothSidesOfEachChange) {
    struct Case {
        const char* zone;
        const char* at;  // UTC
        int32_t offset;
    } cases[] = {
        {"Europe/Berlin", "2026-03-29T00:59:59Z", 3600},
        {"Europe/Berlin", "2026-03-29T01:00:00Z", 7200},
        {"Europe/Berlin", "2026-10-25T00:59:59Z", 7200},
        {"Europe/Berlin", "2026-10-25T01:00:00Z", 3600},
        {"America/New_York", "2026-03-08T06:59:59Z", -5 * 3600},
        {"America/New_York", "2026-03-08T07:00:00Z", -4 * 3600},
        {"America/New_York", "2026-11-01T05:59:59Z", -4 * 3600},
        {"America/New_York", "2026-11-01T06:00:00Z", -5 * 3600},
        // Southern summer time spans the turn of the year.
        {"Australia/Sydney", "2026-01-15T00:00:00Z", 11 * 3600},
        {"Australia/Sydney", "2026-04-04T15:59:59Z", 11 * 3600},
        {"Australia/Sydney", "2026-04-04T16:00:00Z", 10 * 3600},
        {"Australia/Sydney", "2026-10-03T16:00:00Z", 11 * 3600},
        {"Asia/Kolkata", "2026-06-01T00:00:00Z", 5 * 3600 + 1800},
        {"UTC", "2026-06-01T00:00:00Z", 0},
        // Past the transitions the file lists: its footer rule (last Sundays of March and October).
        {"Europe/Berlin", "2050-03-27T00:59:59Z", 3600},
        {"Europe/Berlin", "2050-03-27T01:00:00Z", 7200},
        {"Europe/Berlin", "2067-10-30T00:59:59Z", 7200},
        {"Europe/Berlin", "2067-10-30T01:00:00Z", 3600},
        // Before any summer time of the zone's history in the store's range.
        {"Europe/Berlin", "1932-01-01T00:00:00Z", 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + c.at);
        EXPECT_EQ(Zone(c.zone).OffsetAt(Utc(c.at)), c.offset);
    }
}

/* A zone file of version 2 with no transitions, only the rule of its footer. */
std::string RuleOnlyZoneFile(const std::string& rule) {
    // The header is 44 bytes, its counts big-endian four-byte numbers. Setting only the last byte
    // of a count gives a small value, and every count left at zero, the transitions among them,
    // means that part is absent.
    std::string header(44, '\0');
    header.replace(0, 5, "TZif2");
    header[39] = 1;  // one local time type
    header[43] = 4;  // four characters of abbreviations
    // The lengths are given because a string built from the bare literal would end at its first
    // zero byte. Six bytes describe the type, with offset 0, and four hold its abbreviation.
    const std::string type = std::string("\0\0\0\0\0\0", 6) + std::string("UTC\0", 4);
    // Version 2 holds the data twice, with 32-bit and then 64-bit times. Without transitions there
    // are no times to store, so both blocks are the same 54 bytes, and the rule follows between
    // two newlines.
    return header + type + header + type + "\n" + rule + "\n";
}

/* A zone folder of the test's own, for TZDIR. */
class ZoneFolder {
public:
    ZoneFolder() {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/zones-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ZoneFolder() {
        // The files go first, since a folder can be removed only when it is empty.
        for (const std::string& file : files_) std::remove((path_ + "/" + file).c_str());
        std::remove(path_.c_str());
        unsetenv("TZDIR");
    }
    void Add(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a zone is loaded from it.
        std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
        files_.push_back(name);
    }
    void Use() { setenv("TZDIR", path_.c_str(), 1); }

private:
    std::string path_;
    std::vector<std::string> files_;
};

/* The footer rule alone gives every offset the transitions give, hour by
 * hour, in a northern and a southern zone. */
TEST_F(TimeZoneTest, TheFooterRuleAgreesWithTheTransitions) {
    // In these rules the sign runs the other way: CET-1 is one hour ahead of UTC. M3.5.0 is the
    // last Sunday of March, M11.1.0 the first of November; a change comes at 02:00 local time
    // unless a slash gives another hour. Santiago's /24 is the end of the Saturday.
    const struct {
        const char* zone;
        const char* rule;
    } cases[] = {{"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"},
                 {"America/New_York", "EST5EDT,M3.2.0,M11.1.0"},
                 {"Australia/Sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3"},
                 {"America/Santiago", "<-04>4<-03>,M9.1.6/24,M4.1.6/24"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // Loaded before the folder is put in use, while the name still leads to the installed
        // file. The folder lives for one pass, and its destructor clears TZDIR for the next zone.
        const refhost::TimeZone listed = Zone(c.zone);
        ZoneFolder folder;
        folder.Add("Rule", RuleOnlyZoneFile(c.rule));
        folder.Use();
        const refhost::TimeZone ruled = Zone("Rule");
        int mismatches = 0;
        // Half-hour steps land on each change itself, as these zones change on whole hours of UTC,
        // and on the point 30 minutes before it. The loop ends after three mismatches, so a wrong
        // rule does not flood the output.
        for (int64_t time = Utc("2024-01-01T00:00:00Z"); time < Utc("2030-01-01T00:00:00Z") && mismatches < 3;
             time += 1800) {
            if (listed.OffsetAt(time) == ruled.OffsetAt(time)) continue;
            ++mismatches;
            ADD_FAILURE() << "at " << time << ": listed " << listed.OffsetAt(time) << ", rule "
                          << ruled.OffsetAt(time);
        }
    }
}

TEST_F(TimeZoneTest, BadNamesAndFilesAreRefusedWithAMessage) {
    ZoneFolder folder;
    folder.Add("Broken", "TZif2 but nothing after it");
    // The first block takes 54 bytes, so 60 keeps it whole and breaks off six bytes into the
    // second header.
    folder.Add("Cut", RuleOnlyZoneFile("CET-1CEST,M3.5.0,M10.5.0/3").substr(0, 60));
    // Only the footer is wrong here, as there is no month 13; the blocks before it are well
    // formed.
    folder.Add("BadRule", RuleOnlyZoneFile("CET-1CEST,M13.5.0,M10.5.0/3"));
    folder.Use();
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"Mars/Olympus_Mons", "unknown time zone 'Mars/Olympus_Mons'"},
        {"../../etc/passwd", "is not a time zone name"},
        {"/etc/localtime", "is not a time zone name"},
        {"Europe//Berlin", "is not a time zone name"},
        {"Europe/Berlin;rm", "is not a time zone name"},
        {"", "is not a time zone name"},
        {"Broken", "unknown time zone 'Broken'"},
        {"Cut", "cannot be read"},
        {"BadRule", "is not understood"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // UTC has to load although TZDIR now names a folder with no such file. It also gives the
        // zone a known value, so the last check can tell that a refused load left it alone.
        refhost::TimeZone zone = Zone("UTC");
        std::string error;
        EXPECT_FALSE(refhost::TimeZone::Load(c.name, zone, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(zone.IsUtc()) << "a refused zone changed the one given";
    }
}

TEST_F(TimeZoneTest, LocalTimesReadInThePlantZone) {
    struct Case {
        const char* zone;
        const char* text;
        bool valid;
        const char* utc;        // the same instant in UTC
        const char* written;    // as the plant zone writes it
    } cases[] = {
        {"Europe/Berlin", "2026-03-29T01:30:00", true, "2026-03-29T00:30:00Z", "2026-03-29T01:30:00+01:00"},
        {"Europe/Berlin", "2026-03-29T02:30:00", false, nullptr, nullptr},  // skipped: 02:00 became 03:00
        {"Europe/Berlin", "2026-03-29T03:30:00", true, "2026-03-29T01:30:00Z", "2026-03-29T03:30:00+02:00"},
        // 02:30 comes twice in October: the earlier, unless an offset says which.
        {"Europe/Berlin", "2026-10-25T02:30:00", true, "2026-10-25T00:30:00Z", "2026-10-25T02:30:00+02:00"},
        {"Europe/Berlin", "2026-10-25T02:30:00+01:00", true, "2026-10-25T01:30:00Z", "2026-10-25T02:30:00+01:00"},
        {"Europe/Berlin", "2026-10-25T03:30:00", true, "2026-10-25T02:30:00Z", "2026-10-25T03:30:00+01:00"},
        {"Europe/Berlin", "2026-01-31", true, "2026-01-30T23:00:00Z", "2026-01-31T00:00:00+01:00"},
        {"Europe/Berlin", "2026-07-01T12:00:00Z", true, "2026-07-01T12:00:00Z", "2026-07-01T14:00:00+02:00"},
        {"America/New_York", "2026-03-08T02:15", false, nullptr, nullptr},
        {"America/New_York", "2026-11-01T01:30:00", true, "2026-11-01T05:30:00Z", "2026-11-01T01:30:00-04:00"},
        {"Asia/Kolkata", "2026-06-01T05:30:00", true, "2026-06-01T00:00:00Z", "2026-06-01T05:30:00+05:30"},
        {"UTC", "2026-06-01T05:30:00", true, "2026-06-01T05:30:00Z", "2026-06-01T05:30:00Z"},
        // The store's range holds in any zone.
        {"Europe/Berlin", "2068-01-19T04:14:07", true, "2068-01-19T03:14:07Z", "2068-01-19T04:14:07+01:00"},
        {"Europe/Berlin", "2068-01-19T04:14:08", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        // This comes before the plant zone is set, because Utc() resets it. Invalid cases have a
        // null text, which must not be parsed.
        const int64_t expected = c.valid ? Utc(c.utc) : 0;
        refhost::SetPlantTimeZone(Zone(c.zone));
        // An arbitrary start value that shows whether a refused text leaves the caller's time
        // untouched.
        int32_t time = 12345;
        std::string problem;
        ASSERT_EQ(refhost::ParseIsoTime(c.text, time, problem), c.valid);
        if (!c.valid) {
            EXPECT_EQ(time, 12345);
            continue;
        }
        EXPECT_EQ(time, expected);
        // Writing the time back shows that the two 02:30s of October stay apart: 00:30Z is written
        // with +02:00 and 01:30Z with +01:00.
        EXPECT_EQ(refhost::FormatIsoTime(time), c.written);
    }
}

TEST_F(TimeZoneTest, ASkippedLocalTimeSaysWhy) {
    refhost::SetPlantTimeZone(Zone("Europe/Berlin"));
    int32_t time = 0;
    std::string problem;
    EXPECT_FALSE(refhost::ParseIsoTime("2026-03-29T02:30:00", time, problem));
    EXPECT_NE(problem.find("2026-03-29T02:30:00 is no time in Europe/Berlin"), std::string::npos) << problem;
    // The problem text still holds the message of the call above, so the check below also shows
    // that a parse clears what an earlier one left.
    EXPECT_FALSE(refhost::ParseIsoTime("2026-03-29T02:30:99", time, problem));
    EXPECT_EQ(problem, "") << "a text that is no time at all has no zone problem";
}

TEST_F(TimeZoneTest, TimesWithoutAZoneAreCounted) {
    // The count is shared by the process and grows with parses elsewhere, so it starts from zero
    // here.
    refhost::ForgetZonelessTimes();
    int32_t time = 0;
    // Z and +01:00 both name a zone; the last two texts do not, and a bare date counts like a date
    // with a time, which makes two.
    for (const char* text : {"2026-01-01T00:00:00Z", "2026-01-01T00:00:00+01:00", "2026-01-01T00:00", "2026-01-01"})
        ASSERT_TRUE(refhost::ParseIsoTime(text, time)) << text;
    EXPECT_EQ(refhost::ZonelessTimesRead(), 2);
    refhost::ForgetZonelessTimes();
    EXPECT_EQ(refhost::ZonelessTimesRead(), 0);
}

}  // namespace
