/* The field list of ComplianceRow. */
#include "row_fields.h"

#include <cstdint>
#include <cmath>
#include <cstring>

#include "number_format.h"
#include "reference_host.h"

namespace sreq {

#define ROW_INT(field, name) {name, offsetof(ComplianceRow, field), FieldType::Int32, Defined::Always}
#define ROW_TIME(field, name) {name, offsetof(ComplianceRow, field), FieldType::Time, Defined::InDetail}
#define ROW_DOUBLE(field, name, defined) {name, offsetof(ComplianceRow, field), FieldType::Double, Defined::defined}

const std::vector<RowField>& RowFields() {
    static const std::vector<RowField> fields = {
        ROW_INT(isSummary, "is_summary"),
        ROW_INT(itemId, "item_id"),
        ROW_INT(scopeId, "scope_id"),
        ROW_TIME(intervalStart, "interval_start"),
        ROW_INT(requirementSetId, "requirement_set_id"),
        ROW_INT(requirementSetValue, "requirement_set_value"),
        ROW_DOUBLE(intervalLength, "interval_length", Always),
        ROW_INT(requirementId, "requirement_id"),
        ROW_INT(firstDueOffset, "first_due_offset"),
        ROW_INT(requirementParam, "requirement_param"),
        ROW_INT(samplingPeriod, "sampling_period"),
        ROW_INT(characteristicId, "characteristic_id"),
        ROW_INT(takenCount, "taken_count"),
        ROW_INT(missedCount, "missed_count"),
        ROW_INT(expectedCount, "expected_count"),
        ROW_DOUBLE(complianceRatio, "compliance_ratio", Always),
        ROW_INT(valueCount, "value_count"),
        ROW_DOUBLE(minValue, "min_value", WithValues),
        ROW_DOUBLE(maxValue, "max_value", WithValues),
        ROW_DOUBLE(meanValue, "mean_value", WithValues),
        ROW_DOUBLE(stdDev, "std_dev", WithSpread),
        ROW_DOUBLE(capabilityA, "cp", WithBothLimits),
        ROW_DOUBLE(capabilityB, "cpk", WithALimit),
        ROW_INT(specFlags, "spec_flags"),
        ROW_DOUBLE(aboveUpperFraction, "above_upper_fraction", Always),
        ROW_DOUBLE(belowLowerFraction, "below_lower_fraction", Always),
        ROW_DOUBLE(outOfSpecFraction, "out_of_spec_fraction", Always),
        ROW_DOUBLE(outOfSpecScaled, "out_of_spec_scaled", Always),
        ROW_INT(limitFlags, "limit_flags"),
        ROW_DOUBLE(reserved1, "reserved1", Always),
        ROW_DOUBLE(reserved2, "reserved2", Always),
        ROW_DOUBLE(belowLimitA, "below_limit_a", Always),
        ROW_DOUBLE(belowLimitC, "below_limit_c", Always),
        ROW_DOUBLE(belowLimitB, "below_limit_b", Always),
        ROW_DOUBLE(aboveLimitA, "above_limit_a", Always),
        ROW_DOUBLE(aboveLimitC, "above_limit_c", Always),
        ROW_DOUBLE(aboveLimitB, "above_limit_b", Always),
    };
    return fields;
}

#undef ROW_INT
#undef ROW_TIME
#undef ROW_DOUBLE

const char* NameFieldAfter(const RowField& field, NamedId& kind) {
    static const struct {
        size_t offset;
        NamedId kind;
        const char* name;
    } named[] = {
        {offsetof(ComplianceRow, itemId), NamedId::Item, "item_name"},
        {offsetof(ComplianceRow, scopeId), NamedId::Scope, "scope_name"},
        {offsetof(ComplianceRow, requirementSetId), NamedId::RequirementSet, "requirement_set_name"},
        {offsetof(ComplianceRow, characteristicId), NamedId::Characteristic, "characteristic_name"},
    };
    for (const auto& entry : named) {
        if (entry.offset != field.offset) continue;
        kind = entry.kind;
        return entry.name;
    }
    return nullptr;
}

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
    return IsDefined(row, kind, field.defined) &&
           (field.type != FieldType::Double || std::isfinite(FieldDouble(row, field)));
}

int32_t FieldInt32(const ComplianceRow& row, const RowField& field) {
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&row) + field.offset, sizeof value);
    return value;
}

double FieldDouble(const ComplianceRow& row, const RowField& field) {
    if (field.type != FieldType::Double) return FieldInt32(row, field);
    double value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&row) + field.offset, sizeof value);
    return value;
}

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
