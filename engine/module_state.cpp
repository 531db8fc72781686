/* Module-wide state: the cancel flag, the trace name and the cancel poll. */
#include "module_state.h"

#include "host_services.h"

namespace {
const char* const kModuleName = "tovSReqCompliance";
const int32_t kCancelPollKind = 2;
}  // namespace

int32_t cancelRequested = 0;

const char* const EXPORT_RUN = "KRVSREQ_SREQ_COMPLIANCE";
const char* const EXPORT_PRCS = "KRVSREQ_SREQ_COMPLIANCE_PRCS";
const char* const EXPORT_GETDATA = "KRVSREQ_SREQ_COMPLIANCE_GETDATA";
const char* const EXPORT_FREEDATA = "KRVSREQ_SREQ_COMPLIANCE_FREEDATA";

void TraceExport(const char* exportName) { TraceEnter(kModuleName, exportName); }

// The flag is set here but not cleared when the answer is no, so a cancel noticed once holds until
// RunReport resets it, and the item loop there can test the flag without polling again.
int32_t PollCancel(void* owner) {
    BeginBusy(0);
    if (CheckCancel(owner, kCancelPollKind) != 1) return 0;
    cancelRequested = 1;
    return 1;
}
