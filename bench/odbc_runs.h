#pragma once

#include "bench/row_buffers.h"
#include "bench/thread_runs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vantorel::bench {

/// An environment and a connection through the driver manager, connected for as long as this lives.
class OdbcConnection {
public:
    explicit OdbcConnection(const std::string& connectionString);
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    SQLHDBC handle() const { return connection_; }

private:
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
};

/// A statement that is freed with its owner.
class OdbcStatement {
public:
    explicit OdbcStatement(const OdbcConnection& connection);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    SQLHSTMT handle() const { return statement_; }

private:
    SQLHSTMT statement_ = SQL_NULL_HSTMT;
};

/// Ends the program with the handle's diagnostics unless the call succeeded.
void check(SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle, const char* what);

struct FetchResult {
    std::size_t rows = 0;
    unsigned long long digest = 0;
    /// Made while the rows were fetched, not while the query was sent.
    std::uint64_t allocations = 0;
};

/// Runs the query and fetches its rows into column-bound rowsets.
FetchResult fetchRowsets(const OdbcConnection& connection, const std::string& query, RowBuffers& buffers);

/// Connects `count` times and then runs the query on each connection at once, on a thread of its own, into rowsets of
/// its own; gives what that took and hands each result to `check`. `server` tells what the server has used so far.
ThreadsRun rowsetsOnThreads(const std::string& connectionString, const std::string& query, std::size_t count,
                            const std::function<void(const FetchResult&)>& check,
                            const std::function<ThreadUse()>& server);

/// Which digest a fetch by value takes of its rows: rowDigest, which its measured runs take, as the bare readers and
/// the peers' measured rounds do, or everyValue, which one more run outside the measure takes, as each peer does in
/// one more round of its own.
enum class ValuesDigest { sampled, everyValue };

/// Runs the query and fetches its rows one at a time, each value with SQLGetData into the first slot. The digest counts
/// the timestamps' fractions cut to `fractionStep` nanoseconds, as a peer that reads them so counts them.
FetchResult fetchByValue(const OdbcConnection& connection, const std::string& query, RowBuffers& buffers,
                         ValuesDigest digest = ValuesDigest::sampled, std::uint32_t fractionStep = 1);

/// Prepares the one-row query with one integer parameter, then executes it and fetches its row `times` times; the
/// hook, when there is one, is called before each time and after the last with the number of the time.
void runPrepared(const OdbcConnection& connection, const std::string& query, std::size_t times,
                 const std::function<void(std::size_t)>& beforeTime = {});

/// Inserts a value of `bytes` bytes, sent with SQLPutData in pieces of a mebibyte, with the statement, which has one
/// varbinary parameter.
void sendLongValue(const OdbcConnection& connection, const std::string& statement, std::size_t bytes);

/// Runs the query of one varbinary(max) value and reads it with SQLGetData in pieces of a mebibyte; gives its length.
std::size_t receiveLongValue(const OdbcConnection& connection, const std::string& query);

} // namespace vantorel::bench
