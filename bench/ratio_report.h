/* A console reporter that also keeps each benchmark's time per iteration,
 * so that a benchmark program can print ratios of its runs at the end. */
#ifndef BENCH_RATIO_REPORT_H
#define BENCH_RATIO_REPORT_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    /* Colours only on a terminal. */
    RatioReporter();
    void ReportRuns(const std::vector<Run>& runs) override;

    /* Seconds per iteration of `name` (the median of the repetitions); false when
     * the benchmark did not run. */
    bool Seconds(const std::string& name, double& seconds) const;

    /* Prints "<label> = <numerator/denominator>" and the target it is held
     * to; says it was not measured when either benchmark did not run (left
     * out by a filter, or failed). Returns false
     * when the ratio exceeds `target`; a `target` of 0 prints the ratio alone. */
    bool PrintRatio(const std::string& label, const std::string& numerator, const std::string& denominator,
                    double target) const;

private:
    std::map<std::string, std::vector<double>> seconds_;
};

/* The main of a benchmark program: registers its benchmarks, runs those
 * the command line selects through a RatioReporter, then prints its ratios. */
int RunBenchmarks(int argc, char** argv, void (*registerAll)(), void (*printRatios)(const RatioReporter&));

}  // namespace bench

#endif
