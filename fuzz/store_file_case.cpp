/* Reports on damaged and foreign store files through the whole path of
 * sreq-report: open, run, output. */
#include "store_file_case.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "byte_reader.h"
#include "command_line.h"
#include "commands.h"
#include "store_fixture.h"

namespace fuzzcase {
namespace {

const size_t kPageSize = 4096;  // the store's page size: init sets no other

/* What a tamper must lead to. */
enum class Expect { Refused, Clean, CleanOrFailure };

// `sql` may hold several statements, which run in one sqlite3_exec call. `expect` counts only if
// all of them succeeded.
struct Tamper {
    const char* sql;
    Expect expect;
};

/* Statements run on the copy through an ordinary connection, as a foreign
 * program or a user with the sqlite3 shell would. Tables made to take any
 * type have their STRICT mark removed first. */
const Tamper kTampers[] = {
    {"DROP TABLE samples; CREATE VIEW samples AS SELECT * FROM characteristics", Expect::Refused},
    {"DROP TABLE scopes; CREATE VIRTUAL TABLE scopes USING fts5(scope_id, group_value, sort_key, name)",
     Expect::Refused},
    {"ALTER TABLE spec_limits ADD COLUMN doubled REAL GENERATED ALWAYS AS (upper_spec_limit * 2) VIRTUAL",
     Expect::Refused},
    {"ALTER TABLE samples ADD COLUMN later INTEGER GENERATED ALWAYS AS (sample_time + 1) STORED", Expect::Refused},
    {"DROP TABLE requirement_sets; CREATE TABLE requirement_sets (requirement_set_id INTEGER PRIMARY KEY, "
     "requirement_set_value TEXT, name TEXT)",
     Expect::Refused},
    {"DROP TABLE secondary_limits", Expect::Refused},
    {"PRAGMA application_id = 7", Expect::Refused},
    {"PRAGMA user_version = 3", Expect::Refused},
    {"CREATE INDEX samples_by_value ON samples (value)", Expect::Clean},
    {"CREATE TRIGGER samples_gone AFTER INSERT ON samples BEGIN DELETE FROM samples; END", Expect::Clean},
    {"ANALYZE", Expect::Clean},
    {"VACUUM", Expect::Clean},
    {"CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('a table of someone else')", Expect::Clean},
    {"PRAGMA ignore_check_constraints = 1; UPDATE requirements SET sampling_period = sampling_period + 4294967296",
     Expect::CleanOrFailure},
    {"PRAGMA ignore_check_constraints = 1; UPDATE samples SET sample_id = sample_id, scope_id = scope_id - 4294967296 "
     "WHERE sample_id % 2 = 0",
     Expect::CleanOrFailure},
    {"UPDATE samples SET value = 1e999 WHERE sample_id % 3 = 0", Expect::CleanOrFailure},
    {"PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, ') STRICT', ')') "
     "WHERE name = 'samples'; PRAGMA writable_schema = RESET; PRAGMA ignore_check_constraints = 1; "
     "UPDATE samples SET tag = 'tag ' || tag",
     Expect::CleanOrFailure},
    {"PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, ') STRICT', ')') "
     "WHERE name = 'spec_limits'; PRAGMA writable_schema = RESET; PRAGMA ignore_check_constraints = 1; "
     "UPDATE spec_limits SET lower_spec_limit = x'00ff'",
     Expect::CleanOrFailure},
    {"PRAGMA journal_mode = WAL", Expect::CleanOrFailure},
};
// An input byte picks an entry modulo this count: with 19 entries, byte 20 picks index 1. Adding,
// removing or moving entries therefore changes what saved inputs do.
const size_t kTamperCount = sizeof kTampers / sizeof kTampers[0];

// Indexed by two bits of the input, so there must be four entries.
const char* const kFormats[] = {"table", "csv", "json", "html"};

// A file that cannot be opened reads as an empty string. A journal that the run deleted thus
// differs from the non-empty one written before it, and is reported as changed.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Truncation matters when damage has cut the store, as the old tail would otherwise stay in the
// file.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Opens without the create flag, so a missing store is a failure and not a new empty database. The
// connection is closed before the caller reads the file's bytes, and a failed close counts as not
// applied.
bool Tampered(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    bool applied = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                   sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (sqlite3_close(db) != SQLITE_OK) applied = false;
    return applied;
}

// exitCode stays -1 when the command line does not parse, in which case nothing was run.
struct Outcome {
    int exitCode = -1;
    std::string out, err, report;
};

/* sreq-report run on `store` in `format`, to a file, in this process. */
Outcome RunReport(const std::string& store, const std::string& format) {
    const std::string output = ScratchPath("case.out");
    // Everything but the store and the format is constant, the current time included, so that
    // reports of two runs can be compared byte for byte.
    sreq::ParseResult parsed =
        sreq::ParseCommandLine({"run", "--db", store, "--from", "2000-01-01", "--to", "2000-01-02", "--now",
                                "2000-01-02", "--format", format, "-o", output});
    Outcome outcome;
    if (!parsed.ok) {
        outcome.err = parsed.error;
        return outcome;
    }
    std::ostringstream out, err;
    // The command's stream output is caught by swapping the buffers of cout and cerr. They must be
    // put back before `out` and `err` are destroyed, or the global streams would write into dead
    // buffers.
    std::streambuf* const savedOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* const savedErr = std::cerr.rdbuf(err.rdbuf());
    outcome.exitCode = sreq::RunReportCommand(parsed.line);
    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);
    outcome.out = out.str();
    outcome.err = err.str();
    // The report is removed once read, so that a later run that writes none cannot be credited
    // with this one. "(none)" keeps a missing file apart from an empty one.
    if (std::filesystem::exists(output)) {
        outcome.report = ReadBytes(output);
        std::filesystem::remove(output);
    } else {
        outcome.report = "(none)";
    }
    return outcome;
}

/* The clean run's outcome per format, on an undamaged copy at the path the
 * cases use: a report names its store. */
const Outcome& CleanOutcome(const std::string& format) {
    // Each format is run once per process and then served from here. Returned references stay
    // valid as formats are added, because map elements do not move.
    static std::map<std::string, Outcome> clean;
    auto found = clean.find(format);
    if (found != clean.end()) return found->second;
    const std::string copy = ScratchPath("case.db");
    // SQLite could roll a journal left by an earlier case back into the fresh copy.
    std::filesystem::remove(copy + "-journal");
    CopyFile(SmallStorePath(), copy);
    const Outcome outcome = RunReport(copy, format);
    return clean.emplace(format, outcome).first->second;
}

// Text without a newline is returned whole, since find then gives npos.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

/* Whether every line of `err` is one of the program's warnings. */
bool OnlyWarnings(const std::string& err) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 22, "sreq-report: warning: ") != 0) return false;
    return true;
}

/* Applies one damage to the bytes of the store or writes a journal beside
 * it; the kinds: a run of bytes overwritten, a page filled with one byte, the
 * file cut after a page, a journal of the input's bytes. */
void Damage(ByteReader& input, std::string& bytes, std::string& journal) {
    const uint8_t kind = input.Byte() % 4;
    const size_t pages = bytes.size() / kPageSize;
    // An earlier cut may have emptied the file, and then there is no page to choose.
    if (pages == 0) return;
    const size_t page = input.Byte() % pages;
    switch (kind) {
        case 0: {
            // The two bytes form a 12-bit offset within the page, 0 to 4095.
            const size_t at = page * kPageSize + (static_cast<size_t>(input.Byte()) << 4 | input.Byte() >> 4);
            const size_t length = 1 + input.Byte() % 32;
            // A run of 1 to 32 bytes may cross into the next page but stops at the end of the
            // file. At offset 4090 of the last page, only 6 bytes are written however long the
            // run.
            for (size_t i = 0; i < length && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<char>(input.Byte());
            break;
        }
        case 1: {
            const char fill = static_cast<char>(input.Byte());
            // `pages` counts whole pages only, so the end of the chosen page lies within the
            // bytes.
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(page * kPageSize),
                      bytes.begin() + static_cast<std::ptrdiff_t>((page + 1) * kPageSize), fill);
            break;
        }
        // Keeps the pages before the chosen one: page 3 leaves 12288 bytes, page 0 an empty file.
        case 2: bytes.resize(page * kPageSize); break;
        default: {
            // Up to 1020 bytes, added to what earlier damages put in the journal. A length of zero
            // adds nothing, and a journal still empty at the end is not written.
            const size_t length = input.Byte() * 4u;
            for (size_t i = 0; i < length; ++i) journal += static_cast<char>(input.Byte());
            break;
        }
    }
}

/* The scratch folder's files that a run may not leave behind. A store whose
 * header says write-ahead-log mode (made so by an outside program, or by
 * damage) is read through its -wal and -shm files, which SQLite makes beside
 * it; they hold nothing of the store. */
std::vector<std::string> LeftBehind(bool walMode) {
    // The report file is not among the allowed names, because RunReport has already read and
    // removed it by the time this is called.
    std::vector<std::string> names;
    const std::filesystem::path folder = std::filesystem::path(ScratchPath("x")).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name == "small.db" || name == "case.db" || name == "case.db-journal") continue;
        if (walMode && (name == "case.db-wal" || name == "case.db-shm")) continue;
        names.push_back(name);
    }
    return names;
}

}  // namespace

// Set for the whole process, replacing an earlier value. It must come before the first case, whose
// clean run is kept and serves as the measure for later ones.
void SetStoreFileModule(const char* modulePath) { ::setenv("TOVSREQ_MODULE", modulePath, 1); }

rowcheck::Findings RunStoreFileCase(const uint8_t* data, size_t size) {
    rowcheck::Findings findings;
    if (SmallStorePath().empty()) {
        findings.push_back("the small store could not be made");
        return findings;
    }
    ByteReader input(data, size);
    const uint8_t head = input.Byte();
    const std::string format = kFormats[head & 3];
    const Outcome& clean = CleanOutcome(format);
    if (clean.exitCode != 0) {
        findings.push_back("the clean run failed: " + clean.err);
        return findings;
    }

    const std::string store = ScratchPath("case.db"), journalPath = store + "-journal";
    std::filesystem::remove(journalPath);
    CopyFile(SmallStorePath(), store);
    Expect expect = Expect::Clean;
    const int tampers = (head >> 2) & 3;
    for (int i = 0; i < tampers; ++i) {
        const Tamper& tamper = kTampers[input.Byte() % kTamperCount];
        if (!Tampered(store, tamper.sql)) continue;
        if (tamper.expect == Expect::Refused) expect = Expect::Refused;
        else if (tamper.expect == Expect::CleanOrFailure && expect == Expect::Clean) expect = Expect::CleanOrFailure;
    }
    std::filesystem::remove(store + "-wal");
    std::filesystem::remove(store + "-shm");
    std::string bytes = ReadBytes(store), journal;
    const int damages = input.Byte() % 6;
    for (int i = 0; i < damages; ++i) Damage(input, bytes, journal);
    const std::string tamperedBytes = ReadBytes(store);
    const bool damaged = bytes != tamperedBytes || !journal.empty();
    WriteBytes(store, bytes);
    if (!journal.empty()) WriteBytes(journalPath, journal);

    const Outcome outcome = RunReport(store, format);
    if (ReadBytes(store) != bytes) findings.push_back("the report changed the store");
    if (!journal.empty() && ReadBytes(journalPath) != journal) findings.push_back("the report changed the journal");
    // The header's write and read versions: 2 is WAL, whether a tamper or damage wrote it.
    const bool walMode = bytes.size() > 19 && (bytes[18] == 2 || bytes[19] == 2);
    for (const std::string& name : LeftBehind(walMode)) findings.push_back("left behind: " + name);
    std::filesystem::remove(store + "-wal");
    std::filesystem::remove(store + "-shm");
    if (!outcome.out.empty()) findings.push_back("wrote to stdout: " + outcome.out.substr(0, 200));
    if (outcome.exitCode != 0) {
        const size_t lineEnd = outcome.err.find('\n');
        if (outcome.err.compare(0, 13, "sreq-report: ") != 0 || lineEnd != outcome.err.size() - 1)
            findings.push_back("not one line: " + outcome.err.substr(0, 400));
        if (outcome.exitCode != 1 && outcome.exitCode != 2)
            findings.push_back("exit code " + std::to_string(outcome.exitCode) + ": " + outcome.err);
        if (outcome.report != "(none)") findings.push_back("a failed run left its report");
        if (expect == Expect::Clean && !damaged) findings.push_back("a neutral tamper failed: " + outcome.err);
        return findings;
    }
    // A damaged or tampered store may hold other data than the clean one, so
    // its report may warn of what that data lacks; nothing else may be said.
    const bool mayWarn = damaged || expect != Expect::Clean;
    if (!outcome.err.empty() && outcome.err != clean.err && !(mayWarn && OnlyWarnings(outcome.err)))
        findings.push_back("stderr: " + outcome.err.substr(0, 400));
    if (damaged) {
        if (FirstLine(outcome.report) != FirstLine(clean.report))
            findings.push_back("a report of another form: " + FirstLine(outcome.report).substr(0, 200));
    } else if (expect == Expect::Refused) {
        findings.push_back("a store that needs refusing gave a report");
    } else if (outcome.report != clean.report) {
        findings.push_back("a report that differs from the clean one");
    }
    return findings;
}

}  // namespace fuzzcase
