/* The field list of ComplianceRow. */
#include "row_fields.h"

#include <cstdint>
#include <cstring>

#include "number_format.h"

namespace sreq {

#define ROW_INT(field) {#field, offsetof(ComplianceRow, field), FieldType::Int32}
#define ROW_DOUBLE(field) {#field, offsetof(ComplianceRow, field), FieldType::Double}

const std::vector<RowField>& RowFields() {
    static const std::vector<RowField> fields = {
        ROW_INT(isSummary),          ROW_INT(itemId),
        ROW_INT(scopeId),            ROW_INT(intervalStart),
        ROW_INT(requirementSetId),   ROW_INT(requirementSetValue),
        ROW_DOUBLE(intervalLength),  ROW_INT(requirementId),
        ROW_INT(firstDueOffset),     ROW_INT(requirementParam),
        ROW_INT(samplingPeriod),     ROW_INT(characteristicId),
        ROW_INT(takenCount),         ROW_INT(missedCount),
        ROW_INT(expectedCount),      ROW_DOUBLE(complianceRatio),
        ROW_INT(valueCount),         ROW_DOUBLE(minValue),
        ROW_DOUBLE(maxValue),        ROW_DOUBLE(meanValue),
        ROW_DOUBLE(stdDev),          ROW_DOUBLE(capabilityA),
        ROW_DOUBLE(capabilityB),     ROW_INT(specFlags),
        ROW_DOUBLE(aboveUpperFraction), ROW_DOUBLE(belowLowerFraction),
        ROW_DOUBLE(outOfSpecFraction),  ROW_DOUBLE(outOfSpecScaled),
        ROW_INT(limitFlags),         ROW_DOUBLE(reserved1),
        ROW_DOUBLE(reserved2),       ROW_DOUBLE(belowLimitA),
        ROW_DOUBLE(belowLimitC),     ROW_DOUBLE(belowLimitB),
        ROW_DOUBLE(aboveLimitA),     ROW_DOUBLE(aboveLimitC),
        ROW_DOUBLE(aboveLimitB),
    };
    return fields;
}

#undef ROW_INT
#undef ROW_DOUBLE

double FieldDouble(const ComplianceRow& row, const RowField& field) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&row) + field.offset;
    if (field.type == FieldType::Int32) {
        int32_t value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::string FieldText(const ComplianceRow& row, const RowField& field) {
    if (field.type == FieldType::Int32) {
        int32_t value;
        std::memcpy(&value, reinterpret_cast<const unsigned char*>(&row) + field.offset, sizeof value);
        return std::to_string(value);
    }
    return ShortestDouble(FieldDouble(row, field));
}

}  // namespace sreq
