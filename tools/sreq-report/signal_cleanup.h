/* What a signal that ends sreq-report leaves behind. SIGINT (outside the
 * run's first Ctrl-C, which cancels), SIGTERM, SIGHUP and SIGQUIT remove the
 * temporary file of a report being written, print one line on stderr saying
 * what happened, and end the program with exit status 128 + the signal's
 * number. */
#ifndef SREQ_REPORT_SIGNAL_CLEANUP_H
#define SREQ_REPORT_SIGNAL_CLEANUP_H

#include <string>

namespace sreq {

/* Installs the handlers; SIGINT's is the one the run's cancel hands back to. */
void InstallSignalCleanup();

/* The temporary file a signal removes, written for `destination`; an empty
 * `temporary` means none. */
void RemoveOnSignal(const std::string& temporary, const std::string& destination);

}  // namespace sreq

#endif
