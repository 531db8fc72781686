/* Where the benchmarks cache the stores they generate: TOVSREQ_BENCH_DATA
 * when it is set, else BENCH_DATA_DIR, which each benchmark program's build
 * defines (the build tree's bench-data). */
#ifndef BENCH_DATA_DIRECTORY_H
#define BENCH_DATA_DIRECTORY_H

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace bench {

/* The cache directory, created when it is missing; false with `error` set
 * when it cannot be. */
inline bool MakeDataDirectory(std::string& directory, std::string& error) {
    const char* chosen = std::getenv("TOVSREQ_BENCH_DATA");
    directory = chosen != nullptr && *chosen != '\0' ? chosen : BENCH_DATA_DIR;
    if (::mkdir(directory.c_str(), 0755) == 0 || errno == EEXIST) return true;
    error = "cannot create " + directory;
    return false;
}

}  // namespace bench

#endif
