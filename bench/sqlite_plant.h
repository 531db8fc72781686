/* Plants written into the reference host's SQLite store, cached as files so
 * that a benchmark generates each shape once. */
#ifndef BENCH_SQLITE_PLANT_H
#define BENCH_SQLITE_PLANT_H

#include <string>

#include "plant.h"

namespace bench {

/* The 1,000,000-sample plants the store benchmarks report on. */
struct ReportShape {
    const char* name;  // intervals x samples per interval
    int32_t items;
    int32_t samplesPerCharacteristic;
};
const ReportShape kReportShapes[] = {{"10000x100", 2000, 100}, {"50000x20", 10000, 20}};

/* The plant of a report shape: the generator's defaults but for the items
 * and the samples of each interval. */
PlantShape PlantShapeOf(const ReportShape& shape);
/* Whether `plant` is the plant of `shape`. */
bool IsPlantOf(const Plant& plant, const ReportShape& shape);

/* The file under `directory` that holds the plant of `shape`; the name
 * carries the shape, the seed and the generator's version. */
std::string PlantStorePath(const std::string& directory, const PlantShape& shape);

/* Writes `plant` into a new store at `path` unless that file exists already.
 * The store is written under a temporary name and renamed when complete.
 * False with `error` set when it could not be written. */
bool EnsurePlantStore(const Plant& plant, const std::string& path, std::string& error);

/* Creates the store at `store` (a file path or a server URI) and writes
 * `plant` into it in one transaction. */
bool WritePlantStore(const Plant& plant, const std::string& store, std::string& error);

}  // namespace bench

#endif
