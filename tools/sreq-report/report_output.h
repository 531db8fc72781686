/* The output formats of a report: an aligned table, CSV, JSON and a
 * self-contained HTML page. */
#ifndef SREQ_REPORT_REPORT_OUTPUT_H
#define SREQ_REPORT_REPORT_OUTPUT_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "report.h"

namespace sreq {

enum class OutputFormat { Table, Csv, Json, Html };

/* "table", "csv", "json" or "html"; false for anything else. */
bool ParseOutputFormat(const std::string& name, OutputFormat& format);

/* What the HTML page shows beyond the rows: the colour thresholds and chart
 * length the user chose, what the report ran on and with, and the names of
 * the groups by id. */
struct HtmlOptions {
    double good = 0.95;   // compliance at or above this is good (green)
    double warn = 0.80;   // at or above this, below good, is a warning (amber); below is red
    int32_t worstCount = 20;  // bars in each worst-first chart
    std::string store;        // the store the report read; empty: not shown
    /* The selection and filters the report ran with, as label and value,
     * in the order shown in the page's header. */
    std::vector<std::pair<std::string, std::string>> settings;
    /* Names of the groups by id; a group without one is shown by its id. */
    std::map<int32_t, std::string> itemNames, scopeNames, characteristicNames;
};

void WriteTable(std::ostream& out, const Report& report);
void WriteCsv(std::ostream& out, const Report& report);
void WriteJson(std::ostream& out, const Report& report);
void WriteHtml(std::ostream& out, const Report& report, const HtmlOptions& options = HtmlOptions());

void WriteReport(std::ostream& out, const Report& report, OutputFormat format,
                 const HtmlOptions& html = HtmlOptions());

}  // namespace sreq

#endif
