/* Plant to store: every record as one row through the StoreWriter, all of a
 * plant in one transaction. */
#include "sqlite_plant.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "reference_host.h"

namespace bench {
namespace {

/* Bump when the generator's output changes, so that cached stores are made anew. */
const int kGeneratorVersion = 1;

std::string Text(int32_t value) { return std::to_string(value); }

// Seventeen significant digits bring a double back exactly when parsed: 0.1 becomes
// 0.10000000000000001 and 13.0 becomes 13. The longest such text has 24 characters, so the buffer
// does not cut it.
std::string Text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

/* Rows of one table through the writer's inserter of its columns; errors
 * name the table. */
class TableWriter {
public:
    // A failure to get the inserter is not reported here: its reason waits in opening_ until the
    // first Insert.
    TableWriter(refhost::StoreWriter& writer, std::string table, const std::vector<std::string>& columns)
        : table_(std::move(table)), inserter_(writer.Inserter(table_, columns, opening_)) {}
    // On failure the error becomes the table name and the reason, which is opening_ when there is
    // no inserter and otherwise what the inserter reported.
    bool Insert(const std::vector<std::string>& values, std::string& error) {
        if (inserter_ != nullptr && inserter_->Insert(values, error)) return true;
        error = table_ + ": " + (inserter_ == nullptr ? opening_ : error);
        return false;
    }

private:
    // Both strings must stay declared before inserter_: members are initialised in this order, and
    // the call that sets inserter_ reads table_ and writes opening_.
    std::string table_, opening_;
    // Null when opening failed. This class does not delete it.
    refhost::TableInserter* inserter_;
};

// Writes the six tables other than limits and samples. Values pair with columns by position, so a
// column list and its Insert call must change together.
bool WriteStructure(refhost::StoreWriter& writer, const Plant& plant, std::string& error) {
    TableWriter items(writer, "items", {"item_id"});
    TableWriter assignments(writer, "assignments",
                            {"assignment_id", "item_id", "requirement_set_id", "scope_id", "effective_time"});
    TableWriter sets(writer, "requirement_sets", {"requirement_set_id", "requirement_set_value"});
    TableWriter requirements(writer, "requirements",
                             {"requirement_id", "scope_id", "item_id", "requirement_set_id", "first_due_offset",
                              "requirement_param", "sampling_period"});
    TableWriter options(writer, "requirement_options", {"option_id", "requirement_id", "option_code", "option_value"});
    TableWriter links(writer, "characteristic_links", {"link_id", "requirement_id", "characteristic_id"});
    // Once an insert fails, the short circuit skips the later ones, so error keeps the message of
    // the first failure.
    bool ok = true;
    for (int32_t id : plant.itemIds) ok = ok && items.Insert({Text(id)}, error);
    for (const AssignmentRecord& a : plant.assignments)
        ok = ok && assignments.Insert({Text(a.assignmentId), Text(a.itemId), Text(a.requirementSetId), Text(a.scopeId),
                                       Text(a.effectiveTime)},
                                      error);
    for (const RequirementSetRecord& s : plant.requirementSets)
        ok = ok && sets.Insert({Text(s.requirementSetId), Text(s.requirementSetValue)}, error);
    for (const RequirementRecord& r : plant.requirements)
        ok = ok && requirements.Insert({Text(r.requirementId), Text(r.scopeId), Text(r.itemId),
                                        Text(r.requirementSetId), Text(r.firstDueOffset), Text(r.requirementParam),
                                        Text(r.samplingPeriod)},
                                       error);
    for (const RequirementOptionRecord& o : plant.options)
        ok = ok && options.Insert({Text(o.optionId), Text(o.requirementId), Text(o.optionCode), Text(o.optionValue)},
                                  error);
    for (const CharacteristicLinkRecord& l : plant.links)
        ok = ok && links.Insert({Text(l.linkId), Text(l.requirementId), Text(l.characteristicId)}, error);
    return ok;
}

// Works as WriteStructure does. The limit columns are all numbers, so two swapped values would
// still be stored; keep the upper and lower pairs in the order of the column list.
bool WriteLimits(refhost::StoreWriter& writer, const Plant& plant, std::string& error) {
    TableWriter spec(writer, "spec_limits",
                     {"spec_limit_id", "scope_id", "characteristic_id", "valid_from", "upper_spec_limit",
                      "target_value", "lower_spec_limit", "spec_flags"});
    TableWriter secondary(writer, "secondary_limits",
                          {"secondary_limit_id", "scope_id", "characteristic_id", "valid_from", "upper_limit_a",
                           "lower_limit_a", "upper_limit_b", "lower_limit_b", "upper_limit_c", "lower_limit_c",
                           "limit_flags"});
    bool ok = true;
    for (const SpecLimitRecord& s : plant.specLimits)
        ok = ok && spec.Insert({Text(s.specLimitId), Text(s.scopeId), Text(s.characteristicId), Text(s.validFrom),
                                Text(s.upperSpecLimit), Text(s.targetValue), Text(s.lowerSpecLimit),
                                Text(s.specFlags)},
                               error);
    for (const SecondaryLimitRecord& s : plant.secondaryLimits)
        ok = ok && secondary.Insert({Text(s.secondaryLimitId), Text(s.scopeId), Text(s.characteristicId),
                                     Text(s.validFrom), Text(s.upperLimitA), Text(s.lowerLimitA), Text(s.upperLimitB),
                                     Text(s.lowerLimitB), Text(s.upperLimitC), Text(s.lowerLimitC),
                                     Text(s.limitFlags)},
                                    error);
    return ok;
}

// Stops at the first failed row instead of running through the rest of what is by far the largest
// table. The tag and deleted columns get the zeros that AddSamples leaves in the record.
bool WriteSamples(refhost::StoreWriter& writer, const Plant& plant, std::string& error) {
    TableWriter samples(writer, "samples",
                        {"subgroup_id", "sample_id", "sample_time", "scope_id", "item_id", "characteristic_id", "tag",
                         "flag", "value", "deleted", "state", "kind"});
    for (const SampleRecord& s : plant.samples) {
        if (!samples.Insert({Text(s.subgroupId), Text(s.sampleId), Text(s.sampleTime), Text(s.scopeId),
                             Text(s.itemId), Text(s.characteristicId), Text(s.tag), Text(s.flag), Text(s.value),
                             Text(s.deleted), Text(s.state), Text(s.kind)},
                            error))
            return false;
    }
    return true;
}

}  // namespace

// The path may also be a PostgreSQL URI, as the PostgreSQL benchmark passes one, so nothing here
// may treat it as a file. After a failure the rows are rolled back, but the store made by
// CreateStore remains; EnsurePlantStore deletes its partial file itself.
bool WritePlantStore(const Plant& plant, const std::string& path, std::string& error) {
    if (!refhost::CreateStore(path, error)) return false;
    refhost::StoreWriter writer;
    if (!writer.Open(path, error) || !writer.Begin(error)) return false;
    if (!WriteStructure(writer, plant, error) || !WriteLimits(writer, plant, error) ||
        !WriteSamples(writer, plant, error)) {
        writer.Rollback();
        return false;
    }
    return writer.Commit(error);
}

namespace {

// Any failure of stat counts as absent, not only a missing file.
bool FileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

/* The schema of the store at `path` as text; empty when it cannot be read. */
std::string SchemaOf(const std::string& path) {
    std::string schema;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // The read-only flag keeps SQLite from creating a missing file. Automatic indexes have a null
    // sql, which ifnull turns into text that can be appended, and the ordering by name makes the
    // result independent of the order of creation.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT name, ifnull(sql, '') FROM sqlite_schema ORDER BY name", -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            schema += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            schema += '\t';
            schema += reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            schema += '\n';
        }
    }
    // The statement has to go before the connection, which would otherwise refuse to close. Both
    // calls accept null, and a handle from a failed open needs closing as well.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return schema;
}

/* True when the cached store at `path` has the schema that the store makes
 * now; a store made before a schema change is made anew. */
bool SchemaIsCurrent(const std::string& path) {
    // The current schema is read from an empty store made beside the cached one and deleted again.
    // A probe left by an interrupted run is removed first.
    const std::string probe = path + ".schema";
    std::remove(probe.c_str());
    std::string error;
    if (!refhost::CreateStore(probe, error)) return false;
    const std::string current = SchemaOf(probe);
    std::remove(probe.c_str());
    // Without the test for empty, two unreadable stores would compare as equal and the cached one
    // would be kept.
    return !current.empty() && SchemaOf(path) == current;
}

}  // namespace

// The other fields keep their PlantShape defaults, so a plant has items x 5 x
// samplesPerCharacteristic samples. IsPlantOf compares the same two fields; a field added here
// belongs there too.
PlantShape PlantShapeOf(const ReportShape& shape) {
    PlantShape plantShape;
    plantShape.items = shape.items;
    plantShape.samplesPerCharacteristic = shape.samplesPerCharacteristic;
    return plantShape;
}

bool IsPlantOf(const Plant& plant, const ReportShape& shape) {
    return plant.shape.items == shape.items && plant.shape.samplesPerCharacteristic == shape.samplesPerCharacteristic;
}

// The default shape gives plant-v1-1000x5x20-s20240611.sqlite. The scope count and the
// characteristic pool are not in the name, so a change to their defaults needs a new
// kGeneratorVersion.
std::string PlantStorePath(const std::string& directory, const PlantShape& shape) {
    return directory + "/plant-v" + std::to_string(kGeneratorVersion) + "-" + std::to_string(shape.items) + "x" +
           std::to_string(shape.characteristicsPerItem) + "x" + std::to_string(shape.samplesPerCharacteristic) +
           "-s" + std::to_string(shape.seed) + ".sqlite";
}

// Reuses a store on the strength of its schema alone and does not compare its rows with the plant.
// The path therefore has to identify the plant, as the names from PlantStorePath do.
bool EnsurePlantStore(const Plant& plant, const std::string& path, std::string& error) {
    if (FileExists(path)) {
        if (SchemaIsCurrent(path)) return true;
        std::fprintf(stderr, "the store's schema changed: making %s anew\n", path.c_str());
        std::remove(path.c_str());
    }
    // The store is filled under another name and renamed only after the commit, so an interrupted
    // run leaves no half-filled store at path for a later run to accept. Staying in the same
    // directory lets rename replace the name in one step.
    const std::string partial = path + ".partial";
    std::remove(partial.c_str());
    if (!WritePlantStore(plant, partial, error)) {
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + partial;
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace bench
