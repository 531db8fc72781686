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
#include "row_fields.h"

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
    std::string key, nameKey;
    NamedId named = NamedId::Item;
};

const std::vector<FieldKeys>& Keys() {
    static const std::vector<FieldKeys> keys = [] {
        std::vector<FieldKeys> made;
        for (const RowField& field : RowFields()) {
            FieldKeys entry;
            entry.key = std::string(", \"") + field.name + "\": ";
            if (const char* name = NameFieldAfter(field, entry.named)) entry.nameKey = std::string(", \"") + name + "\": ";
            made.push_back(entry);
        }
        return made;
    }();
    return keys;
}

void AppendRow(std::string& out, const Report& report, size_t index) {
    const ComplianceRow& row = report.rows[index];
    const RowKind kind = report.kinds[index];
    out += "{\"kind\": \"";
    out += RowKindName(kind);
    out += '"';
    const std::vector<RowField>& fields = RowFields();
    const std::vector<FieldKeys>& keys = Keys();
    for (size_t f = 0; f < fields.size(); ++f) {
        out += keys[f].key;
        AppendJsonValue(out, row, kind, fields[f]);
        if (!keys[f].nameKey.empty()) {
            const std::string& text = report.names.Name(keys[f].named, FieldInt32(row, fields[f]));
            out += keys[f].nameKey;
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
