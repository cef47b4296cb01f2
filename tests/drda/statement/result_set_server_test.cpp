/*
 * Runs queries, a procedure call and a slow statement against a scripted DRDA server and checks
 * what the client engine makes of the replies. A test gives the server its settings and its answer
 * or script, logs a ServerConnection on to it, and sends a request; for a result set it then calls
 * fetchRow and, for a row that is there, readColumnValues before it looks at the columns. The
 * server has to know its answer before the statement that asks for it is sent. CapturedErrors
 * comes first in each test, so that it is there before server and connection, and its text
 * explains a failed check. Where the request itself matters, takeRequests hands back what the
 * server received.
 */
#include "drda/session/login_request.h"
#include "drda/session/logon.h"
#include "drda/session/messages.h"
#include "drda/session/socket.h"
#include "drda/statement/execute_request.h"
#include "drda/statement/query_request.h"
#include "framework/diag/error_codes.h"
#include "tests/drda/statement/result_set_support.h"
#include "tests/drda/statement/scripted_statement.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/derby_server.h"
#include "tests/harness/hex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sql.h>

namespace vantorel::test {
namespace {

// Widens char by char: each becomes one UTF-16 unit of the same value, and UTF-8 is not decoded.
// That is right for ASCII, such as the port number and the statement texts built below.
std::u16string widen(std::string_view text) {
    return {text.begin(), text.end()};
}

/// The statement as the engine sees it: its time-outs go to the socket, its cancel interrupts over a second
/// connection.
class TimedStatement final : public ScriptedStatement {
public:
    // One second for each wait keeps the time-out test short, and far below the 20 seconds by
    // which its script delays the reply, so the time-out comes first. The communication is held by
    // reference and has to outlive this object.
    explicit TimedStatement(DrdaCommunication& communication) : communication_(communication) {
        queryTimeoutSeconds = 1;
        interruptTimeoutSeconds = 1;
    }

    void useQueryTimeout(std::uint32_t seconds) override { communication_.socket.setTimeout(seconds); }
    void useConnectionTimeout() override { communication_.socket.setTimeout(0); }
    // Counts the call before it tries, so an interrupt that fails is counted as well. The status
    // of the interrupt is reduced to a bool for the caller.
    bool cancelExecution() override {
        ++cancels;
        return succeeded(interruptRunningRequest(communication_, 5));
    }
    // Resets the very socket that the session reads from. The count lets the test tell this end
    // from the one in which the interrupt was answered.
    void abortSocket() override {
        ++aborts;
        communication_.socket.reset();
    }

private:
    DrdaCommunication& communication_;
};

/// A connection to the scripted server.
struct ServerConnection {
    // Both buffers are given the address of this object's own socket, so the object has to stay
    // where it was built. The socket is not opened here but in logOn, when host, port, database
    // and credentials are all in place.
    explicit ServerConnection(const ScriptedDrdaServer& server) {
        readBuffer.setLine(&socket);
        writeBuffer.setLine(&socket);
        communication.host = widen(server.host());
        communication.port = widen(std::to_string(server.port()));
        communication.databaseName = widen(ScriptedDrdaServer::database);
        communication.freeSections = {5, 4, 3, 2, 1};
        ignoreOutcome(communication.setUserId(widen(ScriptedDrdaServer::user)));
        ignoreOutcome(communication.setPassword(widen(ScriptedDrdaServer::password)));
    }

    // The socket is opened first, since the log-on needs a line to talk over; when that fails, its
    // status is returned and no log-on is tried. The call is qualified because this member hides
    // the free function of the same name.
    Status logOn() {
        RETURN_IF_FAILED(socket.openPlain());
        return vantorel::logOn(communication);
    }

    // The order of these members matters: they are initialised from top to bottom, so the socket
    // and both buffers exist when the communication is built from them, and it is destroyed before
    // them.
    DrdaSocket socket;
    DrdaNetReadBuffer readBuffer;
    DrdaNetWriteBuffer writeBuffer;
    DrdaCommunication communication{socket, readBuffer, writeBuffer};
};

// Rows of a server written apart from the engine, for each family, SQLAM level and byte order, through small
// blocks that split rows and values.
TEST(ServerResultSetTest, GeneratedRowsOfEveryLayoutReadBack) {
    const CapturedErrors errors;
    // Family and SQLAM level have to be in every shape, because the trace below reads them with
    // at(), which throws on a missing key.
    const DrdaServerSettings shapes[] = {
        {{"family", "luw"}, {"sqlam", "10"}},
        {{"family", "luw"}, {"sqlam", "7"}, {"byte_order", "big"}},
        {{"family", "luw"}, {"sqlam", "6"}},
        {{"family", "hostra"}, {"version", "10"}, {"sqlam", "8"}},
        {{"family", "midra"}, {"version", "7"}, {"sqlam", "7"}},
    };
    for (const DrdaServerSettings& shape : shapes) {
        SCOPED_TRACE(shape.at("family") + " " + shape.at("sqlam"));
        ScriptedDrdaServer server(shape);
        server.answer(DrdaAnswer{.sql = "SELECT * FROM GEN",
                                 .columns = "ID INTEGER NOT NULL; NAME VARCHAR(20); V DOUBLE; D DATE; AT TIMESTAMP",
                                 .generate = 700,
                                 .blockSize = 512});
        // Server, connection and query are declared in this order because they are destroyed in
        // the reverse one: the query goes before the communication it was built on, and the
        // connection before its server.
        ServerConnection connection(server);
        ASSERT_EQ(connection.logOn(), Status::Ok) << errors.describe();
        DrdaQueryStatementRequest query(connection.communication);
        ASSERT_EQ(openQuery(query, u"SELECT * FROM GEN"), Status::Ok) << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        ASSERT_EQ(rows.columns.size(), 5U);
        std::int32_t n = 1;
        // The counter moves on only after a row was delivered and checked, so it leaves the loop
        // as the number of the first row that is not there: 701 after 700 rows. Fetching and
        // decoding are separate steps, and readColumnValues is not called once fetchRow has
        // reported the end.
        for (bool available = true;; ++n) {
            ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << n << errors.describe();
            if (!available) {
                break;
            }
            ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << n << errors.describe();
            ASSERT_EQ(valueOf<std::int32_t>(*rows.columns[0]), n);
            // The generator makes NAME null in every tenth row: row 10 is null, row 11 has "row
            // 11" and 11.5. The text and the number are compared in the other rows, so a null
            // column's buffer is never read.
            ASSERT_EQ(rows.columns[1]->isNull, n % 10 == 0) << n;
            if (n % 10 != 0) {
                ASSERT_EQ(bytesOfColumn(*rows.columns[1]), "row " + std::to_string(n));
                ASSERT_EQ(valueOf<double>(*rows.columns[2]), n + 0.5);
            }
            if (n == 1) {
                const auto date = valueOf<SQL_DATE_STRUCT>(*rows.columns[3]);
                // Folds the date into one number so that a single check covers its three parts:
                // 2000 * 10000 + 1 * 100 + 2 is 20000102, the second of January.
                EXPECT_EQ(date.year * 10000 + date.month * 100 + date.day, 20000102);
                // The date was decoded into a structure, but the timestamp is compared as
                // characters, down to its six fractional digits.
                EXPECT_EQ(bytesOfColumn(*rows.columns[4]), "2000-01-01 00:00:01.000001");
            }
        }
        EXPECT_EQ(n, 701);
        EXPECT_EQ(rows.close(), Status::Ok) << errors.describe();
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
}

// Each LOB of a row comes in an EXTDTA of its own DSS behind the row's block; in either form, and whether it fits
// one piece or not, it reads back whole.
TEST(ServerResultSetTest, LobColumnsOfARowReadBackWhole) {
    const CapturedErrors errors;
    struct Case {
        std::string sqlam;
        std::string form;
    };
    const Case cases[] = {{"7", "length"}, {"10", "length"}, {"10", "streamed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sqlam + " " + c.form);
        ScriptedDrdaServer server(DrdaServerSettings{{"family", "luw"}, {"sqlam", c.sqlam}});
        // In the rows text a line is a row and a bar parts the columns. \N is null, a BLOB is
        // given in hex, and {count}text repeats the text until it has that many characters, so
        // {3}z is "zzz" and {40000}abcdefg is cut off inside a repetition.
        server.answer(DrdaAnswer{.sql = "SELECT * FROM LOBS",
                                 .columns = "ID INTEGER NOT NULL; B BLOB(1M); C CLOB(1M); TAIL INTEGER",
                                 .rows = "1|000102030405|{40000}abcdefg|7\n2|\\N|{3}z|8",
                                 .extdtaForm = c.form});
        ServerConnection connection(server);
        ASSERT_EQ(connection.logOn(), Status::Ok) << errors.describe();
        DrdaQueryStatementRequest query(connection.communication);
        ASSERT_EQ(openQuery(query, u"SELECT * FROM LOBS"), Status::Ok) << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        // Builds what {40000}abcdefg stands for. 5714 repetitions give 39998 characters, so the
        // loop adds one more to reach 40005, and resize cuts the end back to "ab".
        std::string longText;
        while (longText.size() < 40000) {
            longText += "abcdefg";
        }
        longText.resize(40000);
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
        // The length is given because the value starts with a zero byte; built from the literal
        // alone, the string would end there and be empty.
        EXPECT_EQ(bytesOfColumn(*rows.columns[1]), std::string("\x00\x01\x02\x03\x04\x05", 6));
        EXPECT_EQ(bytesOfColumn(*rows.columns[2]), longText);
        // TAIL stands behind both LOBs, so a right value here shows that decoding went on at the
        // right place after them.
        EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[3]), 7);
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
        EXPECT_TRUE(rows.columns[1]->isNull);
        // The first row left 40000 bytes in this column, so three bytes now also show that nothing
        // of the earlier value stays behind.
        EXPECT_EQ(bytesOfColumn(*rows.columns[2]), "zzz");
        EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[3]), 8);
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        EXPECT_FALSE(available);
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
}

// Rows whose columns behind their LOBs run on through small blocks, from a server written apart from the engine: each
// CNTQRY brings more of the row until the row's EXTDTA objects come behind its last block. With a nullable text and a
// second LOB behind the first, null or not, in both forms of LOB length, for blocks of every size that cut the rows
// anywhere, in another byte order than the session's, and with the result described again between rows.
TEST(ServerResultSetTest, LobRowsRunningOnThroughSmallBlocksReadBack) {
    const CapturedErrors errors;
    struct Case {
        std::string sqlam;
        std::string typdefnam;
    };
    const Case cases[] = {{"7", ""}, {"10", ""}, {"10", "1:QTDSQL370"}};
    const std::string columns = "ID INTEGER NOT NULL; B BLOB(1M); T VARCHAR(40); C CLOB(1M); TAIL INTEGER";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sqlam + " " + c.typdefnam);
        ScriptedDrdaServer server(DrdaServerSettings{{"family", "luw"}, {"sqlam", c.sqlam}});
        // These bounds give 40 block sizes per case. Each size has a statement text of its own,
        // such as LOBS17, so all answers can be given to the server beforehand and one connection
        // runs the 40 queries one after another.
        constexpr std::size_t smallest = 17;
        constexpr std::size_t largest = 56;
        for (std::size_t size = smallest; size <= largest; ++size) {
            // The new description holds after two rows, so rows 3 and 4 are written in its order
            // (ID, C, T, B). In row 3, {3}z is therefore the CLOB, {12}t the text and \N the BLOB;
            // in row 4, ff00ff is the BLOB.
            server.answer(
                DrdaAnswer{.sql = "SELECT * FROM LOBS" + std::to_string(size),
                           .columns = columns,
                           .rows = "1|000102|{30}a|{5}x|7\n2|0a0b|\\N|\\N|8\n3|{3}z|{12}t|\\N\n4|\\N|\\N|ff00ff",
                           .blockSize = size,
                           .redescribe = "2:ID INTEGER NOT NULL; C CLOB(1M); T VARCHAR(40); B BLOB(1M)",
                           .typdefnam = c.typdefnam});
        }
        ServerConnection connection(server);
        ASSERT_EQ(connection.logOn(), Status::Ok) << errors.describe();
        for (std::size_t size = smallest; size <= largest; ++size) {
            SCOPED_TRACE(size);
            DrdaQueryStatementRequest query(connection.communication);
            ASSERT_EQ(openQuery(query, widen("SELECT * FROM LOBS" + std::to_string(size))), Status::Ok)
                << errors.describe();
            DrdaResultSetRequest& rows = *query.firstResultSet;
            // Fetches a row and decodes it. The result is false for a failure and for the end
            // alike, so it serves where a row has to be there.
            const auto next = [&] {
                bool available = false;
                return succeeded(rows.fetchRow(&available)) && available && succeeded(rows.readColumnValues(0));
            };
            ASSERT_TRUE(next()) << errors.describe();
            EXPECT_EQ(bytesOfColumn(*rows.columns[1]), std::string("\x00\x01\x02", 3));
            EXPECT_EQ(bytesOfColumn(*rows.columns[2]), std::string(30, 'a'));
            EXPECT_EQ(bytesOfColumn(*rows.columns[3]), "xxxxx");
            EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[4]), 7);
            ASSERT_TRUE(next()) << errors.describe();
            // This value has no zero byte, so a plain literal will do where the first row's BLOB
            // needed a length.
            EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "\x0a\x0b");
            EXPECT_TRUE(rows.columns[2]->isNull);
            EXPECT_TRUE(rows.columns[3]->isNull);
            EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[4]), 8);
            // (ID, C, T, B) from here on.
            ASSERT_TRUE(next()) << errors.describe();
            // The column list now has four entries where it had five. The checks go through
            // rows.columns afresh after each fetch, since a descriptor kept from the earlier rows
            // could belong to the old description.
            ASSERT_EQ(rows.columns.size(), 4U);
            EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "zzz");
            EXPECT_EQ(bytesOfColumn(*rows.columns[2]), std::string(12, 't'));
            EXPECT_TRUE(rows.columns[3]->isNull);
            ASSERT_TRUE(next()) << errors.describe();
            EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), 4);
            EXPECT_TRUE(rows.columns[1]->isNull);
            EXPECT_TRUE(rows.columns[2]->isNull);
            EXPECT_EQ(bytesOfColumn(*rows.columns[3]), std::string("\xff\x00\xff", 3));
            // The end is fetched directly and not through next(), whose false could also mean a
            // failed fetch. The flag starts as true, so a fetch that left it alone would be
            // noticed.
            bool available = true;
            ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
            EXPECT_FALSE(available);
            EXPECT_EQ(rows.close(), Status::Ok) << errors.describe();
            EXPECT_TRUE(errors.empty()) << errors.describe();
        }
    }
}

// A procedure's result set: its package comes in the reply, and its rows are fetched and closed as a query's.
TEST(ServerResultSetTest, ProcedureResultSetDeliversItsRows) {
    const CapturedErrors errors;
    for (const std::string sqlam : {"7", "10"}) {
        SCOPED_TRACE(sqlam);
        ScriptedDrdaServer server(DrdaServerSettings{{"family", "luw"}, {"sqlam", sqlam}});
        server.answer(DrdaAnswer{
            .sql = "CALL LISTER", .columns = "ID INTEGER NOT NULL; NAME VARCHAR(20)", .rows = "1|one\n2|two\n3|\\N"});
        ServerConnection connection(server);
        ASSERT_EQ(connection.logOn(), Status::Ok) << errors.describe();
        connection.communication.autocommit = false;
        DrdaExecuteStatementRequest call(connection.communication);
        // The request is marked as a call before its prepare is written, and the profile is set to
        // prepared calls after the log-on and before that same point.
        call.isCall = true;
        connection.communication.profile.preparedCall = true;
        ASSERT_EQ(call.writePrepareRequest(u"CALL LISTER", false, call.prepareChain(false, false), false), Status::Ok);
        ASSERT_EQ(runRequest(call), Status::Ok) << errors.describe();
        // The prepare has been sent and answered by now. Its bytes are cleared away so that the
        // execute starts from an empty buffer, as openQuery does between its two requests.
        call.writeBuffer.clear();
        ASSERT_EQ(call.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
        ASSERT_EQ(runRequest(call), Status::Ok) << errors.describe();
        // The result set appears while the reply to the execute is processed, so the pointer is
        // checked with ASSERT before it is followed.
        ASSERT_NE(call.firstResultSet, nullptr);
        DrdaResultSetRequest& rows = *call.firstResultSet;
        EXPECT_EQ(rows.kind, DrdaResultSetRequest::Kind::ProcedureResult);
        // The columns are known before the first fetch, without a describe request from the test.
        EXPECT_TRUE(rows.columnInfoRead);
        ASSERT_EQ(rows.columns.size(), 2U);
        // An empty optional stands for a null NAME, so that null and an empty text stay apart.
        const std::pair<std::int32_t, std::optional<std::string>> expected[] = {
            {1, "one"}, {2, "two"}, {3, std::nullopt}};
        for (const auto& [id, name] : expected) {
            bool available = false;
            ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
            ASSERT_TRUE(available);
            ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
            EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), id);
            EXPECT_EQ(rows.columns[1]->isNull, !name.has_value());
            if (name) {
                EXPECT_EQ(bytesOfColumn(*rows.columns[1]), *name);
            }
        }
        bool available = true;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        EXPECT_FALSE(available);
        EXPECT_EQ(rows.close(), Status::Ok) << errors.describe();
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
}

// OPNQRY with a LOB parameter: the SQLDTA and then the value's EXTDTA go in the open's chain, and the server
// selects by the value it decoded.
TEST(ServerResultSetTest, QueryParameterLobGoesAsExtdta) {
    const CapturedErrors errors;
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "luw"}, {"sqlam", "10"}});
    server.answer(DrdaAnswer{.sql = "SELECT ID FROM PICKS WHERE ID = ? AND B = ?",
                             .columns = "ID INTEGER NOT NULL",
                             .parameters = "ID INTEGER; B BLOB(1M)",
                             .rows = "5"});
    ServerConnection connection(server);
    ASSERT_EQ(connection.logOn(), Status::Ok) << errors.describe();
    DrdaQueryStatementRequest query(connection.communication);
    ASSERT_EQ(prepareQueryWithParameters(query, u"SELECT ID FROM PICKS WHERE ID = ? AND B = ?"), Status::Ok)
        << errors.describe();
    ASSERT_EQ(query.descriptors.size(), 2U);
    // The two parameters are filled in different ways: the integer goes into the descriptor
    // itself, the BLOB into a store whose length is set next to it. At 40000 bytes the BLOB is
    // longer than the 32767 bytes that one DSS segment can hold.
    query.descriptors[0]->inlineValue = 5;
    DrdaDescriptor& blob = *query.descriptors[1];
    const std::vector<std::byte> value(40000, std::byte{0x33});
    ASSERT_EQ(blob.prepareStore(32768), Status::Ok);
    ASSERT_EQ(blob.store->append(value), Status::Ok);
    blob.storeLength = value.size();
    // Takes away the log-on and prepare requests received so far, so that the loop below looks at
    // what the open sent.
    ignoreOutcome(server.takeRequests());
    ASSERT_EQ(query.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
    ASSERT_EQ(runRequest(query), Status::Ok) << errors.describe();
    // Without this flag the test would pass even if no OPNQRY had come, because the checks inside
    // the loop would simply not run.
    bool opened = false;
    for (const DrdaReceivedRequest& received : server.takeRequests()) {
        if (received.command == "OPNQRY") {
            opened = true;
            EXPECT_EQ(received.fields.at("extdta"), "40000");
            // The three are the OPNQRY itself, its SQLDTA and the EXTDTA with the BLOB. The extdta
            // field above gives the length of the value as text.
            EXPECT_EQ(received.dss.size(), 3U);
        }
    }
    EXPECT_TRUE(opened);
    ASSERT_NE(query.currentResultSet, nullptr);
    DrdaResultSetRequest& rows = *query.currentResultSet;
    bool available = false;
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), 5);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// Below SQLAM 7 the first CNTQRY asks for LOB columns as locators; the locator's value is then read with a
// one-row query that sends the locator as its parameter.
TEST(ServerResultSetTest, LocatorValueIsFetchedByItsQuery) {
    const CapturedErrors errors;
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "hostra"}, {"version", "8"}, {"sqlam", "6"}});
    server.answer(DrdaAnswer{
        .sql = "SELECT * FROM LOBS", .columns = "ID INTEGER NOT NULL; B BLOB(1M)", .rows = "1|000102030405"});
    ServerConnection connection(server);
    ASSERT_EQ(connection.logOn(), Status::Ok) << errors.describe();
    DrdaQueryStatementRequest query(connection.communication);
    ASSERT_EQ(openQuery(query, u"SELECT * FROM LOBS"), Status::Ok) << errors.describe();
    DrdaResultSetRequest& rows = *query.firstResultSet;
    bool available = false;
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
    DrdaDescriptor& column = *rows.columns[1];
    // Decoding the row leaves the column incomplete: what is buffered is the four-byte locator and
    // not yet the six bytes of the BLOB.
    ASSERT_FALSE(column.valueComplete);
    ASSERT_EQ(column.bufferedValue().size(), 4U);
    // The locator is copied out before the fetch, because afterwards the column gives the BLOB's
    // own bytes.
    const std::string locator = hexFromBytes(column.bufferedValue());
    ASSERT_EQ(column.fetchLocatorValue(connection.communication, true), Status::Ok) << errors.describe();
    EXPECT_TRUE(column.valueComplete);
    EXPECT_EQ(bytesOfColumn(column), std::string("\x00\x01\x02\x03\x04\x05", 6));
    std::string locatorSent;
    // The query that opened the result set has no parameters, so the check for that field picks
    // out the locator's query. The digits of every match are joined, so a second such query would
    // make the text longer than the eight digits expected.
    for (const DrdaReceivedRequest& received : server.takeRequests()) {
        if (received.command == "OPNQRY" && received.fields.count("parameters") != 0) {
            for (const char digit : received.fields.at("parameters")) {
                // The server's digits are put into lower case to compare with hexFromBytes. The
                // cast to unsigned char is needed because tolower is undefined for negative
                // values.
                locatorSent += static_cast<char>(std::tolower(static_cast<unsigned char>(digit)));
            }
        }
    }
    EXPECT_EQ(locatorSent, locator);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// Replies malformed on purpose end in a diagnostic; the engine reads nothing outside what it received.
TEST(ServerResultSetTest, MalformedQueryRepliesEndInADiagnostic) {
    const CapturedErrors errors;
    struct Case {
        std::string malformed;
        std::string columns;
        int sdaLength;
    };
    const Case cases[] = {
        {"short_block", "ID INTEGER NOT NULL; NAME VARCHAR(20)", 12},
        {"gda_length", "ID INTEGER NOT NULL; NAME VARCHAR(20)", 12},
        {"sda_length", "ID INTEGER NOT NULL; NAME VARCHAR(20) SDA 50", 13},
        {"extdta_long", "ID INTEGER NOT NULL; B BLOB(1M)", 12},
        {"sqlda_count", "ID INTEGER NOT NULL; NAME VARCHAR(20)", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.malformed);
        const_cast<CapturedErrors&>(errors).clear();
        // Each case gets a server and a connection of its own, since the case ends with its
        // connection closed.
        ScriptedDrdaServer server(DrdaServerSettings{{"family", "luw"}, {"sqlam", "10"}});
        server.answer(DrdaAnswer{.sql = "SELECT * FROM BAD",
                                 .columns = c.columns,
                                 .generate = 50,
                                 .malformed = c.malformed,
                                 .sdaLength = c.sdaLength});
        ServerConnection connection(server);
        ASSERT_EQ(connection.logOn(), Status::Ok) << errors.describe();
        DrdaQueryStatementRequest query(connection.communication);
        Status result = openQuery(query, u"SELECT * FROM BAD");
        // The damage may show at the open or not before a row is fetched or decoded, and either is
        // accepted. The loop stops at the first failure or at the end; if all 50 rows were read
        // without one, the result would stay Ok and fail the check below.
        if (succeeded(result)) {
            DrdaResultSetRequest& rows = *query.firstResultSet;
            for (bool available = true; succeeded(result) && available;) {
                result = rows.fetchRow(&available);
                if (succeeded(result) && available) {
                    result = rows.readColumnValues(0);
                }
            }
        }
        // One diagnostic says so, and the connection whose replies cannot be followed is closed.
        EXPECT_EQ(result, Status::Failed);
        // Comparing whole lists also checks the count: a second diagnostic for the same reply
        // would fail here. 08S01 is ODBC's state for a broken communication link.
        EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1202)}) << errors.describe();
        EXPECT_EQ(errors.states(), std::vector<std::string>{"08S01"});
        EXPECT_FALSE(connection.socket.connected());
    }
}

// A query time-out interrupts the statement over a second connection; when no reply comes even then, the
// connection is dropped with a communication error.
TEST(ServerResultSetTest, QueryTimeOutInterruptsThenDropsTheConnection) {
    const CapturedErrors errors;
    struct Case {
        bool ignoresInterrupt;
        std::string state;
        Error error; ///< the framework error of the last record
        int aborts;
    };
    // When the server answers the interrupt, the statement ends with the time-out state HYT00 and
    // the connection stays. When it ignores the interrupt, the one abort and the link failure
    // 08S01 follow.
    const Case cases[] = {{false, "HYT00", Error::Timeout, 0}, {true, "08S01", Error::LinkFailure, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ignoresInterrupt);
        const_cast<CapturedErrors&>(errors).clear();
        ScriptedDrdaServer server(DrdaServerSettings{{"family", "luw"}, {"sqlam", "10"}, {"interrupt", "token"}});
        ServerConnection connection(server);
        ASSERT_EQ(connection.logOn(), Status::Ok) << errors.describe();
        ASSERT_TRUE(connection.communication.profile.interruptSupported);
        // SQLCODE -952 with state 57014 is how Db2 reports a statement ended by an interrupt. The
        // test expects the caller to see the time-out state and not this one.
        DrdaScript script{.match = "EXCSQLIMM", .sqlcode = -952, .sqlstate = "57014"};
        script.delay = std::chrono::milliseconds(20000);
        script.ignoreInterrupt = c.ignoresInterrupt;
        server.script(script);
        TimedStatement statement(connection.communication);
        DrdaStatementRequest request(connection.communication);
        // The request is given the statement's address, so the statement is declared first and
        // outlives it. Through this owner the engine reaches the time-outs, the cancel and the
        // abort.
        request.setOwner(&statement);
        request.commitFollows = false;
        ASSERT_EQ(request.writeExecuteImmediate(u"DELETE FROM SLOW"), Status::Ok);
        // The run fails in both cases, so the status alone proves little; the counters and the
        // last record tell the two ends apart.
        EXPECT_EQ(runRequest(request), Status::Failed);
        EXPECT_TRUE(statement.timedOut);
        EXPECT_EQ(statement.cancels, 1);
        EXPECT_EQ(statement.aborts, c.aborts);
        // The list has to have an entry before back() may be called on it, hence ASSERT and not
        // EXPECT.
        ASSERT_FALSE(errors.states().empty());
        EXPECT_EQ(errors.states().back(), c.state) << errors.describe();
        EXPECT_EQ(errors.records().back()->sqlStateId(), sqlStateIdOf(c.error)) << errors.describe();
        // A dropped connection says that the server did not end the statement.
        EXPECT_EQ(errors.records().back()->messageNumber(),
                  c.aborts == 1 ? MessageId(DrdaSessionMessage::InterruptIgnored) : MessageId())
            << errors.describe();
        int interrupts = 0;
        for (const DrdaReceivedRequest& received : server.takeRequests()) {
            if (received.command == "INTRDBRQS") {
                ++interrupts;
                // The session logged on first and is the server's connection 1. The interrupt has
                // to come over another connection and name 1 as the one to interrupt.
                EXPECT_NE(received.connection, 1);
                EXPECT_EQ(received.fields.at("interrupted"), "1");
            }
        }
        // One interrupt is sent even when the server ignores it; it is not repeated before the
        // connection is dropped.
        EXPECT_EQ(interrupts, 1);
        server.stop();
    }
}

} // namespace
} // namespace vantorel::test
