/* CSV: comment lines ("# ...") that say what the report is of and, for an
 * incomplete report, one per reason ("# incomplete: ..."); a header of field
 * names, then one line per row with every field of the row in layout order,
 * preceded by the row's kind and with the store's names beside the ids.
 * Values that are not defined are left empty. */
#include "report_description.h"
#include "report_output.h"
#include "report_columns.h"

namespace sreq {

void AppendCsvField(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || text[0] != '#')) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

namespace {

void WriteDescription(std::ostream& out, const Report& report) {
    out << "# Sampling compliance report\n";
    // A comment holds one line.
    for (const auto& line : DescriptionLines(report)) out << "# " << line.first << ": " << OneLine(line.second) << "\n";
    for (const std::string& reason : IncompleteReasons(report)) out << "# incomplete: " << reason << "\n";
}

}  // namespace

/* Rows are built in one text that goes out whenever it has grown past a
 * block, so the file costs no memory of its own. */
void WriteCsv(std::ostream& out, const Report& report) {
    WriteDescription(out, report);
    out << ColumnAt(kNoField).field.name;
    for (const ReportColumn* column : LayoutColumns()) {
        out << ',' << column->field.name;
        if (column->nameKey) out << ',' << column->nameKey;
    }
    out << "\n";
    std::string text;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const ComplianceRow& row = report.rows[i];
        text += RowKindName(report.kinds[i]);
        for (const ReportColumn* column : LayoutColumns()) {
            text += ',';
            if (HasValue(row, report.kinds[i], column->field)) AppendFieldText(text, row, column->field);
            if (column->nameKey) {
                text += ',';
                AppendCsvField(text, report.names.Name(column->named, FieldInt32(row, column->field)));
            }
        }
        text += '\n';
        PassOnWhenFull(out, text);
    }
    PassOn(out, text);
}

}  // namespace sreq
