/* sreq-report: the reference host on the command line. It loads the
 * compliance module as a host does, runs reports on a record store and
 * prints them as a table, CSV, JSON or an HTML page.
 *
 * On Windows the arguments come from the wide command line as UTF-8, and the
 * console shows UTF-8: every string of the program is UTF-8 on both
 * platforms. The standard streams carry the program's bytes unchanged, line
 * ends too, so that a report is the same file on both. */
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#if defined(_WIN32)
#include "wide_text.h"
#endif

namespace {

int Main(const std::vector<std::string>& arguments) {
    try {
        return sreq::RunCommandLine(arguments);
    } catch (const std::bad_alloc&) {
        std::cerr << "sreq-report: out of memory: the command did not finish, and wrote nothing" << std::endl;
        return sreq::EXIT_INTERNAL;
    } catch (const std::exception& failure) {
        std::cerr << "sreq-report: internal failure: " << failure.what() << std::endl;
        return sreq::EXIT_INTERNAL;
    }
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(wide_text::Narrow(argv[i]));
    return Main(arguments);
}
#else
int main(int argc, char** argv) {
    // A file written past the file size limit (ulimit -f) is a write that fails with a message, never a
    // program ended by SIGXFSZ with its temporary files left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    return Main(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
