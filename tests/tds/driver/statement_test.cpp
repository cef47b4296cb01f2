// Statements of the SQL Server driver through the driver manager, against the stand-in server.

#include "tests/harness/certificates.h"
#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The extra options go behind a semicolon, so an empty extra leaves a string that ends in one, and
// several options may be given with semicolons between them. Host and port come from the server
// passed in, so one test can address two servers, as the TLS test does.
std::string connectionString(const SqlServer& server, std::string_view extra = {}) {
    return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
           ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
           ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";" + std::string(extra);
}

/// The numbers from 1 to the count, each as a row of its own.
Rows numbersUpTo(int count) {
    // Rows hold text, so the numbers are written as strings and compare directly with what a
    // statement reads. A count of 0 gives no rows. Tests that have already fetched row 1 erase the
    // first entry before they compare.
    Rows rows;
    for (int number = 1; number <= count; ++number) {
        rows.push_back({std::to_string(number)});
    }
    return rows;
}

// The text ends without a semicolon or a WHERE clause, because callers append to it: a filter with
// a parameter marker in one test, a PRINT batch in another. Scripts that match on
// "GENERATE_SERIES" also catch this query.
std::string seriesQuery(int count) {
    return "SELECT value FROM GENERATE_SERIES(1, " + std::to_string(count) + ")";
}

// Token streams of replies that the stand-in does not make itself, for the scripts. Values are INTN columns.

std::string littleEndian(std::uint64_t value, std::size_t size) {
    // Puts the lowest byte first and drops whatever does not fit the size: littleEndian(193, 2)
    // gives C1 00. The size may be at most 8, since a shift by 64 bits or more is undefined for
    // this type. The callers here ask for 2, 4 or 8 bytes.
    std::string bytes;
    for (std::size_t index = 0; index < size; ++index) {
        bytes += static_cast<char>((value >> (8 * index)) & 0xFF);
    }
    return bytes;
}

// After the token byte and a two-byte column count, each column takes four bytes, two bytes, the
// INTN type with its size of 4, and its name behind a length byte. A row that follows must carry
// the same number of values. The columns are named c1, c2 and so on.
std::string intColumns(int count) {
    std::string tokens = "\x81" + littleEndian(static_cast<std::uint64_t>(count), 2);
    for (int column = 1; column <= count; ++column) {
        // The length byte counts characters, while the name itself takes two bytes for each: "c10"
        // is announced as 3 and followed by 6 bytes. Writing the byte count there would make a
        // reader take the next column's bytes for part of the name.
        const std::string name = "c" + std::to_string(column);
        tokens += littleEndian(0, 4) + littleEndian(1, 2) + "\x26\x04" + static_cast<char>(name.size());
        for (const char letter : name) {
            // The braces matter: they make a string of two characters, the letter and a zero byte.
            // With parentheses the letter would be taken as a repeat count of zero bytes. Widening
            // this way is right for ASCII letters, which is what the names consist of.
            tokens += std::string{letter, '\0'};
        }
    }
    return tokens;
}

/// The description of a compute result of one INTN column, the sum of column 1.
std::string computeColumn(std::uint16_t computeId) {
    // The id links this description to the compute rows that carry the same id. Zero bytes are
    // built with a count or an explicit length, because a plain literal ends at its first zero:
    // the name is the length 1, the letter s and its zero high byte, hence the 3.
    constexpr char sumOperator = 0x4D;
    return "\x88" + littleEndian(1, 2) + littleEndian(computeId, 2) + std::string(1, '\0') + sumOperator +
           littleEndian(1, 2) + littleEndian(0, 4) + littleEndian(1, 2) + "\x26\x04" + std::string("\x01s\0", 3);
}

// A value is a length byte and four data bytes, so 3 becomes 04 03 00 00 00; NULL is the length 0
// with nothing behind it. That single zero byte needs the count constructor, as the literal "\0"
// would turn into an empty string and shift everything after it.
std::string intValue(std::optional<std::int32_t> value) {
    return value ? "\x04" + littleEndian(static_cast<std::uint32_t>(*value), 4) : std::string(1, '\0');
}

// The values follow each other in column order without any count, so the vector must have as many
// entries as the description that precedes the row. NULL still takes its one length byte here,
// unlike in nbcRow.
std::string row(const std::vector<std::optional<std::int32_t>>& values) {
    std::string tokens = "\xD1";
    for (const auto& value : values) {
        tokens += intValue(value);
    }
    return tokens;
}

/// Leaves out the values of the columns that are null.
std::string nbcRow(const std::vector<std::optional<std::int32_t>>& values) {
    // One bit for each column, rounded up to whole bytes: 8 columns need one byte, 10 columns need
    // (10 + 7) / 8 = 2. All bits start clear, which means that the value is present.
    std::string bitmap((values.size() + 7) / 8, '\0');
    std::string data;
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (values[index]) {
            data += intValue(values[index]);
        } else {
            // The lowest bit of the first byte belongs to the first column. With ten columns of
            // which every second one is null, the indexes 1, 3, 5, 7 and 9 are marked, so the
            // bitmap is AA 02 and the data holds five values.
            bitmap[index / 8] = static_cast<char>(bitmap[index / 8] | (1 << (index % 8)));
        }
    }
    return "\xD2" + bitmap + data;
}

// Ends a scripted reply with a token of 13 bytes: the token byte, two fields of two bytes and a
// row count of eight bytes. The layout is that of doneInProc, but the status is fixed here, so a
// test that needs another status has to build its own token.
std::string finalDone(std::uint64_t rows) {
    return "\xFD" + littleEndian(0x10, 2) + littleEndian(193, 2) + littleEndian(rows, 8);
}

/// An INFO token of the server's, message 50000 of class 0.
std::string infoMessage(std::string_view text) {
    // Two lengths of different units go into this token. The text's own length counts characters
    // and the outer one counts bytes of the body. For "note" the text length is 4, the text takes
    // 8 bytes, and the body has 4 + 1 + 1 + 2 + 8 + 1 + 1 + 4 = 22.
    std::string wide;
    for (const char letter : text) {
        wide += std::string{letter, '\0'};
    }
    const std::string body = littleEndian(50000, 4) + std::string(1, '\x01') + std::string(1, '\0') +
                             littleEndian(text.size(), 2) + wide + std::string(1, '\0') + std::string(1, '\0') +
                             littleEndian(1, 4);
    return "\xAB" + littleEndian(body.size(), 2) + body;
}

// Closes one result inside a reply that goes on, so finalDone still has to come at the end. The
// status is the caller's, because whether it announces a further result is what a test may want to
// vary.
std::string doneInProc(std::uint16_t status, std::uint64_t rows) {
    return "\xFF" + littleEndian(status, 2) + littleEndian(193, 2) + littleEndian(rows, 8);
}

// Each test gets its own server, environment and request log. Statements and connections are
// locals of the test bodies, so they are gone before these members are destroyed. A test must
// declare its connection before the statements on it, so that the statements are freed first.
class DriverStatements : public ::testing::Test {
protected:
    // Opens a further connection to the fixture's server with the options given. It draws on the
    // shared environment, so the connection must not outlive the test body.
    std::unique_ptr<Connection> connect(std::string_view extra = {}) {
        return std::make_unique<Connection>(environment, connectionString(server, extra));
    }

    /// The texts of the batches, and the procedures of the calls, since the last look.
    std::vector<std::string> requestTexts() {
        std::vector<std::string> texts;
        // Taking the requests also clears them from the server's log. That is why tests call
        // takeRequests() just before the step of interest: what is read afterwards then stems from
        // that step alone.
        for (const ReceivedRequest& request : server.takeRequests()) {
            if (request.kind == "batch") {
                texts.push_back(request.text);
            }
            for (const ReceivedCall& call : request.calls) {
                // Of a call, just the procedure name and the value of its first argument are kept,
                // which is enough to tell sp_prepexec from sp_execute. Requests that are neither a
                // batch nor hold calls, such as an attention, do not appear, so tests that look
                // for those read the requests themselves.
                texts.push_back(call.procedure + (call.arguments.empty() ? "" : " " + call.arguments.front().value));
            }
        }
        return texts;
    }

    // Members are constructed in this order and destroyed in reverse: the sandbox is set up before
    // the server starts and before the environment is created, and it goes away last.
    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
};

// Two statements share one connection while the first still has unread rows. Running the second
// forces the driver to take the rest of the first reply off the wire and keep it; the first must
// afterwards still deliver that rest, in order and without gaps.
TEST_F(DriverStatements, SecondStatementLeavesTheFirstAllItsRows) {
    // More rows than the spool keeps in memory, so that the rest of the reply goes to a file.
    constexpr int rowCount = 30000;
    const auto connection = connect();
    Statement first(*connection);
    ASSERT_SQL(first, first.execDirect(seriesQuery(rowCount)));
    ASSERT_SQL(first, SQLFetch(first));
    EXPECT_EQ(first.text(1), "1");

    // At this point 29999 rows of the first statement are unread. Two runs follow each other here,
    // so the second one also meets a connection whose earlier reply has already been put aside.
    Statement second(*connection);
    EXPECT_EQ(second.run("SELECT 'second'"), (Rows{{"second"}}));
    EXPECT_EQ(second.run("SELECT 'third'"), (Rows{{"third"}}));

    // Row 1 was fetched before the second statement ran, so the comparison starts at 2. Comparing
    // the complete list catches lost, repeated and reordered rows, which a bare count could miss.
    Rows expected = numbersUpTo(rowCount);
    expected.erase(expected.begin());
    EXPECT_EQ(first.rows(), expected);
    ASSERT_SQL(first, SQLFreeStmt(first, SQL_CLOSE));
    // Once its spooled reply is read, the first statement is back on the wire.
    EXPECT_EQ(first.run("SELECT 'again'"), (Rows{{"again"}}));
}

// The value 300 exceeds the 255 that an unsigned one-byte integer can hold, so the read must fail
// with 22003 and a message that names column 2 a single time.
TEST_F(DriverStatements, ConversionErrorNamesItsColumnOnce) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT 1, 300"));
    ASSERT_SQL(statement, SQLFetch(statement));
    SQLCHAR value = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(statement, 2, SQL_C_UTINYINT, &value, sizeof value, &length), SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = statement.diagnostics();
    ASSERT_EQ(diagnostics.size(), 1U);
    EXPECT_EQ(diagnostics[0].state, "22003");
    const std::string& message = diagnostics[0].message;
    const std::size_t first = message.find("column 2");
    ASSERT_NE(first, std::string::npos) << message;
    // The search starts one position behind the first hit, so that hit cannot be found again and a
    // result other than npos means that the column is named twice.
    EXPECT_EQ(message.find("column 2", first + 1), std::string::npos) << message;
}

TEST_F(DriverStatements, EveryRequestReadsItsOwnReply) {
    // Without autocommit a request outside a transaction opens one first, and the query's reply is still the first
    // statement's to spool.
    const auto connection = connect();
    ASSERT_SQL(*connection, connection->set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    Statement first(*connection);
    Statement second(*connection);
    // A COMMIT in the text ends the transaction that the connection opened, so the next request opens one.
    first.run("COMMIT");
    // Drops what the connection and the COMMIT have sent so far, so that the exact count of two
    // requests below covers the query and the transaction that has to be opened for it.
    server.takeRequests();
    ASSERT_SQL(first, first.execDirect(seriesQuery(100)));
    ASSERT_SQL(first, SQLFetch(first));
    const std::vector<ReceivedRequest> opening = server.takeRequests();
    // With two entries the order is settled as well: the begin comes first and the query second.
    // Had the driver matched the query to the reply of the begin, the fetch above would not have
    // delivered a row.
    ASSERT_EQ(opening.size(), 2U);
    EXPECT_EQ(opening[0].kind + " " + opening[0].text, "transaction begin");
    ASSERT_SQL(second, second.execDirect(seriesQuery(50)));
    ASSERT_SQL(second, SQLFetch(second));
    EXPECT_EQ(second.text(1), "1");
    // This row comes from what was set aside when the second statement executed. The second
    // statement's own reply is still partly unread, so the two must advance independently: 1 for
    // the second, 2 for the first.
    ASSERT_SQL(first, SQLFetch(first));
    EXPECT_EQ(first.text(1), "2");

    // The first statement leaves what is left of its spool for the answer to its new request, and the second's
    // reply goes to a spool in turn.
    ASSERT_SQL(first, SQLFreeStmt(first, SQL_CLOSE));
    EXPECT_EQ(first.run("SELECT 'first again'"), (Rows{{"first again"}}));
    // The second statement has fetched one of its 50 rows, so 49 remain. They have to survive the
    // new request of the first statement, which reversed the roles of the two.
    Rows expected = numbersUpTo(50);
    expected.erase(expected.begin());
    EXPECT_EQ(second.rows(), expected);
}

// Follows one server-side handle through its life: the first execution prepares and runs in one
// call, the second runs by the handle, and freeing the statement gives the handle back. The
// statement sits in a unique_ptr so that the test decides when it is freed.
TEST_F(DriverStatements, PreparedStatementRunsByItsHandleUntilFreed) {
    const auto connection = connect();
    auto prepared = std::make_unique<Statement>(*connection);
    SQLINTEGER number = 1;
    ASSERT_SQL(*prepared, prepared->prepare("SELECT ? + 1"));
    ASSERT_SQL(*prepared,
               SQLBindParameter(*prepared, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, nullptr));
    server.takeRequests();
    // The binding keeps the address of the number, not its value. The first pass sends 1 and reads
    // 2; the assignment at the end of that pass makes the second one send 10 and read 11 without a
    // new binding.
    for (const char* expected : {"2", "11"}) {
        ASSERT_SQL(*prepared, SQLExecute(*prepared));
        EXPECT_EQ(prepared->rows(), (Rows{{expected}}));
        ASSERT_SQL(*prepared, SQLFreeStmt(*prepared, SQL_CLOSE));
        number = 10;
    }
    std::vector<std::string> sent = requestTexts();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_THAT(sent[0], HasSubstr("sp_prepexec"));
    EXPECT_THAT(sent[1], HasSubstr("sp_execute"));

    // Freeing it releases the handle while another statement's reply is on the wire; that reply is kept.
    Statement reader(*connection);
    ASSERT_SQL(reader, reader.execDirect(seriesQuery(200)));
    ASSERT_SQL(reader, SQLFetch(reader));
    // Here 199 rows of the reader are still unread, so the release of the handle has to get by
    // that reply without consuming it. The complete comparison at the end shows that none of them
    // was lost.
    prepared.reset();
    EXPECT_THAT(requestTexts(), Contains(HasSubstr("sp_unprepare")));
    Rows expected = numbersUpTo(200);
    expected.erase(expected.begin());
    EXPECT_EQ(reader.rows(), expected);
}

// A batch gives a result for each of its five statements: counts for the changes, row sets for the
// queries. They must arrive in the order of the text, with no count attached to the wrong
// statement.
TEST_F(DriverStatements, BatchResultsAndCountsComeInOrder) {
    server.execute("CREATE TABLE items (n int)");
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.execDirect("INSERT items VALUES (1), (2); SELECT n FROM items ORDER BY n; "
                                               "UPDATE items SET n = n + 10; SELECT n FROM items ORDER BY n; "
                                               "DELETE items WHERE n = 11"));
    // A row set has the count -1 and a change has no rows. The update turns 1 and 2 into 11 and 12
    // and counts 2; the delete then finds just the 11 and counts 1.
    const std::vector<BatchResult> expected = {{2, {}}, {-1, {{"1"}, {"2"}}}, {2, {}}, {-1, {{"11"}, {"12"}}}, {1, {}}};
    EXPECT_EQ(statement.results(), expected);
}

// A reader that relies on a token or a value lying within one packet fails here. The columns cover
// a number, narrow text, a NULL and wide text, so lengths and contents of different kinds are
// split. The uncut reply serves as the reference.
TEST_F(DriverStatements, ReplyCutAtEveryByteGivesTheSameRows) {
    const std::string query = "SELECT value, CAST(value AS varchar(10)) + 'x', CAST(NULL AS int), "
                              "N'\u00e9' + CAST(value AS nvarchar(5)) FROM GENERATE_SERIES(1, 40)";
    const auto connection = connect();
    Statement statement(*connection);
    const Rows whole = statement.run(query);
    ASSERT_EQ(whole.size(), 40U);
    // The last value is the accented letter followed by the digit 1. The escape takes exactly four
    // hexadecimal digits, so the 1 is not part of it.
    EXPECT_THAT(whole.front(), ElementsAre("1", "1x", "NULL", "\u00e91"));

    // With times = 0 the script goes on matching, which is needed because the query is sent twice
    // below. One byte of data to a packet puts a boundary at each position of the reply.
    server.script({.match = "GENERATE_SERIES", .times = 0, .packetData = 1});
    EXPECT_EQ(statement.run(query), whole);

    // The same reply, spooled after its first row and read back from there.
    ASSERT_SQL(statement, statement.execDirect(query));
    ASSERT_SQL(statement, SQLFetch(statement));
    Statement other(*connection);
    // Running another statement while 39 rows are unread is what sends the rest to the spool;
    // without this step the last comparison would read straight from the wire and test the same
    // path as before.
    EXPECT_EQ(other.run("SELECT 1"), (Rows{{"1"}}));
    Rows rest = statement.rows();
    // The first row was consumed by the fetch above, so it is put back in front, and the result
    // can be compared with the complete reference.
    rest.insert(rest.begin(), whole.front());
    EXPECT_EQ(rest, whole);
}

/// A time-out and a cancel from another thread on one connection; after each the next request gets its own answer.
void expectTimeoutAndCancel(SqlServer& server, const Environment& environment, std::string_view extra) {
    // Takes the server as a parameter, not from the fixture, so the same sequence runs against a
    // plain and an encrypted connection. One statement is used throughout: each abandoned request
    // must leave it and the connection in step, which the short queries in between prove.
    const Connection connection(environment, connectionString(server, extra));
    Statement statement(connection);
    // The limit is in seconds. It lies well below the delay of ten seconds, so the execution has
    // to end by the time-out and 'late' must not turn up as the answer to the next query.
    ASSERT_SQL(statement, statement.set(SQL_ATTR_QUERY_TIMEOUT, 1));
    EXPECT_EQ(statement.execDirect("WAITFOR DELAY '00:00:10'; SELECT 'late'"), SQL_ERROR);
    EXPECT_THAT(statement.states(), Contains("HYT00"));
    SQLFreeStmt(statement, SQL_CLOSE);
    EXPECT_EQ(statement.run("SELECT 'next'"), (Rows{{"next"}}));

    // Zero takes the limit away. Otherwise the next request would end by the time-out after a
    // second, and the cancel would not be what stopped it.
    ASSERT_SQL(statement, statement.set(SQL_ATTR_QUERY_TIMEOUT, 0));
    // Executing blocks, so it runs on a second thread while this one cancels. The future is
    // declared after the statement: if an assertion returns early, its destructor waits for the
    // thread before the statement that the lambda refers to is destroyed.
    auto running = std::async(std::launch::async, [&] { return statement.execDirect("WAITFOR DELAY '00:00:30'"); });
    // Cancelling before the request has been made would leave nothing to cancel, and the execution
    // would then run for the complete 30 seconds. Waiting until the server has seen the text rules
    // that out.
    server.awaitRequest("WAITFOR DELAY '00:00:30'");
    // The request may still be on its way out; a cancel then follows it.
    ASSERT_EQ(SQLCancel(statement), SQL_SUCCESS);
    // Collecting the result also joins the other thread's work, so the diagnostics below are read
    // after the call has finished and not while it is still writing them.
    EXPECT_EQ(running.get(), SQL_ERROR);
    EXPECT_THAT(statement.states(), Contains("HY008"));
    SQLFreeStmt(statement, SQL_CLOSE);
    EXPECT_EQ(statement.run("SELECT 'after'"), (Rows{{"after"}}));
}

TEST_F(DriverStatements, TimeoutGivesHyt00AndCancelHy008WithAndWithoutTls) {
    {
        SCOPED_TRACE("plain");
        expectTimeoutAndCancel(server, environment, {});
    }
    SCOPED_TRACE("TLS");
    // A second server runs beside the fixture's. The authority is declared before it and therefore
    // outlives it, along with the certificate whose files the server's settings name.
    CertificateAuthority authority;
    const Certificate certificate = authority.issue({});
    SqlServer secure(SqlServerSettings{
        {"encryption", "required"}, {"certificate", certificate.certificateFile}, {"key", certificate.keyFile}});
    expectTimeoutAndCancel(secure, environment, "EncryptionMethod=1;ValidateServerCertificate=0");
    // Guards against a connection that quietly went without encryption: at least one request must
    // have reached this server with its "encrypted" field set to 1.
    EXPECT_THAT(secure.takeRequests(),
                Contains(::testing::Field(&ReceivedRequest::fields,
                                          Contains(std::pair<const std::string, std::string>("encrypted", "1")))));
}

// The reply breaks off on its way, and the application has to learn of it as a communication
// failure. An early end of the rows would look like a complete but shorter result.
TEST_F(DriverStatements, ConnectionLostInMidReplyGives08S01) {
    const auto connection = connect();
    Statement statement(*connection);
    server.script({.match = "GENERATE_SERIES", .dropAfter = 60});
    SQLRETURN result = statement.execDirect(seriesQuery(1000));
    // Whether the loss shows in the execution or in some later fetch depends on how much had
    // arrived, so both are accepted. The loop also stops at SQL_NO_DATA, which then fails the
    // check for SQL_ERROR below.
    while (SQL_SUCCEEDED(result)) {
        result = SQLFetch(statement);
    }
    EXPECT_EQ(result, SQL_ERROR);
    EXPECT_THAT(statement.states(), Contains("08S01"));
}

// The query has a parameter and therefore goes out as a call of sp_executesql. The row limit has
// to precede it as a separate batch and must not be mixed into the text of the call.
TEST_F(DriverStatements, MaximumRowsGoAsABatchOfTheirOwn) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_MAX_ROWS, 3));
    SQLINTEGER above = 0;
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, nullptr));
    server.takeRequests();
    EXPECT_EQ(statement.run(seriesQuery(10) + " WHERE value > ?"), (Rows{{"1"}, {"2"}, {"3"}}));
    const std::vector<std::string> sent = requestTexts();
    ASSERT_FALSE(sent.empty());
    // The comparison is exact, down to the space at the end. requestTexts() adds the first
    // argument to a call's name, so the check for ROWCOUNT below looks into the query text as
    // well.
    EXPECT_EQ(sent.front(), "SET ROWCOUNT 3 ");
    EXPECT_THAT(sent.back(), HasSubstr("sp_executesql"));
    EXPECT_THAT(sent.back(), ::testing::Not(HasSubstr("ROWCOUNT")));

    // The limit is the statement's: the session keeps it until a statement without one comes.
    EXPECT_EQ(statement.run(seriesQuery(5) + " WHERE value > ?"), (Rows{{"1"}, {"2"}, {"3"}}));
    ASSERT_SQL(statement, statement.set(SQL_ATTR_MAX_ROWS, 0));
    // Setting the limit to 0 must reach the session too. If the earlier ROWCOUNT of 3 stayed in
    // force, this query would still return three rows where five are expected.
    EXPECT_EQ(statement.run(seriesQuery(5) + " WHERE value > ?"), numbersUpTo(5));
}

// One of five parameter sets violates the primary key, as the id 3 is already in the table. The
// others must still be inserted, and the failure has to be reported for set 3 alone.
TEST_F(DriverStatements, ParameterArrayReportsEachSet) {
    server.execute("CREATE TABLE keyed (id int PRIMARY KEY)\nINSERT keyed VALUES (3)");
    const auto connection = connect();
    Statement statement(*connection);
    SQLINTEGER ids[] = {1, 2, 3, 4, 5};
    SQLUSMALLINT statuses[5] = {};
    SQLULEN processed = 0;
    // From here on the bound address counts as the start of an array of five integers. The sizes
    // of ids and statuses have to keep up with this number, since the driver reads and writes that
    // many entries.
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 5));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr));
    // A partial failure is a success with information, not an error. The messages are printed if
    // the check fails, as they tell which set was refused.
    EXPECT_EQ(statement.execDirect("INSERT keyed VALUES (?)"), SQL_SUCCESS_WITH_INFO) << statement.messages();
    EXPECT_THAT(statuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS,
                                      SQL_PARAM_SUCCESS));
    SQLLEN count = 0;
    ASSERT_SQL(statement, SQLRowCount(statement, &count));
    // Just the sets that were inserted are counted: 1, 2, 4 and 5. Together with the row that was
    // there before, the table then holds the five rows checked next.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(server.query("SELECT COUNT(*) FROM keyed"), std::vector<std::string>{"5"});
}

// With this option long values are not kept by the driver but stay in the reply, which can be read
// forwards only. Ordinary columns that were passed may still be read later; a long one that was
// passed is gone for that row.
TEST_F(DriverStatements, LongValuesLeftInTheReplyAreReadInColumnOrder) {
    const auto connection = connect("LongDataCacheSize=-1");
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT 1, CAST(REPLICATE('a', 9000) AS varchar(max)), 'three', 4"));
    ASSERT_SQL(statement, SQLFetch(statement));
    EXPECT_EQ(statement.text(3), "three");
    // Column 1 was cached on the way; the long column 2 was passed over.
    EXPECT_EQ(statement.text(1), "1");
    char buffer[16] = {};
    SQLLEN length = 0;
    // Column 2 was skipped when column 3 was read, so the read is refused and the message points
    // to the option responsible. The refusal must not disturb the row, which is why column 4 is
    // read right after it.
    EXPECT_EQ(SQLGetData(statement, 2, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_THAT(statement.states(), Contains("07009"));
    EXPECT_THAT(statement.messages(), HasSubstr("LongDataCacheSize"));
    EXPECT_EQ(statement.text(4), "4");
    EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);

    // A long value read only in part is passed over to the next column and to the next row.
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    ASSERT_SQL(statement, statement.execDirect("SELECT REPLICATE(CAST('xy' AS varchar(max)), 40000), value "
                                               "FROM GENERATE_SERIES(1, 3)"));
    for (const char* number : {"1", "2", "3"}) {
        ASSERT_SQL(statement, SQLFetch(statement));
        // The buffer of 16 bytes takes 15 characters and the terminator, a tiny part of the 80000
        // in the value. The rest stays unread in the reply, and the next step must skip it.
        EXPECT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS_WITH_INFO);
        EXPECT_STREQ(buffer, "xyxyxyxyxyxyxyx");
        // Row 2 leaves its second column unread as well, so the following fetch has to skip the
        // remainder of the long value and a complete column. In rows 1 and 3 reading column 2 does
        // the first part of that work.
        if (*number != '2') {
            EXPECT_EQ(statement.text(2), number);
        }
    }
    EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
}

// The same value of 50000 times 'ab' is read once with a cache and once straight from the reply.
// Its size and its count of 'b' show missing or repeated pieces, and the column behind it shows
// that the reply was left at the right position.
TEST_F(DriverStatements, LongValueStreamsInPiecesInBothModes) {
    for (const char* mode : {"LongDataCacheSize=2048", "LongDataCacheSize=-1"}) {
        SCOPED_TRACE(mode);
        const auto connection = connect(mode);
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.execDirect("SELECT REPLICATE(CAST('ab' AS varchar(max)), 50000), 2"));
        ASSERT_SQL(statement, SQLFetch(statement));
        const std::string value = statement.text(1);
        EXPECT_EQ(value.size(), 100000U);
        EXPECT_EQ(std::count(value.begin(), value.end(), 'b'), 50000);
        EXPECT_EQ(statement.text(2), "2");
    }
}

/// Reads a column in pieces of one buffer length as an application does that takes a cut piece for a buffer full up
/// to its terminator, and answers the bytes that it joined, or a description of what went wrong.
std::string readInPieces(Statement& statement, SQLSMALLINT cType, std::size_t bufferLength) {
    // The size of the terminator, and also the step in which a piece can be cut: two bytes for
    // wide text, one byte for the rest.
    const std::size_t unit = cType == SQL_C_WCHAR ? sizeof(char16_t) : 1;
    std::vector<char> buffer(bufferLength);
    std::string joined;
    // The bound keeps a driver that hands out pieces without end from hanging the test. It is far
    // above what the tests need, whose longest value has 9000 bytes.
    for (int piece = 0; piece < 100000; ++piece) {
        SQLLEN length = 0;
        const SQLRETURN result =
            SQLGetData(statement, 1, cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &length);
        if (result == SQL_NO_DATA) {
            return joined;
        }
        // The last piece fits, so its length is its exact number of bytes. The loop does not stop
        // here: the value ends properly when the following call answers SQL_NO_DATA.
        if (result == SQL_SUCCESS) {
            joined.append(buffer.data(), static_cast<std::size_t>(length));
            continue;
        }
        if (result != SQL_SUCCESS_WITH_INFO || length == SQL_NULL_DATA) {
            return "failed: " + statement.messages();
        }
        // Takes off the terminator and rounds down to whole units. For wide text a buffer of 4095
        // bytes can hold (4095 - 2) / 2 * 2 = 4092 bytes of text, and one of 4096 holds 4094.
        const std::size_t usable = (bufferLength - unit) / unit * unit;
        // For a cut piece the length tells what was left before the call, not what was delivered.
        // If that amount and a terminator exceed the buffer, or the amount is unknown, the piece
        // must have filled the buffer.
        const bool full = length == SQL_NO_TOTAL || static_cast<std::size_t>(length) + unit > bufferLength;
        const std::size_t taken = full ? usable : static_cast<std::size_t>(length);
        // The terminator stands right behind what the piece holds.
        if (std::string(buffer.data() + taken, unit) != std::string(unit, '\0')) {
            return "piece " + std::to_string(piece) + " is not full up to its terminator";
        }
        // If a piece had stopped early, its terminator or bytes left from the previous piece would
        // be joined here, and the comparison with the expected text in the caller would fail.
        joined.append(buffer.data(), taken);
    }
    return "endless";
}

TEST_F(DriverStatements, EveryPieceOfLongTextIsFullUpToItsTerminator) {
    // The characters take one, two, three and four bytes in UTF-8, and five of the ten need a
    // surrogate pair in UTF-16: 28 bytes or 15 units in all. Pieces therefore keep ending in the
    // middle of a character. The long escapes take exactly eight digits, so the b and c behind
    // them are letters of their own.
    const std::string pattern = "a\U0001F600b\U0001F600\U0001F600\u00E9\U0001F600c\u20AC\U0001F601";
    std::string shortText;
    std::string longText;
    for (int count = 0; count < 4; ++count) {
        shortText += pattern;
    }
    for (int count = 0; count < 300; ++count) {
        longText += pattern;
    }
    // This option makes SQL_C_CHAR deliver the UTF-8 bytes that the expected text consists of.
    const auto connection = connect("IANAAppCodePage=106");
    Statement statement(*connection);
    const std::u16string create = u"CREATE TABLE #pieces (id int, body nvarchar(max))";
    ASSERT_SQL(statement, SQLExecDirectW(statement, sqlText(create), SQL_NTS));
    // Both texts go in through the wide call, so the characters beyond ASCII arrive as UTF-16.
    // Four repetitions give 60 units, which also fit the nvarchar(200) of the second case; 300
    // repetitions give 4500 units.
    const std::u16string insert = utf16("INSERT #pieces VALUES (1, N'" + shortText + "'), (2, N'" + longText + "')");
    ASSERT_SQL(statement, SQLExecDirectW(statement, sqlText(insert), SQL_NTS));

    struct Case {
        const char* query;
        const std::string* text;
        std::vector<std::size_t> lengths;
    };
    // From the shortest buffer that holds a UTF-16 unit and a terminator.
    std::vector<std::size_t> everyShortLength;
    // The short text has 60 units, so this runs from 4 to 126 bytes. The whole text with its
    // terminator needs 122 bytes as wide text and 113 as UTF-8, so the range covers the change
    // from cut pieces to a single one.
    for (std::size_t length = 4; length <= 2 * utf16(shortText).size() + 6; ++length) {
        everyShortLength.push_back(length);
    }
    // Even and odd lengths on both sides of 4096. An odd length leaves one byte that wide text
    // cannot use.
    const std::vector<std::size_t> aroundFourKiB{4092, 4093, 4094, 4095, 4096, 4097, 4098, 4099, 4100};
    // The long value streams from the reply; the short one is read whole and served from memory.
    const Case cases[] = {
        {"SELECT body FROM #pieces WHERE id = 1", &shortText, everyShortLength},
        {"SELECT CAST(body AS nvarchar(200)) FROM #pieces WHERE id = 1", &shortText, everyShortLength},
        {"SELECT body FROM #pieces WHERE id = 2", &longText, aroundFourKiB},
    };
    for (const Case& test : cases) {
        for (const SQLSMALLINT cType : {SQLSMALLINT{SQL_C_WCHAR}, SQLSMALLINT{SQL_C_CHAR}}) {
            const std::u16string wide = utf16(*test.text);
            // Both forms are compared as plain bytes, because readInPieces joins bytes. The wide
            // text is therefore viewed as its memory, two bytes for each unit.
            const std::string expected = cType == SQL_C_CHAR
                                             ? *test.text
                                             : std::string(reinterpret_cast<const char*>(wide.data()), 2 * wide.size());
            for (const std::size_t length : test.lengths) {
                SCOPED_TRACE(std::string(test.query) + (cType == SQL_C_CHAR ? " as text" : " as wide text") + " into " +
                             std::to_string(length));
                ASSERT_SQL(statement, statement.execDirect(test.query));
                ASSERT_SQL(statement, SQLFetch(statement));
                const std::string joined = readInPieces(statement, cType, length);
                // The comparison is made by hand so that a failure prints the text when it is
                // short and otherwise just its size, not thousands of bytes.
                EXPECT_TRUE(joined == expected) << (joined.size() < 100 ? joined : std::to_string(joined.size()));
                // The next pass executes on the same statement, which needs the cursor of this one
                // closed.
                ASSERT_SQL(statement, SQLCloseCursor(statement));
            }
        }
    }
}

TEST_F(DriverStatements, NbcRowNullsReadInBothModes) {
    // Ten columns take a bitmap of two bytes.
    std::vector<std::optional<std::int32_t>> values;
    // Builds the row twice from one rule: the values for the tokens and the text that the driver
    // should give. Even columns are null, so the marked bits spread over both bytes of the bitmap.
    Rows expected(1);
    for (int column = 1; column <= 10; ++column) {
        values.push_back(column % 2 == 0 ? std::nullopt : std::optional(column));
        expected[0].push_back(column % 2 == 0 ? "NULL" : std::to_string(column));
    }
    for (const char* mode : {"LongDataCacheSize=2048", "LongDataCacheSize=-1"}) {
        SCOPED_TRACE(mode);
        // The same values are sent in the form with a bitmap and then in the ordinary form. Both
        // must read alike, and the second row also shows that the first was consumed to its exact
        // end.
        server.script({.match = "nbcrow", .tokens = intColumns(10) + nbcRow(values) + row(values) + finalDone(2)});
        const auto connection = connect(mode);
        Statement statement(*connection);
        Rows twice = expected;
        twice.push_back(expected[0]);
        EXPECT_EQ(statement.run("SELECT 'nbcrow'"), twice);
    }
}

/// The rows of the query as bound buffers hold them: for each value its bytes and its indicator, or the row's status
/// where it has no values; and for each value that was cut, its row and column.
struct ReadRows {
    std::vector<std::string> values;
    std::vector<std::string> cut;

    bool operator==(const ReadRows&) const = default;
};

/// The widths of the buffers: the first three take their C types' sizes.
constexpr std::array<SQLSMALLINT, 7> mixedTypes = {SQL_C_SLONG,          SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_CHAR,
                                                   SQL_C_TYPE_TIMESTAMP, SQL_C_CHAR,    SQL_C_WCHAR};
// Matched by index with mixedTypes, in bytes and with room for the terminator. The widths are
// chosen against mixedQuery so that some values are cut: "-1.6667" needs 8 bytes where 7 are
// given, nine letters x need 10 where 9 are given, and six wide letters need 14 where 12 are
// given.
constexpr std::array<SQLLEN, 7> mixedWidths = {4, 8, 8, 7, 16, 9, 12};

/// Twelve rows of the types of `mixedTypes`.
const std::string mixedQuery =
    "SELECT NULLIF(CAST(value AS int), 3) AS i, CAST(value AS bigint) * -1000003 AS b, "
    "CAST(value AS float) / 7 AS f, CAST(CAST(value AS decimal(18,4)) / 3 - 2 AS decimal(18,4)) AS d, "
    "DATEADD(microsecond, value, DATEADD(second, value * 37, CAST('2020-01-01 00:00:00' AS datetime2(6)))) AS t, "
    "CAST(CASE WHEN value = 5 THEN '' WHEN value = 7 THEN 'caf\u00e9' ELSE REPLICATE('x', value) END "
    "AS varchar(20)) AS v, "
    "CAST(CASE WHEN value = 2 THEN NULL ELSE REPLICATE(N'\u00fc', value) END AS nvarchar(20)) AS n "
    "FROM GENERATE_SERIES(1, 12)";

/// One column of a row of `mixedQuery`, read by SQLGetData into a buffer of the column's width that was full of '#'.
struct GotValue {
    std::vector<std::byte> buffer;
    SQLLEN indicator = 0;
    // Starts as a failure, so a GotValue that was never filled does not pass for a successful
    // read.
    SQLRETURN result = SQL_ERROR;
};

GotValue getMixedValue(const Statement& statement, std::size_t column) {
    // Bytes that the driver does not write keep their '#', so a comparison of complete buffers
    // also shows where it stopped writing.
    GotValue got{.buffer = std::vector<std::byte>(static_cast<std::size_t>(mixedWidths[column]), std::byte{'#'})};
    // Columns count from 0 in the arrays and from 1 in ODBC. The value, its indicator and the
    // return code are kept together, as the callers judge them separately.
    got.result = SQLGetData(statement, static_cast<SQLUSMALLINT>(column + 1), mixedTypes[column], got.buffer.data(),
                            mixedWidths[column], &got.indicator);
    return got;
}

// Takes the whole width of the buffer, including what lies behind a terminator, and adds the
// indicator, so two ways of reading are equal just when they leave the same bytes. For NULL the
// buffer says nothing and is left out.
std::string valueOf(const std::byte* data, SQLLEN width, SQLLEN indicator) {
    if (indicator == SQL_NULL_DATA) {
        return "NULL";
    }
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(width)) + "/" +
           std::to_string(indicator);
}

/// The column numbers of the diagnostics that tell of a cut value, each with its row.
std::vector<std::string> cutValues(const Statement& statement, SQLLEN row) {
    std::vector<std::string> cut;
    // Records are numbered from 1, and asking for one beyond the last does not succeed, which ends
    // the loop. The order of the records is kept, as the lists are compared entry by entry.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        if (!SQL_SUCCEEDED(
                SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr))) {
            return cut;
        }
        // A row of 0 asks for the number in the diagnostic itself, which counts within a rowset. A
        // caller that fetches single rows passes its own count instead. The variables have the
        // types that ODBC prescribes for the two fields, SQLLEN for the row and SQLINTEGER for the
        // column.
        SQLLEN rowNumber = row;
        SQLINTEGER column = 0;
        if (row == 0) {
            SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_ROW_NUMBER, &rowNumber, 0, nullptr);
        }
        SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
        cut.push_back(std::string(reinterpret_cast<const char*>(state)) + " row " + std::to_string(rowNumber) +
                      " column " + std::to_string(column));
    }
}

TEST_F(DriverStatements, SqlGetDataGivesWholeValuesAndCutOnesPieceByPiece) {
    // Each row reads its decimal and its datetime in another way: whole, cut into pieces, in another C type, NULL.
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.execDirect(
                              "SELECT CAST(CAST(value AS decimal(18,4)) / 3 - 2 AS decimal(18,4)) AS d, "
                              "CASE WHEN value = 3 THEN NULL ELSE CAST(DATEADD(second, value * 3723, CAST('2020-01-31 "
                              "23:00:00.997' AS datetime2(3))) AS datetime) END AS t FROM GENERATE_SERIES(1, 4)"));
    char text[16] = {};
    SQLLEN length = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    // Clears the structure before each read, so that fields of an earlier row cannot make a later
    // check succeed.
    const auto readTimestamp = [&] {
        timestamp = {};
        return SQLGetData(statement, 2, SQL_C_TYPE_TIMESTAMP, &timestamp, sizeof timestamp, &length);
    };

    ASSERT_SQL(statement, SQLFetch(statement));
    ASSERT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS) << statement.messages();
    EXPECT_STREQ(text, "-1.6667");
    EXPECT_EQ(length, 7);
    ASSERT_EQ(readTimestamp(), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(length, SQLLEN{sizeof timestamp});
    // Adding 3723 seconds, which is 1:02:03, to 23:00:00.997 on 31 January passes midnight and the
    // end of the month: 00:02:03.997 on 1 February. The fraction counts nanoseconds, hence
    // 997000000.
    EXPECT_EQ(std::tie(timestamp.year, timestamp.month, timestamp.day, timestamp.hour, timestamp.minute,
                       timestamp.second, timestamp.fraction),
              std::make_tuple(2020, 2, 1, 0, 2, 3, 997000000U));

    // A buffer too small for the text: the first piece is cut, and the next one goes on where it stopped.
    ASSERT_SQL(statement, SQLFetch(statement));
    // Four bytes hold "-1." and the terminator, while the length reports all 7 characters of
    // "-1.3333". The next call delivers the remaining 4, and a third finds nothing left.
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, text, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement.states(), ElementsAre("01004"));
    EXPECT_STREQ(text, "-1.");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS) << statement.messages();
    EXPECT_STREQ(text, "3333");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_NO_DATA);

    // The same column in another C type, then a NULL datetime.
    ASSERT_SQL(statement, SQLFetch(statement));
    double number = 0;
    // The buffer length may be 0, since the C type fixes the size of a double. Row 3 gives 3 / 3 -
    // 2, which is exactly -1 and can be compared without a tolerance.
    ASSERT_SQL(statement, SQLGetData(statement, 1, SQL_C_DOUBLE, &number, 0, &length));
    EXPECT_EQ(number, -1.0);
    ASSERT_EQ(readTimestamp(), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(length, SQL_NULL_DATA);

    // And as text again, which has no zero in front of its point, with a timestamp of a later hour.
    ASSERT_SQL(statement, SQLFetch(statement));
    ASSERT_SQL(statement, SQLGetData(statement, 1, SQL_C_CHAR, text, sizeof text, &length));
    EXPECT_STREQ(text, "-.6667");
    ASSERT_EQ(readTimestamp(), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(std::tie(timestamp.month, timestamp.day, timestamp.hour, timestamp.minute, timestamp.second,
                       timestamp.fraction),
              std::make_tuple(2, 1, 3, 8, 12, 997000000U));
    EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
}

/// How many diagnostics the driver itself holds for the statement. The driver manager asks for none after SQL_SUCCESS,
/// so only the driver's own count shows records that a successful call left behind.
SQLINTEGER driverDiagnosticCount(const Connection& connection, const Statement& statement) {
    // The variable serves both ways: it goes in with the driver manager's handle and comes back
    // with the driver's own. Handing the manager's handle to the driver's function would not work,
    // as the two are different objects.
    SQLHSTMT handle = statement;
    if (SQLGetInfo(connection, SQL_DRIVER_HSTMT, &handle, sizeof handle, nullptr) != SQL_SUCCESS) {
        return -1;
    }
    // RTLD_NOLOAD finds the library just when it is already in the process, so this reaches the
    // driver that serves the connection and does not load another. The reference it adds is given
    // back by dlclose below.
    void* const library = dlopen(libraryFile("tdswire").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        return -1;
    }
    // The function is looked up in the driver's library by name, so the call bypasses the driver
    // manager.
    auto* const getDiagField = reinterpret_cast<decltype(SQLGetDiagFieldW)*>(dlsym(library, "SQLGetDiagFieldW"));
    SQLINTEGER count = -1;
    if (getDiagField == nullptr ||
        getDiagField(SQL_HANDLE_STMT, handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr) != SQL_SUCCESS) {
        // Failures give -1, which no caller can mistake for the expected count of 0. It is set
        // again here because the failed call may have touched the variable.
        count = -1;
    }
    dlclose(library);
    return count;
}

// Once a row's columns have their C types, each later value goes straight into its buffer; the diagnostics that an
// earlier call left must still be gone from the call that follows it, and a value that does not fit must still be cut.
TEST_F(DriverStatements, ValuesReadStraightIntoTheirBuffersLeaveNoDiagnosticOfAnEarlierCall) {
    const auto connection = connect();
    Statement statement(*connection);
    // Each case differs in what happens between two reads of the same row. The lambdas use the
    // statement that is declared above, and run while it stands on the fourth row.
    const struct {
        const char* name;
        std::function<void()> between;
    } cases[] = {
        {"nothing", [] {}},
        {"a value that was cut",
         [&] {
             char text[2] = {};
             SQLLEN length = 0;
             // Two bytes take one letter and the terminator, so "xxxx" is cut and leaves the
             // warning 01004 that the next successful call has to clear.
             EXPECT_EQ(SQLGetData(statement, 6, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS_WITH_INFO);
             EXPECT_THAT(statement.states(), ElementsAre("01004"));
             EXPECT_STREQ(text, "x");
         }},
        {"a conversion that was refused",
         [&] {
             SQL_DATE_STRUCT date{};
             SQLLEN length = 0;
             // The text "xxxx" is no date, so this call leaves an error record behind instead of a
             // warning.
             EXPECT_EQ(SQLGetData(statement, 6, SQL_C_TYPE_DATE, &date, sizeof date, &length), SQL_ERROR);
             EXPECT_THAT(statement.states(), ElementsAre("22018"));
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_SQL(statement, statement.execDirect(mixedQuery));
        ASSERT_SQL(statement, SQLFetch(statement));
        // Reading each column of the first row once settles the C types. Two of the values have no
        // effect on the outcome if cut, so any successful code is accepted here.
        for (std::size_t column = 0; column < mixedTypes.size(); ++column) {
            ASSERT_TRUE(SQL_SUCCEEDED(getMixedValue(statement, column).result)) << statement.messages();
        }
        // The fourth row: "xxxx" and N'\u00fc\u00fc\u00fc\u00fc'.
        for (int row = 2; row <= 4; ++row) {
            ASSERT_SQL(statement, SQLFetch(statement));
        }
        ASSERT_EQ(getMixedValue(statement, 0).result, SQL_SUCCESS) << statement.messages();
        test.between();
        const GotValue got = getMixedValue(statement, 6);
        EXPECT_EQ(got.result, SQL_SUCCESS);
        EXPECT_EQ(driverDiagnosticCount(*connection, statement), 0);
        EXPECT_THAT(statement.states(), IsEmpty());
        // Four letters take 8 bytes. Comparing just these leaves out the terminator and the
        // untouched rest of the buffer. The explicit size of the expected string is needed because
        // it contains zero bytes.
        EXPECT_EQ(valueOf(got.buffer.data(), 8, got.indicator), std::string("\xfc\0\xfc\0\xfc\0\xfc\0", 8) + "/8");
        // A buffer too small for the next row's value still cuts it, with its warning.
        ASSERT_SQL(statement, SQLFetch(statement));
        ASSERT_EQ(getMixedValue(statement, 0).result, SQL_SUCCESS) << statement.messages();
        // The fifth row has five letters, 10 bytes, and this buffer holds one letter and the
        // terminator. The length must report the 10 although a single letter is delivered.
        SQLWCHAR small[2] = {};
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(statement, 7, SQL_C_WCHAR, small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
        EXPECT_THAT(statement.states(), ElementsAre("01004"));
        EXPECT_EQ(length, 10);
        EXPECT_EQ(small[0], 0xfc);
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }
}

// The first value of each row goes straight into its buffer too once the columns have their C types: it must be the
// new row's, and a cursor inside a forward-only block or past the last row must still refuse it.
TEST_F(DriverStatements, FirstValuesOfRowsReadStraightIntoTheirBuffersStillFaceTheCursor) {
    const auto connection = connect();
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.execDirect(mixedQuery));
    // Ten of the twelve rows are read one by one, which leaves exactly two for the rowset below.
    for (std::int32_t row = 1; row <= 10; ++row) {
        ASSERT_SQL(statement, SQLFetch(statement));
        for (std::size_t column = 0; column < mixedTypes.size(); ++column) {
            const GotValue got = getMixedValue(statement, column);
            ASSERT_TRUE(SQL_SUCCEEDED(got.result)) << row << " " << column << " " << statement.messages();
            if (column == 0) {
                std::int32_t value = 0;
                std::memcpy(&value, got.buffer.data(), sizeof value);
                // Row 3 is NULL in the first column and is mapped to 0, a value that no other row
                // has. A value left from the preceding row would show as the wrong number.
                EXPECT_EQ(got.indicator == SQL_NULL_DATA ? 0 : value, row == 3 ? 0 : row);
            }
        }
    }
    // The cursor stays open while the rowset size changes. The next fetch takes rows 11 and 12 as
    // one block, and within such a block of a forward-only cursor SQLGetData has to be refused.
    ASSERT_SQL(statement, SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0));
    ASSERT_SQL(statement, SQLFetch(statement));
    EXPECT_EQ(getMixedValue(statement, 0).result, SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("HY109"));
    // Back to single rows, so the next refusal comes from the position behind the last row and not
    // from the size of the block. The different states, HY109 and 24000, keep the two reasons
    // apart.
    ASSERT_SQL(statement, SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0));
    EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
    EXPECT_EQ(getMixedValue(statement, 0).result, SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("24000"));
}

TEST_F(DriverStatements, UdtTypeBehaviorRefusesOrWarnsOfUdtValuesAsTheyAreRead) {
    struct Case {
        const char* behavior;
        SQLRETURN result;
        std::vector<std::string> states;
    };
    // The option leaves execution and fetching alone in all four cases; the difference lies in
    // reading the value. It is delivered silently, delivered with a warning, or refused.
    const Case cases[] = {
        {"UDTTypeBehavior=0;", SQL_SUCCESS, {}},
        {"UDTTypeBehavior=1;", SQL_SUCCESS_WITH_INFO, {"01000"}},
        {"UDTTypeBehavior=2;", SQL_ERROR, {"HY000"}},
        {"UDTTypeBehavior=3;", SQL_ERROR, {"HY000"}},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.behavior);
        const auto connection = connect(expected.behavior);
        Statement statement(*connection);
        ASSERT_SQL(statement,
                   statement.execDirect("SELECT CAST(0x5AC0 AS hierarchyid) AS h FROM GENERATE_SERIES(1, 2)"));
        // Two rows: the way of delivery that the first value set up must not pass the second by.
        for (int row = 0; row < 2; ++row) {
            ASSERT_SQL(statement, SQLFetch(statement));
            unsigned char value[8] = {};
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(statement, 1, SQL_C_BINARY, value, sizeof value, &length), expected.result)
                << statement.messages();
            EXPECT_EQ(statement.states(), expected.states);
            // A refused read promises nothing about the buffer or the length, so these are checked
            // just for the two settings that deliver the two bytes.
            if (expected.result != SQL_ERROR) {
                EXPECT_EQ(length, 2);
                EXPECT_EQ(value[0], 0x5A);
                EXPECT_EQ(value[1], 0xC0);
            }
        }
    }
}

TEST_F(DriverStatements, BoundRowsetsGiveWhatSqlGetDataGives) {
    // Each column has values that its bound buffer takes whole and values that it does not: NULL, text that is cut,
    // text that is not ASCII, an empty text that a workaround turns into NULL.
    const std::string query = mixedQuery;
    // Twelve rows in blocks of five make rowsets of 5, 5 and 2, so the last one is incomplete and
    // the count of fetched rows matters.
    constexpr SQLULEN rowsetSize = 5;
    for (const char* options : {"", "WorkArounds=128;", "LongDataCacheSize=-1;"}) {
        SCOPED_TRACE(options);
        const auto connection = connect(options);
        ReadRows bound;
        {
            Statement statement(*connection);
            // Bound by column: each column has one buffer with five slots of its width and one
            // array of five indicators. They are sized before binding and not resized later, as
            // the driver keeps their addresses.
            std::array<std::vector<std::byte>, 7> data;
            std::array<std::vector<SQLLEN>, 7> indicators;
            std::vector<SQLUSMALLINT> statuses(rowsetSize);
            SQLULEN fetched = 0;
            ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rowsetSize));
            ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()));
            ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
            for (std::size_t column = 0; column < data.size(); ++column) {
                data[column].resize(rowsetSize * static_cast<std::size_t>(mixedWidths[column]));
                indicators[column].resize(rowsetSize);
                ASSERT_SQL(statement, SQLBindCol(statement, static_cast<SQLUSMALLINT>(column + 1), mixedTypes[column],
                                                 data[column].data(), mixedWidths[column], indicators[column].data()));
            }
            ASSERT_SQL(statement, statement.execDirect(query));
            // Holds the number in the whole result of the rowset's first row: 1, 6, 11.
            for (SQLLEN first = 1;; first += rowsetSize) {
                for (auto& column : data) {
                    std::fill(column.begin(), column.end(), std::byte{'#'});
                }
                const SQLRETURN result = SQLFetch(statement);
                if (result == SQL_NO_DATA) {
                    break;
                }
                ASSERT_TRUE(SQL_SUCCEEDED(result)) << statement.messages();
                // The diagnostics count rows within the rowset, so they are converted to rows of
                // the result. Row 2 of the second rowset, where first is 6, becomes 2 + 6 - 1 = 7.
                // The number is parsed up to the space before "column".
                for (const std::string& cut : cutValues(statement, 0)) {
                    const std::size_t at = cut.find("row ") + 4;
                    const SQLLEN row = std::stol(cut.substr(at)) + first - 1;
                    bound.cut.push_back(cut.substr(0, at) + std::to_string(row) + cut.substr(cut.find(" column")));
                }
                // Just the rows that were fetched are taken over. In the last rowset the slots
                // behind them hold the fill characters and no values.
                for (SQLULEN row = 0; row < fetched; ++row) {
                    for (std::size_t column = 0; column < data.size(); ++column) {
                        const auto width = static_cast<std::size_t>(mixedWidths[column]);
                        bound.values.push_back(
                            valueOf(data[column].data() + row * width, mixedWidths[column], indicators[column][row]));
                    }
                    bound.values.push_back("status " + std::to_string(statuses[row]));
                }
            }
        }
        ReadRows single;
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.execDirect(query));
        for (SQLLEN row = 1; SQLFetch(statement) == SQL_SUCCESS; ++row) {
            bool cut = false;
            for (std::size_t column = 0; column < mixedTypes.size(); ++column) {
                const auto [buffer, indicator, result] = getMixedValue(statement, column);
                ASSERT_TRUE(SQL_SUCCEEDED(result)) << statement.messages();
                for (const std::string& diagnostic : cutValues(statement, row)) {
                    // The column is replaced by the one that was just read, so the entry has the
                    // same form as those of the bound fetch whatever column number the diagnostic
                    // carries.
                    single.cut.push_back(diagnostic.substr(0, diagnostic.find(" column")) + " column " +
                                         std::to_string(column + 1));
                    cut = true;
                }
                single.values.push_back(valueOf(buffer.data(), mixedWidths[column], indicator));
            }
            // Fetching a row without bound columns cannot report a cut, so the status that a
            // rowset would have is derived from the reads: one cut value turns the row into a
            // success with information.
            single.values.push_back("status " + std::to_string(cut ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS));
        }
        EXPECT_EQ(bound.values, single.values);
        EXPECT_EQ(bound.cut, single.cut);
        // Twelve rows with seven values and a status each. Without this and the next check, two
        // lists that are equal but empty would pass.
        EXPECT_EQ(single.values.size(), 12U * 8U);
        EXPECT_FALSE(single.cut.empty());
    }
}

/// One row of an application's array for the columns of `mixedQuery`, bound by row. The first column has only an
/// indicator, the fourth a length and an indicator of its own, the fifth neither; the others share one for both.
struct MixedRow {
    SQLINTEGER i;
    SQLLEN iIndicator;
    SQLBIGINT b;
    SQLLEN bLength;
    double f;
    SQLLEN fLength;
    // The sizes of the three arrays have to agree with mixedWidths, whose numbers are passed as
    // buffer lengths when the columns are bound.
    char d[7];
    SQLLEN dLength;
    SQLLEN dIndicator;
    SQL_TIMESTAMP_STRUCT t;
    char v[9];
    SQLLEN vLength;
    SQLWCHAR n[6];
    SQLLEN nLength;
};

/// A value with its length and, where the column has one of its own, its indicator.
std::string mixedValue(const void* data, SQLLEN width, std::optional<SQLLEN> length, std::optional<SQLLEN> indicator) {
    // The indicator decides about NULL where there is one, otherwise the length. A column with
    // neither counts as not null, since nothing could have told the application.
    if (indicator.value_or(length.value_or(0)) == SQL_NULL_DATA) {
        return "NULL";
    }
    // A missing length is shown as -99, so a value without one cannot look equal to a value that
    // has one. A separate indicator is added as text of its own.
    return valueOf(static_cast<const std::byte*>(data), width, length.value_or(-99)) +
           (indicator ? " indicator " + std::to_string(*indicator) : "");
}

std::vector<std::string> mixedValues(const MixedRow& row) {
    // The arguments mirror how the test binds each column, and the same pattern appears in the
    // switch that builds the expected list. A change to one needs the same change to the other.
    return {mixedValue(&row.i, 4, std::nullopt, row.iIndicator), mixedValue(&row.b, 8, row.bLength, std::nullopt),
            mixedValue(&row.f, 8, row.fLength, std::nullopt),    mixedValue(row.d, 7, row.dLength, row.dIndicator),
            mixedValue(&row.t, 16, std::nullopt, std::nullopt),  mixedValue(row.v, 9, row.vLength, std::nullopt),
            mixedValue(row.n, 12, row.nLength, std::nullopt)};
}

TEST_F(DriverStatements, RowWiseBoundRowsetsAtAChangingOffsetGiveWhatSqlGetDataGives) {
    constexpr SQLULEN rowsetSize = 5;
    // Where each fetch puts its rowset, in rows from the start of the array.
    constexpr std::array<std::size_t, 3> offsets = {4, 0, 2};
    for (const char* options : {"", "WorkArounds=128;", "LongDataCacheSize=-1;"}) {
        SCOPED_TRACE(options);
        const auto connection = connect(options);
        std::vector<std::string> bound;
        {
            Statement statement(*connection);
            // Five rows from the greatest offset of 4 end at row 9, so nine elements hold each of
            // the rowsets.
            std::vector<MixedRow> rows(rowsetSize + offsets[0]);
            // All bindings point into element 0. For each value the driver adds the offset and the
            // row number times the size of MixedRow to these addresses.
            MixedRow& first = rows[0];
            std::vector<SQLUSMALLINT> statuses(rowsetSize);
            SQLULEN fetched = 0;
            SQLLEN offset = 0;
            ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_BIND_TYPE, sizeof(MixedRow)));
            ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rowsetSize));
            ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()));
            ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
            ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset));
            const std::array<std::pair<void*, SQLLEN*>, 7> buffers = {{{&first.i, &first.iIndicator},
                                                                       {&first.b, &first.bLength},
                                                                       {&first.f, &first.fLength},
                                                                       {first.d, &first.dLength},
                                                                       {&first.t, nullptr},
                                                                       {first.v, &first.vLength},
                                                                       {first.n, &first.nLength}}};
            for (std::size_t column = 0; column < buffers.size(); ++column) {
                ASSERT_SQL(statement, SQLBindCol(statement, static_cast<SQLUSMALLINT>(column + 1), mixedTypes[column],
                                                 buffers[column].first, mixedWidths[column], buffers[column].second));
            }
            const SQLHDESC ard = statement.descriptor(SQL_ATTR_APP_ROW_DESC);
            // SQLBindCol sets the length and the indicator pointer to the same place. These two
            // calls separate them afterwards: column 1 keeps just its indicator, column 4 gets a
            // second place for it. Done before the binding, they would be overwritten by it.
            ASSERT_TRUE(SQL_SUCCEEDED(SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH_PTR, nullptr, 0)));
            ASSERT_TRUE(SQL_SUCCEEDED(SQLSetDescField(ard, 4, SQL_DESC_INDICATOR_PTR, &first.dIndicator, 0)));
            ASSERT_SQL(statement, statement.execDirect(mixedQuery));
            for (std::size_t fetch = 0;; ++fetch) {
                std::memset(static_cast<void*>(rows.data()), '#', rows.size() * sizeof(MixedRow));
                const std::size_t place = offsets[fetch % offsets.size()];
                // The offset is in bytes, not in rows. The driver reads it through the pointer at
                // fetch time, so changing the variable is enough and no column is bound again.
                offset = static_cast<SQLLEN>(place * sizeof(MixedRow));
                const SQLRETURN result = SQLFetch(statement);
                if (result == SQL_NO_DATA) {
                    break;
                }
                ASSERT_TRUE(SQL_SUCCEEDED(result)) << statement.messages();
                for (SQLULEN row = 0; row < fetched; ++row) {
                    const std::vector<std::string> values = mixedValues(rows[place + row]);
                    bound.insert(bound.end(), values.begin(), values.end());
                    bound.push_back("status " + std::to_string(statuses[row]));
                }
                // Elements outside the rowset must keep their fill. With place 2 and two fetched
                // rows, just the elements 2 and 3 may change.
                for (std::size_t row = 0; row < rows.size(); ++row) {
                    if (row < place || row >= place + fetched) {
                        EXPECT_EQ(reinterpret_cast<const char*>(&rows[row])[0], '#') << "row " << row;
                    }
                }
            }
        }
        std::vector<std::string> single;
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.execDirect(mixedQuery));
        while (SQLFetch(statement) == SQL_SUCCESS) {
            bool cut = false;
            for (std::size_t column = 0; column < mixedTypes.size(); ++column) {
                const auto [buffer, indicator, result] = getMixedValue(statement, column);
                ASSERT_TRUE(SQL_SUCCEEDED(result)) << statement.messages();
                cut = cut || result == SQL_SUCCESS_WITH_INFO;
                const bool isNull = indicator == SQL_NULL_DATA;
                // With an indicator of its own a value that is not null has 0 there, while the
                // length goes elsewhere. SQLGetData has one place for both, so its single result
                // is split up to match.
                const SQLLEN flag = isNull ? SQL_NULL_DATA : 0;
                const std::optional<SQLLEN> length = isNull ? std::optional<SQLLEN>() : indicator;
                switch (column) {
                case 0:
                    single.push_back(mixedValue(buffer.data(), mixedWidths[column], std::nullopt, flag));
                    break;
                case 3:
                    single.push_back(mixedValue(buffer.data(), mixedWidths[column], length, flag));
                    break;
                case 4:
                    single.push_back(mixedValue(buffer.data(), mixedWidths[column], std::nullopt, std::nullopt));
                    break;
                default:
                    single.push_back(mixedValue(buffer.data(), mixedWidths[column], indicator, std::nullopt));
                }
            }
            single.push_back("status " + std::to_string(cut ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS));
        }
        EXPECT_EQ(bound, single);
        EXPECT_EQ(single.size(), 12U * 8U);
    }
}

TEST_F(DriverStatements, ABindingChangedBetweenRowsetsTakesEffectAtTheNextOne) {
    // Each rowset binds the two columns anew, so that a column that the driver delivers itself comes before and after
    // one that the general conversion delivers, and an unbound column's buffer is left alone.
    constexpr SQLULEN rowsetSize = 2;
    const auto connection = connect();
    Statement statement(*connection);
    SQLULEN fetched = 0;
    ASSERT_SQL(statement, statement.set(SQL_ATTR_ROW_ARRAY_SIZE, rowsetSize));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
    ASSERT_SQL(statement, statement.execDirect("SELECT CAST(value * 7 AS int) AS i, CAST(value * 11 AS varchar(20)) "
                                               "AS v FROM GENERATE_SERIES(1, 6)"));
    // The test's own fill values make it visible which buffer a fetch has written: numbers start
    // at -1, texts at '#'. The lengths are indexed by column first, so a binding takes the pair
    // that belongs to its column whatever buffer it uses.
    std::array<SQLINTEGER, rowsetSize> numbers{};
    std::array<std::array<char, 8>, rowsetSize> texts{};
    std::array<std::array<SQLLEN, rowsetSize>, 2> lengths{};
    const auto bindNumber = [&](SQLUSMALLINT column) {
        return SQLBindCol(statement, column, SQL_C_SLONG, numbers.data(), 0, lengths[column - 1].data());
    };
    const auto bindText = [&](SQLUSMALLINT column) {
        return SQLBindCol(statement, column, SQL_C_CHAR, texts.data(), texts[0].size(), lengths[column - 1].data());
    };
    struct Rowset {
        std::vector<std::string> values;
        std::vector<SQLLEN> lengths;
    };
    const auto fetchRowset = [&] {
        numbers.fill(-1);
        for (auto& text : texts) {
            text.fill('#');
        }
        Rowset read;
        EXPECT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
        EXPECT_EQ(fetched, rowsetSize);
        for (std::size_t row = 0; row < rowsetSize; ++row) {
            read.values.push_back(std::to_string(numbers[row]));
            // An unwritten text has no terminator, so the length is limited to the size of the
            // buffer and the text reads as eight '#'.
            read.values.push_back(std::string(texts[row].data(), strnlen(texts[row].data(), texts[row].size())));
            read.lengths.push_back(lengths[0][row]);
            read.lengths.push_back(lengths[1][row]);
        }
        return read;
    };

    ASSERT_SQL(statement, bindNumber(1));
    ASSERT_SQL(statement, bindText(2));
    Rowset rowset = fetchRowset();
    EXPECT_THAT(rowset.values, ElementsAre("7", "11", "14", "22"));
    EXPECT_THAT(rowset.lengths, ElementsAre(4, 2, 4, 2));

    // The number as text, by the general conversion, then the text that the driver copies.
    ASSERT_SQL(statement, bindText(1));
    ASSERT_SQL(statement, bindNumber(2));
    rowset = fetchRowset();
    // The values list the number buffer before the text buffer, not by column. For row 3 the
    // number now comes from column 2, 3 * 11 = 33, and the text from column 1, 3 * 7 = 21. The
    // lengths are listed by column.
    EXPECT_THAT(rowset.values, ElementsAre("33", "21", "44", "28"));
    EXPECT_THAT(rowset.lengths, ElementsAre(2, 4, 2, 4));

    // Back to the number that the driver copies, with the text column unbound.
    ASSERT_SQL(statement, bindNumber(1));
    ASSERT_SQL(statement, SQLBindCol(statement, 2, SQL_C_CHAR, nullptr, 0, nullptr));
    // A value that no fetch produces. It must still be there afterwards, which shows that the
    // unbound column's lengths were not written.
    lengths[1].fill(-7);
    rowset = fetchRowset();
    EXPECT_THAT(rowset.values, ElementsAre("35", "########", "42", "########"));
    EXPECT_THAT(rowset.lengths, ElementsAre(4, -7, 4, -7));
}

TEST_F(DriverStatements, MalformedRepliesEndInADiagnostic) {
    struct Case {
        const char* name;
        std::string tokens;
    };
    // Each case breaks one rule of the stream. The cut description, for example, keeps 12 bytes: 3
    // for the token and the count, then 9 of the first column up to the length of its name, so the
    // name that was announced is missing.
    const Case cases[] = {
        {"row before its description", row({1}) + finalDone(1)},
        {"compute row of no compute result",
         intColumns(1) + row({1}) + "\xD3" + littleEndian(7, 2) + intValue(2) + finalDone(1)},
        {"reply ends inside a row", intColumns(2) + row({1, 2}) + "\xD1\x04\x01\x00"},
        {"reply ends inside a description", intColumns(3).substr(0, 12)},
        {"unknown token between rows", intColumns(1) + row({1}) + "\x07" + row({2}) + finalDone(2)},
        {"value longer than its type", intColumns(1) + "\xD1\x09" + std::string(9, 'x') + finalDone(1)},
    };
    for (const Case& malformed : cases) {
        SCOPED_TRACE(malformed.name);
        server.script({.match = "malformed", .tokens = malformed.tokens});
        // A connection for each case, so that whatever a broken reply leaves behind cannot
        // influence the next one.
        const auto connection = connect();
        Statement statement(*connection);
        SQLRETURN result = statement.execDirect("SELECT 'malformed'");
        // The error may surface on execution, on a fetch or on the way to the next result. An end
        // of the rows leads on to further results; a reply accepted to its end leaves SQL_NO_DATA
        // and fails the check.
        while (SQL_SUCCEEDED(result)) {
            result = SQLFetch(statement);
            if (result == SQL_NO_DATA) {
                result = SQLMoreResults(statement);
            }
        }
        EXPECT_EQ(result, SQL_ERROR);
        EXPECT_FALSE(statement.diagnostics().empty());
    }
}

TEST_F(DriverStatements, ServerAttributesKeepTheirOneValue) {
    const auto connection = connect();
    Statement statement(*connection);
    struct Case {
        SQLINTEGER attribute;
        SQLULEN value;
        SQLRETURN expected;
    };
    constexpr SQLINTEGER regionalFormats = 1229;
    constexpr SQLINTEGER dateParameters = 1232;
    constexpr SQLINTEGER nameScope = 1237;
    // Each attribute has a value that is taken as it is and one that is replaced with the warning
    // 01S02. The order counts for the last entry: the negative row limit is the final one set, and
    // its replacement is what the check after the loop reads.
    const Case cases[] = {
        {dateParameters, 1, SQL_SUCCESS},    {dateParameters, 0, SQL_SUCCESS_WITH_INFO},
        {regionalFormats, 0, SQL_SUCCESS},   {regionalFormats, 1, SQL_SUCCESS_WITH_INFO},
        {nameScope, 0, SQL_SUCCESS},         {nameScope, 1, SQL_SUCCESS_WITH_INFO},
        {SQL_ATTR_MAX_ROWS, 5, SQL_SUCCESS}, {SQL_ATTR_MAX_ROWS, static_cast<SQLULEN>(-5), SQL_SUCCESS_WITH_INFO},
    };
    for (const Case& attribute : cases) {
        SCOPED_TRACE(attribute.attribute);
        EXPECT_EQ(statement.set(attribute.attribute, attribute.value), attribute.expected) << statement.messages();
        if (attribute.expected == SQL_SUCCESS_WITH_INFO) {
            EXPECT_THAT(statement.states(), Contains("01S02"));
        }
    }
    // As an unsigned number -5 is far beyond the greatest row count, so the driver has lowered it
    // to 2147483647, the greatest signed 32-bit number.
    EXPECT_EQ(statement.get(SQL_ATTR_MAX_ROWS), 2147483647U);
}

TEST_F(DriverStatements, ClosingAPartlyReadResult) {
    // With CancelOnStatementClose the rest is cancelled; without it the rest is read, and its messages stay unseen.
    for (const char* mode : {"CancelOnStatementClose=1", "CancelOnStatementClose=0;ProcessResultsOnClose=1"}) {
        SCOPED_TRACE(mode);
        const auto connection = connect(mode);
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.execDirect(seriesQuery(50000) + "; PRINT 'after the rows'"));
        ASSERT_SQL(statement, SQLFetch(statement));
        // Discards the query itself, so that an attention found below was sent by closing the
        // statement.
        server.takeRequests();
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
        bool attentionSent = false;
        for (const ReceivedRequest& request : server.takeRequests()) {
            attentionSent = attentionSent || request.kind == "attention";
        }
        // The check works in both directions: the first mode must send an attention and the second
        // must not.
        EXPECT_EQ(attentionSent, std::string_view(mode).starts_with("CancelOnStatementClose=1"));
        EXPECT_EQ(statement.run("SELECT 'next'"), (Rows{{"next"}}));
    }
}

// While reading on to the end of the reply, closing meets a second result that nothing before it
// had promised. It has to read that one as well and stop at the final token.
TEST_F(DriverStatements, ClosingReadsOnThroughAResultThatNoDoneAnnounced) {
    // A message, then a DONEINPROC that does not announce the result that follows it.
    server.script({.match = "unannounced",
                   .tokens = intColumns(1) + row({1}) + row({2}) + infoMessage("note") + doneInProc(0x10, 2) +
                             intColumns(1) + row({3}) + finalDone(1)});
    const auto connection = connect("CancelOnStatementClose=0;ProcessResultsOnClose=1");
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT 'unannounced'"));
    ASSERT_SQL(statement, SQLFetch(statement));
    // Closing runs on another thread, so that a call that does not return shows as an expired wait
    // with a message of its own.
    auto closing = std::async(std::launch::async, [&] { return SQLFreeStmt(statement, SQL_CLOSE); });
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "closing does not end";
    EXPECT_EQ(closing.get(), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(statement.run("SELECT 'next'"), (Rows{{"next"}}));
}

TEST_F(DriverStatements, XaEnlistmentIsRefused) {
    // The driver takes no part in a global transaction, so work cannot silently run outside one.
    const auto connection = connect();
    EXPECT_EQ(SQLSetConnectAttr(*connection, SQL_ATTR_ENLIST_IN_XA, sqlNumber(1), 0), SQL_ERROR);
    EXPECT_THAT(connection->states(), Contains("HYC00"));
    // The refusal concerns the attribute alone; ordinary work on the same connection has to go on.
    Statement statement(*connection);
    EXPECT_EQ(statement.run("SELECT 'still usable'"), (Rows{{"still usable"}}));
}

TEST_F(DriverStatements, ProcedureResultsComeBeforeItsOutputs) {
    server.execute("CREATE PROCEDURE doubled @given int, @result int OUTPUT AS\n"
                   "BEGIN SELECT @given AS given; SET @result = 2 * @given; RETURN 7 END");
    const auto connection = connect();
    Statement statement(*connection);
    // Both outputs start at 0, so the 7 and the 42 at the end must have been written by the
    // driver.
    SQLINTEGER status = 0;
    SQLINTEGER given = 21;
    SQLINTEGER result = 0;
    SQLLEN statusLength = 0;
    SQLLEN resultLength = 0;
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0,
                                           &statusLength));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &given, 0, nullptr));
    ASSERT_SQL(statement, SQLBindParameter(statement, 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &result, 0,
                                           &resultLength));
    ASSERT_SQL(statement, statement.execDirect("{? = call doubled(?, ?)}"));
    EXPECT_EQ(statement.rows(), (Rows{{"21"}}));
    // The outputs stand behind the results in the reply. They may be relied on once the rows are
    // read and this call has reported that no result is left, so the checks must stay below it.
    EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA) << statement.messages();
    EXPECT_EQ(status, 7);
    EXPECT_EQ(result, 42);
}

TEST_F(DriverStatements, ComputeRowIsAResultBetweenTheMainRows) {
    // The id has to be that of computeColumn(1), as it links the row to its description. The value
    // 3 is the sum of the main rows 1 and 2 that precede it.
    const std::string computeRow = "\xD3" + littleEndian(1, 2) + intValue(3);
    server.script(
        {.match = "computed",
         .times = 0,
         .tokens = intColumns(1) + computeColumn(1) + row({1}) + row({2}) + computeRow + row({4}) + finalDone(3)});
    for (const char* mode : {"LongDataCacheSize=2048", "LongDataCacheSize=-1"}) {
        SCOPED_TRACE(mode);
        const auto connection = connect(mode);
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.execDirect("SELECT 'computed'"));
        // The compute row splits the main rows: 1 and 2 form one result, the sum the next, and the
        // remaining row 4 a third. An end of rows here therefore does not mean that the main rows
        // are complete.
        EXPECT_EQ(statement.rows(), (Rows{{"1"}, {"2"}}));
        ASSERT_SQL(statement, SQLMoreResults(statement));
        EXPECT_EQ(statement.rows(), (Rows{{"3"}}));
        ASSERT_SQL(statement, SQLMoreResults(statement));
        EXPECT_EQ(statement.rows(), (Rows{{"4"}}));
        EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA) << statement.messages();

        // Passing over the main rows and the compute row leaves the rest as it is.
        ASSERT_SQL(statement, statement.execDirect("SELECT 'computed'"));
        ASSERT_SQL(statement, SQLMoreResults(statement));
        ASSERT_SQL(statement, SQLMoreResults(statement));
        EXPECT_EQ(statement.rows(), (Rows{{"4"}}));
        EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA) << statement.messages();
    }
}

TEST_F(DriverStatements, ParameterArrayOfAQueryGivesEachSetItsResult) {
    const auto connection = connect();
    Statement statement(*connection);
    SQLINTEGER values[] = {10, 20, 30};
    // Exactly as many entries as sets, so that a status beyond the last set would be caught.
    auto statuses = std::make_unique<SQLUSMALLINT[]>(3);
    // The second set is left out, so it is neither sent nor given a result. The rows go straight
    // from 10 + 1 to 30 + 1, and its status has to say that it was unused.
    SQLUSMALLINT operations[] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 3));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.get()));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values, 0, nullptr));
    ASSERT_SQL(statement, statement.execDirect("SELECT ? + 1"));
    EXPECT_EQ(statement.rows(), (Rows{{"11"}}));
    ASSERT_SQL(statement, SQLMoreResults(statement));
    EXPECT_EQ(statement.rows(), (Rows{{"31"}}));
    EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA) << statement.messages();
    EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(statuses[2], SQL_PARAM_SUCCESS);
}

} // namespace
} // namespace vantorel::test
