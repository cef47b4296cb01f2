#pragma once

#include "tests/harness/odbc.h"

#include <gmock/gmock.h>

#include <optional>

namespace vantorel::test {

/// A test that is an application of the in-memory driver, with profiles and servers of its own.
class MemoryDriverTest : public testing::Test {
protected:
    /// A connection string that loads the driver, with further options behind it.
    static std::string driverString(std::string_view options = "");

    /// Replaces `connection` and `statement`. The first use of either connects without options.
    void connect(std::string_view options = "", SQLULEN odbcVersion = SQL_OV_ODBC3);
    Connection& connection();
    Statement& statement();

    /// Runs SQL on a statement of its own.
    Rows run(std::string_view sql);
    /// The driver's hook calls since the last look.
    std::vector<std::string> hookLog();

    void setServerDown(std::string_view host, bool down = true) const;
    /// What the servers have seen since the last look, each line as "<host> <event>".
    std::vector<std::string> serverEvents();

    OdbcSandbox sandbox;

private:
    ScopedVariable servers_{"MEMORY_SERVERS", sandbox.directory().path().string()};
    std::size_t eventsSeen_ = 0;
    std::optional<Environment> environment_;
    std::optional<Connection> connection_;
    std::optional<Statement> statement_;
};

} // namespace vantorel::test
