/* The selection, filters and limits of a report run as label and value
 * lines, for the header of a report page. */
#ifndef SREQ_REPORT_SETTINGS_DESCRIPTION_H
#define SREQ_REPORT_SETTINGS_DESCRIPTION_H

#include <string>
#include <utility>
#include <vector>

#include "command_line.h"

namespace sreq {

/* Every setting is listed, its default included ("every item", "none"),
 * so that a reader of the page sees what the run was asked for. */
std::vector<std::pair<std::string, std::string>> DescribeSettings(const ReportSettings& settings);

}  // namespace sreq

#endif
