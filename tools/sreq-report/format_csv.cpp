/* CSV: a header of field names, then one line per row with every field of
 * the row in layout order, preceded by the row's kind. An incomplete report
 * starts with a comment line per reason ("# incomplete: ..."). */
#include "report_output.h"
#include "row_fields.h"

namespace sreq {

void WriteCsv(std::ostream& out, const Report& report) {
    for (const std::string& reason : IncompleteReasons(report)) out << "# incomplete: " << reason << "\n";
    out << "kind";
    for (const RowField& field : RowFields()) out << ',' << field.name;
    out << "\n";
    for (size_t i = 0; i < report.rows.size(); ++i) {
        out << RowKindName(report.kinds[i]);
        for (const RowField& field : RowFields()) out << ',' << FieldText(report.rows[i], field);
        out << "\n";
    }
}

}  // namespace sreq
