/* sreq-report: the reference host on the command line. It loads the
 * compliance module with dlopen, runs reports on a SQLite record store and
 * prints them as a table, CSV, JSON or an HTML page. */
#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    // A file written past the file size limit (ulimit -f) is a write that fails with a message, never a
    // program ended by SIGXFSZ with its temporary files left behind.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    try {
        return sreq::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::cerr << "sreq-report: out of memory: the command did not finish, and wrote nothing" << std::endl;
        return sreq::EXIT_INTERNAL;
    } catch (const std::exception& failure) {
        std::cerr << "sreq-report: internal failure: " << failure.what() << std::endl;
        return sreq::EXIT_INTERNAL;
    }
}
