/* Store tests that must hold whether a report reads ahead on worker
 * threads or not run both ways: on the module's thread alone (1) and with
 * workers reading the next items ahead (4: a SQLite report's first worker
 * on the report's connection, two more on connections of their own; a
 * PostgreSQL report's one worker), whatever the machine's cores. */
#ifndef TESTS_SUPPORT_REPORT_THREADS_H
#define TESTS_SUPPORT_REPORT_THREADS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "reference_host.h"

namespace report_threads {

inline auto BothWays() { return ::testing::Values(int32_t(1), int32_t(4)); }

inline std::string Named(int32_t threads) {
    return threads == 1 ? "OneThread" : threads == 2 ? "WithAWorker" : "WithWorkers";
}

/* Test names of a seed and a way: "3_WithWorkers". */
struct SeedAndWayName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return std::to_string(std::get<0>(info.param)) + "_" + Named(std::get<1>(info.param));
    }
};

/* The report's threads for the stores opened while it lives; the default after. */
class ThreadsForStores {
public:
    explicit ThreadsForStores(int32_t threads) { refhost::SetReportThreads(threads); }
    ~ThreadsForStores() { refhost::SetReportThreads(0); }
    ThreadsForStores(const ThreadsForStores&) = delete;
    ThreadsForStores& operator=(const ThreadsForStores&) = delete;
};

}  // namespace report_threads

#endif
