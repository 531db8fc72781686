/* sreq-report run as a subprocess on a store of each kind: a SQLite file in
 * the test's scratch directory, and a fresh database of the throwaway
 * PostgreSQL cluster. A small plant (one item on one line, a requirement
 * every hour) is built through init and import. */
#ifndef TESTS_PG_STORE_BOTH_STORES_H
#define TESTS_PG_STORE_BOTH_STORES_H

#include <map>
#include <string>
#include <vector>

#include "cli_harness.h"

enum class Backend { Sqlite, Server };

class BothStores : public CliTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override;

    /* Writes `csv` to a file of the scratch directory named `file` and
     * imports it into `table` of the store, with `extra` arguments. */
    Outcome Import(const std::string& table, const std::string& file, const std::string& csv,
                   const std::vector<std::string>& extra = {});
    /* init and the plant's tables but samples, each import checked; a table
     * named in `replaced` gets that CSV instead. */
    void BuildPlant(const std::map<std::string, std::string>& replaced = {});
    /* The plant's report over its day, or explain of item 1, in `format`. */
    Outcome Report(const std::string& format, const std::vector<std::string>& extra = {});
    Outcome Explain(const std::string& format);
    /* Runs SQL of the test's own on the store, as another program would. */
    void StoreSql(const std::string& sql);

    std::string store;  // the path or URI the commands are given
};

/* "Sqlite", "Server": the suffix of each test's name. */
std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

#endif
