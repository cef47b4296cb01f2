#pragma once

// What tests of connection pooling share: a connection handle that comes and goes on its own, and its pool's figures.

#include "tests/harness/odbc.h"

#include <cstdint>
#include <string_view>

namespace vantorel::test {

/// The drivers' connection attribute that gives the figures of the connection's pool.
constexpr SQLINTEGER poolFiguresAttribute = 1070;

/// As that attribute gives them.
struct PoolFigures {
    std::int32_t version, size, inUse, idle, minimum, maximum;
};

/// Throws when the connection has no pool.
PoolFigures poolFiguresOf(const Connection& connection);

/// A connection handle in an environment of its own, as an application has that connects only now and then: the
/// driver manager frees the driver's environment at each last disconnect.
class PooledSession {
public:
    PooledSession() : connection_(environment_) {}
    explicit PooledSession(std::string_view text) : connection_(environment_, text) {}

    Connection& operator*() { return connection_; }
    Connection* operator->() { return &connection_; }
    Rows run(std::string_view sql) { return Statement(connection_).run(sql); }

private:
    Environment environment_;
    Connection connection_;
};

} // namespace vantorel::test
