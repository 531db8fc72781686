/* Row files for comparing the report over two stores byte for byte. */
#include "row_dump.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

// Writes the rows as raw struct bytes without a header, replacing an older file, so dumps compare
// only between builds with the same ComplianceRow layout; the directory must exist, and failures
// only go to stderr.
void DumpRows(const std::string& name, const std::vector<ComplianceRow>& rows) {
    const char* directory = std::getenv("TOVSREQ_BENCH_ROWS");
    if (directory == nullptr || *directory == '\0') return;
    const std::string path = std::string(directory) + "/" + name + ".rows";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return;
    }
    if (std::fwrite(rows.data(), sizeof(ComplianceRow), rows.size(), file) != rows.size())
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::fclose(file);
}

}  // namespace bench
