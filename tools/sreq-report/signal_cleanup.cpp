/* The signal handlers: only async-signal-safe calls (unlink, write, _exit)
 * on paths copied into fixed buffers beforehand. */
#include "signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstring>

#include "reference_host.h"

namespace sreq {
namespace {

const int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/* What a signal finds: nothing to clean up, a temporary file being written,
 * or the finished report moved into place from it. */
enum Written : sig_atomic_t { kNothing, kTemporary, kInPlace };

char temporaryPath[PATH_MAX + 1];
char destinationPath[PATH_MAX + 1];
volatile sig_atomic_t written = kNothing;
void (*afterRenameHook)() = nullptr;

volatile std::sig_atomic_t importStopSignal = 0;

void Say(const char* text) {
    const size_t length = std::strlen(text);
    if (::write(STDERR_FILENO, text, length) < 0) return;  // nothing more can be done about a lost message
}

void OnEndingSignal(int signal) {
    Say("sreq-report: stopped by ");
    Say(SignalName(signal));
    if (written == kTemporary) {
        ::unlink(temporaryPath);
        Say("; the report was not written to ");
        Say(destinationPath);
    } else if (written == kInPlace) {
        Say("; the report was written to ");
        Say(destinationPath);
    }
    Say("\n");
    ::_exit(128 + signal);
}

/* The first signal asks the import to stop; a second, when the import
 * does not come to its end, ends the program. */
void OnImportSignal(int signal) {
    if (importStopSignal == 0) {
        importStopSignal = signal;
        return;
    }
    Say("sreq-report: stopped by ");
    Say(SignalName(signal));
    Say(" during the import: a store file keeps an unfinished write that `sreq-report recover` rolls back\n");
    ::_exit(128 + signal);
}

void InstallHandler(void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (int signal : kCleanedSignals) sigaddset(&action.sa_mask, signal);  // one handler runs at a time
    for (int signal : kCleanedSignals) sigaction(signal, &action, nullptr);
}

/* Copies `text` into `buffer`; false when it does not fit. */
bool CopyPath(char* buffer, const std::string& text) {
    if (text.size() > PATH_MAX) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
    }
    return "a signal";
}

void InstallSignalCleanup() { InstallHandler(OnEndingSignal, 0); }

void InstallImportStop() {
    importStopSignal = 0;
    // No SA_RESTART: a read of the CSV from a pipe that waits for more ends, and the import sees the stop.
    InstallHandler(OnImportSignal, 0);
    refhost::SetImportStopFlag(&importStopSignal);
}

int ImportStopSignal() { return importStopSignal; }

void RemoveOnSignal(const std::string& temporary, const std::string& destination) {
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);  // a handler never sees half a path
    written = !temporary.empty() && CopyPath(temporaryPath, temporary) && CopyPath(destinationPath, destination)
                  ? kTemporary
                  : kNothing;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int MoveIntoPlace(const std::string& temporary, const std::string& destination) {
    sigset_t all, previous;
    sigfillset(&all);
    // A signal that comes during the rename is handled after it, knowing whether the report is in place.
    sigprocmask(SIG_BLOCK, &all, &previous);
    const int failure = std::rename(temporary.c_str(), destination.c_str()) == 0 ? 0 : errno;
    if (failure == 0) {
        if (written == kTemporary) written = kInPlace;
        if (afterRenameHook != nullptr) afterRenameHook();
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return failure;
}

void SetAfterRenameHookForTesting(void (*hook)()) { afterRenameHook = hook; }

}  // namespace sreq
