/* The output formats of a report: an aligned table, CSV, JSON and a
 * self-contained HTML page. */
#ifndef SREQ_REPORT_REPORT_OUTPUT_H
#define SREQ_REPORT_REPORT_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "report.h"

namespace sreq {

enum class OutputFormat { Table, Csv, Json, Html };

/* "table", "csv", "json" or "html"; false for anything else. */
bool ParseOutputFormat(const std::string& name, OutputFormat& format);

/* The HTML page's colour thresholds and chart length, as the user chose
 * them. What the report ran on and with, and the names, come with the
 * report itself. */
struct HtmlOptions {
    double good = 0.95;       // compliance at or above this is good (green)
    double warn = 0.80;       // at or above this, below good, is a warning (amber); below is red
    int32_t worstCount = 20;  // bars in each worst-first chart
};

/* Appends `text` as a field of the report's and the explanation's CSV:
 * quoted when it has a comma, a quote or a line break, or starts with '#',
 * so that no field reads as the start of a comment line. */
void AppendCsvField(std::string& out, const std::string& text);

/* The formats build their rows in one text that goes out whenever it has
 * grown to a block, so that a large report costs no memory of its own.
 * PassOn writes the text out and empties it; PassOnWhenFull does so once it
 * holds a block. */
const size_t kOutputBlock = 1 << 16;
inline void PassOn(std::ostream& out, std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
}
inline void PassOnWhenFull(std::ostream& out, std::string& text) {
    if (text.size() >= kOutputBlock) PassOn(out, text);
}

void WriteTable(std::ostream& out, const Report& report);
void WriteCsv(std::ostream& out, const Report& report);
void WriteJson(std::ostream& out, const Report& report);
void WriteHtml(std::ostream& out, const Report& report, const HtmlOptions& options = HtmlOptions());

void WriteReport(std::ostream& out, const Report& report, OutputFormat format,
                 const HtmlOptions& html = HtmlOptions());

}  // namespace sreq

#endif
