/* The table of the report's columns. */
#include "report_columns.h"

#include <algorithm>

namespace sreq {

namespace {

// ROW_FIELD(itemId, "item_id", Int32, Always) becomes RowField{"item_id", offsetof(ComplianceRow,
// itemId), FieldType::Int32, Defined::Always}. The type is written by hand beside the member and
// nothing here compares the two, so change both together when a member changes its type.
#define ROW_FIELD(member, key, type, defined) \
    RowField { key, offsetof(ComplianceRow, member), FieldType::type, Defined::defined }

/* An id with the store's names beside it. */
ReportColumn IdColumn(RowField field, const char* nameKey, NamedId named, const char* words, const char* heading,
                      Carried carried, const char* explainKey) {
    // The 0 fills `decimals`, which counts for Shown::Fixed only.
    return {field, nameKey, named, words, heading, Shown::Id, 0, carried, explainKey};
}

/* A column that the aligned table and the page show. */
ReportColumn ValueColumn(RowField field, const char* words, const char* heading, Shown shown, Carried carried,
                         const char* explainKey = nullptr) {
    // NamedId::Item is only a filler here, as the null name key says that no name belongs to the
    // column. Carries reads `named` for Carried::DetailAndGroup, so a column carried that way
    // needs IdColumn; made here it would count as an item's.
    return {field, nullptr, NamedId::Item, words, heading, shown, 0, carried, explainKey};
}

/* A statistic of a detail row with `decimals` decimals; `heading` null: on the page only. */
ReportColumn Statistic(RowField field, const char* words, const char* heading, int decimals) {
    // `words` must be given, since it is what puts the column on the page when `heading` is null.
    // Carried::DetailRows keeps statistics out of the summary rows.
    return {field, nullptr, NamedId::Item, words, heading, Shown::Fixed, decimals, Carried::DetailRows, nullptr};
}

/* A field that only CSV and JSON write (and `explain`, where it has a key). */
ReportColumn FieldOnly(RowField field, const char* explainKey = nullptr) {
    // Null `words` and `heading` keep the field out of the table and page lists, while its offset
    // still brings it into LayoutColumns. Shown::Count is a filler, for Double fields too.
    return {field, nullptr, NamedId::Item, nullptr, nullptr, Shown::Count, 0, Carried::Nowhere, explainKey};
}

// The order of the entries is the order of the table and the page; the place of a field in CSV and
// JSON comes from its offset instead. The kind stays first because ColumnAt falls back to the
// front entry. Each member may appear once only: a second entry would be written twice by the
// layout list, and ColumnAt would find just the first.
std::vector<ReportColumn> MakeColumns() {
    return {
        ValueColumn(RowField{"kind", kNoField, FieldType::Int32, Defined::Always}, nullptr, "kind", Shown::Kind,
              Carried::EveryRow),
        IdColumn(ROW_FIELD(itemId, "item_id", Int32, Always), "item_name", NamedId::Item, "item", "item",
                 Carried::DetailAndGroup, "item"),
        IdColumn(ROW_FIELD(scopeId, "scope_id", Int32, Always), "scope_name", NamedId::Scope, "scope", "scope",
                 Carried::DetailAndGroup, "scope"),
        IdColumn(ROW_FIELD(characteristicId, "characteristic_id", Int32, Always), "characteristic_name",
                 NamedId::Characteristic, "characteristic", "char", Carried::DetailAndGroup, "characteristic"),
        IdColumn(ROW_FIELD(requirementSetId, "requirement_set_id", Int32, Always), "requirement_set_name",
                 NamedId::RequirementSet, "requirement set", "set", Carried::DetailRows, nullptr),
        ValueColumn(ROW_FIELD(requirementId, "requirement_id", Int32, Always), "requirement", "req", Shown::Count,
              Carried::DetailRows, "requirement"),
        ValueColumn(ROW_FIELD(intervalStart, "interval_start", Time, InDetail), "interval start", "interval start",
              Shown::Time, Carried::DetailRows, "interval_start"),
        // A summary row's interval lengths add up by a rule of their own (a length counts again whenever the
        // interval start changes from the row before), so they are no hours of production: detail rows only.
        ValueColumn(ROW_FIELD(intervalLength, "interval_length", Double, Always), "hours", "hours", Shown::Hours,
              Carried::DetailRows),
        ValueColumn(ROW_FIELD(samplingPeriod, "sampling_period", Int32, Always), "period", "period", Shown::Span,
              Carried::DetailRows, "sampling_period_seconds"),
        ValueColumn(ROW_FIELD(expectedCount, "expected_count", Int32, Always), "due", "due", Shown::Count,
              Carried::EveryRow),
        ValueColumn(ROW_FIELD(takenCount, "taken_count", Int32, Always), "taken", "taken", Shown::Count,
              Carried::EveryRow),
        ValueColumn(ROW_FIELD(missedCount, "missed_count", Int32, Always), "missed", "missed", Shown::Count,
              Carried::EveryRow),
        ValueColumn(ROW_FIELD(complianceRatio, "compliance_ratio", Double, Always), "compliance", "compliance",
              Shown::Percent, Carried::EveryRow),
        ValueColumn(ROW_FIELD(valueCount, "value_count", Int32, Always), "values", "values", Shown::Count,
              Carried::EveryRow),
        Statistic(ROW_FIELD(minValue, "min_value", Double, WithValues), "min", nullptr, 3),
        Statistic(ROW_FIELD(maxValue, "max_value", Double, WithValues), "max", nullptr, 3),
        Statistic(ROW_FIELD(meanValue, "mean_value", Double, WithValues), "mean", "mean", 3),
        Statistic(ROW_FIELD(stdDev, "std_dev", Double, WithSpread), "std dev", "std dev", 3),
        Statistic(ROW_FIELD(capabilityA, "cp", Double, WithBothLimits), "Cp", "Cp", 2),
        Statistic(ROW_FIELD(capabilityB, "cpk", Double, WithALimit), "Cpk", "Cpk", 2),
        ValueColumn(ROW_FIELD(outOfSpecFraction, "out_of_spec_fraction", Double, Always), "out of spec ppm",
              "out of spec ppm", Shown::PartsPerMillion, Carried::RowsWithValues),
        FieldOnly(ROW_FIELD(isSummary, "is_summary", Int32, Always)),
        FieldOnly(ROW_FIELD(requirementSetValue, "requirement_set_value", Int32, Always)),
        FieldOnly(ROW_FIELD(firstDueOffset, "first_due_offset", Int32, Always), "first_due_offset_seconds"),
        FieldOnly(ROW_FIELD(requirementParam, "requirement_param", Int32, Always)),
        FieldOnly(ROW_FIELD(specFlags, "spec_flags", Int32, Always)),
        FieldOnly(ROW_FIELD(aboveUpperFraction, "above_upper_fraction", Double, Always)),
        FieldOnly(ROW_FIELD(belowLowerFraction, "below_lower_fraction", Double, Always)),
        FieldOnly(ROW_FIELD(outOfSpecScaled, "out_of_spec_scaled", Double, Always)),
        FieldOnly(ROW_FIELD(limitFlags, "limit_flags", Int32, Always)),
        FieldOnly(ROW_FIELD(reserved1, "reserved1", Double, Always)),
        FieldOnly(ROW_FIELD(reserved2, "reserved2", Double, Always)),
        FieldOnly(ROW_FIELD(belowLimitA, "below_limit_a", Double, Always)),
        FieldOnly(ROW_FIELD(belowLimitC, "below_limit_c", Double, Always)),
        FieldOnly(ROW_FIELD(belowLimitB, "below_limit_b", Double, Always)),
        FieldOnly(ROW_FIELD(aboveLimitA, "above_limit_a", Double, Always)),
        FieldOnly(ROW_FIELD(aboveLimitC, "above_limit_c", Double, Always)),
        FieldOnly(ROW_FIELD(aboveLimitB, "above_limit_b", Double, Always)),
    };
}

#undef ROW_FIELD

// Keeps the table's order and returns pointers into the vector of ReportColumns. They stay valid
// because that vector is built once and handed out as const.
template <class Keep>
std::vector<const ReportColumn*> Picked(Keep keep) {
    std::vector<const ReportColumn*> picked;
    for (const ReportColumn& column : ReportColumns())
        if (keep(column)) picked.push_back(&column);
    return picked;
}

// Decides by column alone, without a row. Carried::DetailAndGroup is left out because such an id
// belongs to the summary rows of one group only, so it cannot stand in a list shared by all
// summary tables.
bool InSummaries(const ReportColumn& column) {
    return column.carried == Carried::EveryRow || column.carried == Carried::RowsWithValues;
}

}  // namespace

// Built at the first call, so static objects of other source files may use it during their own
// set-up. The lists below keep pointers to these entries: the vector must never be changed or
// rebuilt.
const std::vector<ReportColumn>& ReportColumns() {
    static const std::vector<ReportColumn> columns = MakeColumns();
    return columns;
}

// Searches from the front. kNoField finds the kind by its own entry, as that is the offset it
// carries.
const ReportColumn& ColumnAt(size_t offset) {
    for (const ReportColumn& column : ReportColumns())
        if (column.field.offset == offset) return column;
    return ReportColumns().front();  // the kind; every field of the row has its column
}

const std::vector<const ReportColumn*>& LayoutColumns() {
    static const std::vector<const ReportColumn*> columns = [] {
        // The kind is dropped because it has no place in ComplianceRow. Its offset, the largest
        // size_t, would otherwise sort it to the end.
        std::vector<const ReportColumn*> fields =
            Picked([](const ReportColumn& c) { return c.field.offset != kNoField; });
        // A smaller offset means a member declared earlier, so the result follows the struct and
        // not the table above. Moving a member in ComplianceRow therefore moves its CSV and JSON
        // column. No two entries share an offset, so the order has no ties.
        std::sort(fields.begin(), fields.end(),
                  [](const ReportColumn* a, const ReportColumn* b) { return a->field.offset < b->field.offset; });
        return fields;
    }();
    return columns;
}

// Takes the kind, which has a heading but no words, and leaves out min and max, which have words
// but no heading.
const std::vector<const ReportColumn*>& TableColumns() {
    static const std::vector<const ReportColumn*> columns =
        Picked([](const ReportColumn& c) { return c.heading != nullptr; });
    return columns;
}

// The reverse of the aligned table for those columns: min and max are in and the kind is out.
const std::vector<const ReportColumn*>& PageDetailColumns() {
    static const std::vector<const ReportColumn*> columns =
        Picked([](const ReportColumn& c) { return c.words != nullptr; });
    return columns;
}

// With the present table this gives due, taken, missed, compliance, values and out of spec ppm. A
// new column gets in by its `words` and by being carried in every row or in rows with values.
const std::vector<const ReportColumn*>& PageSummaryColumns() {
    static const std::vector<const ReportColumn*> columns =
        Picked([](const ReportColumn& c) { return c.words != nullptr && InSummaries(c); });
    return columns;
}

// Lists every NamedId without a default, so that a compiler that warns about unhandled enum values
// points here when a kind of id is added.
RowKind GroupKindOf(NamedId named) {
    switch (named) {
        case NamedId::Item: return RowKind::Item;
        case NamedId::Scope: return RowKind::Scope;
        case NamedId::Characteristic: return RowKind::Characteristic;
        case NamedId::RequirementSet: break;
    }
    return RowKind::Detail;  // no summary rows per requirement set
}

// Example: the item id is carried by detail rows and by item summary rows, and its cell stays
// empty in scope rows. For the requirement set GroupKindOf gives Detail, which would add no
// summary rows even under DetailAndGroup.
bool Carries(const ReportColumn& column, const ComplianceRow& row, RowKind kind) {
    switch (column.carried) {
        case Carried::Nowhere: return false;
        case Carried::EveryRow: return true;
        case Carried::DetailRows: return kind == RowKind::Detail;
        case Carried::DetailAndGroup: return kind == RowKind::Detail || kind == GroupKindOf(column.named);
        // Asks the row itself and not its kind: without values there is no share out of
        // specification, and a 0 would read as a good result.
        case Carried::RowsWithValues: return row.valueCount > 0;
    }
    return false;
}

// The test for kNoField must come first: that offset lies outside the row, so HasValue must not be
// given the kind's column. The kind always has a value. Ask Carries first, since this does not
// look at `carried`.
bool ShowsValue(const ReportColumn& column, const ComplianceRow& row, RowKind kind) {
    return column.field.offset == kNoField || HasValue(row, kind, column.field);
}

}  // namespace sreq
