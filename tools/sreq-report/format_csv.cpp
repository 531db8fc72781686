/* CSV: comment lines ("# ...") that say what the report is of and, for an
 * incomplete report, one per reason ("# incomplete: ..."); a header of field
 * names, then one line per row with every field of the row in layout order,
 * preceded by the row's kind and with the store's names beside the ids.
 * Values that are not defined are left empty. */
#include "report_output.h"
#include "row_fields.h"

namespace sreq {

namespace {

/* A field as CSV holds it: quoted when it has a comma, quote or line break. */
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || text[0] != '#')) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

/* A comment holds one line: line breaks in a file name become blanks. */
std::string CommentText(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

void WriteDescription(std::ostream& out, const Report& report) {
    out << "# Sampling compliance report\n";
    out << "# store: " << CommentText(report.run.store) << "\n";
    out << "# window: " << WindowText(report) << "\n";
    out << "# clock: " << ClockText(report) << "\n";
    for (const RunSetting& setting : report.run.settings) out << "# " << setting.key << ": " << setting.text << "\n";
    for (const std::string& reason : IncompleteReasons(report)) out << "# incomplete: " << reason << "\n";
}

}  // namespace

void WriteCsv(std::ostream& out, const Report& report) {
    WriteDescription(out, report);
    NamedId named;
    out << "kind";
    for (const RowField& field : RowFields()) {
        out << ',' << field.name;
        if (const char* name = NameFieldAfter(field, named)) out << ',' << name;
    }
    out << "\n";
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const ComplianceRow& row = report.rows[i];
        out << RowKindName(report.kinds[i]);
        for (const RowField& field : RowFields()) {
            out << ',' << (IsDefined(row, report.kinds[i], field.defined) ? FieldText(row, field) : "");
            if (NameFieldAfter(field, named))
                out << ',' << CsvField(report.names.Name(named, FieldInt32(row, field)));
        }
        out << "\n";
    }
}

}  // namespace sreq
