/* JSON: the window, whether the report is complete (and why not), and every row as an
 * object of all its fields by name (plus its kind). Numbers that JSON cannot
 * hold (not finite) are written as null. */
#include <cmath>

#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"
#include "row_fields.h"

namespace sreq {

namespace {

std::string JsonNumber(const ComplianceRow& row, const RowField& field) {
    if (field.type == FieldType::Double && !std::isfinite(FieldDouble(row, field))) return "null";
    return FieldText(row, field);
}

void WriteRow(std::ostream& out, const ComplianceRow& row, RowKind kind) {
    out << "{\"kind\": \"" << RowKindName(kind) << "\"";
    for (const RowField& field : RowFields()) out << ", \"" << field.name << "\": " << JsonNumber(row, field);
    out << "}";
}

}  // namespace

void WriteJson(std::ostream& out, const Report& report) {
    out << "{\n";
    out << "  \"windowStart\": \"" << refhost::FormatIsoTime(report.windowStart) << "\",\n";
    out << "  \"windowEnd\": \"" << refhost::FormatIsoTime(report.windowEnd) << "\",\n";
    out << "  \"effectiveWindowEnd\": \"" << refhost::FormatIsoTime(EffectiveWindowEnd(report)) << "\",\n";
    out << "  \"clock\": \"" << refhost::FormatIsoTime(report.clockTime) << "\",\n";
    out << "  \"clockPinned\": " << (report.clockPinned ? "true" : "false") << ",\n";
    out << "  \"complete\": " << (report.complete ? "true" : "false") << ",\n";
    if (!report.complete) {
        std::string reasons;  // our own text: nothing in it needs escaping
        for (const std::string& reason : IncompleteReasons(report)) reasons += (reasons.empty() ? "" : "; ") + reason;
        out << "  \"incompleteReason\": \"" << reasons << "\",\n";
    }
    out << "  \"rowCount\": " << report.rows.size() << ",\n";
    out << "  \"rows\": [";
    for (size_t i = 0; i < report.rows.size(); ++i) {
        out << (i == 0 ? "\n    " : ",\n    ");
        WriteRow(out, report.rows[i], report.kinds[i]);
    }
    out << (report.rows.empty() ? "]\n" : "\n  ]\n");
    out << "}\n";
}

}  // namespace sreq
