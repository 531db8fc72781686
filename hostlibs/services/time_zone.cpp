/* Time zones from the system's compiled zone files: the transitions of a
 * TZif file (RFC 8536, versions 1 to 4) and the POSIX TZ rule of its footer,
 * which holds for every time after the last transition (the store's range
 * reaches 2068, past the transitions that files list). Only standard C++
 * file reading is used, so the reader works wherever zone files are. */
#include "time_zone.h"

#ifdef _WIN32
#include <windows.h>

#include "wide_text.h"
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "civil_date.h"

namespace refhost {

namespace {

const int64_t kUnixTo2000 = 946684800;   // 2000-01-01T00:00:00Z in Unix seconds
const size_t kMostZoneFileBytes = 1 << 20;  // real zone files hold a few kilobytes
#ifdef _WIN32
/* The zone files shipped beside the program: its folder's zoneinfo\. */
std::string DefaultZoneFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return "zoneinfo";
    path.resize(path.find_last_of(L"\\/", length) + 1);
    return wide_text::Narrow(path + L"zoneinfo");
}
#else
std::string DefaultZoneFolder() { return "/usr/share/zoneinfo"; }
#endif

/* The zone files' folder: TZDIR when set. */
std::string ZoneFolder() {
    const char* folder = std::getenv("TZDIR");
    return folder != nullptr && *folder != '\0' ? folder : DefaultZoneFolder();
}

/* Whether `name` reads as an IANA zone name ("Europe/Berlin",
 * "America/Argentina/Buenos_Aires", "Etc/GMT+1"): relative, without empty,
 * "." or ".." parts, of letters, digits and "_+-." only. Nothing else is
 * ever joined to the zone folder. */
bool IsZoneName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part) {
            const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                 c == '_' || c == '+' || c == '-' || c == '.';
            if (!allowed) return false;
        }
        start = end + 1;
    }
    return true;
}

/* Big-endian integers of the zone file. */
int64_t ReadBig(const std::string& bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    if (width == 4) return static_cast<int32_t>(static_cast<uint32_t>(value));
    return static_cast<int64_t>(value);
}

struct ZoneFileCounts {
    int64_t isUtc = 0, isStandard = 0, leaps = 0, transitions = 0, types = 0, characters = 0;
};

/* The header at `at`: "TZif", the version, 15 bytes unused, six counts. */
bool ReadHeader(const std::string& bytes, size_t at, ZoneFileCounts& counts, char& version) {
    if (bytes.size() < at + 44 || bytes.compare(at, 4, "TZif") != 0) return false;
    version = bytes[at + 4];
    counts.isUtc = ReadBig(bytes, at + 20, 4);
    counts.isStandard = ReadBig(bytes, at + 24, 4);
    counts.leaps = ReadBig(bytes, at + 28, 4);
    counts.transitions = ReadBig(bytes, at + 32, 4);
    counts.types = ReadBig(bytes, at + 36, 4);
    counts.characters = ReadBig(bytes, at + 40, 4);
    const int64_t most = 1 << 16;
    for (int64_t count : {counts.isUtc, counts.isStandard, counts.leaps, counts.transitions, counts.types,
                          counts.characters})
        if (count < 0 || count > most) return false;
    return counts.types >= 1;
}

int64_t DataSize(const ZoneFileCounts& counts, size_t timeWidth) {
    return counts.transitions * static_cast<int64_t>(timeWidth + 1) + counts.types * 6 + counts.characters +
           counts.leaps * static_cast<int64_t>(timeWidth + 4) + counts.isStandard + counts.isUtc;
}

/* "[+-]hh[:mm[:ss]]" at `at` of a TZ rule, up to `mostHours`; `at` moves past it. */
bool ReadRuleTime(const std::string& text, size_t& at, int mostHours, int32_t& seconds) {
    int sign = 1;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) sign = text[at++] == '-' ? -1 : 1;
    int32_t parts[3] = {0, 0, 0};
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != ':') break;
            ++at;
        }
        const size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 3)
            parts[part] = parts[part] * 10 + (text[at++] - '0');
        if (at == first) return false;
    }
    if (parts[0] > mostHours || parts[1] > 59 || parts[2] > 59) return false;
    seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return true;
}

/* A zone abbreviation: letters, or anything within <>. */
bool SkipAbbreviation(const std::string& text, size_t& at) {
    const size_t first = at;
    if (at < text.size() && text[at] == '<') {
        const size_t close = text.find('>', at);
        if (close == std::string::npos) return false;
        at = close + 1;
        return close - first > 1;
    }
    while (at < text.size() && ((text[at] >= 'A' && text[at] <= 'Z') || (text[at] >= 'a' && text[at] <= 'z'))) ++at;
    return at - first >= 3;
}

bool ReadNumber(const std::string& text, size_t& at, int most, int& value) {
    const size_t first = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= most)
        value = value * 10 + (text[at++] - '0');
    return at > first && value <= most;
}

}  // namespace

bool TimeZone::ParseRule(const std::string& text, Rule& rule) {
    size_t at = 0;
    int32_t west = 0;
    if (!SkipAbbreviation(text, at) || !ReadRuleTime(text, at, 24, west)) return false;
    rule.standardOffset = -west;  // a TZ rule counts hours west of UTC
    rule.present = true;
    if (at == text.size()) return true;
    if (!SkipAbbreviation(text, at)) return false;
    rule.hasDaylight = true;
    rule.daylightOffset = rule.standardOffset + 3600;
    if (at < text.size() && text[at] != ',') {
        if (!ReadRuleTime(text, at, 24, west)) return false;
        rule.daylightOffset = -west;
    }
    for (RuleDate* date : {&rule.start, &rule.end}) {
        if (at >= text.size() || text[at++] != ',') return false;
        if (at < text.size() && text[at] == 'M') {
            ++at;
            date->form = 'M';
            if (!ReadNumber(text, at, 12, date->month) || date->month < 1 || at >= text.size() || text[at++] != '.' ||
                !ReadNumber(text, at, 5, date->week) || date->week < 1 || at >= text.size() || text[at++] != '.' ||
                !ReadNumber(text, at, 6, date->day))
                return false;
        } else if (at < text.size() && text[at] == 'J') {
            ++at;
            date->form = 'J';
            if (!ReadNumber(text, at, 365, date->day) || date->day < 1) return false;
        } else {
            date->form = 'D';
            if (!ReadNumber(text, at, 365, date->day)) return false;
        }
        if (at < text.size() && text[at] == '/' && !ReadRuleTime(text, ++at, 167, date->time)) return false;
    }
    return at == text.size();
}

namespace {

/* The local time (seconds since 2000-01-01 00:00 of the wall clock) at which
 * the rule's change `form/day/week/month/time` happens in `year`. */
int64_t ChangeInYear(char form, int day, int week, int month, int32_t time, int64_t year) {
    int64_t days = 0;
    if (form == 'M') {
        const int64_t first = civil::DaysFromCivil(year, month, 1);
        int64_t dayOfMonth = (day - civil::Weekday(first) + 7) % 7 + (week - 1) * 7;
        while (dayOfMonth >= civil::DaysInMonth(year, month)) dayOfMonth -= 7;
        days = first + dayOfMonth;
    } else {
        days = civil::DaysFromCivil(year, 1, 1) + (form == 'J' ? day - 1 : day);
        if (form == 'J' && civil::IsLeapYear(year) && day >= 60) ++days;  // Jn never counts February 29
    }
    return (days - civil::kDaysFrom1970To2000) * civil::kSecondsPerDay + time;
}

}  // namespace

int32_t TimeZone::RuleOffsetAt(int64_t time) const {
    if (!rule_.hasDaylight) return rule_.standardOffset;
    int64_t rest = 0;
    int64_t year = 0, month = 0, day = 0;
    civil::CivilFromDays(civil::FloorDays(time + rule_.standardOffset, rest) + civil::kDaysFrom1970To2000, year,
                         month, day);
    const RuleDate& s = rule_.start;
    const RuleDate& e = rule_.end;
    const int64_t start = ChangeInYear(s.form, s.day, s.week, s.month, s.time, year) - rule_.standardOffset;
    const int64_t end = ChangeInYear(e.form, e.day, e.week, e.month, e.time, year) - rule_.daylightOffset;
    // Northern zones keep summer time inside the year; southern ones across its turn.
    const bool daylight = start < end ? time >= start && time < end : !(time >= end && time < start);
    return daylight ? rule_.daylightOffset : rule_.standardOffset;
}

int32_t TimeZone::OffsetAt(int64_t time) const {
    if (transitions_.empty()) return rule_.present ? RuleOffsetAt(time) : firstOffset_;
    if (time < transitions_.front()) return firstOffset_;
    const size_t index = static_cast<size_t>(
        std::upper_bound(transitions_.begin(), transitions_.end(), time) - transitions_.begin() - 1);
    if (index + 1 == transitions_.size() && rule_.present) return RuleOffsetAt(time);
    return offsets_[index];
}

TimeZone::Local TimeZone::FromLocal(int64_t local, int64_t& time) const {
    // Every zone changes its offset at most once within two days: the offsets in
    // force a day either side are the only ones a local time can have.
    std::vector<int64_t> found;
    for (int64_t probe : {local - civil::kSecondsPerDay, local, local + civil::kSecondsPerDay}) {
        const int32_t offset = OffsetAt(probe);
        const int64_t candidate = local - offset;
        if (OffsetAt(candidate) == offset && std::find(found.begin(), found.end(), candidate) == found.end())
            found.push_back(candidate);
    }
    if (found.empty()) return Local::Skipped;
    time = *std::min_element(found.begin(), found.end());
    return found.size() > 1 ? Local::Repeated : Local::Unique;
}

bool TimeZone::Load(const std::string& name, TimeZone& zone, std::string& error) {
    if (name == "UTC") {
        zone = TimeZone();
        return true;
    }
    const std::string hint = " (an IANA name such as Europe/Berlin, or UTC)";
    if (!IsZoneName(name)) {
        error = "'" + name + "' is not a time zone name" + hint;
        return false;
    }
    const std::string folder = ZoneFolder();
    std::ifstream file(folder + "/" + name, std::ios::binary);
    std::string bytes;
    if (file) {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (bytes.size() > kMostZoneFileBytes) bytes.clear();
    }
    ZoneFileCounts counts;
    char version = 0;
    if (!ReadHeader(bytes, 0, counts, version)) {
        error = "unknown time zone '" + name + "': no zone file of that name in " + folder + hint;
        return false;
    }
    const std::string damaged = "the zone file " + folder + "/" + name + " cannot be read";
    size_t at = 44;
    size_t timeWidth = 4;
    if (version != '\0') {  // version 2 and later: 64-bit times after the 32-bit block
        at += static_cast<size_t>(DataSize(counts, 4));
        if (!ReadHeader(bytes, at, counts, version)) {
            error = damaged;
            return false;
        }
        at += 44;
        timeWidth = 8;
    }
    if (counts.leaps > 0) {
        error = "the time zone '" + name + "' counts leap seconds, which store times do not" + hint;
        return false;
    }
    if (bytes.size() < at + static_cast<size_t>(DataSize(counts, timeWidth))) {
        error = damaged;
        return false;
    }
    TimeZone loaded;
    loaded.name_ = name;
    const size_t indexes = at + static_cast<size_t>(counts.transitions) * timeWidth;
    const size_t types = indexes + static_cast<size_t>(counts.transitions);
    std::vector<int32_t> typeOffsets;
    for (int64_t t = 0; t < counts.types; ++t)
        typeOffsets.push_back(static_cast<int32_t>(ReadBig(bytes, types + static_cast<size_t>(t) * 6, 4)));
    loaded.firstOffset_ = typeOffsets.front();
    for (int64_t t = 0; t < counts.transitions; ++t) {
        const int64_t when = ReadBig(bytes, at + static_cast<size_t>(t) * timeWidth, timeWidth) - kUnixTo2000;
        const size_t type = static_cast<unsigned char>(bytes[indexes + static_cast<size_t>(t)]);
        if (type >= typeOffsets.size() || (!loaded.transitions_.empty() && when <= loaded.transitions_.back())) {
            error = damaged;
            return false;
        }
        loaded.transitions_.push_back(when);
        loaded.offsets_.push_back(typeOffsets[type]);
    }
    if (timeWidth == 8) {  // the footer: "\n" rule "\n"; an empty rule keeps the last offset
        const size_t footer = at + static_cast<size_t>(DataSize(counts, timeWidth));
        const size_t close = bytes.find('\n', footer + 1);
        if (footer >= bytes.size() || bytes[footer] != '\n' || close == std::string::npos) {
            error = damaged;
            return false;
        }
        const std::string text = bytes.substr(footer + 1, close - footer - 1);
        if (!text.empty() && !ParseRule(text, loaded.rule_)) {
            error = damaged + ": its rule '" + text + "' is not understood";
            return false;
        }
    }
    zone = loaded;
    return true;
}

namespace {

TimeZone& ThePlantZone() {
    static TimeZone zone;
    return zone;
}

std::atomic<int64_t> zonelessTimes{0};

}  // namespace

void SetPlantTimeZone(const TimeZone& zone) { ThePlantZone() = zone; }
const TimeZone& PlantTimeZone() { return ThePlantZone(); }

int64_t ZonelessTimesRead() { return zonelessTimes.load(); }
void ForgetZonelessTimes() { zonelessTimes.store(0); }

/* Counted by ParseIsoTime (iso_time.cpp). */
void CountZonelessTime() { zonelessTimes.fetch_add(1); }

}  // namespace refhost
