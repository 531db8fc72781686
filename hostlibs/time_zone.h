/* A plant's time zone: UTC, or a zone of the IANA time-zone database
 * ("Europe/Berlin") read from the system's compiled zone files (TZif, in
 * /usr/share/zoneinfo or the folder that TZDIR names). It turns store times
 * (seconds since 2000-01-01T00:00:00Z) into the zone's local time and
 * offset, and local times back into store times.
 *
 * The reference host reads and writes times in one zone at a time, the
 * plant's: SetPlantTimeZone picks it for the whole program, and every
 * ISO-8601 time that the host writes (FormatIsoTime) carries that zone's
 * offset, while every time read without an offset (ParseIsoTime) is read as
 * the zone's local time. Without a zone set, both are UTC. */
#ifndef HOSTLIBS_TIME_ZONE_H
#define HOSTLIBS_TIME_ZONE_H

#include <cstdint>
#include <string>
#include <vector>

namespace refhost {

class TimeZone {
public:
    /* UTC. */
    TimeZone() = default;

    /* The zone of an IANA name, or "UTC". False with `error` set to a
     * one-line message when the name is no zone name (an absolute path,
     * "..", characters no zone name has), no zone file has it, or the file
     * is no zone file. */
    static bool Load(const std::string& name, TimeZone& zone, std::string& error);

    /* "UTC" or the IANA name it was loaded by. */
    const std::string& name() const { return name_; }
    bool IsUtc() const { return name_ == "UTC"; }

    /* Seconds east of UTC in force at the store time `time` (64-bit, so
     * that times past the store's range can be shown too). */
    int32_t OffsetAt(int64_t time) const;

    /* How a local wall-clock time maps onto store times. */
    enum class Local {
        Unique,     // one store time
        Repeated,   // occurs twice (the clocks went back): `time` is the earlier
        Skipped     // does not occur (the clocks went forward over it)
    };
    /* The store time of the local time `local` (seconds since 2000-01-01
     * 00:00 of the zone's wall clock). */
    Local FromLocal(int64_t local, int64_t& time) const;

private:
    /* What the zone file's footer says for times after its last transition:
     * a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"). */
    struct RuleDate {
        char form = 0;        // 'J' (1..365, no leap day), 'D' (0..365), 'M' (month, week, weekday)
        int day = 0, week = 0, month = 0;
        int32_t time = 7200;  // local time of day of the change, seconds
    };
    struct Rule {
        bool present = false;
        int32_t standardOffset = 0;  // seconds east of UTC
        bool hasDaylight = false;
        int32_t daylightOffset = 0;
        RuleDate start, end;
    };
    static bool ParseRule(const std::string& text, Rule& rule);
    int32_t RuleOffsetAt(int64_t time) const;

    std::string name_ = "UTC";
    std::vector<int64_t> transitions_;  // store times, ascending
    std::vector<int32_t> offsets_;      // the offset from each transition on
    int32_t firstOffset_ = 0;           // before the first transition
    Rule rule_;
};

/* The zone the reference host reads and writes times in; UTC until set. */
void SetPlantTimeZone(const TimeZone& zone);
const TimeZone& PlantTimeZone();

/* How many times without an offset ParseIsoTime has read since the last
 * call of ForgetZonelessTimes: an import says once when it read such times
 * as UTC. */
int64_t ZonelessTimesRead();
void ForgetZonelessTimes();
/* Counts one such time; ParseIsoTime calls it. */
void CountZonelessTime();

/* ParseIsoTime and FormatIsoTime (reference_host.h) in a zone given rather
 * than the plant's. */
bool ParseIsoTime(const std::string& text, const TimeZone& zone, int32_t& time, std::string& problem);
std::string FormatIsoTime(int32_t time, const TimeZone& zone);
void AppendIsoTime(std::string& out, int32_t time, const TimeZone& zone);

}  // namespace refhost

#endif
