/* scenario_rows MODULE OUTPUT: loads the module as a host does, runs every
 * shared scenario through it and writes the rows to OUTPUT, so that the rows
 * of the Linux and the Windows module can be compared byte for byte. Exits
 * non-zero when the module cannot be loaded, a row count is inconsistent or a
 * scenario leaves a limit set open (or, where the test host supplies global
 * memory, a block live). */
#include <cstdio>
#include <string>

#include "scenarios.h"
#include "module_exports.h"

namespace {

/* What must hold after every scenario, whatever its rows. */
bool Consistent(const scenarios::Scenario& scenario, const scenarios::Outcome& outcome) {
    bool consistent = true;
    if (outcome.result > 0 && outcome.copied != outcome.result) {
        std::fprintf(stderr, "%s: %d rows reported, %d copied\n", scenario.name, outcome.result, outcome.copied);
        consistent = false;
    }
    if (testhost::OpenLimitSets() != 0) {
        std::fprintf(stderr, "%s: %d limit sets left open\n", scenario.name, testhost::OpenLimitSets());
        consistent = false;
    }
    if (testhost::LiveBlocks() != 0) {
        std::fprintf(stderr, "%s: %d blocks of global memory leaked\n", scenario.name, testhost::LiveBlocks());
        consistent = false;
    }
    return consistent;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODULE OUTPUT\n", argv[0]);
        return 2;
    }
    scenarios::ModuleExports module;
    std::string error;
    void* handle = testsupport::LoadModule(argv[1], error);
    if (handle == nullptr || !testsupport::ResolveExports(handle, module, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string text;
    bool consistent = true;
    for (const scenarios::Scenario& scenario : scenarios::All()) {
        const scenarios::Outcome outcome = scenarios::RunScenario(scenario, module);
        consistent = Consistent(scenario, outcome) && consistent;
        text += scenarios::FormatOutcome(scenario, outcome);
    }
    std::FILE* output = std::fopen(argv[2], "wb");
    if (output == nullptr || std::fwrite(text.data(), 1, text.size(), output) != text.size() ||
        std::fclose(output) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return consistent ? 0 : 1;
}
