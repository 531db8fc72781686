/* Picks the writer of an output format. */
#include "report_output.h"

namespace sreq {

// Maps a format's name to its enum value, with an exact, case-sensitive match that leaves `format`
// untouched on failure, and hands a finished report to the writer of that format.
bool ParseOutputFormat(const std::string& name, OutputFormat& format) {
    if (name == "table") format = OutputFormat::Table;
    else if (name == "csv") format = OutputFormat::Csv;
    else if (name == "json") format = OutputFormat::Json;
    else if (name == "html") format = OutputFormat::Html;
    else return false;
    return true;
}

// `html` reaches the HTML writer only; the other formats ignore it.
void WriteReport(std::ostream& out, const Report& report, OutputFormat format, const HtmlOptions& html) {
    switch (format) {
        case OutputFormat::Table: WriteTable(out, report); break;
        case OutputFormat::Csv: WriteCsv(out, report); break;
        case OutputFormat::Json: WriteJson(out, report); break;
        case OutputFormat::Html: WriteHtml(out, report, html); break;
    }
}

}  // namespace sreq
