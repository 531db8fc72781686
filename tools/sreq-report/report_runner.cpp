/* One report run through the module on the reference host. */
#include "report_runner.h"

#include <cstring>

#include "host_services.h"
#include "progress_line.h"
#include "reference_host.h"

namespace sreq {

ReportOptions BuildReportOptions(const ReportSettings& settings) {
    ReportOptions options;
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

}  // namespace

Report RunReportWithModule(ComplianceModule& module, void* database, const ReportSettings& settings,
                           const RunControl& control) {
    Report report;
    report.windowStart = settings.windowStart;
    report.windowEnd = settings.windowEnd;
    report.clockPinned = settings.pinClock;
    if (settings.pinClock) refhost::PinClock(settings.now);
    else refhost::UnpinClock();
    report.clockTime = CurrentTime();

    const ReportOptions options = BuildReportOptions(settings);
    void* selection = refhost::CreateSelection(settings.selection);
    ProgressLine progress(control.showProgress ? stderr : nullptr);
    if (progress.enabled()) refhost::SetBusyCallback([&progress](int64_t calls) { progress.Update(calls); });
    refhost::CancelAtPoll(control.cancelAfterPolls);
    refhost::InstallInterruptCancel();

    const int32_t rowCount = module.Run(nullptr, database, options, selection);

    refhost::RemoveInterruptCancel();
    report.complete = !RunWasCancelled();
    refhost::CancelAtPoll(0);
    refhost::SetBusyCallback(nullptr);
    progress.Clear();
    report.rows = module.TakeRows(rowCount);
    report.kinds = ClassifyRows(report.rows);
    refhost::DestroySelection(selection);
    return report;
}

}  // namespace sreq
