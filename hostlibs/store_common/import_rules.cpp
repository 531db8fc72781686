/* The import forms of columns, the data model's rules for blank fields, and
 * the references between tables. */
#include "import_rules.h"

#include <charconv>
#include <cstring>

#include "reference_host.h"
#include "tovsreqcompliance.h"
#include "value_parsing.h"

namespace store_common {
namespace {

// Turns the values of an import file into what the store's columns hold, and describes how tables
// refer to each other. FormOf picks a form by column name and ConvertField rewrites a single value
// to decimal text; ApplyImportRules then works on the whole row, filling blank fields or refusing
// values the report would misread. It expects converted values, since its checks read times as
// integers. ReferencesOf and UndefinedReferenceQueries stand apart from this and yield the SQL
// that finds references to undefined keys.
bool IsIn(const char* name, std::initializer_list<const char*> names) {
    for (const char* candidate : names)
        if (std::strcmp(name, candidate) == 0) return true;
    return false;
}

// A cap for duration totals: far above INT32_MAX, so a capped total still fails the range check,
// yet low enough that adding one more part (at most 2147483647 days, about 1.9e14 seconds) cannot
// overflow an int64.
const int64_t kFarOutOfRange = int64_t(1) << 50;

/* "90", "30s", "15m", "2h", "1d" or parts of them in a row ("1h30m"), with
 * an optional sign in front, to seconds. */
bool ParseDuration(const std::string& text, int64_t& seconds) {
    const char* at = text.data();
    const char* end = at + text.size();
    const int64_t sign = at != end && *at == '-' ? -1 : 1;
    if (at != end && (*at == '-' || *at == '+')) ++at;
    if (at == end) return false;
    int64_t total = 0;
    while (at != end) {
        int64_t amount = 0;
        const std::from_chars_result number = std::from_chars(at, end, amount);
        // The bound on the amount keeps the multiplication by 86400 below well within 64 bits.
        if (number.ec != std::errc() || number.ptr == at || amount > INT32_MAX) return false;
        at = number.ptr;
        int64_t unit = 1;
        if (at != end) {
            switch (*at++) {
                case 's': unit = 1; break;
                case 'm': unit = 60; break;
                case 'h': unit = 3600; break;
                case 'd': unit = 86400; break;
                default: return false;
            }
        } else if (total != 0) {
            return false;  // "1h30": a bare number only stands alone
        }
        // Parts add up in any order of units: "1h30m" gives 3600 + 1800 = 5400.
        total += amount * unit;
        if (total > kFarOutOfRange) total = kFarOutOfRange;  // left for the range check
    }
    seconds = sign * total;
    return true;
}

/* "34" or "0x22", up to 32 bits, to the int32 the column holds. */
bool ParseBitSet(const std::string& text, int32_t& bits) {
    const char* first = text.data();
    const char* last = first + text.size();
    int base = 10;
    // The prefix counts only with something after it; a bare "0x" stays decimal, stops at the x
    // and is refused.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        base = 16;
        first += 2;
    }
    uint64_t value = 0;
    const std::from_chars_result result = std::from_chars(first, last, value, base);
    if (first == last || result.ec != std::errc() || result.ptr != last || value > UINT32_MAX) return false;
    // The bit pattern is kept rather than the number: 0xFFFFFFFF is stored as -1, and 0x22 as 34.
    bits = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

/* The position of `name` in the row, adding the column blank when absent. */
size_t ColumnIn(ImportRow& row, const char* name) {
    for (size_t i = 0; i < row.columns.size(); ++i)
        if (row.columns[i] == name) return i;
    // Columns and values are parallel lists, so both grow together. Growing them can move their
    // elements, which is why callers hold positions and must not keep a pointer from ValueOf
    // across this call.
    row.columns.push_back(name);
    row.values.emplace_back();
    return row.columns.size() - 1;
}

const std::string* ValueOf(const ImportRow& row, const char* name) {
    for (size_t i = 0; i < row.columns.size(); ++i)
        if (row.columns[i] == name) return &row.values[i];
    return nullptr;
}

// A sample without a subgroup becomes a subgroup of its own, numbered by its sample_id. With both
// blank and 41 as the next key, the row gets sample_id 41 and subgroup_id 41.
bool SampleSubgroup(ImportRow& row, const NextKeySource& nextSampleId, std::string& error) {
    const size_t subgroup = ColumnIn(row, "subgroup_id");
    if (!IsBlank(row.values[subgroup])) {
        int32_t value = 0;
        std::string ignored;  // a bad number is the store writer's to report
        if (ParseInt32(row.values[subgroup], value, ignored) && value == 0) {
            error = "column \"subgroup_id\": 0 is refused: the count takes subgroup 0 for the interval start's "
                    "own, so its samples would not count as taken; leave it blank for a subgroup of its own";
            return false;
        }
        return true;
    }
    const size_t sample = ColumnIn(row, "sample_id");
    if (IsBlank(row.values[sample])) {
        int32_t key = 0;
        // The key has to be drawn now, not when the row is stored, because the subgroup must carry
        // the same number.
        if (!nextSampleId(key, error)) return false;
        row.values[sample] = std::to_string(key);
    }
    int32_t id = 0;
    std::string ignored;
    if (!ParseInt32(row.values[sample], id, ignored)) return true;  // the store writer names the bad sample_id
    // Copying this id would produce the subgroup 0 that is refused above when given outright.
    if (id == 0) {
        error = "column \"subgroup_id\": blank with sample_id 0, which cannot be a subgroup of its own; "
                "give the sample another id or a subgroup";
        return false;
    }
    row.values[subgroup] = Trimmed(row.values[sample]);
    return true;
}

struct LimitBit {
    const char* column;
    uint32_t bit;
};

/* With the flags blank or left out, the bits of the limits the row gives. */
void EnableGivenLimits(ImportRow& row, const char* flagsColumn, std::initializer_list<LimitBit> limits) {
    const std::string* flags = ValueOf(row, flagsColumn);
    if (flags != nullptr && !IsBlank(*flags)) return;
    uint32_t bits = 0;
    for (const LimitBit& limit : limits) {
        const std::string* value = ValueOf(row, limit.column);
        if (value != nullptr && !IsBlank(*value)) bits |= limit.bit;
    }
    row.values[ColumnIn(row, flagsColumn)] = std::to_string(static_cast<int32_t>(bits));
}

}  // namespace

// The name alone decides, without the table, so a column of the same name in another table takes
// the same form.
ImportForm FormOf(const ColumnMap& column) {
    if (IsIn(column.name, {"effective_time", "valid_from", "sample_time"})) return ImportForm::Time;
    if (IsIn(column.name, {"first_due_offset", "sampling_period"})) return ImportForm::Duration;
    if (IsIn(column.name, {"spec_flags", "limit_flags"})) return ImportForm::Bits;
    return ImportForm::Plain;
}

// On success the converted text is ready for the store writer; on failure the problem is a phrase
// about the value. Blank values pass unchanged in every form, which leaves them for
// ApplyImportRules to fill.
bool ConvertField(ImportForm form, const std::string& text, std::string& converted, std::string& problem) {
    converted = text;  // as it stands: text keeps its blanks, the store writer checks numbers
    const std::string value = Trimmed(text);
    if (value.empty() || form == ImportForm::Plain) return true;
    if (form == ImportForm::Time) {
        int32_t time = 0;
        std::string asInteger;
        std::string zoneProblem;  // a local time the plant's clocks skip
        // Plain seconds are tried first, then the ISO form: 2000-01-01T00:01:00Z becomes 60. The
        // integer parser's message is kept aside, as it would mislead about a text that was meant
        // as a date.
        if (ParseInt32(value, time, asInteger) || refhost::ParseIsoTime(value, time, zoneProblem)) {
            converted = std::to_string(time);
            return true;
        }
        if (!zoneProblem.empty()) {
            problem = zoneProblem;
            return false;
        }
        // One sign is skipped and at least one digit is required after it, so a lone "+" gets the
        // general message below.
        const size_t digits = value[0] == '+' || value[0] == '-' ? 1 : 0;
        if (value.size() > digits && value.find_first_not_of("0123456789", digits) == std::string::npos) {
            problem = asInteger;  // seconds out of the int32 range
            return false;
        }
        problem = "is not a time: write 2026-03-02T06:00:00Z, with an offset such as +01:00, or seconds since "
                  "2000-01-01 (from 1931-12-13T20:45:52Z to 2068-01-19T03:14:07Z)";
        return false;
    }
    if (form == ImportForm::Duration) {
        int64_t seconds = 0;
        if (!ParseDuration(value, seconds)) {
            problem = "is not a duration: write seconds, or 30s, 15m, 2h, 1d";
            return false;
        }
        if (seconds < 0) {  // a period or an offset back in time would count samples due before they are
            problem = "is negative: a duration is 0 seconds or more";
            return false;
        }
        // "25000d" comes to 2160000000 seconds and is refused here; "24000d", 2073600000, still
        // fits.
        if (seconds > INT32_MAX) {
            problem = "is out of range (at most 2147483647 seconds)";
            return false;
        }
        converted = std::to_string(seconds);
        return true;
    }
    int32_t bits = 0;
    // Decimals in the int32 range keep their text. Larger ones such as 4294967295 fail here and go
    // on to ParseBitSet, which makes them -1.
    if (ParseInt32(value, bits, problem)) return true;  // a decimal, also negative, as before
    if (!ParseBitSet(value, bits)) {
        problem = "is not a bit set: write it in decimal or as hex, 0x22";
        return false;
    }
    // Clears what the failed decimal attempt may have left, since the value has turned out to be
    // good.
    problem.clear();
    converted = std::to_string(bits);
    return true;
}

/* An assignment takes effect after the clock's epoch, 2000-01-01T00:00:00Z:
 * the report takes one from a start at or before it for no assignment at
 * all, and would leave its item out without a word. */
bool AssignmentAfterEpoch(const ImportRow& row, std::string& error) {
    const std::string* effective = ValueOf(row, "effective_time");
    int32_t time = 0;
    std::string ignored;
    // A missing or unreadable time is not this rule's concern and passes. The time must already be
    // in seconds: 1 is accepted, 0 is refused.
    if (effective == nullptr || !ParseInt32(Trimmed(*effective), time, ignored) || time > 0) return true;
    error = "column \"effective_time\": " + refhost::FormatIsoTime(time) +
            " is not after 2000-01-01T00:00:00Z: a report takes no assignment effective at or before then, and "
            "would leave the item out; give the time the assignment took effect, after 2000-01-01";
    return false;
}

// Returns false with the error set when the row must be refused. It may append columns the file
// did not have, such as subgroup_id or spec_flags, so the row's column list has to be read after
// this call. Tables without a rule pass unchanged, and the key source is used for samples alone.
bool ApplyImportRules(const TableMap& table, ImportRow& row, const NextKeySource& nextSampleId, std::string& error) {
    const std::string name = table.name;
    if (name == "samples") return SampleSubgroup(row, nextSampleId, error);
    if (name == "assignments") return AssignmentAfterEpoch(row, error);
    if (name == "spec_limits")
        EnableGivenLimits(row, "spec_flags", {{"upper_spec_limit", TOVSREQ_SPEC_UPPER_ENABLED}, {"lower_spec_limit", TOVSREQ_SPEC_LOWER_ENABLED}});
    if (name == "secondary_limits")
        EnableGivenLimits(row, "limit_flags",
                          {{"lower_limit_a", TOVSREQ_LIMIT_LOWER_A},
                           {"upper_limit_a", TOVSREQ_LIMIT_UPPER_A},
                           {"lower_limit_b", TOVSREQ_LIMIT_LOWER_B},
                           {"upper_limit_b", TOVSREQ_LIMIT_UPPER_B},
                           {"lower_limit_c", TOVSREQ_LIMIT_LOWER_C},
                           {"upper_limit_c", TOVSREQ_LIMIT_UPPER_C}});
    return true;
}

// Each entry gives the referring column, the table that defines it and the key there. A table that
// refers to nothing, or an unknown name, gets an empty list.
std::vector<Reference> ReferencesOf(const std::string& table) {
    const Reference item = {"item_id", "items", "item_id"};
    const Reference scope = {"scope_id", "scopes", "scope_id"};
    const Reference set = {"requirement_set_id", "requirement_sets", "requirement_set_id"};
    const Reference requirement = {"requirement_id", "requirements", "requirement_id"};
    const Reference characteristic = {"characteristic_id", "characteristics", "characteristic_id"};
    if (table == "assignments") return {item, set, scope};
    if (table == "requirements") return {item, scope, set};
    if (table == "requirement_options") return {requirement};
    if (table == "characteristic_links") return {requirement, characteristic};
    if (table == "spec_limits" || table == "secondary_limits") return {scope, characteristic};
    if (table == "samples") return {item, scope, characteristic};
    return {};
}

// The first query counts the rows with an undefined reference and the distinct values among them;
// the second lists up to five of those values in ascending order. If three samples name a missing
// item 7 and one names a missing item 9, they give 4 and 2, then 7 and 9.
UndefinedReferenceSql UndefinedReferenceQueries(const std::string& table, const Reference& reference) {
    const std::string column = std::string("r.") + reference.column;
    // Both queries share this condition, so the counts and the listed values describe the same
    // rows.
    const std::string undefined = " FROM " + table + " AS r WHERE NOT EXISTS (SELECT 1 FROM " +
                                  reference.definingTable + " AS d WHERE d." + reference.definingKey + " = " +
                                  column + ")";
    return {"SELECT COUNT(*), COUNT(DISTINCT " + column + ")" + undefined,
            "SELECT DISTINCT " + column + undefined + " ORDER BY " + column + " LIMIT 5"};
}

}  // namespace store_common
