/* What a report shows of the names a store holds: the table aligned by the
 * columns a terminal gives each character, and names that are not UTF-8
 * (written into the store by SQL) never passed on to an output. */
#include <sqlite3.h>

#include "cli_harness.h"

namespace {

void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

/* A line as a terminal shows it: one entry per terminal column, for the
 * characters these tests use: CJK ideographs (U+4E00 to U+9FFF) take two
 * columns (the second entry empty), the combining acute accent U+0301 none
 * (it joins the character before). */
std::vector<std::string> TerminalColumns(const std::string& line) {
    std::vector<std::string> columns;
    for (size_t i = 0; i < line.size();) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        const std::string character = line.substr(i, length);
        i += length;
        if (character == "\xCC\x81" && !columns.empty()) {
            columns.back() += character;
            continue;
        }
        columns.push_back(character);
        if (c >= 0xe4 && c <= 0xe9) columns.emplace_back();
    }
    return columns;
}

bool BlankAt(const std::vector<std::string>& columns, size_t at) { return at >= columns.size() || columns[at] == " "; }

class CliDisplay : public CliTest {};

TEST_F(CliDisplay, TheTableIsAlignedByWhatTheTerminalShows) {
    const std::string database = BuildFixtureDatabase();
    Sql(database,
        "UPDATE items SET name = 'Gehäuse Ø 12 µm – 漢字' WHERE item_id = 1;"
        "UPDATE items SET name = 'Cafe\xCC\x81 valve' WHERE item_id = 2;"
        "UPDATE scopes SET name = 'Líne Ä' WHERE scope_id = 5;"
        "UPDATE characteristics SET name = '直径 (mm)' WHERE characteristic_id = (SELECT MIN(characteristic_id) "
        "FROM characteristics)");
    const Outcome table = Run(FixtureRun(database));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const std::vector<std::string> lines = Lines(table.out);
    size_t header = 0;
    while (header < lines.size() && lines[header].compare(0, 5, "kind ") != 0) ++header;
    ASSERT_LT(header, lines.size()) << table.out;
    // Every detail row gives these columns a cell: a left-aligned one starts where its title starts, a
    // right-aligned one ends where its title ends, each with a blank beside it.
    const std::string& titles = lines[header];
    struct Title {
        const char* text;
        bool left;
    } const kChecked[] = {{"  item ", true}, {"  scope ", true}, {"  char ", true},  {"  set ", true},
                          {" req ", false},  {"  due ", false},  {" compliance ", false}};
    int withWideNames = 0;
    for (size_t i = header + 1; i < lines.size() && !lines[i].empty(); ++i) {
        if (lines[i].compare(0, 7, "detail ") != 0) continue;
        SCOPED_TRACE(lines[i]);
        const std::vector<std::string> shown = TerminalColumns(lines[i]);
        for (const Title& title : kChecked) {
            const std::string text = title.text;
            const size_t found = titles.find(text);
            ASSERT_NE(found, std::string::npos) << text;
            const size_t first = found + text.find_first_not_of(' ');
            const size_t last = found + text.find_last_not_of(' ');
            const size_t edge = title.left ? first : last;
            EXPECT_FALSE(BlankAt(shown, edge)) << text;
            EXPECT_TRUE(BlankAt(shown, title.left ? edge - 1 : edge + 1)) << text;
        }
        withWideNames += lines[i].find("漢字") != std::string::npos || lines[i].find("直径") != std::string::npos;
    }
    EXPECT_GT(withWideNames, 1) << table.out;

    // explain's table: its labels line up after the names in its header lines.
    const Outcome explain = Run({"explain", "--db", database, "--from", "2000-01-02T00:00:00Z", "--to",
                                 "2000-01-02T10:00:00Z", "--now", "2000-01-03", "--item", "1"});
    ASSERT_EQ(explain.exitCode, 0) << explain.err;
    EXPECT_NE(explain.out.find("item 1 Gehäuse Ø 12 µm – 漢字  scope 5 Líne Ä"), std::string::npos) << explain.out;
}

TEST_F(CliDisplay, NamesThatAreNotUtf8AreReplacedInEveryFormatAndToldOnce) {
    const std::string database = BuildFixtureDatabase();
    // The store's STRICT text columns take any bytes SQL gives them.
    Sql(database,
        "UPDATE items SET name = CAST(X'476568E47573652031' AS TEXT) WHERE item_id = 1;"
        "UPDATE scopes SET name = CAST(X'4C696E65C3' AS TEXT) WHERE scope_id = 5;");
    for (const char* format : {"table", "csv", "json", "html"}) {
        SCOPED_TRACE(format);
        const Outcome report = Run(FixtureRun(database, {"--format", format}));
        ASSERT_EQ(report.exitCode, 0) << report.err;
        EXPECT_NE(report.out.find("Geh\xEF\xBF\xBDuse 1"), std::string::npos) << report.out.substr(0, 3000);
        EXPECT_NE(report.out.find("Line\xEF\xBF\xBD"), std::string::npos);
        EXPECT_EQ(report.out.find("Geh\xE4"), std::string::npos);
        EXPECT_EQ(Lines(report.err).size(), 1u) << report.err;
        EXPECT_NE(report.err.find("warning: 2 names of the store are not valid UTF-8 (the first: item 1)"),
                  std::string::npos)
            << report.err;
    }
}

}  // namespace
