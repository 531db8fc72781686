/* The commands of sreq-report and their exit codes. */
#ifndef SREQ_REPORT_COMMANDS_H
#define SREQ_REPORT_COMMANDS_H

#include <string>
#include <vector>

#include "command_line.h"

namespace sreq {

/* The exit codes, as the user guide's table states them. A new kind of outcome
 * gets a code of its own after the last one. */
enum ExitCode { EXIT_DONE = 0, EXIT_INTERNAL = 1, EXIT_BAD_INPUT = 2, EXIT_CANCELLED = 3, EXIT_BUSY = 4 };

extern const char* const kDefaultDemoDatabase;

int RunDemo(const CommandLine& line);
int RunReportCommand(const CommandLine& line);
int RunExplain(const CommandLine& line);
int RunTrend(const CommandLine& line);
int RunInit(const CommandLine& line);
int RunImport(const CommandLine& line);
int RunRecover(const CommandLine& line);
/* The store's import log, and the undo of one import. */
int RunImports(const CommandLine& line);
int RunUndoImport(const CommandLine& line);
/* The store's integrity check and data checks. */
int RunCheck(const CommandLine& line);
int RunHelp(const CommandLine& line);
int RunVersion();

/* Parses the arguments after the program name and runs the command. */
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace sreq

#endif
