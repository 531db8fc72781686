/* A fresh record store in a temporary file for each test, filled through the
 * StoreWriter and opened for reports as the module sees it. */
#ifndef TESTS_SQLITE_STORE_STORE_FIXTURE_H
#define TESTS_SQLITE_STORE_STORE_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "records.h"
#include "record_store.h"
#include "reference_host.h"
#include "sql_trace.h"
#include "store_rows.h"

/* Column name and value, as a CSV row gives them. */
typedef differential::NamedValues Row;

/* A unique path in the test's temporary directory. */
inline std::string TempPath(const std::string& name) {
    static int serial = 0;
    return ::testing::TempDir() + "sqlite_store_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) +
           "_" + name;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        sqltrace::Install();
        path = TempPath("store.db");
        std::string error;
        ASSERT_TRUE(refhost::CreateStore(path, error)) << error;
        ASSERT_TRUE(writer.Open(path, error)) << error;
        ASSERT_TRUE(writer.Begin(error)) << error;
    }
    void TearDown() override {
        refhost::CloseStore(database);
        std::remove(path.c_str());
    }

    void Insert(const std::string& table, const Row& row) { differential::InsertRow(writer, table, row); }

    /* Commits what was inserted and opens the store for reports. */
    void OpenForReport() {
        std::string error;
        ASSERT_TRUE(writer.Commit(error)) << error;
        database = refhost::OpenStoreForReport(path, error);
        ASSERT_NE(database, nullptr) << error;
    }

    int32_t Query(void* buffer, int32_t type, int32_t count, const std::vector<std::pair<int, int32_t>>& marks,
                  int32_t mode) {
        int32_t conditions[CONDITION_COLUMNS] = {0};
        for (const auto& mark : marks) conditions[mark.first] = mark.second;
        return QueryRecords(nullptr, database, 0, buffer, type, count, conditions, mode);
    }

    std::string path;
    refhost::StoreWriter writer;
    void* database = nullptr;
};

/* Options of a whole run over the window: at most ten items, no filter
 * lists, every other field zero. */
inline ReportOptions RunOptions(int32_t windowStart, int32_t windowEnd) {
    ReportOptions options;
    std::memset(&options, 0, sizeof options);
    options.maxItems = 10;
    options.windowStart = windowStart;
    options.windowEnd = windowEnd;
    options.scopeListMode = 2;
    options.characteristicListMode = 2;
    return options;
}

#endif
