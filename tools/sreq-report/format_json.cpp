/* JSON: what the report is of (the store, the window, the clock and every
 * selection option and filter), whether it is complete (and why not), and
 * every row as an object of all its fields by name, with its kind and the
 * store's names beside the ids. Values that are not defined, and numbers JSON
 * cannot hold (not finite), are written as null. */
#include <cmath>
#include <string>
#include <vector>

#include "number_format.h"
#include "report_output.h"
#include "report_columns.h"

namespace sreq {

namespace {

void AppendJsonValue(std::string& out, const ComplianceRow& row, RowKind kind, const RowField& field) {
    if (!HasValue(row, kind, field)) {
        out += "null";
        return;
    }
    if (field.type == FieldType::Time) out += '"';
    AppendFieldText(out, row, field);
    if (field.type == FieldType::Time) out += '"';
}

/* The text before each field's value, ", \"name\": ", made once for all
 * rows, with that of the name field that follows an id. */
struct FieldKeys {
    const ReportColumn* column;
    std::string key, nameKey;
};

const std::vector<FieldKeys>& Keys() {
    static const std::vector<FieldKeys> keys = [] {
        std::vector<FieldKeys> made;
        for (const ReportColumn* column : LayoutColumns()) {
            FieldKeys entry{column, std::string(", \"") + column->field.name + "\": ", ""};
            if (column->nameKey) entry.nameKey = std::string(", \"") + column->nameKey + "\": ";
            made.push_back(entry);
        }
        return made;
    }();
    return keys;
}

void AppendRow(std::string& out, const Report& report, size_t index) {
    const ComplianceRow& row = report.rows[index];
    const RowKind kind = report.kinds[index];
    out += "{\"";
    out += ColumnAt(kNoField).field.name;
    out += "\": \"";
    out += RowKindName(kind);
    out += '"';
    for (const FieldKeys& keys : Keys()) {
        const RowField& field = keys.column->field;
        out += keys.key;
        AppendJsonValue(out, row, kind, field);
        if (!keys.nameKey.empty()) {
            const std::string& text = report.names.Name(keys.column->named, FieldInt32(row, field));
            out += keys.nameKey;
            out += text.empty() ? "null" : JsonString(text);
        }
    }
    out += '}';
}

}  // namespace

void WriteJson(std::ostream& out, const Report& report) {
    out << "{\n  ";
    WriteDescriptionJson(out, report, ",\n  ");
    out << ",\n";
    out << "  \"complete\": " << (report.complete ? "true" : "false") << ",\n";
    if (!report.complete) {
        std::string reasons;
        for (const std::string& reason : IncompleteReasons(report)) reasons += (reasons.empty() ? "" : "; ") + reason;
        out << "  \"incomplete_reason\": " << JsonString(reasons) << ",\n";
    }
    out << "  \"row_count\": " << report.rows.size() << ",\n";
    out << "  \"rows\": [";
    // Rows are built in one text that goes out whenever it has grown past a block.
    std::string text;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        text += i == 0 ? "\n    " : ",\n    ";
        AppendRow(text, report, i);
        PassOnWhenFull(out, text);
    }
    PassOn(out, text);
    out << (report.rows.empty() ? "]\n" : "\n  ]\n");
    out << "}\n";
}

}  // namespace sreq
