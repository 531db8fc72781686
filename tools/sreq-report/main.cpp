/* sreq-report: the reference host on the command line. It loads the
 * compliance module with dlopen, runs reports on a SQLite record store and
 * prints them as a table, CSV, JSON or an HTML page. */
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    try {
        return sreq::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& failure) {
        std::cerr << "sreq-report: internal failure: " << failure.what() << std::endl;
        return sreq::EXIT_INTERNAL;
    }
}
