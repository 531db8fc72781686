/* plant-store: writes a generated plant into a new SQLite store and prints
 * the window and clock to report it with, as sreq-report run options. It
 * gives the page tests and the page benchmark a plant of any size.
 *   plant-store FILE ITEMS [CHARACTERISTICS_PER_ITEM [SAMPLES_PER_CHARACTERISTIC [SEED]]] */
#include <cstdint>
#include <cstdio>
#include <string>

#include "plant.h"
#include "reference_host.h"
#include "sqlite_plant.h"

namespace {

bool ParseCount(const char* text, int32_t most, int32_t& count) {
    try {
        size_t used = 0;
        const long value = std::stol(text, &used);
        if (text[used] != '\0' || value < 1 || value > most) return false;
        count = static_cast<int32_t>(value);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::PlantShape shape;
    int32_t seed = 0;
    if (argc < 3 || argc > 6 || !ParseCount(argv[2], 1000000, shape.items) ||
        (argc > 3 && !ParseCount(argv[3], shape.characteristicPool, shape.characteristicsPerItem)) ||
        (argc > 4 && !ParseCount(argv[4], 10000, shape.samplesPerCharacteristic)) ||
        (argc > 5 && !ParseCount(argv[5], INT32_MAX, seed))) {
        std::fprintf(stderr,
                     "usage: plant-store FILE ITEMS [CHARACTERISTICS_PER_ITEM (1-%d) [SAMPLES_PER_CHARACTERISTIC "
                     "[SEED]]]\n",
                     shape.characteristicPool);
        return 2;
    }
    if (seed > 0) shape.seed = static_cast<uint64_t>(seed);
    const bench::Plant plant = bench::GeneratePlant(shape);
    std::string error;
    if (!bench::EnsurePlantStore(plant, argv[1], error)) {
        std::fprintf(stderr, "plant-store: %s\n", error.c_str());
        return 1;
    }
    std::printf("--from %s --to %s --now %s --max-items %d\n", refhost::FormatIsoTime(plant.windowStart).c_str(),
                refhost::FormatIsoTime(plant.windowEnd).c_str(), refhost::FormatIsoTime(plant.now).c_str(),
                shape.items);
    return 0;
}
