/* The help of sreq-report, made from the parser's own tables of commands and
 * options and from the record store's column maps, so it cannot drift from
 * what the program accepts. */
#ifndef SREQ_REPORT_HELP_TEXT_H
#define SREQ_REPORT_HELP_TEXT_H

#include <string>

namespace sreq {

/* `sreq-report help`: every command and every option. */
std::string UsageText();

/* `sreq-report help COMMAND`: how the command is called and its options
 * (for import also the tables and their columns); empty for an unknown
 * command. */
std::string CommandHelpText(const std::string& command);

}  // namespace sreq

#endif
