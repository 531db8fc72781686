/* ISO-8601 times to and from the store's time: seconds since
 * 2000-01-01T00:00:00Z, in the int32 range (1931-12-13 to 2068-01-19). Times
 * read may carry a UTC offset; those without one are the plant zone's local
 * time. Times written carry the plant zone's offset, or a Z in UTC. */
#include <cstdint>
#include <string>

#include "civil_date.h"
#include "reference_host.h"
#include "time_zone.h"

namespace {

using namespace refhost::civil;

/* Reads exactly `width` digits at `at`; false otherwise. */
bool Digits(const std::string& text, size_t at, size_t width, int64_t& value) {
    if (at + width > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

/* A UTC offset at `at` ("+01:00", "-0530", "+02"), in seconds east of UTC;
 * `at` moves past it. */
bool ParseOffset(const std::string& text, size_t& at, int64_t& offset) {
    if (text[at] != '+' && text[at] != '-') return false;
    const int64_t sign = text[at] == '-' ? -1 : 1;
    int64_t hours = 0, minutes = 0;
    size_t next = at + 1;
    if (!Digits(text, next, 2, hours)) return false;
    next += 2;
    if (next < text.size() && text[next] == ':') ++next;
    if (next < text.size()) {
        if (!Digits(text, next, 2, minutes)) return false;
        next += 2;
    } else if (text[next - 1] == ':') {
        return false;
    }
    if (hours > 23 || minutes > 59) return false;
    offset = sign * (hours * 3600 + minutes * 60);
    at = next;
    return true;
}

/* A fraction of a second at `at` (".250" or ",250"), if there is one:
 * `at` moves past it, and `roundUp` says whether it is half a second or more,
 * as the time is rounded to the nearest second, a half up. False on a
 * separator without digits. */
bool SkipFraction(const std::string& text, size_t& at, bool& roundUp) {
    if (at >= text.size() || (text[at] != '.' && text[at] != ',')) return true;
    size_t end = at + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at + 1) return false;
    roundUp = text[at + 1] >= '5';
    at = end;
    return true;
}

}  // namespace

namespace refhost {

bool ParseIsoTime(const std::string& text, const TimeZone& zone, int32_t& time, std::string& problem) {
    problem.clear();
    int64_t year, month, day, hour = 0, minute = 0, second = 0, offset = 0;
    bool zoned = false;
    bool roundUp = false;
    if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day))
        return false;
    size_t at = 10;
    if (text.size() > 10) {
        // A time of day: "T" (or a space, as SQL writes it), hours and
        // minutes, optional seconds with an optional fraction, then "Z", an
        // offset or nothing (the plant zone's local time).
        if ((text[10] != 'T' && text[10] != ' ') || !Digits(text, 11, 2, hour) || text.size() < 16 ||
            text[13] != ':' || !Digits(text, 14, 2, minute))
            return false;
        at = 16;
        if (at < text.size() && text[at] == ':') {
            if (!Digits(text, at + 1, 2, second)) return false;
            at += 3;
            if (!SkipFraction(text, at, roundUp)) return false;
        }
        if (at < text.size() && text[at] == 'Z') {
            ++at;
            zoned = true;
        } else if (at < text.size()) {
            if (!ParseOffset(text, at, offset)) return false;
            zoned = true;
        }
    }
    if (at != text.size()) return false;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    const int64_t local = (DaysFromCivil(year, month, day) - kDaysFrom1970To2000) * kSecondsPerDay + hour * 3600 +
                          minute * 60 + second + (roundUp ? 1 : 0);
    int64_t seconds = local - offset;
    if (!zoned) {
        if (zone.FromLocal(local, seconds) == TimeZone::Local::Skipped) {
            problem = text + " is no time in " + zone.name() +
                      ": the clocks skip it when they go forward; give a time after the change or an offset";
            return false;
        }
    }
    if (seconds < INT32_MIN || seconds > INT32_MAX) return false;
    if (!zoned) CountZonelessTime();
    time = static_cast<int32_t>(seconds);
    return true;
}

bool ParseIsoTime(const std::string& text, int32_t& time, std::string& problem) {
    return ParseIsoTime(text, PlantTimeZone(), time, problem);
}

bool ParseIsoTime(const std::string& text, int32_t& time) {
    std::string problem;
    return ParseIsoTime(text, PlantTimeZone(), time, problem);
}

namespace {

/* `value` (0 to 10^digits - 1) in `digits` decimal digits with leading zeros. */
char* PutDigits(char* at, int64_t value, int digits) {
    uint32_t rest = static_cast<uint32_t>(value);  // below 10000: 32-bit steps are enough
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    return at + digits;
}

}  // namespace

void AppendIsoTime(std::string& out, int32_t time, const TimeZone& zone) {
    const int64_t offset = zone.OffsetAt(time);
    int64_t rest = 0;
    const int64_t days = FloorDays(static_cast<int64_t>(time) + offset, rest);
    int64_t year, month, day;
    CivilFromDays(days + kDaysFrom1970To2000, year, month, day);
    // The int32 range of store times lies within the years 1931 to 2068: always four digits.
    char text[32];
    char* at = PutDigits(text, year, 4);
    *at++ = '-';
    at = PutDigits(at, month, 2);
    *at++ = '-';
    at = PutDigits(at, day, 2);
    *at++ = 'T';
    at = PutDigits(at, rest / 3600, 2);
    *at++ = ':';
    at = PutDigits(at, rest / 60 % 60, 2);
    *at++ = ':';
    at = PutDigits(at, rest % 60, 2);
    if (zone.IsUtc()) {
        *at++ = 'Z';
    } else {
        // Offsets of whole minutes, as every zone has had since 1972.
        const int64_t minutes = (offset < 0 ? -offset : offset) / 60;
        *at++ = offset < 0 ? '-' : '+';
        at = PutDigits(at, minutes / 60, 2);
        *at++ = ':';
        at = PutDigits(at, minutes % 60, 2);
    }
    out.append(text, static_cast<size_t>(at - text));
}

void AppendIsoTime(std::string& out, int32_t time) { AppendIsoTime(out, time, PlantTimeZone()); }

std::string FormatIsoTime(int32_t time, const TimeZone& zone) {
    std::string text;
    AppendIsoTime(text, time, zone);
    return text;
}

std::string FormatIsoTime(int32_t time) {
    std::string text;
    AppendIsoTime(text, time);
    return text;
}

}  // namespace refhost
