/* The demo plant and its three weeks of sampling. */
#include "demo_data.h"

#include <algorithm>
#include <map>
#include <set>

#include "demo_random.h"
#include "reference_host.h"
#include "tovsreqcompliance.h"

namespace sreq {

// Generates a fixed plant with items, sampling plans, limits and measurements, and hands it row by
// row to a RecordSink. WriteDemoData parses the times into a Generator, then has the master data
// written first, the limits next and the items last. For each item, every assignment becomes an
// interval: its requirements are derived from the line's plan, and the sampling map they fill
// drives the series of samples. The Generator carries the random source, id counters and error
// text through all steps, so the order of calls and draws shapes the data. The first failed insert
// stops the writing.
const char* const kDemoDataStart = "2026-01-05T00:00:00Z";
// The window covers days 14 to 20 of the data, and sampling runs eight hours past its end, up to
// the clock. Every dated change in Items and the tightened shaft limits fall inside it, except the
// Manifold's switch on day 7.
const char* const kDemoWindowStart = "2026-01-19T00:00:00Z";
const char* const kDemoWindowEnd = "2026-01-26T00:00:00Z";
const char* const kDemoClock = "2026-01-26T08:00:00Z";

namespace {

// All draws come from one generator started with this constant. Adding, dropping or reordering a
// draw changes the values drawn after it, and so the later times and measurements.
const uint64_t kSeed = 20260105;
const int64_t kMinute = 60, kHour = 3600, kDay = 86400;

/* Values are handled in thousandths of their unit, so no floating point
 * enters the data. */
struct Characteristic {
    int32_t id;
    const char* name;
    int32_t group;
    int32_t sortKey;
    // In thousandths like the other values: a shaft target of 120000 is written as 120.000 mm.
    int64_t target, lower, upper;  // lower is not used when !hasLower
    bool hasLower;
    int64_t spread;  // typical standard deviation
    int64_t floor;   // smallest value a measurement can give
};

const Characteristic kCharacteristics[] = {
    {101, "Bore diameter (mm)", 1, 1, 25000, 24950, 25050, true, 12, 0},
    {102, "Shaft length (mm)", 1, 2, 120000, 119900, 120100, true, 30, 0},
    {103, "Surface roughness Ra (um)", 2, 3, 800, 0, 1600, false, 250, 50},
    {104, "Tightening torque (Nm)", 2, 1, 45000, 42000, 48000, true, 900, 0},
    {105, "Hardness (HRC)", 1, 3, 60000, 58000, 62000, true, 600, 0},
    {106, "Weight (g)", 2, 2, 850000, 840000, 860000, true, 2500, 0},
};

struct Scope {
    int32_t id;
    const char* name;
    int32_t group;
    int32_t sortKey;
};

const Scope kScopes[] = {
    {10, "Line 1 turning", 1, 1},
    {20, "Line 2 grinding", 1, 2},
    {30, "Line 3 assembly", 2, 1},
};

/* The sampling plan of a line under the standard requirement set. */
struct PlanEntry {
    int32_t scopeId;
    std::vector<int32_t> characteristics;
    // Seconds between samples before the requirement set scales it.
    int64_t period;
    // Seconds after the start of the assignment, not of the data, so a reassigned item begins its
    // rhythm anew.
    int64_t firstDue;
    int32_t subgroupSize;      // carried as the requirement's parameter
    bool specLimitsRequired;   // only characteristics with limits in the scope
};

const std::vector<PlanEntry>& Plan() {
    static const std::vector<PlanEntry> plan = {
        {10, {101, 102}, 2 * kHour, 30 * kMinute, 1, false},
        {10, {105}, 8 * kHour, 1 * kHour, 1, false},
        {20, {101, 103}, 1 * kHour, 15 * kMinute, 3, false},
        {30, {104}, 1 * kHour, 15 * kMinute, 1, false},
        {30, {103, 106}, 4 * kHour, 30 * kMinute, 1, true},  // no roughness limits on line 3
    };
    return plan;
}

/* Requirement sets scale the plan's periods, staying between an hour and
 * a shift. */
struct RequirementSet {
    int32_t id;
    const char* name;
    // Goes into the table only; the periods are scaled by periodPercent, which runs the other way:
    // value 200 goes with half the period, value 50 with double.
    int32_t value;
    int64_t periodPercent;
};

const RequirementSet kRequirementSets[] = {
    {1, "Standard plan", 100, 100},
    {2, "Tightened plan", 200, 50},
    {3, "Reduced plan", 50, 200},
};

// Scales with integer arithmetic, then clamps. Tightened, two hours become one, but one hour would
// become 30 minutes and is raised back to an hour; reduced, eight hours would become 16 and are
// cut to eight. An id that is not in the table leaves the period unscaled and unclamped.
int64_t ScaledPeriod(int64_t period, int32_t setId) {
    for (const RequirementSet& set : kRequirementSets)
        if (set.id == setId) return std::min(8 * kHour, std::max(kHour, period * set.periodPercent / 100));
    return period;
}

struct Assignment {
    int32_t scopeId;
    // Must ascend within an item, because WriteItem ends each interval where the next one starts.
    int32_t setId;
    int64_t from;  // seconds after the data start
};

/* One item and what makes its sampling less than perfect. */
struct Item {
    int32_t id;
    const char* name;
    std::vector<Assignment> assignments;
    int64_t latePerMille;             // chance that a sample comes late
    // Equal bounds, as in the default, mean no gap.
    int64_t gapFrom = 0, gapTo = 0;   // no sampling in between (seconds after the data start)
    // Zero means the item never stops.
    int64_t stopAt = 0;               // no sampling from then on
    int32_t biasedCharacteristic = 0;
    int64_t bias = 0;                 // shifts the values of that characteristic
    int32_t noisyCharacteristic = 0;
    int64_t noisePercent = 100;       // widens the spread of that characteristic
};

// The entries are filled by position, so a new field of Item belongs after the last one, with a
// default. The trailing 104, 180 of the valve body, for instance, widens its torque spread from
// 0.900 to 1.620 Nm.
const std::vector<Item>& Items() {
    static const std::vector<Item> items = {
        {1, "Pump housing PH-100", {{10, 1, 0}}, 30},
        {2, "Valve body VB-220", {{30, 1, 0}}, 30, 0, 0, 0, 0, 0, 104, 180},
        {3, "Gear shaft GS-40", {{20, 1, 0}, {20, 2, 17 * kDay + 8 * kHour}}, 40},
        {4, "Flange FL-75", {{10, 1, 0}}, 30, 15 * kDay + 6 * kHour, 16 * kDay + 18 * kHour},
        {5, "Bearing seat BS-12", {{20, 1, 0}}, 200},
        {6, "Cover plate CP-08", {{30, 3, 0}}, 20},
        {7, "Drive shaft DS-60", {{10, 1, 0}, {20, 1, 16 * kDay + 14 * kHour}}, 40, 0, 0, 0, 101, 30},
        {8, "Manifold MF-310", {{30, 1, 0}, {30, 2, 7 * kDay}}, 30},
        {9, "Spindle SP-25", {{20, 1, 0}}, 30, 18 * kDay, 18 * kDay + 12 * kHour},
        {10, "Coupling CU-90", {{10, 2, 0}, {10, 1, 19 * kDay + 6 * kHour}}, 30, 0, 0, 0, 102, -60},
        {11, "Bracket BR-14", {{30, 1, 0}}, 30, 0, 0, 19 * kDay + 12 * kHour},
        {12, "Hub HB-55", {{10, 1, 17 * kDay + 6 * kHour}}, 30},
    };
    return items;
}

const Characteristic& CharacteristicById(int32_t id) {
    for (const Characteristic& characteristic : kCharacteristics)
        if (characteristic.id == id) return characteristic;
    // An unknown id yields the first entry, bore diameter, and no error, so the ids in Plan must
    // match the table.
    return kCharacteristics[0];
}

// The sign is taken off first because integer division would lose it for small values: -50 / 1000
// is 0, yet the result must be "-0.050". The remainder is padded to three digits, so 50 gives
// "0.050" and not "0.50".
std::string Milli(int64_t thousandths) {
    const bool negative = thousandths < 0;
    const int64_t magnitude = negative ? -thousandths : thousandths;
    std::string fraction = std::to_string(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction;
}

std::string Text(int64_t number) { return std::to_string(number); }

/* Writes rows of one table, naming the columns once. */
class TableWriter {
public:
    // Keeps a reference to the sink, which must outlive the writer.
    TableWriter(RecordSink& sink, std::string table, std::vector<std::string> columns)
        : sink_(sink), table_(std::move(table)), columns_(std::move(columns)) {}
    // Values pair with the columns by position, so each caller must list them in the order given
    // to the constructor.
    bool Row(const std::vector<std::string>& values, std::string& error) {
        return sink_.Insert(table_, columns_, values, error);
    }

private:
    RecordSink& sink_;
    std::string table_;
    std::vector<std::string> columns_;
};

/* The generator's state over one data set. */
struct Generator {
    explicit Generator(RecordSink& target) : sink(target) {}
    RecordSink& sink;
    DemoRandom random{kSeed};
    int64_t dataStart = 0;
    int64_t clock = 0;
    // Both counters run on across all items and intervals, which keeps the ids unique within the
    // data set.
    int32_t nextRequirementId = 1001;
    int32_t nextSubgroupId = 1;
    std::string error;
};

bool WriteMasterData(Generator& g) {
    TableWriter scopes(g.sink, "scopes", {"scope_id", "group_value", "sort_key", "name"});
    for (const Scope& scope : kScopes)
        if (!scopes.Row({Text(scope.id), Text(scope.group), Text(scope.sortKey), scope.name}, g.error)) return false;

    TableWriter characteristics(g.sink, "characteristics", {"characteristic_id", "group_value", "sort_key", "name"});
    for (const Characteristic& c : kCharacteristics)
        if (!characteristics.Row({Text(c.id), Text(c.group), Text(c.sortKey), c.name}, g.error)) return false;

    TableWriter sets(g.sink, "requirement_sets", {"requirement_set_id", "requirement_set_value", "name"});
    for (const RequirementSet& set : kRequirementSets)
        if (!sets.Row({Text(set.id), Text(set.value), set.name}, g.error)) return false;

    TableWriter items(g.sink, "items", {"item_id", "name"});
    for (const Item& item : Items())
        if (!items.Row({Text(item.id), item.name}, g.error)) return false;
    return true;
}

/* Line 3 keeps no roughness limits; its roughness requirement asks for
 * limits, so reports pass roughness over there. Every other characteristic
 * of a line's plan has limits on that line. */
bool LineHasLimits(int32_t scopeId, int32_t characteristicId) {
    return !(scopeId == 30 && characteristicId == 103);
}

// Being a set, it yields each line and characteristic once, however many plan entries name the
// pair, and always in the same order.
std::set<std::pair<int32_t, int32_t>> LimitPairs() {
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (const PlanEntry& entry : Plan())
        for (int32_t id : entry.characteristics)
            if (LineHasLimits(entry.scopeId, id)) pairs.insert({entry.scopeId, id});
    return pairs;
}

bool WriteLimits(Generator& g) {
    TableWriter spec(g.sink, "spec_limits",
                     {"scope_id", "characteristic_id", "valid_from", "upper_spec_limit", "target_value",
                      "lower_spec_limit", "spec_flags"});
    TableWriter secondary(g.sink, "secondary_limits",
                          {"scope_id", "characteristic_id", "valid_from", "upper_limit_a", "lower_limit_a",
                           "upper_limit_b", "lower_limit_b", "upper_limit_c", "lower_limit_c", "limit_flags"});
    // Four days before the first possible sample, so limits are already in force when sampling
    // begins.
    const std::string validFrom = Text(g.dataStart - 4 * kDay);
    for (const auto& pair : LimitPairs()) {
        const Characteristic& c = CharacteristicById(pair.second);
        // Roughness has no lower limit: its column still gets 0.000, and only the missing flag
        // tells that the number does not count. The secondary limits below work the same way.
        const std::string flags =
            Text(TOVSREQ_SPEC_UPPER_ENABLED | (c.hasLower ? TOVSREQ_SPEC_LOWER_ENABLED : 0));
        if (!spec.Row({Text(pair.first), Text(c.id), validFrom, Milli(c.upper), Milli(c.target),
                       Milli(c.hasLower ? c.lower : 0), flags},
                      g.error))
            return false;
        // Warning limits at two, two and a half and three typical deviations.
        const int64_t s = c.spread;
        const int32_t upperLimits = TOVSREQ_LIMIT_UPPER_A | TOVSREQ_LIMIT_UPPER_B | TOVSREQ_LIMIT_UPPER_C;
        const int32_t lowerLimits = TOVSREQ_LIMIT_LOWER_A | TOVSREQ_LIMIT_LOWER_B | TOVSREQ_LIMIT_LOWER_C;
        const std::string limitFlags = Text(upperLimits | (c.hasLower ? lowerLimits : 0));
        // For bore diameter, with target 25.000 and deviation 0.012, the upper limits are 25.024,
        // 25.030 and 25.036. Multiplying by five before halving keeps the half deviation in
        // integers.
        if (!secondary.Row({Text(pair.first), Text(c.id), validFrom, Milli(c.target + 2 * s),
                            Milli(c.target - 2 * s), Milli(c.target + 5 * s / 2), Milli(c.target - 5 * s / 2),
                            Milli(c.target + 3 * s), Milli(c.target - 3 * s), limitFlags},
                           g.error))
            return false;
    }
    // Line 1 tightened the shaft length tolerance in the middle of the data.
    const Characteristic& shaft = CharacteristicById(102);
    // A second row for the same pair with a later valid_from; the first row stays for the older
    // samples. From day 17 the range narrows from 119.900-120.100 to 119.920-120.080, while the
    // secondary limits stay as they were.
    return spec.Row({"10", Text(shaft.id), Text(g.dataStart + 17 * kDay), Milli(shaft.upper - 20),
                     Milli(shaft.target), Milli(shaft.lower + 20), "34"},
                    g.error);
}

/* What an interval samples: for each characteristic the shortest period of
 * the requirements that cover it, with their first due offset. */
struct Sampling {
    int64_t period;
    int64_t firstDue;
    int32_t subgroupSize;
};

bool WriteRequirements(Generator& g, const Item& item, const Assignment& assignment,
                       std::map<int32_t, Sampling>& sampling) {
    TableWriter requirements(g.sink, "requirements",
                             {"requirement_id", "scope_id", "item_id", "requirement_set_id", "first_due_offset",
                              "requirement_param", "sampling_period"});
    TableWriter links(g.sink, "characteristic_links", {"requirement_id", "characteristic_id"});
    TableWriter options(g.sink, "requirement_options", {"requirement_id", "option_code", "option_value"});
    for (const PlanEntry& entry : Plan()) {
        if (entry.scopeId != assignment.scopeId) continue;
        // Each assignment gets requirements of its own, even when an item stays on the same line
        // and only changes its set.
        const int32_t id = g.nextRequirementId++;
        const int64_t period = ScaledPeriod(entry.period, assignment.setId);
        if (!requirements.Row({Text(id), Text(assignment.scopeId), Text(item.id), Text(assignment.setId),
                               Text(entry.firstDue), Text(entry.subgroupSize), Text(period)},
                              g.error))
            return false;
        if (entry.specLimitsRequired && !options.Row({Text(id), "5", "1"}, g.error)) return false;
        for (int32_t characteristicId : entry.characteristics) {
            if (!links.Row({Text(id), Text(characteristicId)}, g.error)) return false;
            if (entry.specLimitsRequired && !LineHasLimits(assignment.scopeId, characteristicId)) continue;
            auto found = sampling.find(characteristicId);
            // Keeps the shortest period; on a tie the earlier plan entry wins, along with its
            // offset and subgroup size. In the present plan no line covers a characteristic twice,
            // so each is simply inserted.
            if (found == sampling.end() || found->second.period > period)
                sampling[characteristicId] = {period, entry.firstDue, entry.subgroupSize};
        }
    }
    return true;
}

int64_t MeasuredValue(Generator& g, const Item& item, const Characteristic& c) {
    const int64_t spread = item.noisyCharacteristic == c.id ? c.spread * item.noisePercent / 100 : c.spread;
    const int64_t bias = item.biasedCharacteristic == c.id ? item.bias : 0;
    // The normal draw is in thousandths of a deviation: 1500 with a spread of 12 adds 18, giving a
    // bore of 25.018 mm. A bias moves the centre, so the drive shaft's bores scatter around
    // 25.030, closer to the upper limit of 25.050.
    const int64_t value = c.target + bias + g.random.NormalMilli() * spread / 1000;
    // A wide negative draw could take roughness to zero or below; the floor holds it at 0.050.
    return std::max(c.floor, value);
}

/* One sample row: mostly regular measurements, with a few deleted ones and
 * some that carry another tag, flag, state or kind. */
bool WriteSample(Generator& g, TableWriter& samples, const Item& item, int32_t scopeId, const Characteristic& c,
                 int64_t time, int32_t subgroupId) {
    // Chances are per mille, so about 0.8 percent of the rows are deleted and 5 percent carry tag
    // 2. Each draw has a statement of its own, which fixes their order; the second state draw
    // happens only when the first one fails.
    const std::string deleted = g.random.Chance(8) ? "1" : "0";
    const std::string tag = g.random.Chance(50) ? "2" : "1";
    const std::string flag = g.random.Chance(30) ? "1" : "0";
    const std::string state = g.random.Chance(15) ? "1" : (g.random.Chance(5) ? "2" : "0");
    const std::string kind = g.random.Chance(20) ? "1" : "4";
    return samples.Row({Text(subgroupId), Text(time), Text(scopeId), Text(item.id), Text(c.id), tag, flag,
                        Milli(MeasuredValue(g, item, c)), deleted, state, kind},
                       g.error);
}

/* Samples of one characteristic over [from, to): on time most of the time,
 * now and then late, never during the item's gap or after it stopped. */
bool WriteSeries(Generator& g, TableWriter& samples, const Item& item, int32_t scopeId, const Characteristic& c,
                 const Sampling& plan, int64_t from, int64_t to) {
    const int64_t gapFrom = g.dataStart + item.gapFrom, gapTo = g.dataStart + item.gapTo;
    const int64_t stopAt = item.stopAt > 0 ? g.dataStart + item.stopAt : to;
    // The first sample comes between half the offset and the full offset: 15 to 30 minutes into
    // the interval for an offset of 30. One series in ten instead starts after its due time, by up
    // to half a period.
    int64_t time = from + plan.firstDue - g.random.Between(0, plan.firstDue / 2);
    if (g.random.Chance(100)) time = from + plan.firstDue + g.random.Between(1, plan.period / 2);
    while (time < to && time < stopAt && time < g.clock) {
        if (item.gapTo > item.gapFrom && time >= gapFrom && time < gapTo) {
            // Resumes at or after the end of the gap, so the test above cannot hold again and the
            // loop moves on.
            time = gapTo + g.random.Between(0, plan.period / 4);
            continue;
        }
        // Drawn once per subgroup, so the samples of one subgroup share it; a subgroup of one uses
        // up an id as well.
        const int32_t subgroupId = g.nextSubgroupId++;
        for (int32_t k = 0; k < plan.subgroupSize; ++k) {
            const int64_t sampleTime = time + 40 * k;
            // Members follow 40 seconds apart, so a subgroup of three spans 80 seconds and can
            // cross the end of the interval or the clock although its start did not.
            if (sampleTime >= to || sampleTime >= g.clock) break;
            if (!WriteSample(g, samples, item, scopeId, c, sampleTime, subgroupId)) return false;
        }
        // With a period of an hour, the usual step is 50 to 60 minutes and a late one 72 to 150.
        // Both stay above zero, which lets the loop end.
        int64_t step = plan.period - g.random.Between(0, plan.period / 6);
        if (g.random.Chance(item.latePerMille)) step = plan.period + g.random.Between(plan.period / 5, plan.period * 3 / 2);
        time += step;
    }
    return true;
}

bool WriteItem(Generator& g, const Item& item) {
    TableWriter assignments(g.sink, "assignments", {"item_id", "requirement_set_id", "scope_id", "effective_time"});
    TableWriter samples(g.sink, "samples",
                        {"subgroup_id", "sample_time", "scope_id", "item_id", "characteristic_id", "tag", "flag",
                         "value", "deleted", "state", "kind"});
    for (size_t i = 0; i < item.assignments.size(); ++i) {
        const Assignment& assignment = item.assignments[i];
        const int64_t from = g.dataStart + assignment.from;
        // Intervals are half open: the next assignment's start already belongs to that assignment,
        // and the last interval runs to the clock.
        const int64_t to = i + 1 < item.assignments.size() ? g.dataStart + item.assignments[i + 1].from : g.clock;
        if (!assignments.Row({Text(item.id), Text(assignment.setId), Text(assignment.scopeId), Text(from)}, g.error))
            return false;
        std::map<int32_t, Sampling> sampling;
        if (!WriteRequirements(g, item, assignment, sampling)) return false;
        // The map is ordered by characteristic id, which fixes the order in which series take
        // random draws and subgroup ids.
        for (const auto& entry : sampling)
            if (!WriteSeries(g, samples, item, assignment.scopeId, CharacteristicById(entry.first), entry.second,
                             from, to))
                return false;
    }
    return true;
}

}  // namespace

bool WriteDemoData(RecordSink& sink, std::string& error) {
    Generator g(sink);
    int32_t dataStart = 0, clock = 0;
    if (!refhost::ParseIsoTime(kDemoDataStart, dataStart) || !refhost::ParseIsoTime(kDemoClock, clock)) {
        error = "the demo's own times do not parse";
        return false;
    }
    // Must be set before any writer runs, since limits and samples are placed relative to these
    // times.
    g.dataStart = dataStart;
    g.clock = clock;
    bool written = WriteMasterData(g) && WriteLimits(g);
    // After a failure the condition short-circuits: the remaining items are passed over and
    // g.error keeps the message of the first failure. Rows already handed to the sink are not
    // taken back here.
    for (const Item& item : Items()) written = written && WriteItem(g, item);
    if (!written) error = g.error;
    return written;
}

}  // namespace sreq
