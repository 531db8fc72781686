/* RatioReporter: times per iteration by benchmark name, and the ratios. */
#include "ratio_report.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace bench {

// Runs a program's benchmarks with the usual console output while collecting wall-clock seconds
// per iteration under each name. RunBenchmarks drives it: ReportRuns fills the map during the run,
// and the ratio callback then reads medians from it, so ratios mean something only after the run.
RatioReporter::RatioReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Aggregate rows such as means would distort the median, and zero iterations would divide
        // by zero below.
        if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration) continue;
        // Kept by the name it was registered with: without "/real_time" for one timed by the wall clock.
        benchmark::BenchmarkName name = run.run_name;
        name.time_type.clear();
        // Total over iterations, in seconds whatever unit is displayed: 2 s over 40 iterations is
        // kept as 0.05.
        seconds_[name.str()].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
    }
}

bool RatioReporter::Seconds(const std::string& name, double& seconds) const {
    auto it = seconds_.find(name);
    if (it == seconds_.end() || it->second.empty()) return false;
    std::vector<double> sorted = it->second;
    std::sort(sorted.begin(), sorted.end());
    // An even count takes the upper of the two middle values: index 2 of 4.
    seconds = sorted[sorted.size() / 2];
    return true;
}

bool RatioReporter::PrintRatio(const std::string& label, const std::string& numerator,
                               const std::string& denominator, double target) const {
    double top = 0.0, bottom = 0.0;
    if (!Seconds(numerator, top) || !Seconds(denominator, bottom) || bottom <= 0.0) {
        std::printf("%s: not measured (%s or %s did not run)\n", label.c_str(), numerator.c_str(),
                    denominator.c_str());
        // A missing measurement counts as no failure, so filtered runs pass.
        return true;
    }
    const double ratio = top / bottom;
    const bool met = target <= 0.0 || ratio <= target;
    if (target <= 0.0) std::printf("%s = %.3f  (%.4f s / %.4f s)\n", label.c_str(), ratio, top, bottom);
    else
        std::printf("%s = %.3f  (%.4f s / %.4f s; target <= %g: %s)\n", label.c_str(), ratio, top, bottom, target,
                    met ? "met" : "NOT MET");
    std::fflush(stdout);
    return met;
}

int RunBenchmarks(int argc, char** argv, void (*registerAll)(), void (*printRatios)(const RatioReporter&)) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever remains is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
