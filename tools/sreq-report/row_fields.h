/* A field of a ComplianceRow: its name, where it stands, its type and when
 * its value means something, and reading its value as a number or text.
 * The fields themselves are listed in the table of the report's columns
 * (report_columns.h). */
#ifndef SREQ_REPORT_ROW_FIELDS_H
#define SREQ_REPORT_ROW_FIELDS_H

#include <cstddef>
#include <string>
#include <vector>

#include "report.h"
#include "tovsreqcompliance.h"

namespace sreq {

enum class FieldType { Int32, Double, Time };

/* When a field's value means something. The module writes 0 into fields it
 * has nothing for; a report shows those as undefined, never as a number. */
enum class Defined {
    Always,
    InDetail,        // a detail row: the interval start (summary rows span many intervals)
    WithValues,      // a detail row with at least one value: minimum, maximum, mean
    WithSpread,      // a detail row with two values or more: the standard deviation
    WithBothLimits,  // ... and a spread above 0 and both specification limits enabled: Cp
    WithALimit,      // ... and a spread above 0 and a specification limit enabled: Cpk
};

struct RowField {
    const char* name;  // the CSV and JSON key: snake_case, as the import's columns are
    size_t offset;
    FieldType type;
    Defined defined;
};

/* Whether the field holds a defined value in this row. Cp and Cpk are
 * undefined over a standard deviation that is not finite. */
bool IsDefined(const ComplianceRow& row, RowKind kind, Defined defined);

/* Whether every format shows the field's value: defined, and finite. A
 * value that is not finite (a mean or a deviation that overflowed) is shown
 * as an undefined one is: empty in CSV, null in JSON, n/a in the table and
 * the page. */
bool HasValue(const ComplianceRow& row, RowKind kind, const RowField& field);

/* The field's value as text: an int32 in decimal, a time in ISO-8601 UTC, a
 * double in the shortest form that reads back to the same value ("nan",
 * "inf", "-inf" when not finite). */
std::string FieldText(const ComplianceRow& row, const RowField& field);
void AppendFieldText(std::string& out, const ComplianceRow& row, const RowField& field);
double FieldDouble(const ComplianceRow& row, const RowField& field);
/* An int32 or time field's value. */
int32_t FieldInt32(const ComplianceRow& row, const RowField& field);

}  // namespace sreq

#endif
