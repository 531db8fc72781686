/* The report's columns: one table that every output reads. Each column is a
 * field of ComplianceRow (or the row's kind) with its CSV and JSON key, the
 * store's names beside an id, its heading in the aligned table and on the
 * page, how a value is shown and which rows carry it, and its key in
 * `explain`. The table lists the columns in the order the aligned table and
 * the page show them; CSV and JSON write every field in layout order.
 * A new column is one entry here, which every format then shows. */
#ifndef SREQ_REPORT_REPORT_COLUMNS_H
#define SREQ_REPORT_REPORT_COLUMNS_H

#include <cstddef>
#include <vector>

#include "report.h"
#include "row_fields.h"

namespace sreq {

/* How the aligned table and the page show a value. */
enum class Shown {
    Kind,             // the row's kind: "total", "item", ...
    Id,               // an id, with the store's name beside it
    Count,            // an integer
    Time,             // a time: ISO-8601 in the plant's zone (the page holds an index into its starts)
    Span,             // seconds as 1h30m
    Hours,            // seconds as hours, one decimal
    Percent,          // a ratio as a percentage, one decimal
    Fixed,            // a number with `decimals` decimals
    PartsPerMillion,  // a share as parts per million, no decimals
};

/* Which rows show a value in the aligned table and on the page; the other
 * rows leave the cell empty. Statistics of a detail row that the row does
 * not define show as n/a. */
enum class Carried {
    Nowhere,          // only in CSV and JSON
    EveryRow,
    DetailRows,
    DetailAndGroup,   // detail rows and the summary rows of the id's group ("item" in per-item rows)
    RowsWithValues,   // rows with at least one value, summary rows too
};

struct ReportColumn {
    RowField field;         // the row field and its CSV/JSON key; offset kNoField for the row's kind
    const char* nameKey;    // the CSV/JSON key of the store's name beside an id ("item_name"); null for others
    NamedId named;          // the kind of id named
    const char* words;      // the column in words: the page's heading, explain's label; null: not on the page
    const char* heading;    // the aligned table's heading; null: not in the table
    Shown shown;
    int decimals;           // Fixed only
    Carried carried;
    const char* explainKey; // explain's CSV/JSON key; null: explain leaves the column out
};

/* The offset of the column that no field holds: the row's kind. */
const size_t kNoField = static_cast<size_t>(-1);

/* Every column, in the order of the aligned table and the page. */
const std::vector<ReportColumn>& ReportColumns();

/* The column of a field, by its offset in ComplianceRow (kNoField: the kind). */
const ReportColumn& ColumnAt(size_t offset);

/* The fields of ComplianceRow in layout order, every one once: what CSV and
 * JSON write after the kind. */
const std::vector<const ReportColumn*>& LayoutColumns();

/* The aligned table's columns, and the page's detail and summary columns
 * (the summary tables show their group's id first, then these). */
const std::vector<const ReportColumn*>& TableColumns();
const std::vector<const ReportColumn*>& PageDetailColumns();
const std::vector<const ReportColumn*>& PageSummaryColumns();

/* Whether a row of `kind` shows the column in the table and on the page. */
bool Carries(const ReportColumn& column, const ComplianceRow& row, RowKind kind);

/* Whether a carried cell holds a value (defined and finite); false: n/a. */
bool ShowsValue(const ReportColumn& column, const ComplianceRow& row, RowKind kind);

/* The kind of summary row whose group an id names: item rows for items. */
RowKind GroupKindOf(NamedId named);

}  // namespace sreq

#endif
