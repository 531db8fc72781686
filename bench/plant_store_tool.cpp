/* Writes the benchmark plant of one shape into a store file for runs of the
 * whole command line (scripts/bench.sh cli), and prints the file and the
 * plant's window and clock as sreq-report takes them:
 *   bench_plant_store ITEMS SAMPLES_PER_CHARACTERISTIC DIRECTORY
 *   -> PATH FROM TO NOW */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plant.h"
#include "reference_host.h"
#include "sqlite_plant.h"

namespace {

bool PositiveNumber(const char* text, int32_t& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 1 || parsed > 10000000) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::PlantShape shape;
    if (argc != 4 || !PositiveNumber(argv[1], shape.items) || !PositiveNumber(argv[2], shape.samplesPerCharacteristic)) {
        std::fprintf(stderr, "usage: bench_plant_store ITEMS SAMPLES_PER_CHARACTERISTIC DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[3];
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "bench_plant_store: cannot create %s\n", directory.c_str());
        return 1;
    }
    const bench::Plant plant = bench::GeneratePlant(shape);
    const std::string path = bench::PlantStorePath(directory, shape);
    std::string error;
    if (!bench::EnsurePlantStore(plant, path, error)) {
        std::fprintf(stderr, "bench_plant_store: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s %s %s %s\n", path.c_str(), refhost::FormatIsoTime(plant.windowStart).c_str(),
                refhost::FormatIsoTime(plant.windowEnd).c_str(), refhost::FormatIsoTime(plant.now).c_str());
    return 0;
}
