/* The fixture of the command-line tests over a PostgreSQL store: a new
 * database of the test cluster for each test, reached over its socket. */
#ifndef TESTS_PG_STORE_PG_CLI_FIXTURE_H
#define TESTS_PG_STORE_PG_CLI_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "cli_harness.h"
#include "test_server.h"

class PgCliTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        std::string error;
        database = pg_test::CreateDatabase(error);
        ASSERT_FALSE(database.empty()) << error;
        uri = pg_test::SocketUri(database);
    }
    std::string database, uri;
};

#endif
