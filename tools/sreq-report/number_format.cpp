/* Number formatting shared by the output formats. */
#include "number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sreq {

namespace {

/* The shortest forms of the doubles converted last, by their bits: a
 * report repeats many values (shares of a few samples, ratios of small
 * counts, zero), and a lookup costs a fraction of a conversion. */
class ShortestForms {
public:
    /* The text of `value`, converted now or remembered. */
    const char* Find(double value, size_t& length) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Entry& entry = entries_[(bits ^ (bits >> 29) ^ (bits >> 47)) % kEntries];
        if (entry.length == 0 || entry.bits != bits) {
            const std::to_chars_result result = std::to_chars(entry.text, entry.text + sizeof entry.text, value);
            entry.bits = bits;
            entry.length = static_cast<unsigned char>(result.ptr - entry.text);
        }
        length = entry.length;
        return entry.text;
    }

private:
    struct Entry {
        uint64_t bits = 0;
        unsigned char length = 0;  // 0: empty
        char text[31];             // the longest shortest form, "-2.2250738585072014e-308", has 24
    };
    static const size_t kEntries = 4096;
    Entry entries_[kEntries];
};

}  // namespace

void AppendShortestDouble(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "inf" : "-inf";
        return;
    }
    // Whole numbers below 100000 are written as integers (fixed is never
    // longer than the exponent form there); -0 keeps its sign.
    if (std::fabs(value) < 100000.0 && value == std::floor(value) && !(value == 0.0 && std::signbit(value))) {
        AppendInteger(out, static_cast<int64_t>(value));
        return;
    }
    static thread_local ShortestForms forms;
    size_t length = 0;
    const char* text = forms.Find(value, length);
    out.append(text, length);
}

std::string ShortestDouble(double value) {
    std::string text;
    AppendShortestDouble(text, value);
    return text;
}

namespace {

const double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};

/* The fixed form by the C library's exact conversion (round half to even
 * on the double's exact value); false when it does not fit the buffer. */
bool ExactFixed(std::string& out, double value, int places) {
    char text[64];
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places);
    if (result.ec != std::errc()) return false;
    const char* start = text;
    if (text[0] == '-') {  // a value that rounds to zero is written without its sign
        const char* digit = text + 1;
        while (digit != result.ptr && (*digit == '0' || *digit == '.')) ++digit;
        if (digit == result.ptr) ++start;
    }
    out.append(start, static_cast<size_t>(result.ptr - start));
    return true;
}

/* round(|value| x 10^places), formed in one rounding of the product, so
 * its nearest integer is the exact value's unless a half lies within that
 * rounding's error; false there, and for more places or larger values than
 * this holds, for the exact conversion to decide. */
bool RoundedDigits(double value, int places, uint64_t& digits) {
    if (places >= static_cast<int>(sizeof kPowersOfTen / sizeof kPowersOfTen[0])) return false;
    const double scaled = std::fabs(value) * kPowersOfTen[places];
    if (!(scaled < 4503599627370496.0)) return false;  // 2^52: every step of a half is still a double
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) <= 4.0 * scaled * 2.220446049250313e-16 + 1e-300) return false;
    digits = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    return true;
}

/* The exact conversion's text without it, for the few decimals reports
 * use; false where RoundedDigits cannot tell. */
bool QuickFixed(std::string& out, double value, int places) {
    uint64_t digits = 0;
    if (!RoundedDigits(value, places, digits)) return false;
    const bool negative = value < 0 && digits != 0;  // a value that rounds to zero is written without its sign
    char text[32];
    char* end = text + sizeof text;
    char* at = end;
    for (int place = 0; place < places; ++place) {
        *--at = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    if (places > 0) *--at = '.';
    do {
        *--at = static_cast<char>('0' + digits % 10);
        digits /= 10;
    } while (digits != 0);
    if (negative) *--at = '-';
    out.append(at, static_cast<size_t>(end - at));
    return true;
}

size_t DigitCount(uint64_t value) {
    size_t count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

}  // namespace

void AppendFixed(std::string& out, double value, int decimals) {
    if (!std::isfinite(value) || std::fabs(value) >= 1e15) {
        AppendShortestDouble(out, value);
        return;
    }
    // Below 1e15 the integer part has at most 15 digits; the buffer holds
    // them with any number of decimals a report asks for.
    const int places = decimals < 0 ? 0 : decimals > 20 ? 20 : decimals;
    if (QuickFixed(out, value, places) || ExactFixed(out, value, places)) return;
    AppendShortestDouble(out, value);
}

size_t FixedWidth(double value, int decimals) {
    const int places = decimals < 0 ? 0 : decimals > 20 ? 20 : decimals;
    uint64_t digits = 0;
    if (std::isfinite(value) && std::fabs(value) < 1e15 && RoundedDigits(value, places, digits)) {
        const size_t count = DigitCount(digits), whole = count > static_cast<size_t>(places) ? count - places : 1;
        return (value < 0 && digits != 0 ? 1 : 0) + whole + (places > 0 ? 1 + static_cast<size_t>(places) : 0);
    }
    std::string text;
    AppendFixed(text, value, decimals);
    return text.size();
}

size_t IntegerWidth(int64_t value) {
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return DigitCount(magnitude) + (value < 0 ? 1 : 0);
}

std::string Fixed(double value, int decimals) {
    std::string text;
    AppendFixed(text, value, decimals);
    return text;
}

void AppendInteger(std::string& out, int64_t value) {
    char text[24];
    char* const end = text + sizeof text;
    char* at = end;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--at = '-';
    out.append(at, static_cast<size_t>(end - at));
}

std::string Hex(uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", bits);
    return text;
}

std::string OrNotApplicable(bool defined, const std::string& text) { return defined ? text : "n/a"; }

void AppendPercent(std::string& out, double ratio) {
    AppendFixed(out, ratio * 100.0, 1);
    out += '%';
}

std::string Percent(double ratio) {
    std::string text;
    AppendPercent(text, ratio);
    return text;
}

void AppendPartsPerMillion(std::string& out, double share) { AppendFixed(out, share * 1e6, 0); }

std::string PartsPerMillion(double share) { return Fixed(share * 1e6, 0); }

void AppendDuration(std::string& out, int64_t seconds) {
    if (seconds < 0) out += '-';
    const int64_t span = seconds < 0 ? -seconds : seconds;
    const int64_t hours = span / 3600, minutes = span % 3600 / 60, rest = span % 60;
    if (hours > 0) {
        AppendInteger(out, hours);
        out += 'h';
    }
    if (minutes > 0) {
        AppendInteger(out, minutes);
        out += 'm';
    }
    if (rest > 0 || span == 0) {
        AppendInteger(out, rest);
        out += 's';
    }
}

std::string Duration(int64_t seconds) {
    std::string text;
    AppendDuration(text, seconds);
    return text;
}

}  // namespace sreq
