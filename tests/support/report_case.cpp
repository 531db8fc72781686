/* The report case: runs, copies out, releases and checks. */
#include "report_case.h"

#include "module_state.h"
#include "record_store.h"
#include "report_input.h"
#include "test_host.h"
#include "tovsreqcompliance.h"

namespace fuzzcase {

namespace {

using rowcheck::Findings;
using rowcheck::Rows;

// The module calls take the addresses of these two ints as their owner and database arguments; the
// values are not used here.
int owner = 0;
int database = 0;

/* What one execution of a case left, for the comparison with a clean run. */
struct Outcome {
    Rows details;
    // Set only in an execution with faults, and only when the chosen poll was reached.
    bool cancelled = false;
    bool allocationFailed = false;
    // The two fetch flags tell CleanCounterpart whether the run got as far as reading that list
    // from the store.
    bool scopeListFetched = false;
    bool characteristicListFetched = false;
};

// Passes null even when the list claims a positive count, so a count of 3 with no ids reaches the
// module as it stands.
const int32_t* IdsOf(const HostList& list) { return list.nullIds ? nullptr : list.ids.data(); }

int32_t CallItem(const ReportInput& input) {
    const DirectItemCall& call = input.direct;
    return KRVSREQ_SREQ_COMPLIANCE_PRCS(&owner, &database, &input.options, call.itemId, IdsOf(call.scopes),
                                        call.scopes.count, IdsOf(call.characteristics), call.characteristics.count,
                                        call.windowStart, call.windowEnd);
}

// A count query on the same record type is not enough: a run can stop between counting a list and
// fetching it.
bool Fetched(int32_t recordType) {
    for (const testhost::QueryCall& query : testhost::Queries())
        if (query.recordType == recordType && query.mode == QUERY_FETCH) return true;
    return false;
}

/* A direct item call after the run: it appends valid detail rows behind the
 * run's rows and reports how many. */
void CheckItemCallAfter(const ReportInput& input, const Rows& before, Findings& findings) {
    // The host is not reset first, so this call works on the same store and on the rows the run
    // left.
    const int32_t appended = CallItem(input);
    if (appended < 0) findings.push_back("the item call appended a negative number of rows");
    // A negative return is taken as 0 here, so the rows of the run are still copied and compared.
    const Rows after = rowcheck::CopyOut(static_cast<int32_t>(before.size()) + (appended > 0 ? appended : 0), findings);
    if (!rowcheck::IsPrefix(before, after)) findings.push_back("the item call changed the rows before it");
    for (size_t i = before.size(); i < after.size(); ++i) rowcheck::CheckDetailRow(after[i], i, findings);
}

/* A second run on the same store gives the same rows when nothing differs. */
void CheckRunAgain(const ReportInput& input, testhost::Selection& selection, const Rows& first, bool comparable,
                   Findings& findings) {
    const int32_t result = KRVSREQ_SREQ_COMPLIANCE(&owner, &database, &input.options, &selection);
    const Rows again = rowcheck::CopyOut(result, findings);
    // Called for its findings; the stripped rows are not needed.
    rowcheck::DetailRows(again, findings);
    // Equal size together with the prefix test means the two results are the same byte for byte.
    if (comparable && (again.size() != first.size() || !rowcheck::IsPrefix(first, again)))
        findings.push_back("a second run on the same store gave other rows");
}

Outcome Execute(const ReportInput& input, bool withFaults, Findings& findings) {
    // Rows and a cancel left by an earlier execution must go before the host is reset, or they
    // would carry over into this one.
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    cancelRequested = 0;
    InstallReportInput(input, withFaults);
    // A copy, because the input is const and the run takes a pointer to a selection it could write
    // to.
    testhost::Selection selection = input.selection;

    const bool itemOnly = input.action == ACTION_ITEM_ONLY;
    const int32_t result = itemOnly ? CallItem(input)
                                    : KRVSREQ_SREQ_COMPLIANCE(&owner, &database, &input.options, &selection);
    const Rows rows = rowcheck::CopyOut(result, findings);
    Outcome outcome;
    outcome.details = rowcheck::DetailRows(rows, findings);
    if (itemOnly && outcome.details.size() != rows.size()) findings.push_back("the item call stored summary rows");
    if (withFaults) {
        // A fault counts only once it was reached: a cancel set for poll 5 in a run of 3 polls
        // leaves a complete run. The counters are read before any follow-up call can move them.
        outcome.cancelled = input.cancelAtPoll > 0 && testhost::PollCount() >= input.cancelAtPoll;
        outcome.allocationFailed = input.failAllocation > 0 && testhost::AllocationCount() >= input.failAllocation;
    }
    outcome.scopeListFetched = Fetched(RECORD_SCOPE);
    outcome.characteristicListFetched = Fetched(RECORD_CHARACTERISTIC);
    if (!itemOnly && !outcome.cancelled && !outcome.allocationFailed) rowcheck::CheckSummaries(rows, findings);

    if (input.action == ACTION_RUN_THEN_ITEM) CheckItemCallAfter(input, rows, findings);
    if (input.action == ACTION_RUN_TWICE) {
        // With a fault injected the second run may be hit at another point than the first, and
        // with a set clock it may read other times, so its rows are then checked but not compared.
        const bool faultFree = input.cancelAtPoll == 0 && input.failAllocation == 0;
        CheckRunAgain(input, selection, rows, (faultFree || !withFaults) && input.clock.empty(), findings);
    }

    // Comes after every copy-out, since those read the rows the module holds; only then must no
    // block or limit set remain.
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    if (testhost::LiveBlocks() != 0)
        findings.push_back(std::to_string(testhost::LiveBlocks()) + " blocks still live after FREEDATA");
    if (testhost::OpenLimitSets() != 0)
        findings.push_back(std::to_string(testhost::OpenLimitSets()) + " limit sets left open");
    return outcome;
}

/* The clean run to compare a faulty one with: a list that the faulty run
 * could not build from the store filters nothing there, as in list mode 2. */
ReportInput CleanCounterpart(const ReportInput& input, const Outcome& faulty) {
    ReportInput clean = input;
    if (input.options.scopeListMode == 1 && !faulty.scopeListFetched) clean.options.scopeListMode = 2;
    if (input.options.characteristicListMode == 1 && !faulty.characteristicListFetched)
        clean.options.characteristicListMode = 2;
    return clean;
}

}  // namespace

Findings RunReportCase(const uint8_t* data, size_t size) {
    const ReportInput input = DecodeReportInput(data, size);
    Findings findings;
    const Outcome faulty = Execute(input, true, findings);
    if (!faulty.cancelled && !faulty.allocationFailed) return findings;

    const Outcome clean = Execute(CleanCounterpart(input, faulty), false, findings);
    // Tested first because a case can have both faults. The subsequence rule is the weaker one:
    // rows may be lost from the middle, which a prefix would not allow.
    if (faulty.allocationFailed) {
        if (!rowcheck::IsSubsequence(faulty.details, clean.details))
            findings.push_back("after a failed allocation the detail rows are not a subsequence of a clean run's");
    } else if (!rowcheck::IsPrefix(faulty.details, clean.details)) {
        findings.push_back("after a cancel the detail rows are not a prefix of a clean run's");
    }
    return findings;
}

}  // namespace fuzzcase
