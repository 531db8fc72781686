/* One report run through the module: the selection and the ReportOptions
 * built from the settings, the clock, trace, progress and cancel set up on
 * the reference host, the rows copied out and released. */
#ifndef SREQ_REPORT_REPORT_RUNNER_H
#define SREQ_REPORT_REPORT_RUNNER_H

#include <cstdint>

#include "command_line.h"
#include "module_loader.h"
#include "report.h"
#include "tovsreqcompliance.h"

namespace sreq {

/* The options record the module reads; every other byte is zero. */
ReportOptions BuildReportOptions(const ReportSettings& settings);

struct RunControl {
    int64_t cancelAfterPolls = 0;  // 0: only Ctrl-C cancels
    bool showProgress = true;      // on stderr, when it is a terminal
};

/* Runs the report over the open store `database` and returns it. The items
 * of the selection, or of the store when the selection names none, are
 * counted first: the run takes all of them unless `settings.maxItems` is
 * smaller. The report's `complete` is false when the run was cancelled or
 * that limit cut it. When the store cannot count its items the run is not
 * made (the store's error says why). */
Report RunReportWithModule(ComplianceModule& module, void* database, const ReportSettings& settings,
                           const RunControl& control);

}  // namespace sreq

#endif
