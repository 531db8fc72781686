/* Reading ahead on a worker thread over a SQLite store: a plant of many
 * items (shared requirement sets and limit pairs, items reassigned before
 * and inside the window, items without samples or options) gives the rows
 * it gives on one thread, for every order and repetition of the items a
 * selection names; a read that fails on the worker is the report's store
 * error wherever it falls; a cancel leaves the worker no further than its
 * bound ahead. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "failing_vfs.h"
#include "reference_host_testing.h"
#include "module_loader.h"
#include "report_threads.h"
#include "store_fixture.h"

namespace {

const int kItems = 1200;
const int32_t kWindowStart = 10000, kWindowEnd = 40000, kNow = 50000;

class WorkerReadAhead : public StoreTest {
protected:
    explicit WorkerReadAhead(int items = kItems) : items_(items) {}
    void SetUp() override {
        StoreTest::SetUp();
        failing_vfs::Register();
        WritePlant(items_);
    }
    void TearDown() override {
        failing_vfs::FailReads(failing_vfs::Failing::None);
        refhost::SetReportThreads(0);
        refhost::CancelAtPoll(0);
        refhost::UnpinClock();
        StoreTest::TearDown();
    }

    void WritePlant(int items) {
        for (int set = 1; set <= 4; ++set)
            Insert("requirement_sets", {{"requirement_set_id", std::to_string(set)}, {"requirement_set_value", "1"}});
        for (int scope = 1; scope <= 3; ++scope)
            for (int characteristic = 1; characteristic <= 2; ++characteristic)
                for (int version = 0; version < 2; ++version)
                    Insert("spec_limits", {{"scope_id", std::to_string(scope)},
                                           {"characteristic_id", std::to_string(characteristic)},
                                           {"valid_from", std::to_string(version * 20000)},
                                           {"upper_spec_limit", std::to_string(8 + version)},
                                           {"lower_spec_limit", "1"},
                                           {"spec_flags", "34"}});
        for (int item = 1; item <= items; ++item) WriteItem(item);
        OpenForReport();
        refhost::CloseStore(database);
        database = nullptr;
    }

    /* Item `item`: a requirement of a shared set and scope, one or two
     * characteristics, samples through the window unless it has none. */
    void WriteItem(int item) {
        const std::string id = std::to_string(item), scope = std::to_string(1 + item % 3);
        const std::string set = std::to_string(1 + item % 4);
        Insert("assignments", {{"item_id", id}, {"requirement_set_id", set}, {"scope_id", scope},
                               {"effective_time", std::to_string(item % 5 == 0 ? 2000 : 9000)}});
        if (item % 3 == 0)  // reassigned inside the window
            Insert("assignments", {{"item_id", id}, {"requirement_set_id", set}, {"scope_id", scope},
                                   {"effective_time", "25000"}});
        Insert("requirements", {{"requirement_id", id}, {"scope_id", scope}, {"item_id", id},
                                {"requirement_set_id", set}, {"sampling_period", std::to_string(1000 + 100 * (item % 7))}});
        if (item % 2 == 0) Insert("requirement_options", {{"requirement_id", id}, {"option_code", "1"}, {"option_value", "1"}});
        const int characteristics = 1 + item % 2;
        for (int c = 1; c <= characteristics; ++c) {
            Insert("characteristic_links", {{"requirement_id", id}, {"characteristic_id", std::to_string(c)}});
            if (item % 11 == 0) continue;  // no samples at all
            for (int32_t t = 1500 + 37 * item % 900; t < kWindowEnd + 3000; t += 1300)
                Insert("samples", {{"sample_time", std::to_string(t)}, {"scope_id", scope}, {"item_id", id},
                                   {"characteristic_id", std::to_string(c)},
                                   {"value", std::to_string(0.5 + (t / 100 + item) % 10)}});
        }
    }

    /* Opens the store afresh with the report's threads, read through the failing VFS. */
    void Open(int32_t threads) {
        refhost::CloseStore(database);
        refhost::SetReportThreads(threads);
        failing_vfs::FailReads(failing_vfs::Failing::None);
        std::string error;
        refhost::ReadSqliteStoresThrough(failing_vfs::kName);
        database = refhost::OpenStoreForReport(path, error);
        refhost::ReadSqliteStoresThrough(nullptr);
        ASSERT_NE(database, nullptr) << error;
    }

    /* The rows of a report over the plant, with the items the selection names (all: none). */
    std::vector<ComplianceRow> Rows(const std::vector<int32_t>& items, int32_t& result) {
        refhost::PinClock(kNow);
        ReportOptions options = RunOptions(kWindowStart, kWindowEnd);
        options.maxItems = 100000;
        refhost::SelectionRequest request;
        request.items = items;
        void* selection = refhost::CreateSelection(request);
        std::vector<ComplianceRow> rows = module.Report(database, options, selection, result);
        refhost::DestroySelection(selection);
        return rows;
    }

    LoadedModule module;
    const int items_;
};

/* A smaller plant, still more items than the worker reads ahead, for runs
 * that fail read by read. */
class WorkerReadAheadFaults : public WorkerReadAhead {
protected:
    WorkerReadAheadFaults() : WorkerReadAhead(240) {}
};

bool SameBytes(const std::vector<ComplianceRow>& a, const std::vector<ComplianceRow>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

TEST_F(WorkerReadAhead, RowsAreTheOneThreadRowsForEveryOrderOfItems) {
    ASSERT_TRUE(module.ok()) << module.error();
    std::vector<int32_t> reversed, repeated, sparse;
    for (int item = kItems; item >= 1; --item) reversed.push_back(item);
    for (int item = 1; item <= 60; ++item) repeated.insert(repeated.end(), {item, item, 61 - item});
    for (int item = 1; item <= kItems + 50; item += 7) sparse.push_back(item);  // some beyond the plant
    const struct {
        const char* what;
        std::vector<int32_t> items;
    } cases[] = {{"every item", {}}, {"reversed", reversed}, {"repeated", repeated},
                 {"sparse and unknown", sparse}, {"one item", {150}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t oneResult = 0;
        Open(1);
        const std::vector<ComplianceRow> one = Rows(c.items, oneResult);
        EXPECT_GT(oneResult, 0);
        for (int32_t threads : {2, 4}) {  // a worker on the report's connection; and two on their own besides
            SCOPED_TRACE(report_threads::Named(threads));
            int32_t workerResult = 0;
            Open(threads);
            const std::vector<ComplianceRow> worker = Rows(c.items, workerResult);
            EXPECT_EQ(workerResult, oneResult);
            EXPECT_TRUE(SameBytes(worker, one)) << worker.size() << " rows with workers, " << one.size() << " without";
            EXPECT_GT(refhost::TrafficOf(database).itemsReadAhead, 0) << "the workers read nothing ahead";
            EXPECT_FALSE(refhost::StoreErrorOf(database).failed()) << refhost::StoreErrorOf(database).message;
        }
    }
}

/* The answers of an item's questions, as bytes: counts and the records fetched. */
class Answers {
public:
    explicit Answers(void* database) : database_(database) {}
    /* The first record found (else `templ`); `upper` is a between test's upper bound. */
    template <typename Record>
    Record Fetch(Record templ, int32_t type, const std::vector<std::pair<int, int32_t>>& marks, int32_t count = 8,
                 const Record* upper = nullptr) {
        std::vector<Record> buffer(static_cast<size_t>(count), templ);
        if (upper != nullptr) buffer[1] = *upper;
        const int32_t found = Ask(buffer.data(), type, count, marks, QUERY_FETCH);
        bytes_.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(found) * sizeof(Record));
        return found > 0 ? buffer[0] : templ;
    }
    template <typename Record>
    void Count(const Record* templates, int32_t type, const std::vector<std::pair<int, int32_t>>& marks) {
        Ask(const_cast<Record*>(templates), type, 2, marks, QUERY_COUNT);
    }
    const std::string& bytes() const { return bytes_; }

private:
    int32_t Ask(void* buffer, int32_t type, int32_t count, const std::vector<std::pair<int, int32_t>>& marks,
                int32_t mode) {
        int32_t conditions[CONDITION_COLUMNS] = {0};
        for (const auto& mark : marks) conditions[mark.first] = mark.second;
        const int32_t found = QueryRecords(nullptr, database_, 0, buffer, type, count, conditions, mode);
        bytes_ += "#" + std::to_string(found);
        return found;
    }
    void* database_;
    std::string bytes_;
};

/* The questions a report asks of each of its items, the item opened by its
 * assignments, and their answers. */
std::string AskEveryItem(void* database) {
    ReportOptions options = RunOptions(kWindowStart, kWindowEnd);
    options.maxItems = 100000;
    std::vector<int32_t> ids(100000);
    const int32_t items = EnumerateItems(nullptr, database, &options, nullptr, ids.data());
    Answers answers(database);
    for (int32_t i = 0; i < items; ++i) {
        AssignmentRecord assignment = Zeroed<AssignmentRecord>();
        assignment.itemId = ids[static_cast<size_t>(i)];
        assignment = answers.Fetch(assignment, RECORD_ASSIGNMENT,
                                   {{COL_ASSIGNMENT_ITEM, CONDITION_EQUAL},
                                    {COL_ASSIGNMENT_EFFECTIVE_TIME, CONDITION_ORDER_DESCENDING}});
        RequirementSetRecord set[2] = {Zeroed<RequirementSetRecord>(), Zeroed<RequirementSetRecord>()};
        set[0].requirementSetId = assignment.requirementSetId;
        answers.Count(set, RECORD_REQUIREMENT_SET, {{COL_REQUIREMENT_SET_ID, CONDITION_EQUAL}});
        answers.Fetch(set[0], RECORD_REQUIREMENT_SET, {{COL_REQUIREMENT_SET_ID, CONDITION_EQUAL}});
        RequirementRecord requirement[2] = {Zeroed<RequirementRecord>(), Zeroed<RequirementRecord>()};
        requirement[0].itemId = assignment.itemId;
        answers.Count(requirement, RECORD_REQUIREMENT, {{COL_REQUIREMENT_ITEM, CONDITION_EQUAL}});
        requirement[0] = answers.Fetch(requirement[0], RECORD_REQUIREMENT, {{COL_REQUIREMENT_ITEM, CONDITION_EQUAL}});
        RequirementOptionRecord option[2] = {Zeroed<RequirementOptionRecord>(), Zeroed<RequirementOptionRecord>()};
        option[0].requirementId = requirement[0].requirementId;
        answers.Count(option, RECORD_REQUIREMENT_OPTION, {{COL_OPTION_REQUIREMENT, CONDITION_EQUAL}});
        CharacteristicLinkRecord link = Zeroed<CharacteristicLinkRecord>();
        link.requirementId = requirement[0].requirementId;
        link = answers.Fetch(link, RECORD_CHARACTERISTIC_LINK,
                             {{COL_LINK_REQUIREMENT, CONDITION_EQUAL}, {COL_LINK_CHARACTERISTIC, CONDITION_ORDER_ASCENDING}});
        SpecLimitRecord limits[2] = {Zeroed<SpecLimitRecord>(), Zeroed<SpecLimitRecord>()};
        limits[0].scopeId = requirement[0].scopeId;
        limits[0].characteristicId = link.characteristicId;
        answers.Count(limits, RECORD_SPEC_LIMIT,
                      {{COL_SPEC_LIMIT_SCOPE, CONDITION_EQUAL}, {COL_SPEC_LIMIT_CHARACTERISTIC, CONDITION_EQUAL}});
        SampleRecord samples[2] = {Zeroed<SampleRecord>(), Zeroed<SampleRecord>()};
        samples[0].itemId = assignment.itemId;
        samples[0].scopeId = requirement[0].scopeId;
        samples[0].characteristicId = link.characteristicId;
        samples[0].sampleTime = assignment.effectiveTime;
        samples[1] = samples[0];
        samples[1].sampleTime = kWindowEnd;
        const std::vector<std::pair<int, int32_t>> between = {
            {COL_SAMPLE_ITEM, CONDITION_EQUAL},          {COL_SAMPLE_SCOPE, CONDITION_EQUAL},
            {COL_SAMPLE_CHARACTERISTIC, CONDITION_EQUAL}, {COL_SAMPLE_DELETED, CONDITION_EQUAL},
            {COL_SAMPLE_TIME, CONDITION_BETWEEN | CONDITION_ORDER_ASCENDING}};
        answers.Count(samples, RECORD_SAMPLE, between);
        answers.Fetch(samples[0], RECORD_SAMPLE, between, 40, &samples[1]);
        answers.Fetch(samples[0], RECORD_SAMPLE, between, 2, &samples[1]);  // the first two in time
    }
    return answers.bytes();
}

TEST_F(WorkerReadAhead, EachQuestionGetsTheOneThreadAnswer) {
    refhost::PinClock(kNow);
    Open(1);
    const std::string one = AskEveryItem(database);
    EXPECT_GT(one.size(), static_cast<size_t>(kItems) * 100);
    for (int32_t threads : {2, 4}) {
        SCOPED_TRACE(report_threads::Named(threads));
        Open(threads);
        const std::string worker = AskEveryItem(database);
        EXPECT_GT(refhost::TrafficOf(database).itemsReadAhead, kItems / 2) << "the workers' records answered too little";
        EXPECT_TRUE(worker == one) << "the answers differ first at byte "
                                   << std::mismatch(one.begin(), one.end(), worker.begin(), worker.end()).first -
                                          one.begin();
        EXPECT_FALSE(refhost::StoreErrorOf(database).failed()) << refhost::StoreErrorOf(database).message;
    }
}

/* A read that fails, on whichever thread it falls: from the n-th read on
 * every report keeps SQLite's error; with the n-th read alone failing, a
 * report either keeps it or gives the whole report (a read SQLite tried
 * again), never other rows without an error. */
TEST_F(WorkerReadAheadFaults, AFailedReadIsTheReportsStoreErrorOnEitherThread) {
    ASSERT_TRUE(module.ok()) << module.error();
    int32_t result = 0;
    Open(1);
    const std::vector<ComplianceRow> whole = Rows({}, result);
    const int64_t reads = failing_vfs::Reads();
    ASSERT_GT(reads, 50);
    int onWorker = 0;  // failures met in a statement of a worker's (numbered parameters; the module's have none)
    for (int32_t threads : {1, 2, 4}) {
        for (int64_t nth = 1; nth <= reads; nth += reads / 8 + 1) {
            for (failing_vfs::Failing mode : {failing_vfs::Failing::FromNth, failing_vfs::Failing::OnlyNth}) {
                SCOPED_TRACE(report_threads::Named(threads) + ", read " + std::to_string(nth) +
                             (mode == failing_vfs::Failing::FromNth ? " on" : " alone"));
                Open(threads);
                failing_vfs::FailReads(mode, nth);
                const std::vector<ComplianceRow> rows = Rows({}, result);
                const refhost::StoreError error = refhost::StoreErrorOf(database);
                if (failing_vfs::FailedReads() == 0) continue;  // this run made fewer reads
                if (mode == failing_vfs::Failing::OnlyNth && !error.failed()) {
                    EXPECT_TRUE(SameBytes(rows, whole)) << "other rows without a store error";
                    continue;
                }
                ASSERT_TRUE(error.failed()) << "a failed read left no store error (" << rows.size() << " rows)";
                EXPECT_EQ(error.code, "266");
                EXPECT_EQ(refhost::DescribeStoreError(error), "SQLite error 266: disk I/O error, in: " + error.query);
                EXPECT_NE(error.query.find("SELECT "), std::string::npos) << error.query;
                onWorker += error.query.find("?1") != std::string::npos;
                EXPECT_TRUE(threads > 1 || error.query.find("?1") == std::string::npos) << error.query;
            }
        }
    }
    EXPECT_GT(onWorker, 0) << "no failure fell on the worker";
}

/* A cancel while the worker is ahead: the rows the module had, those of
 * the run on one thread cancelled at the same poll, and the worker stopped
 * within its bound: far fewer reads than the whole report's. */
TEST_F(WorkerReadAhead, ACancelGivesTheRowsTheModuleHadAndStopsTheWorker) {
    ASSERT_TRUE(module.ok()) << module.error();
    int32_t result = 0;
    Open(4);
    Rows({}, result);
    refhost::StoreErrorOf(database);  // the end of the run: nothing more is read
    const int64_t wholeReads = failing_vfs::Reads();
    std::vector<ComplianceRow> cancelled[5];
    for (int32_t threads : {1, 2, 4}) {
        SCOPED_TRACE(report_threads::Named(threads));
        Open(threads);
        refhost::CancelAtPoll(40);
        cancelled[threads - 1] = Rows({}, result);
        EXPECT_TRUE(refhost::CancelDelivered());
        EXPECT_FALSE(refhost::StoreErrorOf(database).failed()) << refhost::StoreErrorOf(database).message;
        if (threads > 1) {
            EXPECT_LT(failing_vfs::Reads() * 2, wholeReads) << "the workers read on past their bound";
        }
        refhost::CancelAtPoll(0);
        EXPECT_TRUE(SameBytes(cancelled[threads - 1], cancelled[0]));
    }
    EXPECT_FALSE(cancelled[0].empty());
}

}  // namespace
