// Column values as SQLGetData delivers them, through the driver manager against the scripted DRDA server: the checks
// of the fast paths, long values in pieces, and the server's own timestamp form.

#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

class ColumnValuesTest : public ::testing::Test {
protected:
    /// Runs the query that the server answers with the columns and rows, and fetches its first row.
    void fetchFirst(Statement& statement, const std::string& names, const std::string& columns, const std::string& rows,
                    const std::string& extdtaForm = "length") {
        const std::string text = "SELECT " + names + " FROM T";
        server.answer(DrdaAnswer{.sql = text, .columns = columns, .rows = rows, .extdtaForm = extdtaForm});
        statement.require(statement.execDirect(text));
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
    }

    OdbcSandbox sandbox;
    Environment environment;
    ScriptedDrdaServer server;
};

TEST_F(ColumnValuesTest, ANegativeIntegerDoesNotFitAnUnsignedBuffer) {
    Connection connection(environment, server.connectionString());
    Statement statement(connection);
    fetchFirst(statement, "N, M", "N INTEGER; M INTEGER", "-1|-1");
    SQLUINTEGER unsignedValue = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_ULONG, &unsignedValue, 0, &length), SQL_ERROR);
    EXPECT_THAT(statement.states(), ::testing::ElementsAre("22003"));
    SQLINTEGER signedValue = 0;
    ASSERT_EQ(SQLGetData(statement, 2, SQL_C_SLONG, &signedValue, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(signedValue, -1);
    EXPECT_EQ(length, 4);
}

TEST_F(ColumnValuesTest, AStoredBlobComesAsHexadecimalTextInPieces) {
    // Too long to be kept in memory, the value goes to the column's store and is read from there piece by piece.
    constexpr std::size_t size = 40000;
    std::string hex;
    for (std::size_t index = 0; index < size; ++index) {
        static constexpr char digits[] = "0123456789ABCDEF";
        hex += digits[(index % 251) >> 4];
        hex += digits[(index % 251) & 15];
    }
    Connection connection(environment, server.connectionString());
    Statement statement(connection);
    fetchFirst(statement, "B", "B BLOB(1M)", hex, "streamed");
    std::string collected;
    for (SQLLEN expected = 2 * size; expected > SQLLEN{2 * size - 3 * 18}; expected -= 18) {
        char buffer[21];
        std::memset(buffer, '#', sizeof buffer);
        SQLLEN length = 0;
        // Each piece holds 21 / 2 - 1 = 9 bytes: 18 digits and the terminator, and never writes beyond them.
        ASSERT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS_WITH_INFO)
            << statement.messages();
        EXPECT_THAT(statement.states(), ::testing::ElementsAre("01004"));
        EXPECT_EQ(length, expected);
        EXPECT_EQ(std::strlen(buffer), 18U);
        EXPECT_EQ(buffer[20], '#');
        collected += buffer;
    }
    EXPECT_EQ(collected, hex.substr(0, 54));
    // The rest in one buffer.
    std::vector<char> rest(2 * size);
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, rest.data(), static_cast<SQLLEN>(rest.size()), &length), SQL_SUCCESS)
        << statement.messages();
    EXPECT_EQ(length, static_cast<SQLLEN>(2 * size - 54));
    EXPECT_EQ(std::string(rest.data()), hex.substr(54));
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, rest.data(), static_cast<SQLLEN>(rest.size()), &length),
              SQL_NO_DATA);
}

TEST_F(ColumnValuesTest, AMaximumLengthCutsALongValueOnlyWhereItSays) {
    // A buffer smaller than the maximum length still gets the value in pieces, up to the maximum length.
    Connection connection(environment, server.connectionString());
    Statement statement(connection);
    statement.require(statement.set(SQL_ATTR_MAX_LENGTH, 100));
    fetchFirst(statement, "B, C", "B BLOB(1M); C CLOB(1M)", "{40000}AB|{40000}xyz");
    struct Column {
        SQLUSMALLINT number;
        SQLSMALLINT cType;
        std::size_t terminator;
        std::string whole;
    };
    // The BLOB holds 20000 bytes of 0xAB (given as 40000 hexadecimal digits); the maximum length keeps 100.
    const std::string bytes(100, '\xAB');
    std::string text;
    for (int index = 0; index < 34; ++index) {
        text += "xyz";
    }
    for (const Column& column : {Column{1, SQL_C_BINARY, 0, bytes}, Column{2, SQL_C_CHAR, 1, text.substr(0, 100)}}) {
        SCOPED_TRACE(column.number);
        std::string collected;
        SQLRETURN result = SQL_SUCCESS_WITH_INFO;
        int pieces = 0;
        while (result == SQL_SUCCESS_WITH_INFO) {
            char buffer[31] = {};
            SQLLEN length = 0;
            result = SQLGetData(statement, column.number, column.cType, buffer, sizeof buffer, &length);
            ASSERT_TRUE(SQL_SUCCEEDED(result)) << statement.messages();
            ++pieces;
            if (result == SQL_SUCCESS_WITH_INFO) {
                EXPECT_THAT(statement.states(), ::testing::ElementsAre("01004"));
                collected.append(buffer, sizeof buffer - column.terminator);
            } else {
                collected.append(buffer, static_cast<std::size_t>(length));
            }
        }
        EXPECT_EQ(collected.size(), column.whole.size());
        EXPECT_EQ(collected, column.whole);
        EXPECT_GT(pieces, 3);
    }
}

TEST_F(ColumnValuesTest, AShortValueReadInPiecesArrivesWhole) {
    const std::string value = "abcdefghijklmnopqrstuvwxyz0123456789";
    struct Case {
        const char* declaration;
        SQLSMALLINT cType;
        SQLLEN bufferSize;
        std::size_t unit;
        /// With UTF-8 as the application's code page, text of the server's UTF-8 goes through without a conversion.
        const char* options = "";
    };
    for (const Case& c : {Case{"V VARCHAR(40)", SQL_C_CHAR, 11, 1}, Case{"V VARCHAR(40)", SQL_C_WCHAR, 22, 2},
                          Case{"V CHAR(36)", SQL_C_CHAR, 8, 1}, Case{"V VARGRAPHIC(40)", SQL_C_WCHAR, 14, 2},
                          Case{"V VARCHAR(40)", SQL_C_CHAR, 11, 1, "IANAAppCodePage=106;"}}) {
        SCOPED_TRACE(std::string(c.declaration) + (c.cType == SQL_C_CHAR ? " as CHAR " : " as WCHAR ") + c.options);
        Connection connection(environment, server.connectionString(c.options));
        Statement statement(connection);
        fetchFirst(statement, "V", c.declaration, value);
        std::string collected;
        std::vector<SQLLEN> lengths;
        SQLRETURN result = SQL_SUCCESS_WITH_INFO;
        while (result == SQL_SUCCESS_WITH_INFO && lengths.size() < 20) {
            char buffer[32] = {};
            SQLLEN length = 0;
            result = SQLGetData(statement, 1, c.cType, buffer, c.bufferSize, &length);
            ASSERT_TRUE(SQL_SUCCEEDED(result)) << statement.messages();
            lengths.push_back(length);
            const std::size_t characters = std::min<std::size_t>(static_cast<std::size_t>(length),
                                                                 static_cast<std::size_t>(c.bufferSize) - c.unit) /
                                           c.unit;
            for (std::size_t index = 0; index < characters; ++index) {
                collected += buffer[index * c.unit];
            }
        }
        EXPECT_EQ(collected, value);
        // Each piece reports what is left of the whole value from where it starts.
        const std::size_t perPiece = static_cast<std::size_t>(c.bufferSize) / c.unit - 1;
        ASSERT_EQ(lengths.size(), (value.size() + perPiece - 1) / perPiece);
        for (std::size_t piece = 0; piece < lengths.size(); ++piece) {
            EXPECT_EQ(lengths[piece], static_cast<SQLLEN>((value.size() - piece * perPiece) * c.unit));
        }
        char rest[32] = {};
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(statement, 1, c.cType, rest, c.bufferSize, &length), SQL_NO_DATA);
    }
}

TEST_F(ColumnValuesTest, EveryRowsLobValueIsReadFromTheOpenResult) {
    Connection connection(environment, server.connectionString());
    // Described at prepare, the open's reply holds no description: its reading stops at the first query block.
    Statement plain(connection);
    server.answer(
        DrdaAnswer{.sql = "SELECT N, B FROM T", .columns = "N INTEGER; B BLOB(1K)", .rows = "1|ABCD\n2|\\N\n3|0102"});
    plain.require(plain.execDirect("SELECT N, B FROM T"));
    EXPECT_EQ(plain.rows(), (Rows{{"1", "ABCD"}, {"2", "NULL"}, {"3", "0102"}})) << plain.messages();
    // The CLOB's second prepare goes in the chain of the new open, after the first query was closed on the server:
    // the reading stops at the prepare's description, and the rows with the BLOB's values are read after it.
    Statement recast(connection);
    server.answer(DrdaAnswer{
        .sql = "SELECT N, B, C FROM T", .columns = "N INTEGER; B BLOB(1K); C CLOB(1K)", .rows = "1|ABCD|x\n2|0102|y"});
    server.answer(DrdaAnswer{.sql = "SELECT N, B, CAST(C AS LONG VARCHAR) FROM T",
                             .columns = "N INTEGER; B BLOB(1K); C LONG VARCHAR",
                             .rows = "1|ABCD|x\n2|0102|y"});
    recast.require(recast.execDirect("SELECT N, B, C FROM T"));
    EXPECT_EQ(recast.rows(), (Rows{{"1", "ABCD", "x"}, {"2", "0102", "y"}})) << recast.messages();
    std::vector<std::string> commands;
    for (const DrdaReceivedRequest& request : server.takeRequests()) {
        commands.push_back(request.command);
    }
    EXPECT_THAT(commands, ::testing::Contains("CLSQRY"));
}

TEST_F(ColumnValuesTest, LobValuesAreReadInEveryFamily) {
    struct Family {
        const char* name;
        DrdaServerSettings settings;
    };
    // Midra and Hostra describe the result in the open's reply; a LOB length in the row takes the form of the SQLAM
    // level, whatever the family and version.
    const Family families[] = {
        {"luw 10", {{"family", "luw"}}},
        {"midra 6", {{"family", "midra"}, {"version", "6"}, {"release", "10"}}},
        {"midra 5.10", {{"family", "midra"}, {"version", "5"}, {"release", "10"}}},
        {"midra 5.10 at level 7", {{"family", "midra"}, {"version", "5"}, {"release", "10"}, {"sqlam", "7"}}},
        {"hostra 10", {{"family", "hostra"}, {"version", "10"}}},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        ScriptedDrdaServer peer(family.settings);
        Connection connection(environment, peer.connectionString());
        Statement statement(connection);
        peer.answer(DrdaAnswer{
            .sql = "SELECT N, B FROM T", .columns = "N INTEGER; B BLOB(1K)", .rows = "1|ABCD\n2|\\N\n3|0102"});
        ASSERT_SQL(statement, statement.execDirect("SELECT N, B FROM T"));
        EXPECT_EQ(statement.rows(), (Rows{{"1", "ABCD"}, {"2", "NULL"}, {"3", "0102"}}));
    }
}

// A LOB whose data never comes (the query ends where its EXTDTA was due) is an error in every family, never an empty
// value with success: the later LUW editions refuse what stands in its place, the others report the value lost.
TEST_F(ColumnValuesTest, ALobWhoseDataNeverComesIsAnError) {
    struct Family {
        const char* name;
        DrdaServerSettings settings;
        const char* state;
    };
    const Family families[] = {
        {"luw 10", {{"family", "luw"}}, "HY000"},
        {"luw 8", {{"family", "luw"}, {"version", "8"}, {"release", "2"}}, "08S01"},
        {"midra 7", {{"family", "midra"}, {"version", "7"}, {"release", "30"}}, "08S01"},
        {"hostra 10", {{"family", "hostra"}, {"version", "10"}}, "08S01"},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        ScriptedDrdaServer peer(family.settings);
        Connection connection(environment, peer.connectionString());
        Statement statement(connection);
        peer.answer(DrdaAnswer{.sql = "SELECT N, B FROM T",
                               .columns = "N INTEGER; B BLOB(1K)",
                               .rows = "1|ABCD",
                               .malformed = "extdta_missing"});
        ASSERT_SQL(statement, statement.execDirect("SELECT N, B FROM T"));
        SQLRETURN result = SQLFetch(statement);
        if (SQL_SUCCEEDED(result)) {
            unsigned char value[16] = {};
            SQLLEN length = 0;
            result = SQLGetData(statement, 2, SQL_C_BINARY, value, sizeof value, &length);
        }
        EXPECT_EQ(result, SQL_ERROR);
        EXPECT_THAT(statement.states(), ::testing::Contains(family.state)) << statement.messages();
    }
}

// A row that the server began and never sent whole is an error with its record, never the end of the data: a row
// fetched and left unread when the query ends behind its head, and a query run again for a type error in its first
// row whose new open brings no rows.
TEST_F(ColumnValuesTest, ARowThatNeverComesWholeIsAnError) {
    struct Case {
        const char* name;
        const char* malformed;
        const char* rowErrors;
        /// The query's opens: a type error in the first row opens it once more.
        std::size_t opens;
        /// What follows the first SQLFetch when it delivers the row: another SQLFetch, or reading the first column.
        bool fetchAgain;
    };
    const Case cases[] = {
        {"left unread, then fetched past", "row_head", "", 1, true},
        {"left unread, then read", "row_head", "", 1, false},
        {"run again into nothing", "open_again_empty", "1,-304,22003,", 2, false},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        Connection connection(environment, server.connectionString());
        Statement statement(connection);
        const std::string text = "SELECT N, S FROM T" + std::to_string(index);
        server.answer(DrdaAnswer{.sql = text,
                                 .columns = "N INTEGER; S VARCHAR(10)",
                                 .rows = "1|one\n2|two",
                                 .rowErrors = c.rowErrors,
                                 .malformed = c.malformed});
        ASSERT_SQL(statement, statement.execDirect(text));
        SQLRETURN result = SQLFetch(statement);
        if (SQL_SUCCEEDED(result)) {
            ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS) << statement.messages();
            if (c.fetchAgain) {
                result = SQLFetch(statement);
            } else {
                SQLINTEGER value = 0;
                SQLLEN length = 0;
                result = SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &length);
            }
        }
        EXPECT_EQ(result, SQL_ERROR);
        EXPECT_THAT(statement.states(), ::testing::Contains("08S01")) << statement.messages();
        const auto requests = server.takeRequests();
        EXPECT_EQ(static_cast<std::size_t>(std::ranges::count_if(
                      requests, [](const DrdaReceivedRequest& request) { return request.command == "OPNQRY"; })),
                  c.opens);
    }
}

// A fetch that fails in step with the server fails alone: a row whose SQLCA reports an error is not delivered and the
// next fetch delivers the row behind it (its values, a NULL first, were once read as the next row's head), and a
// CNTQRY for a row's rest that the server answers with QRYNOPRM ends the rows with its record while the connection
// goes on (it once went with the next fetch). An open that the server refuses as open already fails, where it once
// gave an empty result.
TEST_F(ColumnValuesTest, AFetchThatFailsInStepWithTheServerFailsAlone) {
    server.answer(DrdaAnswer{.sql = "SELECT N, S FROM T",
                             .columns = "N INTEGER; S VARCHAR(10)",
                             .rows = "1|one\n\\N|two\n3|three",
                             .rowErrors = "2,-420,22018,"});
    {
        Connection connection(environment, server.connectionString());
        Statement statement(connection);
        ASSERT_SQL(statement, statement.execDirect("SELECT N, S FROM T"));
        ASSERT_SQL(statement, SQLFetch(statement));
        EXPECT_EQ(statement.text(1), "1");
        EXPECT_EQ(SQLFetch(statement), SQL_ERROR);
        EXPECT_THAT(statement.states(), ::testing::ElementsAre("22018")) << statement.messages();
        ASSERT_SQL(statement, SQLFetch(statement));
        EXPECT_EQ(statement.text(1), "3");
        EXPECT_EQ(statement.text(2), "three");
        EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA) << statement.messages();
    }
    {
        // Each row is longer than a query block, so the first CNTQRY asks for the rest of the first row.
        Connection connection(environment, server.connectionString());
        Statement statement(connection);
        server.answer(DrdaAnswer{.sql = "SELECT N, S FROM L",
                                 .columns = "N INTEGER; S VARCHAR(1000)",
                                 .rows = "1|{1000}a\n2|{1000}b",
                                 .blockSize = 300});
        server.script(DrdaScript{.match = "CNTQRY", .message = "QRYNOPRM"});
        ASSERT_SQL(statement, statement.execDirect("SELECT N, S FROM L"));
        ASSERT_SQL(statement, SQLFetch(statement));
        EXPECT_EQ(SQLFetch(statement), SQL_ERROR);
        EXPECT_THAT(nativeErrorsOf(statement.diagnostics()), ::testing::ElementsAre(8301)) << statement.messages();
        EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA) << statement.messages();
        ASSERT_SQL(statement, SQLCloseCursor(statement));
        // The line is in step: the next statement runs.
        server.answer(DrdaAnswer{.sql = "DELETE FROM T", .affected = 1});
        Statement next(connection);
        EXPECT_EQ(next.execDirect("DELETE FROM T"), SQL_SUCCESS) << next.messages();
    }
    Connection connection(environment, server.connectionString());
    Statement statement(connection);
    server.script(DrdaScript{.match = "OPNQRY", .message = "QRYPOPRM"});
    EXPECT_EQ(statement.execDirect("SELECT N, S FROM T"), SQL_ERROR);
    EXPECT_THAT(nativeErrorsOf(statement.diagnostics()), ::testing::ElementsAre(1248)) << statement.messages();
}

// A close that the server answers with QRYNOPRM (it no longer holds the query) closes the cursor all the same, even
// with the walk still standing in the row last delivered.
TEST_F(ColumnValuesTest, ACloseAnsweredAsNotOpenStillCloses) {
    server.answer(DrdaAnswer{.sql = "SELECT N, S FROM L",
                             .columns = "N INTEGER; S VARCHAR(1000)",
                             .rows = "1|{100}a\n2|{100}b\n3|{100}c\n4|{100}d",
                             .blockSize = 300});
    server.script(DrdaScript{.match = "CLSQRY", .message = "QRYNOPRM"});
    Connection connection(environment, server.connectionString());
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("SELECT N, S FROM L"));
    ASSERT_SQL(statement, SQLFetch(statement));
    EXPECT_EQ(SQLCloseCursor(statement), SQL_SUCCESS) << statement.messages();
    std::vector<std::string> commands;
    for (const DrdaReceivedRequest& request : server.takeRequests()) {
        commands.push_back(request.command);
    }
    EXPECT_THAT(commands, ::testing::Contains("CLSQRY"));
    server.answer(DrdaAnswer{.sql = "DELETE FROM T", .affected = 1});
    Statement next(connection);
    EXPECT_EQ(next.execDirect("DELETE FROM T"), SQL_SUCCESS) << next.messages();
}

TEST_F(ColumnValuesTest, TheServersTimestampFormIsWrittenOnlyWhereThePieceReaches) {
    Connection connection(environment, server.connectionString("ReturnNativeTimestampFormat=1;"));
    Statement statement(connection);
    fetchFirst(statement, "TS, T", "TS TIMESTAMP; T TIMESTAMP",
               "2024-01-31-10.20.30.123456|2024-01-31-10.20.30.123456");
    EXPECT_EQ(statement.text(1), "2024-01-31-10.20.30.123456");
    // A buffer too small for the date and time is refused, and nothing is written beyond it.
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(statement, 2, SQL_C_CHAR, buffer, 16, &length), SQL_ERROR);
    EXPECT_THAT(statement.states(), ::testing::ElementsAre("22003"));
    EXPECT_EQ(std::string(buffer + 16, 16), std::string(16, '#'));
    // One that cuts the fraction gets the server's punctuation within the characters it holds.
    Statement again(connection);
    server.answer(
        DrdaAnswer{.sql = "SELECT * FROM U", .columns = "TS TIMESTAMP", .rows = "2024-01-31-10.20.30.123456"});
    again.require(again.execDirect("SELECT * FROM U"));
    ASSERT_EQ(SQLFetch(again), SQL_SUCCESS) << again.messages();
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(SQLGetData(again, 1, SQL_C_CHAR, buffer, 22, &length), SQL_SUCCESS_WITH_INFO) << again.messages();
    EXPECT_EQ(std::string(buffer), "2024-01-31-10.20.30.1");
    EXPECT_EQ(buffer[22], '#');
}

TEST_F(ColumnValuesTest, AnXmlValueAsTextBeginsWithItsDeclaration) {
    Connection connection(environment, server.connectionString("XMLDescribeType=-10;IANAAppCodePage=106;"));
    Statement statement(connection);
    fetchFirst(statement, "X", "X XML", "<a>1</a>");
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
    const std::string whole = declaration + "<a>1</a>";
    char buffer[20];
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS_WITH_INFO)
        << statement.messages();
    // The first piece counts the declaration and the whole value.
    EXPECT_EQ(length, static_cast<SQLLEN>(whole.size()));
    EXPECT_EQ(std::string(buffer), whole.substr(0, 19));
    char rest[64];
    ASSERT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, rest, sizeof rest, &length), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(std::string(rest), whole.substr(19));
    EXPECT_EQ(length, static_cast<SQLLEN>(whole.size() - 19));
}

TEST_F(ColumnValuesTest, TheOutputsOfACallReachTheBoundBuffers) {
    Connection connection(environment, server.connectionString());
    // The server's outputs differ from every input, so that only a delivered value can pass.
    server.answer(DrdaAnswer{.sql = "CALL P(?, ?, ?, ?, ?, ?)",
                             .parameters = "A INTEGER; B VARCHAR(10); C INTEGER; D DECFLOAT(16); E DECFLOAT(34); "
                                           "F VARCHAR(10)",
                             .outputs = "42|xyz|7|-7.50|\\N|\\N"});
    Statement statement(connection);
    statement.require(statement.prepare("CALL P(?, ?, ?, ?, ?, ?)"));
    struct Buffers {
        SQLINTEGER number = 41;
        char text[16] = "abc";
        SQLLEN textLength = SQL_NTS;
        SQLINTEGER plain = 5;
        SQLLEN plainLength = 0;
        char decfloat[16] = "unchanged";
        SQLLEN decfloatLength = 0;
        double none = 1.5;
        SQLLEN noneLength = 0;
        char noText[8] = "abc";
        SQLLEN noTextLength = 0;
    };
    // Bound to the first, read through the bind offset from the second: every output, the direct DECFLOAT delivery
    // among them, goes where the offset points.
    Buffers buffers[2];
    Buffers& bound = buffers[0];
    statement.require(SQLBindParameter(statement, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                       &bound.number, 0, nullptr));
    statement.require(SQLBindParameter(statement, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, bound.text,
                                       sizeof bound.text, &bound.textLength));
    statement.require(SQLBindParameter(statement, 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &bound.plain, 0,
                                       &bound.plainLength));
    statement.require(SQLBindParameter(statement, 4, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_DOUBLE, 0, 0, bound.decfloat,
                                       sizeof bound.decfloat, &bound.decfloatLength));
    statement.require(SQLBindParameter(statement, 5, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &bound.none, 0,
                                       &bound.noneLength));
    statement.require(SQLBindParameter(statement, 6, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, bound.noText,
                                       sizeof bound.noText, &bound.noTextLength));
    SQLULEN offset = sizeof(Buffers);
    statement.require(statement.setPointer(SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset));
    statement.require(SQLExecute(statement));
    const Buffers& read = buffers[1];
    EXPECT_EQ(read.number, 42);
    EXPECT_EQ(std::string(read.text), "xyz");
    EXPECT_EQ(read.textLength, 3);
    EXPECT_EQ(read.plain, 7);
    EXPECT_EQ(read.plainLength, 4);
    EXPECT_EQ(std::string(read.decfloat), "-7.50");
    EXPECT_EQ(read.decfloatLength, 5);
    // NULL outputs: the length says so, for a DECFLOAT too, and the buffers are not written.
    EXPECT_EQ(read.noneLength, SQL_NULL_DATA);
    EXPECT_EQ(read.none, 1.5);
    EXPECT_EQ(read.noTextLength, SQL_NULL_DATA);
    EXPECT_EQ(std::string(bound.decfloat), "unchanged");
    EXPECT_EQ(bound.noneLength, 0);
}

TEST_F(ColumnValuesTest, ACallWithAReturnMarkerGivesItsStatusFirstAndItsOutputsBehindIt) {
    Connection connection(environment, server.connectionString());
    server.answer(DrdaAnswer{.sql = "CALL R(?, ?)", .parameters = "A INTEGER; B VARCHAR(10)", .outputs = "42|xyz"});
    Statement statement(connection);
    SQLINTEGER status = -7;
    SQLLEN statusLength = 0;
    SQLINTEGER number = 5;
    SQLLEN numberLength = 0;
    char text[16] = "abc";
    SQLLEN textLength = SQL_NTS;
    statement.require(
        SQLBindParameter(statement, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0, &statusLength));
    statement.require(SQLBindParameter(statement, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0,
                                       &numberLength));
    statement.require(SQLBindParameter(statement, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text,
                                       sizeof text, &textLength));
    static_cast<void>(server.takeRequests());
    ASSERT_EQ(statement.execDirect("{? = call R(?, ?)}"), SQL_SUCCESS) << statement.messages();
    // The procedure got the application's parameters 2 and 3; its status, 0 here, went to parameter 1.
    std::string sent;
    for (const DrdaReceivedRequest& request : server.takeRequests()) {
        if (request.command == "EXCSQLSTT") {
            sent = request.fields.at("parameters");
        }
    }
    EXPECT_EQ(sent, "5|abc");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(statusLength, 4);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(std::string(text), "xyz");
    EXPECT_EQ(textLength, 3);
}

TEST_F(ColumnValuesTest, ADecfloatOutputOfALaterParameterSetReachesThatSetsBuffer) {
    Connection connection(environment, server.connectionString());
    server.answer(DrdaAnswer{.sql = "CALL Q(?, ?)", .parameters = "A INTEGER; D DECFLOAT(16)", .outputs = "42|-7.50"});
    Statement statement(connection);
    statement.require(statement.prepare("CALL Q(?, ?)"));
    struct Row {
        SQLINTEGER number = 1;
        SQLLEN numberLength = 0;
        char decfloat[16] = "unchanged";
        SQLLEN decfloatLength = 0;
    };
    std::array<Row, 3> rows{};
    std::array<SQLUSMALLINT, 3> statuses{99, 99, 99};
    statement.require(statement.set(SQL_ATTR_PARAM_BIND_TYPE, sizeof(Row)));
    statement.require(statement.set(SQL_ATTR_PARAMSET_SIZE, rows.size()));
    statement.require(statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.data()));
    statement.require(SQLBindParameter(statement, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                       &rows[0].number, 0, &rows[0].numberLength));
    statement.require(SQLBindParameter(statement, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_DOUBLE, 0, 0, rows[0].decfloat,
                                       sizeof rows[0].decfloat, &rows[0].decfloatLength));
    statement.require(SQLExecute(statement));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(statuses[row], SQL_PARAM_SUCCESS);
        EXPECT_EQ(rows[row].number, 42);
        EXPECT_EQ(std::string(rows[row].decfloat), "-7.50");
        EXPECT_EQ(rows[row].decfloatLength, 5);
    }
}

} // namespace
} // namespace vantorel::test
