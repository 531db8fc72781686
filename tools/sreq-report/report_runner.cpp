/* One report run through the module on the reference host. */
#include "report_runner.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "host_services.h"
#include "progress_line.h"
#include "reference_host.h"

namespace sreq {

// Makes one report: RunReportWithModule sets the host's clock, counts the items, runs the module
// with the record from BuildReportOptions and takes the rows over. The cancel and the busy
// callback belong to the host and not to the call, so they are armed just before the module runs
// and taken down right after it. A failed count returns before either is armed.
ReportOptions BuildReportOptions(const ReportSettings& settings) {
    ReportOptions options;
    // Clears the padding and whatever is not assigned below, so the module sees no leftover stack
    // bytes.
    std::memset(&options, 0, sizeof options);
    options.maxItems = settings.maxItems;
    options.windowStart = settings.windowStart;
    options.windowEnd = settings.windowEnd;
    options.requiredTag = settings.requiredTag;
    options.flagFilter = settings.flagFilter;
    options.stateFilter = settings.stateFilter;
    options.kindFilter = settings.kindFilter;
    options.scopeListMode = settings.scopeListMode;
    options.characteristicListMode = settings.characteristicListMode;
    return options;
}

namespace {

/* Whether the run ended on a cancel: the module stops at the first poll
 * that asks it to. */
bool RunWasCancelled() { return refhost::CancelDelivered(); }

/* The items the run would take without a limit: the selection's own, or
 * every item with an assignment; -1 when the store cannot count them. The
 * run then lists the first `maxItems` of them (all when it is 0). */
int64_t ItemsAvailable(void* database, const refhost::SelectionRequest& selection, int32_t maxItems) {
    if (!selection.items.empty()) return static_cast<int64_t>(selection.items.size());
    return refhost::CountItemsWithAssignments(database, maxItems > 0 ? maxItems : INT32_MAX);
}

}  // namespace

Report RunReportWithModule(ComplianceModule& module, void* database, const ReportSettings& settings,
                           const RunControl& control) {
    Report report;
    report.windowStart = settings.windowStart;
    report.windowEnd = settings.windowEnd;
    report.clockPinned = settings.pinClock;
    refhost::ClearHostFaults();
    if (settings.pinClock) refhost::PinClock(settings.now);
    else refhost::UnpinClock();
    report.clockTime = CurrentTime();

    report.itemsAvailable = ItemsAvailable(database, settings.selection, settings.maxItems);
    if (report.itemsAvailable < 0) {
        report.complete = false;
        return report;
    }
    const int64_t limit = settings.maxItems > 0 ? settings.maxItems : report.itemsAvailable;
    report.itemsTaken = std::min(limit, report.itemsAvailable);
    ReportSettings run = settings;
    run.maxItems = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(limit, INT32_MAX)));
    const ReportOptions options = BuildReportOptions(run);
    void* selection = refhost::CreateSelection(settings.selection);
    ProgressLine progress(control.showProgress ? stderr : nullptr);
    if (progress.enabled()) refhost::SetBusyCallback([&progress](int64_t calls) { progress.Update(calls); });
    refhost::CancelAtPoll(control.cancelAfterPolls);
    refhost::InstallInterruptCancel();

    const int32_t rowCount = module.Run(nullptr, database, options, selection);

    refhost::RemoveInterruptCancel();
    report.cancelled = RunWasCancelled();
    report.complete = !report.cancelled && !ItemsCut(report);
    refhost::CancelAtPoll(0);
    refhost::SetBusyCallback(nullptr);
    progress.Clear();
    report.rows = module.TakeRows(rowCount);
    report.kinds = ClassifyRows(report.rows);
    refhost::DestroySelection(selection);
    return report;
}

}  // namespace sreq
