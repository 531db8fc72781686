/* Number formatting shared by the output formats. Each form comes as a
 * function that returns the text and as one that appends it to a line being
 * built; both give the same characters. */
#ifndef SREQ_REPORT_NUMBER_FORMAT_H
#define SREQ_REPORT_NUMBER_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sreq {

/* The shortest text that reads back to `value`; "nan", "inf" or "-inf" when
 * it is not finite. */
std::string ShortestDouble(double value);
void AppendShortestDouble(std::string& out, double value);

/* `value` with `decimals` digits after the point; never "-0.0". From
 * 1e15 on, where a fixed form would be a long run of digits the value does
 * not hold, the shortest round-trip form ("1.5e+70") instead. */
std::string Fixed(double value, int decimals);
void AppendFixed(std::string& out, double value, int decimals);
/* The length of that text, worked out without writing it where that can
 * be done exactly (a table's widths). */
size_t FixedWidth(double value, int decimals);

/* An integer in decimal. */
void AppendInteger(std::string& out, int64_t value);
size_t IntegerWidth(int64_t value);

/* Text for a value that may be undefined: `text` when `defined`, else the
 * placeholder of the format ("n/a" in the table and HTML). */
std::string OrNotApplicable(bool defined, const std::string& text);

/* A bit set in hex: 5 -> "0x5". */
std::string Hex(uint32_t bits);

/* A ratio as a percentage with one decimal: 0.9375 -> "93.8%". */
std::string Percent(double ratio);
void AppendPercent(std::string& out, double ratio);

/* A share as parts per million, rounded: 0.0125 -> "12500". */
std::string PartsPerMillion(double share);
void AppendPartsPerMillion(std::string& out, double share);

/* A span of seconds as hours and minutes: 3600 -> "1h", 5400 -> "1h30m",
 * 45 -> "45s". */
std::string Duration(int64_t seconds);
void AppendDuration(std::string& out, int64_t seconds);

}  // namespace sreq

#endif
