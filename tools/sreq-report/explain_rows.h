/* Which detail rows of a report get explained: those that `explain` names,
 * or the rows of lowest compliance for the HTML drill-down. */
#ifndef SREQ_REPORT_EXPLAIN_ROWS_H
#define SREQ_REPORT_EXPLAIN_ROWS_H

#include <string>
#include <vector>

#include "command_line.h"
#include "report.h"
#include "row_explanation.h"

namespace sreq {

/* The report settings of `explain`: those of the command line with the
 * selection narrowed to the one item (an item's detail rows do not depend
 * on the other items). False when --items was given without the item. */
bool ExplainSettings(const CommandLine& line, ReportSettings& settings);

/* Whether a detail row matches the keys that `target` gives. */
bool RowMatches(const ComplianceRow& row, const ExplainTarget& target);

/* Explains every detail row of `report` that matches `target`, in report
 * order. */
std::vector<RowExplanation> ExplainMatchingRows(void* database, const Report& report, const ExplainTarget& target);

/* Explains every detail row of `report`, in report order. */
std::vector<RowExplanation> ExplainAllRows(void* database, const Report& report);

/* Explains the `count` detail rows of lowest compliance, lowest first; rows
 * of equal compliance keep their report order. */
std::vector<RowExplanation> ExplainWorstRows(void* database, const Report& report, int32_t count);

/* "no detail row of item 3 with requirement 2 in the window". */
std::string NoRowMessage(const ExplainTarget& target);

}  // namespace sreq

#endif
