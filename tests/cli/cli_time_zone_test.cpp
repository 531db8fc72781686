/* The plant's time zone end to end: a store made with init --time-zone
 * Europe/Berlin, CSV files whose times carry no zone across the change to
 * summer time, and every output (each format of run, explain and trend)
 * writing +01:00 and +02:00; --time-zone UTC writes UTC and the counts stay
 * the same; the hour the clocks skip is refused; an import of zone-less
 * times into a store without a zone says once that it read them as UTC. */
#include <string>
#include <vector>

#include "berlin_plant.h"
#include "cli_harness.h"

namespace {

class TimeZoneCli : public CliTest {
protected:
    /* The plant in a new store file; `initExtra` goes to init, `importExtra` to every import. */
    std::string BuildPlant(const std::string& name, const std::vector<std::string>& initExtra,
                           const std::vector<std::string>& importExtra = {}, std::string* importErrors = nullptr) {
        return BuildStoreOf(Path(name), BerlinPlant(), initExtra, importExtra, importErrors);
    }
};

TEST_F(TimeZoneCli, AStoreOfBerlinReadsAndWritesItsLocalTimes) {
    const std::string db = BuildPlant("berlin.db", {"--time-zone", "Europe/Berlin"});
    // The interval starts at 22:00 local, 21:00 UTC; the window ends at 06:00 summer time, 04:00 UTC.
    const Outcome utc = Run(BerlinNight("run", db, {"--format", "csv", "--time-zone", "UTC"}));
    ASSERT_EQ(utc.exitCode, 0) << utc.err;
    EXPECT_NE(utc.out.find("2026-03-28T22:00:00Z to 2026-03-29T06:00:00Z"), std::string::npos)
        << "with --time-zone UTC the window's zone-less times are UTC too:\n" << utc.out;
    const Outcome utcOffsets = Run({"run", "--db", db, "--from", "2026-03-28T22:00:00+01:00", "--to",
                                    "2026-03-29T06:00:00+02:00", "--now", "2026-03-29T12:00:00+02:00", "--format",
                                    "json", "--time-zone", "UTC"});
    ASSERT_EQ(utcOffsets.exitCode, 0) << utcOffsets.err;
    EXPECT_NE(utcOffsets.out.find("\"interval_start\": \"2026-03-28T21:00:00Z\""), std::string::npos)
        << utcOffsets.out;
    EXPECT_NE(utcOffsets.out.find("\"window_end\": \"2026-03-29T04:00:00Z\""), std::string::npos);
    EXPECT_EQ(utcOffsets.out.find("+01:00"), std::string::npos);

    const Outcome local = Run(BerlinNight("run", db, {"--format", "json"}));
    ASSERT_EQ(local.exitCode, 0) << local.err;
    EXPECT_NE(local.out.find("\"interval_start\": \"2026-03-28T22:00:00+01:00\""), std::string::npos) << local.out;
    EXPECT_NE(local.out.find("\"window_end\": \"2026-03-29T06:00:00+02:00\""), std::string::npos);
    EXPECT_NE(local.out.find("\"time_zone\": \"Europe/Berlin\""), std::string::npos);
    // The same instants, so the same counts: the first due an hour after 22:00, then one an hour over the
    // seven hours of the night.
    const auto counts = [](const std::string& json) {
        const size_t at = json.find("\"kind\": \"total\"");
        const size_t due = json.find("\"expected_count\": ", at);
        const size_t taken = json.find("\"taken_count\": ", at);
        return json.substr(due, json.find(',', due) - due) + " " + json.substr(taken, json.find(',', taken) - taken);
    };
    EXPECT_EQ(counts(local.out), counts(utcOffsets.out));
    EXPECT_EQ(counts(local.out), "\"expected_count\": 8 \"taken_count\": 5");

    struct Case {
        const char* command;
        std::vector<std::string> extra;
    } cases[] = {
        {"run", {"--format", "table"}},
        {"run", {"--format", "csv"}},
        {"run", {"--format", "html"}},
        {"explain", {"--item", "1"}},
        {"explain", {"--item", "1", "--format", "csv"}},
        {"explain", {"--item", "1", "--format", "json"}},
        {"trend", {"--per", "hour"}},
        {"trend", {"--per", "hour", "--format", "csv"}},
        {"trend", {"--per", "hour", "--format", "json"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run(BerlinNight(c.command, db, c.extra));
        SCOPED_TRACE(std::string(c.command) + " " + (c.extra.empty() ? "" : c.extra.back()));
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_NE(outcome.out.find("2026-03-28T22:00:00+01:00"), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("2026-03-29T06:00:00+02:00"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.find("T21:00:00Z"), std::string::npos) << "a time written in UTC";
    }
    // Per hour, the local hour 02:00 does not exist: 01:00+01:00 is followed by 03:00+02:00.
    const Outcome hours = Run(BerlinNight("trend", db, {"--per", "hour", "--format", "csv"}));
    EXPECT_NE(hours.out.find("2026-03-29T01:00:00+01:00,2026-03-29T03:00:00+02:00,"), std::string::npos) << hours.out;
    EXPECT_EQ(hours.out.find("T02:00:00"), std::string::npos) << hours.out;
}

TEST_F(TimeZoneCli, TheHourTheClocksSkipIsRefused) {
    const std::string db = BuildPlant("berlin.db", {"--time-zone", "Europe/Berlin"});
    const Outcome window = Run({"run", "--db", db, "--from", "2026-03-29T02:30:00", "--to", "2026-03-29T06:00:00"});
    EXPECT_EQ(window.exitCode, 2);
    EXPECT_NE(window.err.find("--from: 2026-03-29T02:30:00 is no time in Europe/Berlin"), std::string::npos)
        << window.err;
    const std::string csv = Path("skipped.csv");
    WriteFile(csv, "sample_time,scope_id,item_id,characteristic_id,value\n2026-03-29T02:30:00,10,1,101,1\n");
    const Outcome import = Run({"import", "--db", db, "samples", csv});
    EXPECT_EQ(import.exitCode, 2);
    EXPECT_NE(import.err.find("is no time in Europe/Berlin"), std::string::npos) << import.err;
    const Outcome after = Run(BerlinNight("run", db, {"--format", "json"}));
    EXPECT_NE(after.out.find("\"value_count\": 5,"), std::string::npos)
        << "the refused sample was stored:\n" << after.out;
    // An offset says which instant is meant, the skipped hour included.
    const Outcome zoned = Run({"run", "--db", db, "--from", "2026-03-29T02:30:00+01:00", "--to", "2026-03-29T06:00:00"});
    EXPECT_EQ(zoned.exitCode, 0) << zoned.err;
}

TEST_F(TimeZoneCli, AnImportReadingTimesAsUtcSaysSoOnce) {
    std::string errors;
    const std::string db = BuildPlant("utc.db", {}, {}, &errors);
    size_t notes = 0;
    for (size_t at = errors.find("note: read "); at != std::string::npos; at = errors.find("note: read ", at + 1))
        ++notes;
    EXPECT_EQ(notes, 2u) << "one per import of zone-less times (assignments, samples):\n" << errors;
    EXPECT_NE(errors.find("note: read 5 times without a zone as UTC; for a plant's local times give --time-zone"),
              std::string::npos)
        << errors;
    std::string quiet;
    BuildPlant("given.db", {}, {"--time-zone", "Europe/Berlin"}, &quiet);
    EXPECT_EQ(quiet.find("note:"), std::string::npos) << quiet;
    // Read in Berlin, the store's times are an hour earlier in UTC than those read as UTC.
    const Outcome asUtc = Run(BerlinNight("run", db, {"--format", "csv", "--time-zone", "UTC"}));
    const Outcome asBerlin = Run(BerlinNight("run", Path("given.db"), {"--format", "csv", "--time-zone", "UTC"}));
    EXPECT_NE(asUtc.out.find(",2026-03-28T22:00:00Z,"), std::string::npos) << asUtc.out;
    EXPECT_NE(asBerlin.out.find(",2026-03-28T21:00:00Z,"), std::string::npos) << asBerlin.out;
}

TEST_F(TimeZoneCli, BadZonesAreRefusedOnEveryCommand) {
    const std::string db = BuildPlant("berlin.db", {"--time-zone", "Europe/Berlin"});
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"init", "--db", Path("x.db"), "--time-zone", "Mars/Olympus"}, "unknown time zone 'Mars/Olympus'"},
        {{"run", "--db", db, "--from", "2026-03-29", "--to", "2026-03-30", "--time-zone", "../etc"},
         "is not a time zone name"},
        {{"import", "--db", db, "samples", Path("samples.csv"), "--time-zone", "CEST"}, "unknown time zone 'CEST'"},
        {{"recover", "--db", db, "--time-zone", "UTC"}, "option --time-zone does not apply to recover"},
        {{"trend", "--db", db, "--from", "2026-03-29", "--to", "2026-03-30", "--per", "month"},
         "bad value 'month' for --per"},
        {{"trend", "--db", db, "--from", "2026-03-29", "--to", "2026-03-30", "--shifts", "06:00,25:00"},
         "bad value '06:00,25:00' for --shifts"},
        {{"trend", "--db", db, "--from", "2026-03-29", "--to", "2026-03-30", "--by", "line"},
         "bad value 'line' for --by"},
        {{"trend", "--db", db, "--from", "2026-03-29", "--to", "2026-03-30", "--format", "html"},
         "trend writes table, csv or json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(FileExists(Path("x.db"))) << "init made a store for a zone it refused";
}

}  // namespace
