/* The column map against the record layouts: what the compile-time checks of
 * each column cannot see, the columns of a table together. */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "column_maps.h"
#include "records.h"

namespace store_common {
namespace {

// Checks the store's column maps in two ways. The first test walks every table and requires that
// its record columns have distinct numbers, stay inside the record, share no bytes and are found
// again through the table's lookup by number. The second compares chosen columns with the record
// structs themselves. Width supplies the field sizes for the first test: 8 bytes for a Double, 4
// for any other kind.
size_t Width(ColumnKind kind) { return kind == ColumnKind::Double ? 8 : 4; }

TEST(ColumnMaps, EveryRecordColumnHasANumberAndBytesOfItsOwn) {
    for (const TableMap& table : Tables()) {
        SCOPED_TRACE(table.name);
        std::set<int32_t> numbers;
        std::set<std::pair<size_t, size_t>> spans;  // [offset, end) of each field
        for (const ColumnMap& column : table.columns) {
            // Such a column has no field in the record, so it must be skipped before its number is
            // used as an index into byColumn.
            if (column.column == kNotInRecord) continue;
            SCOPED_TRACE(column.name);
            EXPECT_TRUE(numbers.insert(column.column).second) << "column number given twice";
            const size_t end = column.offset + Width(column.kind);
            EXPECT_LE(end, table.recordBytes);
            // Spans are half-open, so neighbours may touch: a field at [4, 8) and one at [8, 12)
            // pass, while [4, 12) and [8, 12) do not. The new span is stored only after this loop,
            // or it would clash with itself.
            for (const auto& span : spans)
                EXPECT_TRUE(end <= span.first || column.offset >= span.second) << "overlaps another field";
            spans.emplace(column.offset, end);
            EXPECT_EQ(table.byColumn[column.column], &column) << "a query of this number reaches another column";
        }
    }
}

TEST(ColumnMaps, TheColumnsTheEngineTestsReachTheirFields) {
    // The offsets come from the structs, so a column mapped to the wrong field of the same width,
    // which the test above would accept, fails here.
    struct {
        int32_t recordType;
        int32_t column;
        size_t offset;
    } const cases[] = {
        {RECORD_ASSIGNMENT, COL_ASSIGNMENT_ITEM, offsetof(AssignmentRecord, itemId)},
        {RECORD_ASSIGNMENT, COL_ASSIGNMENT_EFFECTIVE_TIME, offsetof(AssignmentRecord, effectiveTime)},
        {RECORD_REQUIREMENT, COL_REQUIREMENT_SCOPE, offsetof(RequirementRecord, scopeId)},
        {RECORD_REQUIREMENT, COL_REQUIREMENT_SET, offsetof(RequirementRecord, requirementSetId)},
        {RECORD_REQUIREMENT_OPTION, COL_OPTION_VALUE, offsetof(RequirementOptionRecord, optionValue)},
        {RECORD_CHARACTERISTIC_LINK, COL_LINK_CHARACTERISTIC, offsetof(CharacteristicLinkRecord, characteristicId)},
        {RECORD_SPEC_LIMIT, COL_SPEC_LIMIT_CHARACTERISTIC, offsetof(SpecLimitRecord, characteristicId)},
        {RECORD_SAMPLE, COL_SAMPLE_DELETED, offsetof(SampleRecord, deleted)},
        {RECORD_SAMPLE, COL_SAMPLE_SUBGROUP, offsetof(SampleRecord, subgroupId)},
        {RECORD_SCOPE, COL_LIST_SORT_KEY, offsetof(ScopeRecord, sortKey)},
        {RECORD_CHARACTERISTIC, COL_CHARACTERISTIC_GROUP, offsetof(CharacteristicRecord, groupValue)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.recordType) + " column " + std::to_string(c.column));
        const TableMap* table = QueryableTable(c.recordType);
        ASSERT_NE(table, nullptr);
        ASSERT_NE(table->byColumn[c.column], nullptr);
        EXPECT_EQ(table->byColumn[c.column]->offset, c.offset);
    }
    EXPECT_EQ(QueryableTable(0), nullptr) << "secondary limits are read through their lookup only";
}

}  // namespace
}  // namespace store_common
