/* Module-wide state and the entry trace shared by every export. */
#ifndef ENGINE_MODULE_STATE_H
#define ENGINE_MODULE_STATE_H

#include <cstdint>

/* Set to 1 when the user asks to stop; only a run clears it, at its start. */
extern int32_t cancelRequested;

extern const char* const EXPORT_RUN;
extern const char* const EXPORT_PRCS;
extern const char* const EXPORT_GETDATA;
extern const char* const EXPORT_FREEDATA;

/* Hands the module's trace name and `exportName` to the host's TraceEnter. */
void TraceExport(const char* exportName);

/* One poll for a cancel request: BeginBusy(0), then CheckCancel(owner, 2).
 * Returns 1 and sets cancelRequested when the user asked to stop. */
int32_t PollCancel(void* owner);

#endif
