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
        // The address space is full (a 32-bit program's 2 or 4 GB): whatever was printed is no report.
        std::cerr << "sreq-report: out of memory: the command did not finish" << std::endl;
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
    for (int i = 1; i < argc; ++i) arguments.push_back(sreq::Narrow(argv[i]));
    return Main(arguments);
}
#else
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
