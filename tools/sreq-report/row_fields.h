/* Every field of a ComplianceRow by its name, in layout order: the one list
 * that the CSV and JSON writers follow. */
#ifndef SREQ_REPORT_ROW_FIELDS_H
#define SREQ_REPORT_ROW_FIELDS_H

#include <cstddef>
#include <string>
#include <vector>

#include "tovsreqcompliance.h"

namespace sreq {

enum class FieldType { Int32, Double };

struct RowField {
    const char* name;
    size_t offset;
    FieldType type;
};

const std::vector<RowField>& RowFields();

/* The field's value as text: an int32 in decimal, a double in the shortest
 * form that reads back to the same value ("nan", "inf", "-inf" when not
 * finite). */
std::string FieldText(const ComplianceRow& row, const RowField& field);
double FieldDouble(const ComplianceRow& row, const RowField& field);

}  // namespace sreq

#endif
