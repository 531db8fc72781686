/* Answering an item's questions from the records read ahead. */
#include "item_ahead.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "query_translation.h"
#include "records.h"

namespace store_common {

unsigned char* RecordRows::Append() {
    bytes.resize(bytes.size() + table->recordBytes, 0);
    return bytes.data() + bytes.size() - table->recordBytes;
}

namespace {

const size_t kSampleTime = offsetof(SampleRecord, sampleTime);

/* Samples by time, subgroup and key. */
bool SampleBefore(const unsigned char* a, const unsigned char* b) {
    const auto key = [](const unsigned char* r) {
        return std::make_tuple(ReadInt32(r, kSampleTime), ReadInt32(r, offsetof(SampleRecord, subgroupId)),
                               ReadInt32(r, offsetof(SampleRecord, sampleId)));
    };
    return key(a) < key(b);
}

/* -1, 0 or 1 as the column's value in `a` is below, equal to or above its
 * value in `b`, as SQL compares integers and reals. */
int CompareField(const ColumnMap& column, const unsigned char* a, const unsigned char* b) {
    if (column.kind == ColumnKind::Double) {
        const double x = ReadDouble(a, column.offset), y = ReadDouble(b, column.offset);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    const int32_t x = ReadInt32(a, column.offset), y = ReadInt32(b, column.offset);
    return x < y ? -1 : (y < x ? 1 : 0);
}

/* The tables a batch holds, looked up by name once: a question's table is
 * then told by its address. */
enum Held { kAssignments, kRequirementSets, kRequirements, kOptions, kLinks, kSpecLimits, kSecondaryLimits, kSamples };
bool Is(const TableMap& table, Held which) {
    static const TableMap* const tables[] = {
        TableByName("assignments"), TableByName("requirement_sets"), TableByName("requirements"),
        TableByName("requirement_options"), TableByName("characteristic_links"), &SpecLimitTable(),
        &SecondaryLimitTable(), TableByName("samples")};
    return &table == tables[which];
}

/* Whether the condition is an equality test on `column` whose comparand is
 * `value`. */
bool EqualTo(const int32_t* conditions, const unsigned char* templ, const TableMap& table, int32_t column,
             int32_t& value) {
    if ((conditions[column] & CONDITION_TEST_MASK) != CONDITION_EQUAL || table.byColumn[column] == nullptr)
        return false;
    value = ReadInt32(templ, table.byColumn[column]->offset);
    return true;
}

/* The column whose equality test names what a question of `table` is about
 * (its item, set or requirement): the rows held are grouped by it. -1 for
 * samples and limits, which are grouped otherwise. */
int32_t GroupColumn(const TableMap& table) {
    if (Is(table, kAssignments)) return COL_ASSIGNMENT_ITEM;
    if (Is(table, kRequirements)) return COL_REQUIREMENT_ITEM;
    if (Is(table, kRequirementSets)) return COL_REQUIREMENT_SET_ID;
    if (Is(table, kOptions)) return COL_OPTION_REQUIREMENT;
    if (Is(table, kLinks)) return COL_LINK_REQUIREMENT;
    return -1;
}


void TestsOf(const TableMap& table, const int32_t* conditions, std::vector<FieldTest>& tests) {
    tests.clear();
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
        const int32_t test = conditions[column] & CONDITION_TEST_MASK;
        if (test != 0) tests.push_back({table.byColumn[column], test});
    }
}

/* Whether every sample of a group passes the test, as it lies within the
 * between test's bounds: the item, scope and characteristic the group is
 * of, and not deleted (Covers asks deleted = 0). */
bool SettledByGroup(const FieldTest& t) {
    const int32_t column = t.column->column;
    if (column == COL_SAMPLE_TIME) return t.test == CONDITION_BETWEEN;
    return t.test == CONDITION_EQUAL && (column == COL_SAMPLE_ITEM || column == COL_SAMPLE_SCOPE ||
                                         column == COL_SAMPLE_CHARACTERISTIC || column == COL_SAMPLE_DELETED);
}

bool Passes(const std::vector<FieldTest>& tests, size_t recordBytes, const unsigned char* templates,
            const unsigned char* record) {
    for (const FieldTest& t : tests) {
        const int low = CompareField(*t.column, record, templates);
        switch (t.test) {
            case CONDITION_EQUAL: if (low != 0) return false; break;
            case CONDITION_GREATER: if (low <= 0) return false; break;
            case CONDITION_GREATER_OR_EQUAL: if (low < 0) return false; break;
            case CONDITION_LESS_OR_EQUAL: if (low > 0) return false; break;
            case CONDITION_BETWEEN:
                if (low < 0 || CompareField(*t.column, record, templates + recordBytes) > 0) return false;
                break;
            default: return false;
        }
    }
    return true;
}

/* Sorts records in the order the conditions ask, the key breaking ties;
 * records already in that order (a sample group asked by time) stay. */
void SortAsAsked(const TableMap& table, const int32_t* conditions, std::vector<const unsigned char*>& records) {
    if (records.size() < 2) return;
    // The order the translated SQL's ORDER BY gives.
    const std::vector<store_common::OrderColumn> order = store_common::OrderOf(table, conditions);
    const auto before = [&order](const unsigned char* a, const unsigned char* b) {
        for (const store_common::OrderColumn& by : order) {
            const int c = CompareField(*by.column, a, b);
            if (c != 0) return by.descending ? c > 0 : c < 0;
        }
        return false;
    };
    if (!std::is_sorted(records.begin(), records.end(), before)) std::stable_sort(records.begin(), records.end(), before);
}

}  // namespace

void ItemAhead::Clear() {
    items_.clear();
    order_.clear();
    withSamples_ = false;
    for (auto& entry : rows_) {
        entry.second.bytes.clear();
        entry.second.filled = false;
    }
    requirementSets_.clear();
    requirements_.clear();
    limitPairs_.clear();
    specVersions_.clear();
    secondaryVersions_.clear();
    samplesOf_.clear();
    groups_.clear();
}

void ItemAhead::Start(const std::vector<int32_t>& items, bool withSamples, int32_t windowStart, int32_t windowEnd) {
    Clear();
    items_.insert(items.begin(), items.end());
    order_ = items;
    withSamples_ = withSamples;
    windowStart_ = samplesFrom_ = windowStart;  // Seal moves samplesFrom_ back to SamplesFrom()
    samplesTo_ = windowEnd;
}

size_t ItemAhead::Bytes() const {
    size_t bytes = 0;
    for (const auto& entry : rows_) bytes += entry.second.bytes.size();
    return bytes;
}

RecordRows& ItemAhead::Rows(const TableMap& table) {
    RecordRows& rows = rows_[&table];
    rows.table = &table;
    rows.filled = true;
    return rows;
}

int32_t ItemAhead::SamplesFrom() const {
    int32_t from = windowStart_;
    auto assignments = rows_.find(TableByName("assignments"));
    if (assignments == rows_.end()) return from;
    std::map<int32_t, int32_t> latestStart;  // each item's latest assignment at or before the window start
    const RecordRows& rows = assignments->second;
    for (size_t i = 0; i < rows.Count(); ++i) {
        const unsigned char* record = rows.At(i);
        const int32_t item = ReadInt32(record, offsetof(AssignmentRecord, itemId));
        const int32_t time = ReadInt32(record, offsetof(AssignmentRecord, effectiveTime));
        if (time > windowStart_ || !Holds(item)) continue;
        auto found = latestStart.find(item);
        if (found == latestStart.end() || time > found->second) latestStart[item] = time;
    }
    for (const auto& entry : latestStart) from = std::min(from, entry.second);
    return from;
}

void ItemAhead::Seal() {
    const int32_t samplesFrom = SamplesFrom();
    for (auto& entry : rows_) {
        const TableMap& table = *entry.first;
        const RecordRows& rows = entry.second;
        const int32_t group = GroupColumn(table);
        for (size_t i = 0; i < rows.Count(); ++i) {
            const unsigned char* record = rows.At(i);
            if (group >= 0) groups_[&table][ReadInt32(record, table.byColumn[group]->offset)].push_back(record);
            if (Is(table, kAssignments)) {
                requirementSets_.insert(ReadInt32(record, offsetof(AssignmentRecord, requirementSetId)));
            } else if (Is(table, kRequirements)) {
                requirements_.insert(ReadInt32(record, offsetof(RequirementRecord, requirementId)));
            } else if (Is(table, kSamples)) {
                samplesOf_[std::make_tuple(ReadInt32(record, offsetof(SampleRecord, itemId)),
                                           ReadInt32(record, offsetof(SampleRecord, scopeId)),
                                           ReadInt32(record, offsetof(SampleRecord, characteristicId)))]
                    .push_back(record);
            } else if (Is(table, kSpecLimits) || Is(table, kSecondaryLimits)) {
                auto& versions = Is(table, kSpecLimits) ? specVersions_ : secondaryVersions_;
                versions[{ReadInt32(record, offsetof(SpecLimitRecord, scopeId)),
                          ReadInt32(record, offsetof(SpecLimitRecord, characteristicId))}]
                    .push_back(record);
            }
        }
    }
    samplesFrom_ = samplesFrom;
    // Each group in time order, then subgroup and key, whatever order the rows came in.
    for (auto& group : samplesOf_) {
        std::vector<const unsigned char*>& samples = group.second;
        if (!std::is_sorted(samples.begin(), samples.end(), SampleBefore))
            std::sort(samples.begin(), samples.end(), SampleBefore);
    }
    // The pairs whose limits were read: each requirement's scope with each characteristic it links.
    std::map<int32_t, std::vector<int32_t>> scopesOf;
    for (auto& entry : rows_) {
        if (!Is(*entry.first, kRequirements)) continue;
        for (size_t i = 0; i < entry.second.Count(); ++i) {
            const unsigned char* record = entry.second.At(i);
            scopesOf[ReadInt32(record, offsetof(RequirementRecord, requirementId))].push_back(
                ReadInt32(record, offsetof(RequirementRecord, scopeId)));
        }
    }
    for (auto& entry : rows_) {
        if (!Is(*entry.first, kLinks)) continue;
        for (size_t i = 0; i < entry.second.Count(); ++i) {
            const unsigned char* record = entry.second.At(i);
            const int32_t characteristic = ReadInt32(record, offsetof(CharacteristicLinkRecord, characteristicId));
            for (int32_t scope : scopesOf[ReadInt32(record, offsetof(CharacteristicLinkRecord, requirementId))])
                limitPairs_.insert({scope, characteristic});
        }
    }
}

bool ItemAhead::Covers(const TableMap& table, const int32_t* conditions, const unsigned char* buffer) const {
    auto read = rows_.find(&table);
    if (items_.empty() || read == rows_.end() || !read->second.filled) return false;
    int32_t value = 0, other = 0;
    if (Is(table, kAssignments)) return EqualTo(conditions, buffer, table, COL_ASSIGNMENT_ITEM, value) && Holds(value);
    if (Is(table, kRequirements))
        return EqualTo(conditions, buffer, table, COL_REQUIREMENT_ITEM, value) && Holds(value);
    if (Is(table, kRequirementSets))
        return EqualTo(conditions, buffer, table, COL_REQUIREMENT_SET_ID, value) && requirementSets_.count(value) != 0;
    if (Is(table, kOptions))
        return EqualTo(conditions, buffer, table, COL_OPTION_REQUIREMENT, value) && requirements_.count(value) != 0;
    if (Is(table, kLinks))
        return EqualTo(conditions, buffer, table, COL_LINK_REQUIREMENT, value) && requirements_.count(value) != 0;
    if (Is(table, kSpecLimits))
        return EqualTo(conditions, buffer, table, COL_SPEC_LIMIT_SCOPE, value) &&
               EqualTo(conditions, buffer, table, COL_SPEC_LIMIT_CHARACTERISTIC, other) &&
               limitPairs_.count({value, other}) != 0;
    if (Is(table, kSamples)) {
        int32_t deleted = 0;
        if (!withSamples_ || !EqualTo(conditions, buffer, table, COL_SAMPLE_ITEM, value) || !Holds(value) ||
            !EqualTo(conditions, buffer, table, COL_SAMPLE_DELETED, deleted) || deleted != 0 ||
            (conditions[COL_SAMPLE_TIME] & CONDITION_TEST_MASK) != CONDITION_BETWEEN)
            return false;
        return ReadInt32(buffer, kSampleTime) >= samplesFrom_ &&
               ReadInt32(buffer + table.recordBytes, kSampleTime) <= samplesTo_;
    }
    return false;
}

bool ItemAhead::Answer(const TableMap& table, const int32_t* conditions, int32_t mode, unsigned char* buffer,
                       int32_t count, int32_t& result) const {
    if (!Covers(table, conditions, buffer)) return false;
    // The candidates: a sample question names its item, scope and characteristic; the others scan the rows.
    std::vector<const unsigned char*>& matches = matches_;  // kept between questions: no allocation per question
    matches.clear();
    std::vector<FieldTest>& tests = tests_;
    TestsOf(table, conditions, tests);
    int32_t item = 0, scope = 0, characteristic = 0;
    if (Is(table, kSamples) && EqualTo(conditions, buffer, table, COL_SAMPLE_ITEM, item) &&
        EqualTo(conditions, buffer, table, COL_SAMPLE_SCOPE, scope) &&
        EqualTo(conditions, buffer, table, COL_SAMPLE_CHARACTERISTIC, characteristic)) {
        auto found = samplesOf_.find(std::make_tuple(item, scope, characteristic));
        if (found != samplesOf_.end()) {
            // A group stands in time order: only its part within the between test's bounds is tested, and
            // only for what the group does not settle (its item, scope and characteristic, not deleted).
            tests.erase(std::remove_if(tests.begin(), tests.end(), SettledByGroup), tests.end());
            const std::vector<const unsigned char*>& group = found->second;
            const int32_t from = ReadInt32(buffer, kSampleTime), to = ReadInt32(buffer + table.recordBytes, kSampleTime);
            const auto first = std::lower_bound(group.begin(), group.end(), from, [](const unsigned char* r, int32_t t) {
                return ReadInt32(r, kSampleTime) < t;
            });
            const auto last = std::upper_bound(first, group.end(), to, [](int32_t t, const unsigned char* r) {
                return t < ReadInt32(r, kSampleTime);
            });
            if (tests.empty() && mode == QUERY_COUNT) {  // the group's part within the bounds is the answer
                const ptrdiff_t found = last - first;
                result = found > INT32_MAX ? INT32_MAX : static_cast<int32_t>(found);
                return true;
            }
            for (auto at = first; at != last; ++at)
                if (tests.empty() || Passes(tests, table.recordBytes, buffer, *at)) matches.push_back(*at);
        }
    } else if (Is(table, kSpecLimits)) {
        auto found = specVersions_.find({ReadInt32(buffer, offsetof(SpecLimitRecord, scopeId)),
                                         ReadInt32(buffer, offsetof(SpecLimitRecord, characteristicId))});
        if (found != specVersions_.end())
            for (const unsigned char* record : found->second)
                if (Passes(tests, table.recordBytes, buffer, record)) matches.push_back(record);
    } else {
        // The rows of the item, set or requirement the question names; a table of which no row was
        // read ahead (no item held has requirement options, say) has no groups and answers with none.
        const int32_t column = GroupColumn(table);
        if (column < 0) return false;
        auto groups = groups_.find(&table);
        if (groups != groups_.end()) {
            auto found = groups->second.find(ReadInt32(buffer, table.byColumn[column]->offset));
            if (found != groups->second.end())
                for (const unsigned char* record : found->second)
                    if (Passes(tests, table.recordBytes, buffer, record)) matches.push_back(record);
        }
    }
    if (mode == QUERY_COUNT) {
        result = matches.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(matches.size());
        return true;
    }
    SortAsAsked(table, conditions, matches);
    const size_t taken = std::min(matches.size(), static_cast<size_t>(count));
    for (size_t i = 0; i < taken; ++i) std::memcpy(buffer + i * table.recordBytes, matches[i], table.recordBytes);
    result = static_cast<int32_t>(taken);
    return true;
}

const std::vector<const unsigned char*>* ItemAhead::LimitVersions(const TableMap& table,
                                                                  ScopeCharacteristic pair) const {
    if (items_.empty() || limitPairs_.count(pair) == 0) return nullptr;
    static const std::vector<const unsigned char*> none;
    const auto& versions = Is(table, kSpecLimits) ? specVersions_ : secondaryVersions_;
    auto found = versions.find(pair);
    return found != versions.end() ? &found->second : &none;
}

}  // namespace store_common
