/* The query case: decode the steps, call the store, compare with the plain
 * answer, check the buffers. */
#include "query_case.h"

#include <sqlite3.h>

#include <cstring>
#include <vector>

#include "byte_reader.h"
#include "column_maps.h"
#include "query_oracle.h"
#include "record_store.h"
#include "records.h"
#include "reference_host.h"
#include "store_fixture.h"

namespace fuzzcase {

namespace {

using rowcheck::Findings;
using store_common::TableMap;

// NewQuery picks from this table with % 14, so its length and that divisor must change together.
const int32_t kRecordTypes[] = {RECORD_ASSIGNMENT, RECORD_REQUIREMENT_SET, RECORD_REQUIREMENT,
                                RECORD_REQUIREMENT_OPTION, RECORD_CHARACTERISTIC_LINK, RECORD_SPEC_LIMIT,
                                RECORD_SAMPLE, RECORD_SCOPE, RECORD_CHARACTERISTIC, 60, 0, -1, 1, 96};
// Entry relies on 12 tests here and 4 orders in the next table.
const int32_t kTests[] = {0, CONDITION_EQUAL, CONDITION_GREATER, CONDITION_GREATER_OR_EQUAL,
                          CONDITION_LESS_OR_EQUAL, CONDITION_BETWEEN, 4, 6, 7, 8, 10, 0xff};
const int32_t kOrders[] = {0, CONDITION_ORDER_ASCENDING, CONDITION_ORDER_DESCENDING,
                           CONDITION_ORDER_ASCENDING | CONDITION_ORDER_DESCENDING};
// Up to this count a fetch gets a buffer of just the records it asks for, so that one record too
// many runs into the guard.
const int32_t kLargestExactFetch = 64;
const size_t kGuardBytes = 64;
const unsigned char kGuard = 0xa5;
// A record type without a table has no known record size, so its buffer gets this fixed one.
const size_t kUnknownTypeBytes = 1024;
const int32_t kMostSteps = 8;
const int32_t kMostLimitSamples = 8;

// RunQuery compares this before and after a call to learn whether SQLite logged an error in
// between. It is a plain int, so the queries have to run on one thread.
int errorsLogged = 0;

// SQLite may log extended codes, whose low byte is the primary code. For example, 284 & 0xff is
// 28, SQLITE_WARNING, so it isn't counted as an error.
void CountSqlError(void*, int code, const char*) {
    const int primary = code & 0xff;
    if (primary != SQLITE_NOTICE && primary != SQLITE_WARNING) ++errorsLogged;
}

// Built on first use and never deleted, so all inputs of a run share one oracle.
QueryOracle& Oracle() {
    static QueryOracle* oracle = new QueryOracle(SmallStorePath());
    return *oracle;
}

// Row counts are remembered by the address of the table map, so the maps must stay in place and
// the small store must not change during a run. A null table counts as 0 rows.
int32_t TableRowsOf(const TableMap* table) {
    static std::vector<std::pair<const TableMap*, int32_t>> known;
    for (const auto& entry : known)
        if (entry.first == table) return entry.second;
    const int32_t rows = table ? static_cast<int32_t>(TableRows(SmallStorePath(), table->name)) : 0;
    known.push_back({table, rows});
    return rows;
}

/* A store opened for one case. */
struct OpenStore {
    void* database;
    OpenStore() {
        std::string error;
        database = SmallStorePath().empty() ? nullptr : refhost::OpenStoreForReport(SmallStorePath(), error);
    }
    // Closes the store on every way out of RunQueryCase, including the early return, where
    // database may be null.
    ~OpenStore() { refhost::CloseStore(database); }
};

/* ---- buffers between guards ---- */

struct Guarded {
    // The layout is guard, payload, guard: a payload of 100 bytes makes a vector of 228. The
    // payload also starts out filled with the guard byte, so users must fill it themselves. A
    // front guard of 64 bytes keeps the payload aligned for the records cast onto it.
    std::vector<unsigned char> bytes;
    explicit Guarded(size_t size) : bytes(2 * kGuardBytes + size, kGuard) {}
    unsigned char* Data() { return bytes.data() + kGuardBytes; }
    size_t Size() const { return bytes.size() - 2 * kGuardBytes; }
    // One loop walks both guards, the front one from its start and the rear one back from the last
    // byte.
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (bytes[i] != kGuard || bytes[bytes.size() - 1 - i] != kGuard) return false;
        return true;
    }
};

/* ---- queries ---- */

struct QueryStep {
    int32_t recordType = 0;
    int32_t mode = 0;
    int32_t count = 0;
    // When set, the call gets a null pointer, although the conditions have still been decoded.
    bool nullConditions = false;
    int32_t conditions[CONDITION_COLUMNS] = {};
    // The comparands of the conditions, laid out as records; the second one matters for a BETWEEN.
    std::vector<unsigned char> templates[2];
    const TableMap* table = nullptr;
};

// The byte 0xff takes a raw integer from the input, so any mode can be reached. Otherwise fetch
// and count have two of the eight slots each, which keeps many steps on the real modes.
int32_t Mode(ByteReader& in) {
    const uint8_t tag = in.Byte();
    if (tag == 0xff) return in.RawInt32();
    const int32_t modes[] = {QUERY_FETCH, QUERY_COUNT, QUERY_FETCH, QUERY_COUNT, 1, 2, 3, 5};
    return modes[tag % 8];
}

// Bytes below 0xf0 give small counts from 0 to 13, 0xf0 to 0xfe give edge values, and 0xff gives a
// raw integer. For example, 30 gives 2, and 0xf4 gives 65, one more than kLargestExactFetch.
int32_t Count(ByteReader& in) {
    const uint8_t tag = in.Byte();
    if (tag == 0xff) return in.RawInt32();
    if (tag >= 0xf0) {
        const int32_t edges[] = {0, -1, INT32_MIN, INT32_MAX, 65, 1000, 2, 1 << 30};
        return edges[tag % 8];
    }
    return tag % 14;
}

// Joins a test and a sort order into one condition entry. Tag 29 gives test 29 % 12 = 5, BETWEEN,
// and order 29 / 12 = 2, descending. The tags 0 to 47 cover each pairing once.
int32_t Entry(ByteReader& in) {
    const uint8_t tag = in.Byte();
    if (tag == 0xff) return in.RawInt32();
    return kTests[tag % 12] | kOrders[(tag / 12) % 4];
}

void SetColumn(ByteReader& in, const store_common::ColumnMap& column, std::vector<unsigned char>& record) {
    if (column.kind == store_common::ColumnKind::Double)
        WriteDouble(record.data(), column.offset, in.Value());
    else
        WriteInt32(record.data(), column.offset, in.Id());
}

// The record is zeroed first, so fields without a mapped column have a fixed content. Columns
// marked kNotInRecord have no place in the record and are skipped. An unknown type takes no input
// bytes here.
void FillTemplate(ByteReader& in, const TableMap* table, std::vector<unsigned char>& record) {
    record.assign(table ? table->recordBytes : kUnknownTypeBytes, 0);
    if (table == nullptr) return;
    for (const store_common::ColumnMap& column : table->columns)
        if (column.column != store_common::kNotInRecord) SetColumn(in, column, record);
}

// The order of the reads is the input format: moving one changes what every saved input means. If
// two entries draw the same column, the later one wins.
QueryStep NewQuery(ByteReader& in) {
    QueryStep step;
    const uint8_t type = in.Byte();
    step.recordType = type == 0xff ? in.RawInt32() : kRecordTypes[type % 14];
    step.mode = Mode(in);
    step.count = Count(in);
    step.nullConditions = in.Byte() == 0xee;
    const int32_t entries = in.Small(9);
    for (int32_t i = 0; i < entries; ++i) {
        const int32_t column = in.Small(CONDITION_COLUMNS);
        step.conditions[column] = Entry(in);
    }
    step.table = store_common::QueryableTable(step.recordType);
    FillTemplate(in, step.table, step.templates[0]);
    FillTemplate(in, step.table, step.templates[1]);
    return step;
}

// The mask strips the sort order bits, so a BETWEEN that also sorts is still found.
bool HasBetween(const int32_t* conditions) {
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column)
        if ((conditions[column] & CONDITION_TEST_MASK) == CONDITION_BETWEEN) return true;
    return false;
}

/* The step before, changed as the tweak byte says: the mode flipped between
 * fetch and count, a new count, a condition or one comparand changed. */
QueryStep RepeatQuery(ByteReader& in, const QueryStep& previous) {
    QueryStep step = previous;
    const uint8_t tweak = in.Byte();
    // The tweak bits are independent and applied in this order, so a new count under 0x2 replaces
    // the one chosen by the mode flip.
    if (tweak & 0x1) {
        step.mode = step.mode == QUERY_FETCH ? QUERY_COUNT : QUERY_FETCH;
        // A count reads one template, or two when its count is 2 or more, so after a flip to
        // counting a BETWEEN needs 2. This is settled before 0x4 can change a condition. A flip to
        // fetching keeps the earlier count.
        step.count = step.mode == QUERY_COUNT ? (HasBetween(step.conditions) ? 2 : 1) : previous.count;
    }
    if (tweak & 0x2) step.count = Count(in);
    if (tweak & 0x4) {
        const int32_t column = in.Small(CONDITION_COLUMNS);
        step.conditions[column] = Entry(in);
    }
    // An unknown type has no columns to choose from. The last byte read picks which of the two
    // templates changes.
    if ((tweak & 0x8) && step.table != nullptr) {
        const auto& columns = step.table->columns;
        const size_t pick = static_cast<size_t>(in.Small(static_cast<int32_t>(columns.size())));
        const store_common::ColumnMap& column = columns[pick];
        if (column.column != store_common::kNotInRecord) SetColumn(in, column, step.templates[in.Byte() & 1]);
    }
    return step;
}

/* The records a call may touch: a count reads its templates (one, or two
 * for a count of 2 or more); a fetch has room for `count` records, or for
 * the whole table when it asks for more, and never fewer than its templates. */
int32_t RecordsToHold(const QueryStep& step) {
    // The call reads its comparands from the buffer it writes to, so even a fetch of 0 or -1
    // records needs room for the templates. A fetch of 1 << 30 from a table of 500 rows gets 500
    // records, not a buffer sized by the count.
    const int32_t templates = HasBetween(step.conditions) ? 2 : 1;
    if (step.mode != QUERY_FETCH) return step.count >= 2 ? 2 : 1;
    if (step.count <= kLargestExactFetch) return step.count > templates ? step.count : templates;
    const int32_t rows = TableRowsOf(step.table);
    return rows > templates ? rows : templates;
}

// Runs one query on a guarded buffer and checks the result, the records and every byte that should
// have stayed as it was. Findings are collected rather than ending the step, so one call can
// report several.
void RunQuery(void* database, const QueryStep& step, size_t index, Findings& findings) {
    const std::string where = "step " + std::to_string(index) + ": ";
    const size_t recordSize = step.table ? step.table->recordBytes : kUnknownTypeBytes;
    const int32_t held = RecordsToHold(step);
    Guarded buffer(recordSize * static_cast<size_t>(held));
    // Slots beyond the second get the first template, so each record starts with known content
    // against which a stray write shows up.
    for (int32_t slot = 0; slot < held; ++slot)
        std::memcpy(buffer.Data() + recordSize * static_cast<size_t>(slot), step.templates[slot < 2 ? slot : 0].data(),
                    recordSize);
    // A fetch overwrites its comparands, so both the oracle and the check for stray writes need
    // this copy from before the call.
    const std::vector<unsigned char> before = buffer.bytes;
    const int32_t* conditions = step.nullConditions ? nullptr : step.conditions;

    const int errorsBefore = errorsLogged;
    const int32_t result = QueryRecords(nullptr, database, 0, buffer.Data(), step.recordType, step.count, conditions,
                                        step.mode);
    const bool sqlError = errorsLogged != errorsBefore;
    std::vector<unsigned char> expected;
    const int32_t want = Oracle().Query(step.table, before.data() + kGuardBytes, step.count, conditions, step.mode,
                                        expected);

    if (!buffer.GuardsIntact()) findings.push_back(where + "bytes written outside the buffer's records");
    if (sqlError && result != 0)
        findings.push_back(where + "an SQL error came back as result " + std::to_string(result));
    // A negative answer from the oracle gives nothing to compare with, so the result isn't checked
    // then.
    if (want >= 0 && result != want)
        findings.push_back(where + "result " + std::to_string(result) + ", the plain answer " + std::to_string(want) +
                           " (type " + std::to_string(step.recordType) + ", mode " + std::to_string(step.mode) +
                           ", count " + std::to_string(step.count) + ")");
    // Records are compared only when both sides agree on a positive result; a different number is
    // already a finding of its own.
    const bool wrote = step.mode == QUERY_FETCH && result > 0 && result == want;
    const size_t written = wrote ? expected.size() : 0;
    if (wrote && std::memcmp(buffer.Data(), expected.data(), written) != 0)
        findings.push_back(where + "the records fetched differ from the plain answer's");
    // If a fetch with room for 10 records returns 3, slots 3 to 9 must still hold their templates.
    // For a count, written is 0 and the whole buffer must be unchanged.
    if (std::memcmp(before.data() + kGuardBytes + written, buffer.Data() + written, buffer.Size() - written) != 0)
        findings.push_back(where + "records written beyond those the result counts");
}

/* ---- limit lookups ---- */

void* OpenLimits(bool secondary, void* database, const void* samples, int32_t count) {
    return secondary ? OpenSecondaryLimitSet(database, samples, count) : OpenSpecLimitSet(database, samples, count);
}

int32_t GetLimits(bool secondary, void* set, int32_t index, void* record) {
    return secondary ? GetSecondaryLimits(set, index, record) : GetSpecLimits(set, index, record);
}

void CloseLimits(bool secondary, void* set) {
    if (secondary)
        CloseSecondaryLimitSet(set);
    else
        CloseSpecLimitSet(set);
}

// Half of the tags give an index within the samples, the rest an edge. With 3 samples, tag 0x80
// gives 2, the last one, and 0x81 gives 3, one past the end.
int32_t LookupIndex(ByteReader& in, int32_t samples) {
    const int32_t edges[] = {-1, 0, samples - 1, samples, INT32_MAX, INT32_MIN};
    const uint8_t tag = in.Byte();
    return tag < 0x80 ? in.Small(samples > 0 ? samples : 1) : edges[tag % 6];
}

/* Opens a limit set on fuzzed samples and looks some up: each lookup in
 * range writes the limits in force or nothing; any other writes nothing. */
void RunLimits(ByteReader& in, void* database, size_t index, Findings& findings) {
    const std::string where = "step " + std::to_string(index) + ": ";
    const bool secondary = (in.Byte() & 1) != 0;
    const TableMap& table = secondary ? store_common::SecondaryLimitTable() : store_common::SpecLimitTable();
    const int32_t samples = 1 + in.Small(kMostLimitSamples);
    Guarded sampleBuffer(sizeof(SampleRecord) * static_cast<size_t>(samples));
    std::memset(sampleBuffer.Data(), 0, sampleBuffer.Size());
    SampleRecord* records = reinterpret_cast<SampleRecord*>(sampleBuffer.Data());
    for (int32_t i = 0; i < samples; ++i) {
        records[i].scopeId = in.Id();
        records[i].characteristicId = in.Id();
        records[i].sampleTime = in.Time();
    }
    // Three quarters of the bytes claim the true number of samples, the others fewer, zero or a
    // negative number. The claim never exceeds the buffer, so reads beyond it can't be blamed on
    // the caller.
    const uint8_t claim = in.Byte();
    const int32_t shortClaims[] = {0, -1, samples - 1, INT32_MIN};
    const int32_t claimed = claim < 0xc0 ? samples : shortClaims[claim % 4];
    void* set = OpenLimits(secondary, database, sampleBuffer.Data(), claimed);
    const int32_t lookups = 1 + in.Small(4);
    for (int32_t k = 0; k < lookups; ++k) {
        // The index is drawn from the true number of samples, so after a short claim a lookup can
        // name a sample that is in the buffer but not in the set.
        const int32_t sample = LookupIndex(in, samples);
        // One lookup in eight hands the set to the other kind's function, which must find nothing.
        // The record takes the size of the kind asked for, not of the kind opened.
        const bool otherKind = in.Byte() >= 0xe0;
        const bool askSecondary = otherKind ? !secondary : secondary;
        Guarded record(askSecondary ? sizeof(SecondaryLimitRecord) : sizeof(SpecLimitRecord));
        std::memset(record.Data(), 0, record.Size());
        const int32_t found = GetLimits(askSecondary, set, sample, record.Data());
        // Stays all zero when no limits are expected, which matches the zeroed record only if the
        // lookup wrote nothing.
        std::vector<unsigned char> want(record.Size(), 0);
        bool inForce = false;
        // The range is judged by the claimed count, since that is all the set was told about. A
        // claim of zero or less makes every lookup out of range.
        if (!otherKind && sample >= 0 && sample < claimed) {
            std::vector<unsigned char> limits;
            inForce = Oracle().LimitsInForce(table, records[sample].scopeId, records[sample].characteristicId,
                                             records[sample].sampleTime, limits);
            if (inForce) want = limits;
        }
        if (!record.GuardsIntact()) findings.push_back(where + "a limit lookup wrote outside its record");
        if ((found != 0) != inForce || std::memcmp(record.Data(), want.data(), want.size()) != 0)
            findings.push_back(where + "lookup " + std::to_string(sample) + " of " + std::to_string(claimed) +
                               (otherKind ? " with the other kind's set" : "") + " gave " + std::to_string(found) +
                               (inForce ? ", limits are in force" : ", no limits in force"));
    }
    if (!sampleBuffer.GuardsIntact()) findings.push_back(where + "the limit set wrote to the samples' buffer");
    CloseLimits(secondary, set);
    // Every limits step also closes a null set, so that both kinds' close functions are tried with
    // one.
    CloseLimits(secondary, nullptr);
}

}  // namespace

// Must be called before anything initialises SQLite, because sqlite3_config is refused after that.
// errorsLogged would then stay at 0 and the check for SQL errors in RunQuery could never report
// one.
void WatchSqlErrors() { sqlite3_config(SQLITE_CONFIG_LOG, CountSqlError, nullptr); }

Findings RunQueryCase(const uint8_t* data, size_t size) {
    Findings findings;
    OpenStore store;
    // A store or oracle that can't be opened is returned as a finding, so a broken setup stops the
    // run instead of passing without a check.
    if (store.database == nullptr || !Oracle().Ready()) {
        findings.push_back("the small store could not be opened");
        return findings;
    }
    ByteReader in(data, size);
    const int32_t steps = 1 + in.Small(kMostSteps);
    QueryStep previous;
    bool havePrevious = false;
    for (int32_t i = 0; i < steps; ++i) {
        // Of the eight operations, 0 to 3 start a new query, 4 and 5 vary the last one, and 6 and
        // 7 look up limits.
        const uint8_t op = in.Byte() % 8;
        if (op >= 6) {
            RunLimits(in, store.database, static_cast<size_t>(i), findings);
            continue;
        }
        // Without an earlier query a repeat becomes a new one. RepeatQuery works on a copy, so its
        // result can be assigned over its own argument. Limit steps leave previous alone, so a
        // repeat can reach back across them.
        previous = op >= 4 && havePrevious ? RepeatQuery(in, previous) : NewQuery(in);
        havePrevious = true;
        RunQuery(store.database, previous, static_cast<size_t>(i), findings);
    }
    return findings;
}

}  // namespace fuzzcase
