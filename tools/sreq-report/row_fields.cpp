/* Reading the fields of ComplianceRow. */
#include "row_fields.h"

#include <cstdint>
#include <cmath>
#include <cstring>

#include "number_format.h"
#include "reference_host.h"

namespace sreq {

// Up to WithSpread each level keeps the demands of the one before, so the order of the returns
// matters. A detail row with valueCount 1 passes WithValues but fails WithSpread; one with two
// values and a stdDev of 0 passes WithSpread but neither limit level.
bool IsDefined(const ComplianceRow& row, RowKind kind, Defined defined) {
    if (defined == Defined::Always) return true;
    if (kind != RowKind::Detail) return false;
    if (defined == Defined::InDetail) return true;
    if (row.valueCount < 1) return false;
    if (defined == Defined::WithValues) return true;
    if (row.valueCount < 2) return false;
    if (defined == Defined::WithSpread) return true;
    const double spread = row.stdDev;  // a copy: the packed field is not aligned
    const bool upper = (row.specFlags & TOVSREQ_SPEC_UPPER_ENABLED) != 0;
    const bool lower = (row.specFlags & TOVSREQ_SPEC_LOWER_ENABLED) != 0;
    // An index over a spread that is not finite is no measure of capability, whatever number it came to.
    if (!(spread > 0.0) || !std::isfinite(spread)) return false;
    return defined == Defined::WithBothLimits ? upper && lower : upper || lower;
}

bool HasValue(const ComplianceRow& row, RowKind kind, const RowField& field) {
    // Only a double can be non-finite, so int32 and time fields need no more than to be defined.
    return IsDefined(row, kind, field.defined) &&
           (field.type != FieldType::Double || std::isfinite(FieldDouble(row, field)));
}

int32_t FieldInt32(const ComplianceRow& row, const RowField& field) {
    int32_t value;
    // Copied bytewise because a packed field may be unaligned. The type is not checked here: the
    // field must be four bytes wide.
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&row) + field.offset, sizeof value);
    return value;
}

double FieldDouble(const ComplianceRow& row, const RowField& field) {
    // A double holds every int32 exactly, so nothing is lost.
    if (field.type != FieldType::Double) return FieldInt32(row, field);
    double value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&row) + field.offset, sizeof value);
    return value;
}

// Does not test whether the value is defined: a field left at 0 comes out as a number or time
// unless the caller asks HasValue first.
void AppendFieldText(std::string& out, const ComplianceRow& row, const RowField& field) {
    if (field.type == FieldType::Double) AppendShortestDouble(out, FieldDouble(row, field));
    else if (field.type == FieldType::Time) refhost::AppendIsoTime(out, FieldInt32(row, field));
    else AppendInteger(out, FieldInt32(row, field));
}

std::string FieldText(const ComplianceRow& row, const RowField& field) {
    std::string text;
    AppendFieldText(text, row, field);
    return text;
}

}  // namespace sreq
