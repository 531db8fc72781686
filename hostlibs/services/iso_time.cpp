/* ISO-8601 times to and from the store's time: seconds since
 * 2000-01-01T00:00:00Z, in the int32 range (1931-12-13 to 2068-01-19). Times
 * read may carry a UTC offset; times written are always UTC with a Z. */
#include <cstdint>
#include <string>

#include "reference_host.h"

namespace {

const int64_t kDaysFrom1970To2000 = 10957;

/* Days since 1970-01-01 of a date of the proleptic Gregorian calendar. */
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = yearOfEra + era * 400 + (month <= 2);
}

int DaysInMonth(int64_t year, int64_t month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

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

bool ParseIsoTime(const std::string& text, int32_t& time) {
    int64_t year, month, day, hour = 0, minute = 0, second = 0, offset = 0;
    bool roundUp = false;
    if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day))
        return false;
    size_t at = 10;
    if (text.size() > 10) {
        // A time of day: "T" (or a space, as SQL writes it), hours and
        // minutes, optional seconds with an optional fraction, then "Z", an
        // offset or nothing (UTC).
        if ((text[10] != 'T' && text[10] != ' ') || !Digits(text, 11, 2, hour) || text.size() < 16 ||
            text[13] != ':' || !Digits(text, 14, 2, minute))
            return false;
        at = 16;
        if (at < text.size() && text[at] == ':') {
            if (!Digits(text, at + 1, 2, second)) return false;
            at += 3;
            if (!SkipFraction(text, at, roundUp)) return false;
        }
        if (at < text.size() && text[at] == 'Z') ++at;
        else if (at < text.size() && !ParseOffset(text, at, offset)) return false;
    }
    if (at != text.size()) return false;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    const int64_t seconds = (DaysFromCivil(year, month, day) - kDaysFrom1970To2000) * 86400 + hour * 3600 +
                            minute * 60 + second + (roundUp ? 1 : 0) - offset;
    if (seconds < INT32_MIN || seconds > INT32_MAX) return false;
    time = static_cast<int32_t>(seconds);
    return true;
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

void AppendIsoTime(std::string& out, int32_t time) {
    const int64_t seconds = time;
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t year, month, day;
    CivilFromDays(days + kDaysFrom1970To2000, year, month, day);
    // The int32 range of store times lies within the years 1931 to 2068: always four digits.
    char text[20];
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
    *at++ = 'Z';
    out.append(text, static_cast<size_t>(at - text));
}

std::string FormatIsoTime(int32_t time) {
    std::string text;
    AppendIsoTime(text, time);
    return text;
}

}  // namespace refhost
