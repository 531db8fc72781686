/* End-to-end scenarios, shared by the Linux and the Windows builds so that the
 * rows both modules produce for them can be compared byte for byte. Each
 * scenario fills the test host's store and says how to call the module;
 * RunScenario drives the module's exports the way a host does. */
#ifndef TESTS_SCENARIOS_H
#define TESTS_SCENARIOS_H

#include <cstdint>
#include <string>
#include <vector>

#include "module_exports.h"
#include "test_host.h"
#include "tovsreqcompliance.h"

namespace scenarios {

/* The module's exports, as a host resolves them. */
typedef testsupport::ModuleExports ModuleExports;

/* How a scenario calls the module once its store is filled. */
struct Call {
    ReportOptions options;
    testhost::Selection selection;
    bool passSelection = true;  // false: the run gets a null selection
    /* Instead of a run, one item processed directly with the selection's
     * scope and characteristic ids as its lists. */
    bool processOneItem = false;
    int32_t itemId = 0;
    int32_t windowStart = 0;
    int32_t windowEnd = 0;
};

struct Scenario {
    const char* name;
    Call (*prepare)();  // fills the freshly reset test host
};

const std::vector<Scenario>& All();
const Scenario& Named(const std::string& name);  // aborts for an unknown name

struct Outcome {
    int32_t result = 0;  // what the run (or PRCS) returned
    int32_t copied = 0;  // what GETDATA returned
    std::vector<ComplianceRow> rows;
};

/* Resets the test host, prepares the scenario, calls the module, copies the
 * rows out with room for as many as the call reported, and frees them. */
Outcome RunScenario(const Scenario& scenario, const ModuleExports& module);

/* The outcome as text: a header line with the name and both counts, then
 * every row's 228 bytes in hex, one row a line. */
std::string FormatOutcome(const Scenario& scenario, const Outcome& outcome);

}  // namespace scenarios

#endif
