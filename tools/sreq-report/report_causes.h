/* What a report cannot show by its rows alone: selection ids the store does
 * not hold, and the likely cause of a report without rows. Both read the
 * store on the report connection. */
#ifndef SREQ_REPORT_REPORT_CAUSES_H
#define SREQ_REPORT_REPORT_CAUSES_H

#include <string>
#include <vector>

#include "command_line.h"

namespace sreq {

/* One line per option whose ids the store does not hold: "--items: 999 is
 * not in the store (no item and no assignment names it)". */
std::vector<std::string> UnknownSelectionIds(void* store, const ReportSettings& settings);

/* Why a report over `settings` has no rows, as far as the store tells: an
 * empty table, no assignment of the items before the window end, no
 * requirement for their lines, no link to a characteristic; else the
 * selection's filters. */
std::string EmptyReportCause(void* store, const ReportSettings& settings);

}  // namespace sreq

#endif
