/* The output formats of a report: an aligned table, CSV, JSON and a
 * self-contained HTML page. */
#ifndef SREQ_REPORT_REPORT_OUTPUT_H
#define SREQ_REPORT_REPORT_OUTPUT_H

#include <ostream>
#include <string>

#include "report.h"

namespace sreq {

enum class OutputFormat { Table, Csv, Json, Html };

/* "table", "csv", "json" or "html"; false for anything else. */
bool ParseOutputFormat(const std::string& name, OutputFormat& format);

void WriteTable(std::ostream& out, const Report& report);
void WriteCsv(std::ostream& out, const Report& report);
void WriteJson(std::ostream& out, const Report& report);
void WriteHtml(std::ostream& out, const Report& report);

void WriteReport(std::ostream& out, const Report& report, OutputFormat format);

}  // namespace sreq

#endif
