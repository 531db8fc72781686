/* Names and store paths holding control characters: the table and
 * `explain` show them escaped, so that no name forges a line of the report
 * or sends the terminal a command; CSV keeps them, quoted. */
#include "cli_harness.h"

namespace {

/* A line feed followed by a forged summary line, a carriage return that
 * would overwrite the line, a terminal title change (OSC ... BEL) and the
 * C1 control CSI in UTF-8. */
const char* const kForgedName = "Pump\ntotal  forged  100.0%\rX\x1b]0;owned\x07\xc2\x9b" "2J";
const char* const kShownName = "Pump\\ntotal  forged  100.0%\\rX\\x1b]0;owned\\x07\\u009b2J";

/* The bytes below 0x20 in `text` other than line feeds, and DEL. */
std::string ControlBytes(const std::string& text) {
    std::string found;
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) found += c;
    return found;
}

class ControlCharacters : public CliTest {
protected:
    /* The fixture with item 1 named kForgedName, in a store file whose own
     * name holds an escape sequence. */
    void SetUp() override {
        CliTest::SetUp();
        db = BuildFixtureDatabase("plant\x1b[2J.db");
        AddFixtureItem(db, 3, kForgedName);
    }
    std::string db;
};

TEST_F(ControlCharacters, TheTableAndExplainShowThemEscaped) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"run", FixtureRun(db, {"--items", "3"})},
        {"explain", {"explain", "--db", db, "--from", "2000-01-02T00:00:00Z", "--to", "2000-01-02T10:00:00Z", "--now",
                     "2000-01-03", "--item", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Run(c.args);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(ControlBytes(outcome.out), "") << outcome.out;
        EXPECT_EQ(outcome.out.find("\xc2\x9b"), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find(std::string("3 ") + kShownName), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("plant\\x1b[2J.db"), std::string::npos) << "the store's path, escaped";
        for (const std::string& line : Lines(outcome.out))
            EXPECT_NE(line.compare(0, 13, "total  forged"), 0) << "a line of its own from a name: " << line;
    }
}

TEST_F(ControlCharacters, CsvKeepsTheNameQuoted) {
    const Outcome csv = Run(FixtureRun(db, {"--items", "3", "--format", "csv"}));
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_NE(csv.out.find(std::string(",\"") + kForgedName + "\","), std::string::npos) << csv.out;
    EXPECT_EQ(csv.out.find("\x1b[2J"), std::string::npos) << "the store's path in a comment line is escaped";
}

}  // namespace
