/* Number formatting shared by the output formats. */
#include "number_format.h"

#include <charconv>
#include <cmath>

namespace sreq {

std::string ShortestDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[64];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value) || std::fabs(value) >= 1e15) return ShortestDouble(value);
    // Below 1e15 the integer part has at most 15 digits; the buffer holds
    // them with any number of decimals a report asks for.
    char text[64];
    const int places = decimals < 0 ? 0 : decimals > 20 ? 20 : decimals;
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places);
    if (result.ec != std::errc()) return ShortestDouble(value);
    std::string formatted(text, result.ptr);
    if (formatted[0] == '-' && formatted.find_first_not_of("-0.") == std::string::npos) formatted.erase(0, 1);
    return formatted;
}

std::string OrNotApplicable(bool defined, const std::string& text) { return defined ? text : "n/a"; }

std::string Percent(double ratio) { return Fixed(ratio * 100.0, 1) + "%"; }

std::string PartsPerMillion(double share) { return Fixed(share * 1e6, 0); }

std::string Duration(int64_t seconds) {
    std::string text = seconds < 0 ? "-" : "";
    const int64_t span = seconds < 0 ? -seconds : seconds;
    const int64_t hours = span / 3600, minutes = span % 3600 / 60, rest = span % 60;
    if (hours > 0) text += std::to_string(hours) + "h";
    if (minutes > 0) text += std::to_string(minutes) + "m";
    if (rest > 0 || span == 0) text += std::to_string(rest) + "s";
    return text;
}

}  // namespace sreq
