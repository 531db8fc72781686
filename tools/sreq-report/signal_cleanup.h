/* What a signal that ends sreq-report leaves behind. SIGINT (outside the
 * run's first Ctrl-C, which cancels), SIGTERM, SIGHUP and SIGQUIT remove the
 * temporary file of a report being written, print one line on stderr saying
 * what happened (whether the report was written to its file), and end the
 * program with exit status 128 + the signal's number. */
#ifndef SREQ_REPORT_SIGNAL_CLEANUP_H
#define SREQ_REPORT_SIGNAL_CLEANUP_H

#include <string>

namespace sreq {

/* Installs the handlers; SIGINT's is the one the run's cancel hands back to. */
void InstallSignalCleanup();

/* Installs the handlers of an import instead: the first SIGINT, SIGTERM,
 * SIGHUP or SIGQUIT asks the import to stop (it rolls back, and the command
 * says that nothing was imported); a second ends the program at once. */
void InstallImportStop();
/* The signal that asked the import to stop; 0 for none. */
int ImportStopSignal();
/* "SIGINT", "SIGTERM", ... */
const char* SignalName(int signal);

/* The temporary file a signal removes, written for `destination`; an empty
 * `temporary` means none. */
void RemoveOnSignal(const std::string& temporary, const std::string& destination);

/* Renames `temporary` to `destination` with the signals held back until a
 * handler would know the report is in place: a signal from then on says the
 * report was written. 0, or the errno of a rename that failed. */
int MoveIntoPlace(const std::string& temporary, const std::string& destination);

/* Tests only: `hook` is called right after the rename, while the signals are
 * still held back (a test raises one there); null for none. */
void SetAfterRenameHookForTesting(void (*hook)());

}  // namespace sreq

#endif
