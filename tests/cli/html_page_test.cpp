/* The HTML page over rows made by hand: worst-first charts and their notes,
 * colour bands at the thresholds, names beside ids, the header, and the
 * embedded rows (as JSON, or packed as gzip in base64 when large). What the
 * page does in a browser is tested in tests/browser. */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>

#include "gzip_base64.h"
#include "report_output.h"

namespace {

// Builds reports from rows made here, writes them with WriteHtml into a string and checks the page
// by searching its text. ReportOf adds the grand total and classifies the rows, Page renders them,
// and Bars and Note read the charts back. DataOf takes out the embedded rows and sends packed ones
// through Base64Decode and Gunzip, which do not use the program's own packer, so a mistake there
// cannot cancel itself out. Expected rows are exact text, so a change of column order or rounding
// fails here.
ComplianceRow Row(int32_t isSummary, int32_t item, int32_t scope, int32_t characteristic) {
    ComplianceRow row;
    // Fields that a test does not set are 0 from here on; only the ratio differs, so an unrated
    // row counts as 100% compliant.
    std::memset(&row, 0, sizeof row);
    row.isSummary = isSummary;
    row.itemId = item;
    row.scopeId = scope;
    row.characteristicId = characteristic;
    row.complianceRatio = 1.0;
    return row;
}

// A summary row with the item as its only nonzero id is what ClassifyRows takes as an item
// summary.
ComplianceRow ItemRow(int32_t item, double ratio, int32_t missed = 0) {
    ComplianceRow row = Row(1, item, 0, 0);
    row.complianceRatio = ratio;
    row.missedCount = missed;
    return row;
}

sreq::Report ReportOf(std::vector<ComplianceRow> rows) {
    sreq::Report report;
    report.rows.push_back(Row(1, 0, 0, 0));  // the grand total
    report.rows.insert(report.rows.end(), rows.begin(), rows.end());
    // Classified after the last insertion, because kinds runs parallel to rows. With the total in
    // front, the first row a test passes has index 1 in both.
    report.kinds = sreq::ClassifyRows(report.rows);
    // Times are seconds since 2000-01-01T00:00:00Z, so the window is the whole of 2000-01-02 and
    // the clock stands a day after its end.
    report.windowStart = 86400;
    report.windowEnd = 2 * 86400;
    report.clockTime = 3 * 86400;
    return report;
}

std::string Page(const sreq::Report& report, const sreq::HtmlOptions& options = sreq::HtmlOptions()) {
    std::ostringstream out;
    sreq::WriteHtml(out, report, options);
    return out.str();
}

/* The chart of one kind: its bars as (band, id), in order. */
std::vector<std::pair<std::string, int32_t>> Bars(const std::string& page, const std::string& kind) {
    const size_t start = page.find("id=\"chart-" + kind + "\"");
    // Cutting at the end of this figure keeps the bars of the charts after it out of the result.
    const size_t end = page.find("</figure>", start);
    EXPECT_NE(start, std::string::npos) << kind;
    const std::string chart = page.substr(start, end - start);
    std::vector<std::pair<std::string, int32_t>> bars;
    const std::regex bar("<g class=\"bar (\\w+)\" data-id=\"(-?\\d+)\">");
    for (std::sregex_iterator it(chart.begin(), chart.end(), bar), last; it != last; ++it)
        bars.emplace_back((*it)[1], std::stoi((*it)[2]));
    return bars;
}

std::string Note(const std::string& page, const std::string& kind) {
    // The search starts at the chart's id, so it finds the first note after that point; 16 is the
    // length of the opening tag that is skipped.
    const size_t start = page.find("<p class=\"more\">", page.find("id=\"chart-" + kind + "\""));
    const size_t end = page.find("</p>", start);
    return page.substr(start + 16, end - start - 16);
}

/* The page's embedded rows, unpacked when packed. */
std::string Base64Decode(const std::string& text) {
    std::string bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(alphabet, c);
        if (c == '=' || at == nullptr) break;
        // Each character brings 6 bits, and a byte leaves as soon as 8 are there. For "YQ==", Y is
        // 24 and Q is 16, giving 1552 in 12 bits; shifted right by the 4 left over that is 97, the
        // letter a. The padding then ends the loop and the 4 spare bits are dropped.
        buffer = buffer << 6 | static_cast<uint32_t>(at - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The buffer is not cleared: used bits move up and out of the unsigned value, and the
            // mask hides those still in it.
            bytes += static_cast<char>(buffer >> bits & 0xff);
        }
    }
    return bytes;
}

std::string Gunzip(const std::string& compressed) {
    z_stream stream{};
    // Adding 16 to the window size of 15 bits makes zlib accept gzip framing only, so data with
    // another wrapper fails, and the checksum in the trailer is verified.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string text;
    char chunk[65536];
    int result = Z_OK;
    // Z_OK means there may be more to come. Truncated input ends the loop as well, since inflate
    // reports an error once it can make no progress.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the unused room in the chunk, so the difference is what this pass wrote.
        text.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return text;
}

struct PageData {
    std::string encoding;
    std::string json;
};

// Gives empty strings when the page has no data element. The content runs to the first closing
// script tag, which is its real end because the rows hold each less-than sign as a JSON escape.
PageData DataOf(const std::string& page) {
    const std::string encodingAttribute = "id=\"report-data\" data-encoding=\"";
    const size_t element = page.find(encodingAttribute);
    if (element == std::string::npos) return {};
    const size_t encodingStart = element + encodingAttribute.size();
    const size_t encodingEnd = page.find('"', encodingStart);
    const size_t start = page.find('>', encodingEnd) + 1;
    const size_t end = page.find("</script>", start);
    const std::string encoding = page.substr(encodingStart, encodingEnd - encodingStart);
    const std::string content = page.substr(start, end - start);
    return {encoding, encoding == "gzip-base64" ? Gunzip(Base64Decode(content)) : content};
}

// The search moves on by one character, so overlapping matches would count too.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(HtmlPage, ChartsShowTheWorstGroupsFirstWithANoteOfTheRest) {
    // Item 4 and 6 tie on compliance: the one with more missed comes first;
    // items 2 and 3 tie on both: the lower id comes first.
    const sreq::Report report = ReportOf({ItemRow(1, 0.99), ItemRow(2, 0.5, 3), ItemRow(3, 0.5, 3),
                                          ItemRow(4, 0.2, 1), ItemRow(5, 1.0), ItemRow(6, 0.2, 9)});
    sreq::HtmlOptions options;
    options.worstCount = 4;
    const std::string page = Page(report, options);
    const auto bars = Bars(page, "item");
    // The bars are indexed below, so a wrong number of them has to stop the test.
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0].second, 6);
    EXPECT_EQ(bars[1].second, 4);
    EXPECT_EQ(bars[2].second, 2);
    EXPECT_EQ(bars[3].second, 3);
    EXPECT_EQ(Note(page, "item"), "The worst 4 of 6; 2 more in the table below.");

    // With a limit equal to the number of groups nothing is left out, and the note must change its
    // wording.
    options.worstCount = 6;
    EXPECT_EQ(Bars(Page(report, options), "item").size(), 6u);
    EXPECT_EQ(Note(Page(report, options), "item"), "All 6 shown.");
    EXPECT_NE(Page(report, options).find("No scope summary rows."), std::string::npos);
    EXPECT_EQ(Count(page, "<svg"), 1u) << "a kind without rows gets no chart";
}

TEST(HtmlPage, BarsAndLegendFollowTheThresholds) {
    struct Case {
        double ratio;
        const char* band;
    };
    // A threshold belongs to the band above it: with the limits set below, 0.9 is good and 0.8999
    // warn, 0.5 is warn and 0.4999 bad.
    const Case cases[] = {
        {1.0, "good"}, {0.9, "good"}, {0.8999, "warn"}, {0.5, "warn"}, {0.4999, "bad"}, {0.0, "bad"},
    };
    std::vector<ComplianceRow> rows;
    // The chart sorts worst first, so bars do not come in the order of the cases. The item id is
    // the case index plus one, and the loop below goes back from the id to the case.
    for (size_t i = 0; i < std::size(cases); ++i) rows.push_back(ItemRow(static_cast<int32_t>(i) + 1, cases[i].ratio));
    sreq::HtmlOptions options;
    options.good = 0.9;
    options.warn = 0.5;
    const std::string page = Page(ReportOf(rows), options);
    const auto bars = Bars(page, "item");
    ASSERT_EQ(bars.size(), std::size(cases));
    for (const auto& bar : bars) {
        SCOPED_TRACE(bar.second);
        EXPECT_EQ(bar.first, cases[bar.second - 1].band);
    }
    for (const char* legend : {"compliance at least 90.0%", "at least 50.0%, below 90.0%", "below 50.0%"})
        EXPECT_NE(page.find(legend), std::string::npos) << legend;
    EXPECT_NE(page.find("{\"good\":90,\"warn\":50,"), std::string::npos) << "the tables colour by the same bands";
}

TEST(HtmlPage, NamesStandBesideIdsAndCannotBreakThePage) {
    refhost::StoreNames names;
    names.items[7] = "Press <2> & \"A\"";
    names.characteristics[30] = "</script><script>alert(1)</script>";
    names.requirementSets[70] = "Hourly";
    // Item 8 has no name and its detail row no requirement set, so named and unnamed ids stand
    // side by side.
    ComplianceRow detail = Row(0, 7, 2, 30), other = Row(0, 8, 2, 30);
    detail.requirementSetId = 70;
    sreq::Report report =
        ReportOf({Row(1, 0, 0, 30), Row(1, 0, 2, 0), ItemRow(7, 0.5), ItemRow(8, 0.6), detail, other});
    // Index 0 is the total that ReportOf adds, and 1 and 2 are the characteristic and scope
    // summaries, so 3 is the summary of item 7.
    ASSERT_EQ(report.kinds[3], sreq::RowKind::Item);
    report.names = sreq::NameLookup(names);
    report.run.store = "plant <1>.db";
    report.run.settings = {{"items", "7, 8", "[7, 8]"}, {"kind_filter", "0x4 (kind 4 only)", "4"}};
    const std::string page = Page(report);
    // In the markup, names are written with HTML entities.
    EXPECT_NE(page.find(">item 7 Press &lt;2&gt; &amp; &quot;A&quot;<"), std::string::npos);
    EXPECT_NE(page.find(">item 8<"), std::string::npos) << "an item without a name shows its id";
    EXPECT_NE(page.find("<dt>store</dt><dd>plant &lt;1&gt;.db</dd>"), std::string::npos);
    EXPECT_NE(page.find("<dt>items</dt><dd>7, 8</dd><dt>kind_filter</dt><dd>0x4 (kind 4 only)</dd>"),
              std::string::npos);
    EXPECT_EQ(Count(page, "<script"), 2u) << "the data and the page's script, nothing a name brought in";
    EXPECT_EQ(Count(page, "</script>"), 2u);
    const PageData data = DataOf(page);
    EXPECT_EQ(data.encoding, "json");
    // Entities are not decoded inside a script element, so the data uses JSON escapes instead.
    // Escaping the less-than sign is enough, as no tag can begin without it; the greater-than sign
    // and the ampersand stay as they are.
    EXPECT_NE(data.json.find("\"characteristic\":{\"30\":\"\\u003c/script>\\u003cscript>alert(1)\\u003c/script>\"}"),
              std::string::npos)
        << data.json;
    EXPECT_NE(data.json.find("\"item\":{\"7\":\"Press \\u003c2> & \\\"A\\\"\"}"), std::string::npos) << data.json;
    EXPECT_NE(data.json.find("\"requirement set\":{\"70\":\"Hourly\"}"), std::string::npos) << data.json;
}

TEST(HtmlPage, NumbersInTheRowsAreRoundedAsShownAndNeverHuge) {
    ComplianceRow detail = Row(0, 7, 2, 30);
    detail.intervalStart = 86400 + 3600;
    detail.intervalLength = 5400;
    detail.samplingPeriod = 900;
    detail.expectedCount = 16;
    detail.takenCount = 15;
    detail.missedCount = 1;
    detail.complianceRatio = 15.0 / 16.0;
    detail.valueCount = 2;
    detail.minValue = -1e60;
    detail.maxValue = 2.0 / 3.0;
    detail.meanValue = std::nan("");
    detail.stdDev = 0.25;
    detail.specFlags = 0x22;  // both specification limits enabled: Cp and Cpk are defined
    detail.capabilityA = 1.336;
    detail.capabilityB = std::numeric_limits<double>::infinity();
    detail.outOfSpecFraction = 0.0125;
    ComplianceRow unsampled = Row(0, 8, 2, 30);
    unsampled.minValue = 5.0;  // no values: no statistics shown
    const PageData data = DataOf(Page(ReportOf({ItemRow(7, 0.9375), detail, unsampled})));
    // A summary row carries no hours; a detail row names its interval start by index into the starts, which
    // the page writes once each, in time order, saying how many lie before the window.
    EXPECT_NE(data.json.find("[7,0,0,0,93.8,0,null]"), std::string::npos) << data.json;
    // The second detail row keeps an interval start of 0, which is 2000-01-01 and before the
    // window, so it gets index 0 and is the one start counted. The first starts at 90000, an hour
    // into the window, and gets index 1.
    EXPECT_NE(data.json.find("\"intervalStarts\":[\"2000-01-01T00:00:00Z\",\"2000-01-02T01:00:00Z\"],"
                             "\"startsBeforeWindow\":1"),
              std::string::npos)
        << data.json;
    // 5400 seconds become 1.5 hours, 15/16 becomes 93.8, 2/3 becomes 0.667, 1.336 becomes 1.34 and
    // the fraction 0.0125 becomes 12500 parts per million. The minimum of -1e60 keeps its exponent
    // instead of growing to 61 digits. The NaN mean and the infinite Cpk become null, because JSON
    // has no such numbers.
    EXPECT_NE(data.json.find("[7,2,30,0,0,1,1.5,900,16,15,1,93.8,2,-1e+60,0.667,null,0.250,1.34,null,12500]"),
              std::string::npos)
        << data.json;
    // A value count of 0 turns the statistics into null, the minimum of 5.0 included; the 100.0 is
    // the ratio set by Row.
    EXPECT_NE(data.json.find("[8,2,30,0,0,0,0.0,0,0,0,0,100.0,0,null,null,null,null,null,null,null]"),
              std::string::npos)
        << data.json;
}

/* The values of a row array: its commas outside any nested brackets, plus one. */
size_t ArrayLength(const std::string& json, size_t open) {
    // The index must be that of the opening bracket, which brings the depth to 1. "[1,[2,3],4]"
    // gives 3, as the inner comma is at depth 2. An empty array gives 1, and strings are not
    // recognised, so those in the array must hold no commas or brackets.
    size_t length = 1, depth = 0;
    for (size_t at = open; at < json.size(); ++at) {
        const char c = json[at];
        if (c == '[' || c == '{') ++depth;
        else if (c == ']' || c == '}') {
            if (--depth == 0) return length;
        } else if (c == ',' && depth == 1) {
            ++length;
        }
    }
    return 0;  // not closed
}

/* The script lays out the tables from the columns the data describes: each
 * row array holds one value per described column (a summary row its group's
 * id first), and the page names every column the aligned table shows. */
TEST(HtmlPage, TheDataDescribesTheColumnsItsRowsHold) {
    ComplianceRow detail = Row(0, 7, 2, 30);
    detail.valueCount = 3;
    const std::string json = DataOf(Page(ReportOf({ItemRow(7, 0.5), Row(1, 0, 2, 0), detail}))).json;
    const size_t columns = json.find("\"columns\":{\"summary\":");
    ASSERT_NE(columns, std::string::npos) << json;
    // The text sought is 10 characters long, so adding 9 lands on its bracket, where ArrayLength
    // has to start.
    const size_t summary = json.find('[', columns), details = json.find("\"detail\":[", columns) + 9;
    const struct {
        const char* rows;  // the data's member that holds the rows
        size_t described;  // values a row holds
    } tables[] = {
        {"\"item\":[\n[", ArrayLength(json, summary) + 1},
        {"\"scope\":[\n[", ArrayLength(json, summary) + 1},
        {"\"detail\":[\n[", ArrayLength(json, details)},
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(table.rows);
        const size_t row = json.find(table.rows);
        ASSERT_NE(row, std::string::npos) << json;
        // Each text sought ends with the bracket that opens the first row, and the last character
        // of the match is that bracket.
        EXPECT_EQ(ArrayLength(json, row + std::strlen(table.rows) - 1), table.described);
    }
    for (const char* title : {"hours", "due", "taken", "missed", "compliance", "values", "mean", "std dev", "Cp",
                              "Cpk", "out of spec ppm", "requirement", "interval start", "period"})
        EXPECT_NE(json.find(std::string("{\"title\":\"") + title + "\"", details), std::string::npos) << title;
}

TEST(HtmlPage, LargeRowDataIsPackedAndUnpacksToTheSameRows) {
    std::vector<ComplianceRow> rows;
    for (int32_t item = 1; item <= 6000; ++item) {
        // The ids follow from the item: for 5999 the remainders are 3 and 5, giving scope 4 and
        // characteristic 105 in the row sought below.
        ComplianceRow detail = Row(0, item, 1 + item % 4, 100 + item % 9);
        detail.expectedCount = item;
        rows.push_back(detail);
    }
    const std::string page = Page(ReportOf(rows));
    const PageData data = DataOf(page);
    ASSERT_EQ(data.encoding, "gzip-base64");
    // Each detail row begins on a new line, so this counts them; the total is not among them.
    EXPECT_EQ(Count(data.json, "\n["), 6000u);
    EXPECT_NE(data.json.find("\n[5999,4,105,0,0,0,0.0,0,5999,0,0,100.0,0,"), std::string::npos);
    EXPECT_LT(page.size(), data.json.size() / 2) << "packing makes the page smaller";

    // A hundred of the same rows are small enough to stay plain JSON.
    rows.resize(100);
    EXPECT_EQ(DataOf(Page(ReportOf(rows))).encoding, "json");
}

TEST(GzipBase64, RoundTripsAnyBytes) {
    std::string binary;
    // 7919 is odd, so each run of 256 steps yields every byte value once, zero included. 70000
    // bytes are also more than one chunk in Gunzip, so its loop has to go round again.
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7919) % 256);
    for (const std::string& text : {std::string(), std::string("a"), std::string("ab"), std::string("abc"), binary}) {
        SCOPED_TRACE(text.size());
        // The old content must be replaced; left in front of the result, it would spoil the
        // decoding below.
        std::string packed = "unchanged";
        ASSERT_TRUE(sreq::GzipBase64(text, packed));
        EXPECT_EQ(packed.size() % 4, 0u);
        EXPECT_EQ(packed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(Gunzip(Base64Decode(packed)), text);
    }
}

}  // namespace
