/* UiShell for a terminal: the busy cursor is a callback a host program uses
 * for progress, and a cancel request comes from Ctrl-C or, in tests, from a
 * chosen poll. Ctrl-C is SIGINT on POSIX and a console control event on
 * Windows; this file is the one place that takes it for the cancel. */
#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

#include <utility>

#include "host_faults.h"
#include "host_services.h"
#include "platform.h"
#include "reference_host.h"

namespace {

std::function<void(int64_t)> busyCallback;
int64_t busyCalls = 0;
int64_t cancelFromPoll = 0;
int64_t polls = 0;
bool cancelDelivered = false;

#if defined(_WIN32)

/* Shows Windows' busy cursor and returns the one shown before. A cursor
 * already busy is left as it is: the module asks for it at every step, and
 * each change of the cursor is a call into the window system. */
void* ShowBusyCursor() {
    static const HCURSOR busy = LoadCursor(nullptr, IDC_WAIT);
    const HCURSOR shown = GetCursor();
    return static_cast<void*>(shown == busy ? shown : SetCursor(busy));
}

volatile LONG interrupted = 0;

/* The console calls the handlers installed last first. The run's first
 * Ctrl-C cancels it; a second one, and every other event, goes on to the
 * handlers installed before (sreq-report's, which end the program). */
BOOL WINAPI OnConsoleEvent(DWORD type) {
    if (type != CTRL_C_EVENT) return FALSE;
    return InterlockedExchange(&interrupted, 1) == 0 ? TRUE : FALSE;
}

#else

/* The cursor shown while busy; only its address matters. */
char busyCursor;
void* ShowBusyCursor() { return SetCursor(&busyCursor); }

volatile sig_atomic_t interrupted = 0;

/* What SIGINT did before the cancel took it over; the first Ctrl-C hands
 * SIGINT back to it. */
struct sigaction beforeInterruptCancel;

void OnInterrupt(int) {
    interrupted = 1;
    sigaction(SIGINT, &beforeInterruptCancel, nullptr);
}

#endif

}  // namespace

namespace refhost {

void SetBusyCallback(std::function<void(int64_t)> callback) {
    busyCallback = std::move(callback);
    busyCalls = 0;
}

/* A second Ctrl-C, while the report still runs, goes to what Ctrl-C did
 * before: by default that ends the program. Interrupted calls resume. A
 * Ctrl-C that cancelled an earlier run is forgotten: each run starts
 * uncancelled. */
#if defined(_WIN32)
void InstallInterruptCancel() {
    interrupted = 0;
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);  // installed twice, it is still called once
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void RemoveInterruptCancel() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }
#else
void InstallInterruptCancel() {
    interrupted = 0;
    struct sigaction action;
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction current;
    if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != OnInterrupt)
        beforeInterruptCancel = current;  // installed twice, the second Ctrl-C still goes where it went before
    sigaction(SIGINT, &action, nullptr);
}

void RemoveInterruptCancel() {
    struct sigaction current;
    if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == OnInterrupt)
        sigaction(SIGINT, &beforeInterruptCancel, nullptr);
}
#endif

bool InterruptSeen() { return interrupted != 0; }

void CancelAtPoll(int64_t poll) {
    cancelFromPoll = poll > 0 ? poll : 0;
    polls = 0;
    cancelDelivered = false;
}

bool CancelDelivered() { return cancelDelivered; }

}  // namespace refhost

extern "C" {

void* HOSTAPI BeginBusy(int32_t) {
    return host_faults::Guarded("BeginBusy", static_cast<void*>(nullptr), [] {
        ++busyCalls;
        if (busyCallback) busyCallback(busyCalls);
        return ShowBusyCursor();
    });
}

int32_t HOSTAPI CheckCancel(void*, int32_t) {
    return host_faults::Guarded("CheckCancel", 0, [] {
        ++polls;
        const bool cancel = interrupted || (cancelFromPoll > 0 && polls >= cancelFromPoll);
        cancelDelivered = cancelDelivered || cancel;
        return cancel ? 1 : 0;
    });
}

}  // extern "C"
