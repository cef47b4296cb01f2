// Statements through the driver manager against the stand-in: the text that reaches the server, parameter arrays and
// their statuses, repeated calls, statements side by side, cancelling and time-outs.

#include "tests/harness/certificates.h"
#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

// The members are built in the order of their declaration and destroyed in reverse, so the
// connection goes before its environment and the server outlives both. `connection` stays
// unconnected until a test calls connect(); tests that need other attributes for each case open a
// connection of their own instead.
class OracleStatement : public ::testing::Test {
protected:
    OracleStatement() : server(OracleServerSettings{}) {}

    // `extra` lands behind the last semicolon and must be empty or consist of whole pairs that end
    // in a semicolon, such as "LockTimeOut=5;".
    std::string connectionString(std::string_view extra = {}) const {
        return "Driver=" + libraryFile("orawire") +
               ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";ServiceName=ORCL;" + std::string(extra);
    }

    /// Forgets the session's own requests.
    void connect(std::string_view extra = {}) {
        ASSERT_SQL(connection, connection.connect(connectionString(extra)));
        // Without this the logon's calls would show up in the first look at the log, and the tests
        // that compare the executed texts with ElementsAre could fail on them.
        server.takeRequests();
    }

    /// The texts of the execute calls that reached the server since the last look.
    std::vector<std::string> executedTexts() {
        // Taking the requests empties the server's log, so a second call gives just what came in
        // between, and requests of other kinds taken along the way are gone for the test. Execute
        // calls that carry no text are left out.
        std::vector<std::string> texts;
        for (const OracleRequest& request : server.takeRequests()) {
            if (request.kind == "call" && request.text == "execute" && request.fields.contains("sql")) {
                texts.push_back(request.fields.at("sql"));
            }
        }
        return texts;
    }

    OdbcSandbox sandbox;
    OracleServer server;
    Environment environment;
    Connection connection{environment};
};

TEST_F(OracleStatement, StatementTextsReachTheServerRewritten) {
    // `sent` does two jobs: it is the text under which the answer is posted and the text that must
    // turn up in the log. `query` chooses between an answer with a column and one with a row
    // count.
    struct Case {
        std::string given;
        std::string sent;
        std::string extra = {};
        bool query = true;
    };
    // The blanks are exact. In "A = ''" the blank before the operator stays and the replacement "
    // IS NULL " brings one at both ends, which gives "A  IS NULL ". A comparison with <>, one that
    // goes on with ||, and the assignment in an UPDATE stay as written, while a closing semicolon
    // is dropped.
    const std::vector<Case> cases = {
        {"SELECT A FROM T WHERE A = ''", "SELECT A FROM T WHERE A  IS NULL "},
        {"SELECT A FROM T WHERE A != ''", "SELECT A FROM T WHERE A  IS NOT NULL "},
        {"SELECT A FROM T WHERE A <> ''", "SELECT A FROM T WHERE A <> ''"},
        {"SELECT A FROM T WHERE A = '' || B", "SELECT A FROM T WHERE A = '' || B"},
        {"SELECT 'it''s' FROM T WHERE A = ''", "SELECT 'it''s' FROM T WHERE A  IS NULL "},
        // A comment's apostrophe and its line end do not derail the scan, even where line ends become blanks.
        {"SELECT A -- the 'first' one\nFROM T WHERE A = ''", "SELECT A -- the 'first' one\nFROM T WHERE A  IS NULL ",
         "KeepWhiteSpace=0;"},
        {"SELECT A /* it's */ FROM T\tWHERE A = ''", "SELECT A /* it's */ FROM T WHERE A  IS NULL ",
         "KeepWhiteSpace=0;"},
        {"SELECT q'[it's = '']' FROM T WHERE A = ''", "SELECT q'[it's = '']' FROM T WHERE A  IS NULL "},
        {"UPDATE T SET C = (SELECT D FROM U WHERE E = 1), F = ''",
         "UPDATE T SET C = (SELECT D FROM U WHERE E = 1), F = ''", "", false},
        {"SELECT A FROM T WHERE A = '';", "SELECT A FROM T WHERE A  IS NULL "},
        {"SELECT A FROM T WHERE A = ''", "SELECT A FROM T WHERE A = ''", "TreatEmptyAsNull=0;"},
        // A lock time-out says how a FOR UPDATE waits, unless the query says it itself.
        {"SELECT A FROM T FOR UPDATE", "SELECT A FROM T FOR UPDATE NOWAIT", "LockTimeOut=0;"},
        {"SELECT A FROM T FOR UPDATE", "SELECT A FROM T FOR UPDATE WAIT 5", "LockTimeOut=5;"},
        // One that is no number adds nothing, as the default.
        {"SELECT A FROM T FOR UPDATE", "SELECT A FROM T FOR UPDATE", "LockTimeOut=soon;"},
        {"SELECT A FROM T FOR UPDATE SKIP LOCKED", "SELECT A FROM T FOR UPDATE SKIP LOCKED", "LockTimeOut=5;"},
        {"SELECT (SELECT B FROM U FOR UPDATE) A FROM T", "SELECT (SELECT B FROM U FOR UPDATE) A FROM T",
         "LockTimeOut=5;"},
        // A q-quoted literal's lone apostrophe hides nothing behind it.
        {"SELECT q'[it's]' A FROM T FOR UPDATE", "SELECT q'[it's]' A FROM T FOR UPDATE WAIT 5", "LockTimeOut=5;"},
        {"SELECT Nq'{a'b}' A FROM T FOR UPDATE", "SELECT Nq'{a'b}' A FROM T FOR UPDATE NOWAIT", "LockTimeOut=0;"},
        // The wait goes behind the clause, never into a comment that ends the text.
        {"SELECT A FROM T FOR UPDATE -- take the lock", "SELECT A FROM T FOR UPDATE NOWAIT -- take the lock",
         "LockTimeOut=0;"},
        {"SELECT A FROM T FOR UPDATE /* mine */ -- all of it",
         "SELECT A FROM T FOR UPDATE WAIT 5 /* mine */ -- all of it", "LockTimeOut=5;"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.given);
        // Several cases share a text. Clearing keeps the answer of an earlier case from serving a
        // text that was rewritten wrongly in this one.
        server.clearAnswers();
        if (entry.query) {
            // The answer has a column but no rows, so the fetch below must report the end at once.
            server.answer(OracleAnswer{.sql = entry.sent, .columns = {{.name = "A", .type = 1, .size = 10}}});
        } else {
            server.answer(OracleAnswer{.sql = entry.sent, .rowCount = 1});
        }
        // The attributes in `extra` are read when connecting, so each case needs a connection of
        // its own.
        Connection own(environment);
        ASSERT_SQL(own, own.connect(connectionString(entry.extra)));
        Statement statement(own);
        ASSERT_SQL(statement, statement.execDirect(entry.given));
        if (entry.query) {
            EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
        }
        // The log was not emptied after this connect, so it may hold other texts too; Contains
        // asks just for the one that matters.
        EXPECT_THAT(executedTexts(), Contains(entry.sent));
    }
}

TEST_F(OracleStatement, MarkersBecomeNamedBindsInTextOrder) {
    // Of the four question marks in the prepared text two are parameters. The ones in the literal
    // and in the comment stay as they are and take no number, so the last parameter is :V2 and not
    // :V3.
    server.answer(OracleAnswer{.sql = "INSERT INTO T VALUES (:V1, '?', :V2) -- ?", .rowCount = 1});
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("INSERT INTO T VALUES (?, '?', ?) -- ?"));
    // Binding hands over addresses, and the values are read at SQLExecute. The buffers and the
    // length therefore have to live, unmoved, until that call has returned.
    char first[] = "one";
    SQLINTEGER second = 42;
    // SQL_NTS has the driver find the length from the terminating zero, here 3 bytes.
    SQLLEN firstLength = SQL_NTS;
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, first,
                                           sizeof first, &firstLength));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &second, 0, nullptr));
    ASSERT_SQL(statement, SQLExecute(statement));
    SQLLEN count = 0;
    ASSERT_SQL(statement, SQLRowCount(statement, &count));
    EXPECT_EQ(count, 1);
    std::vector<std::string> values;
    // An execute call may come without values, so those are skipped. What remains must be a single
    // call that holds both parameters.
    for (const OracleRequest& request : server.takeRequests()) {
        if (request.kind == "call" && request.text == "execute") {
            if (request.fields.contains("values")) {
                values.push_back(request.fields.at("values"));
            }
        }
    }
    EXPECT_THAT(values, ElementsAre(HasSubstr("\"one\"")));
    EXPECT_THAT(values.front(), HasSubstr("42"));
}

// A q-quoted literal is text to its closing delimiter, whatever apostrophes, markers and braces it holds: only the
// markers outside it are parameters, and it reaches the server as it was written.
TEST_F(OracleStatement, QQuotedLiteralsHoldNoMarkersAndNoEscapes) {
    // `markers` is the number that SQLNumParams must report, and so also the number of parameters
    // that the test binds.
    struct Case {
        std::string given;
        SQLSMALLINT markers;
        std::string sent;
    };
    // The closing delimiter is the partner of an opening bracket, or the same character otherwise.
    // In nQ'{'?}' the literal runs to }' and hides one question mark, so C = ? becomes :V1; in
    // Q'!...!' the exclamation mark closes, and the {fn ...} inside is not expanded.
    const std::vector<Case> cases = {
        {"SELECT A FROM T WHERE B = q'[a?b]'", 0, "SELECT A FROM T WHERE B = q'[a?b]'"},
        {"SELECT A FROM T WHERE B = q'[it's]' AND C = ?", 1, "SELECT A FROM T WHERE B = q'[it's]' AND C = :V1"},
        {"SELECT A FROM T WHERE B = q'[it's ?]'", 0, "SELECT A FROM T WHERE B = q'[it's ?]'"},
        {"SELECT A FROM T WHERE B = nQ'{'?}' AND C = ? AND D = '?'", 1,
         "SELECT A FROM T WHERE B = nQ'{'?}' AND C = :V1 AND D = '?'"},
        {"SELECT A FROM T WHERE B = Q'!it's {fn UCASE(?)}!'", 0, "SELECT A FROM T WHERE B = Q'!it's {fn UCASE(?)}!'"},
        {"SELECT A FROM T WHERE B = q'<'>' AND C = ? -- ?", 1, "SELECT A FROM T WHERE B = q'<'>' AND C = :V1 -- ?"},
    };
    connect();
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.given);
        server.clearAnswers();
        server.answer(OracleAnswer{.sql = entry.sent, .columns = {{.name = "A", .type = 1, .size = 10}}});
        Statement statement(connection);
        ASSERT_SQL(statement, statement.prepare(entry.given));
        // Starts at -1 so that a reported count of 0 can be told from a variable that was not
        // written.
        SQLSMALLINT count = -1;
        ASSERT_SQL(statement, SQLNumParams(statement, &count));
        EXPECT_EQ(count, entry.markers);
        SQLINTEGER value = 7;
        // Runs over the driver's own count, so a text without markers binds nothing and is
        // executed as it is.
        for (SQLUSMALLINT number = 1; number <= count; ++number) {
            ASSERT_SQL(statement, SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                   &value, 0, nullptr));
        }
        ASSERT_SQL(statement, SQLExecute(statement));
        EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
        EXPECT_THAT(executedTexts(), Contains(entry.sent));
    }
}

TEST_F(OracleStatement, LongLiteralsTakeTheirPlaceAmongTheMarkers) {
    // 5000 characters are more than the 4000 bytes that Oracle takes in a string literal by
    // default, so the literal has to travel as a bind. It takes :V2, and the application's second
    // parameter moves on to :V3.
    const std::string literal(5000, 'x');
    server.answer(OracleAnswer{.sql = "INSERT INTO T (A, B, C) VALUES (:V1, :V2, :V3)", .rowCount = 1});
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("INSERT INTO T (A, B, C) VALUES (?, '" + literal + "', ?)"));
    char first[] = "first";
    char last[] = "last";
    SQLLEN nts = SQL_NTS;
    // The application numbers its own markers 1 and 2; the bind added for the literal must not
    // show in this numbering.
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, first,
                                           sizeof first, &nts));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, last,
                                           sizeof last, &nts));
    ASSERT_SQL(statement, SQLExecute(statement));
    for (const OracleRequest& request : server.takeRequests()) {
        if (request.kind == "call" && request.text == "execute" && request.fields.contains("values")) {
            // The field names count the parameter set first and the bind second, both from 1, so
            // value.1.2 is the literal's bind in the one set sent.
            EXPECT_EQ(request.fields.at("value.1.1"), "first");
            // The literal went into a temporary CLOB, whose locator the bind carries.
            const std::string& locator = request.fields.at("value.1.2");
            const std::size_t number = locator.find("\"lob\": ");
            ASSERT_NE(number, std::string::npos) << locator;
            // The searched text is 7 characters long, so the digits start at number + 7; std::stoi
            // stops at the first character that is no digit.
            const OracleLob lob = server.lob(std::stoi(locator.substr(number + 7)));
            // A wide CLOB holds two bytes for each character: 10000 bytes for the 5000 characters,
            // against 5000 otherwise.
            EXPECT_EQ(lob.data.size(), literal.size() * (lob.wide ? 2 : 1));
            EXPECT_EQ(request.fields.at("value.1.3"), "last");
        }
    }
}

/// Binds one integer column of `sets` rows and the status arrays of a parameter array.
struct ParameterArray {
    // 99 is none of the SQL_PARAM_ status values, so an entry that the driver left unwritten shows
    // up in the comparison.
    explicit ParameterArray(std::size_t sets) : values(sets), statuses(sets, 99) {
        for (std::size_t set = 0; set < sets; ++set) {
            // The value is the row's number counted from 1, so a value seen at the server tells
            // which row it came from.
            values[set] = static_cast<SQLINTEGER>(set + 1);
        }
    }

    // The statement keeps the addresses of the three members. The object must stay where it is and
    // its vectors must keep their size for as long as the statement may execute.
    void bind(Statement& statement) {
        ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, values.size()));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.data()));
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
        // The values are bound column by column: set n is read n - 1 integers behind this address,
        // so the size set above must not exceed the vector.
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                               values.data(), 0, nullptr));
    }

    std::vector<SQLINTEGER> values;
    std::vector<SQLUSMALLINT> statuses;
    // Written by the driver at each execution: the number of sets handled, with a failed one
    // included and ignored ones counted too.
    SQLULEN processed = 0;
};

TEST_F(OracleStatement, AFailingInsertArrayReportsEachSet) {
    // The fourth of ten sets fails, so three are in, one is in error and six were not tried.
    server.answer(OracleAnswer{.sql = "INSERT INTO T VALUES (:V1)", .error = 1, .errorRow = 4});
    connect();
    Statement statement(connection);
    ParameterArray array(10);
    array.bind(statement);
    // Since some sets went in, the call as a whole is a success with information, although the
    // server answered with an error.
    EXPECT_EQ(statement.execDirect("INSERT INTO T VALUES (?)"), SQL_SUCCESS_WITH_INFO) << statement.messages();
    EXPECT_THAT(array.statuses,
                ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED,
                            SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED));
    // Three sets that went in and the one that failed.
    EXPECT_EQ(array.processed, 4U);
    const std::vector<Diagnostic> diagnostics = statement.diagnostics();
    ASSERT_EQ(diagnostics.size(), 1U);
    EXPECT_EQ(diagnostics[0].native, 1);
    SQLLEN row = 0;
    // The row number of a diagnostic record counts from 1, unlike the index into the status array,
    // where the same set is 3.
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, statement, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, 4);
}

TEST_F(OracleStatement, AFailingUpdateArrayNamesNoSet) {
    // The rows that an UPDATE changed say nothing of the sets that it carried out.
    server.answer(OracleAnswer{.sql = "UPDATE T SET A = 0 WHERE B = :V1", .error = 1, .errorRow = 4});
    connect();
    Statement statement(connection);
    ParameterArray array(6);
    array.bind(statement);
    // The return value is left aside here; the table in EachSetOfAnArrayHasItsStatus checks it for
    // a failing UPDATE.
    statement.execDirect("UPDATE T SET A = 0 WHERE B = ?");
    EXPECT_THAT(array.statuses,
                ElementsAre(SQL_PARAM_DIAG_UNAVAILABLE, SQL_PARAM_DIAG_UNAVAILABLE, SQL_PARAM_DIAG_UNAVAILABLE,
                            SQL_PARAM_DIAG_UNAVAILABLE, SQL_PARAM_DIAG_UNAVAILABLE, SQL_PARAM_DIAG_UNAVAILABLE));
    // No set can be named as the last one tried, so the count covers the whole array.
    EXPECT_EQ(array.processed, 6U);
    SQLLEN row = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, statement, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    // Both constants say that the record belongs to no known row, and either will do.
    EXPECT_TRUE(row == SQL_ROW_NUMBER_UNKNOWN || row == SQL_NO_ROW_NUMBER) << row;
}

TEST_F(OracleStatement, IgnoredSetsAreNotSent) {
    server.answer(OracleAnswer{.sql = "INSERT INTO T VALUES (:V1)", .rowCount = 2});
    connect();
    Statement statement(connection);
    ParameterArray array(4);
    // Rows 1 and 4 go out. They become sets 1 and 2 of the execute, which is why the value 4 is
    // looked for under value.2.1.
    std::array<SQLUSMALLINT, 4> operations{SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    array.bind(statement);
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations.data()));
    ASSERT_SQL(statement, statement.execDirect("INSERT INTO T VALUES (?)"));
    std::vector<std::string> rows;
    for (const OracleRequest& request : server.takeRequests()) {
        if (request.kind == "call" && request.text == "execute" && request.fields.contains("values")) {
            // The number of sets in this execute, sent as text; the ignored rows must not be
            // counted in it.
            rows.push_back(request.fields.at("rows"));
            EXPECT_EQ(request.fields.at("value.1.1"), "1");
            EXPECT_EQ(request.fields.at("value.2.1"), "4");
        }
    }
    EXPECT_THAT(rows, ElementsAre("2"));

    // With every set ignored nothing goes to the server.
    operations.fill(SQL_PARAM_IGNORE);
    const SQLRETURN none = statement.execDirect("INSERT INTO T VALUES (?)");
    EXPECT_TRUE(none == SQL_SUCCESS || none == SQL_NO_DATA) << statement.messages();
    // The log was emptied by the loop above, so any text found here would come from the execution
    // with every set ignored.
    EXPECT_THAT(executedTexts(), ElementsAre());
}

TEST_F(OracleStatement, EachSetOfAnArrayHasItsStatus) {
    // Whole arrays (empty strings as NULL) and collected sets, with and without an ignored row, run through and
    // failing at a set: each status lands on the application's row. The rows that an UPDATE changed say nothing of
    // its sets, so a failing one names none.
    constexpr SQLUSMALLINT S = SQL_PARAM_SUCCESS;
    // With S, U and D these one-letter names keep a row's statuses readable as a picture of the
    // array.
    constexpr SQLUSMALLINT E = SQL_PARAM_ERROR;
    constexpr SQLUSMALLINT U = SQL_PARAM_UNUSED;
    constexpr SQLUSMALLINT D = SQL_PARAM_DIAG_UNAVAILABLE;
    const std::string insert = "INSERT INTO T VALUES (?)";
    const std::string update = "UPDATE T SET A = 0 WHERE B = ?";
    // `ignored` holds row indexes from 0. `errorRow` counts from 1 among the sets that are sent,
    // not among the application's rows, and 0 stands for a run without failure.
    struct Case {
        std::string extra;
        std::string sql;
        std::vector<std::size_t> ignored;
        int errorRow;
        std::vector<SQLUSMALLINT> statuses;
        SQLULEN processed;
        SQLLEN rowCount;
    };
    // With row 1 ignored, rows 0, 2, 3, 4 and 5 are sent. An error at the third set therefore
    // belongs to row 3: the statuses are S, U, S, E, U, U, four rows count as processed (the
    // ignored one included), and two were inserted.
    const std::vector<Case> cases = {
        {"TreatEmptyAsNull=1;", insert, {}, 0, {S, S, S, S, S, S}, 6, 6},
        {"TreatEmptyAsNull=1;", insert, {1}, 0, {S, U, S, S, S, S}, 6, 5},
        {"TreatEmptyAsNull=1;", insert, {1, 5}, 0, {S, U, S, S, S, U}, 6, 4},
        {"TreatEmptyAsNull=0;", insert, {}, 0, {S, S, S, S, S, S}, 6, 6},
        {"TreatEmptyAsNull=0;", insert, {1}, 0, {S, U, S, S, S, S}, 6, 5},
        {"TreatEmptyAsNull=0;", insert, {1, 5}, 0, {S, U, S, S, S, U}, 6, 4},
        {"TreatEmptyAsNull=1;", insert, {}, 3, {S, S, E, U, U, U}, 3, 2},
        {"TreatEmptyAsNull=1;", insert, {1}, 3, {S, U, S, E, U, U}, 4, 2},
        {"TreatEmptyAsNull=0;", insert, {}, 3, {S, S, E, U, U, U}, 3, 2},
        {"TreatEmptyAsNull=0;", insert, {1}, 3, {S, U, S, E, U, U}, 4, 2},
        {"TreatEmptyAsNull=1;", update, {1}, 3, {D, U, D, D, D, D}, 6, 2},
        {"TreatEmptyAsNull=0;", update, {1}, 3, {D, U, D, D, D, D}, 6, 2},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.extra + entry.sql + " ignored " + std::to_string(entry.ignored.size()) + " failing " +
                     std::to_string(entry.errorRow));
        // Six rows less the ignored ones: with rows 1 and 5 ignored, four sets are sent and four
        // rows are counted.
        const std::size_t sent = 6 - entry.ignored.size();
        std::string sql = entry.sql;
        // The answer is looked up by the text that the server gets, where the single marker has
        // become :V1.
        sql.replace(sql.find('?'), 1, ":V1");
        server.clearAnswers();
        if (entry.errorRow != 0) {
            server.answer(OracleAnswer{.sql = sql, .error = 1, .errorRow = entry.errorRow});
        } else {
            server.answer(OracleAnswer{.sql = sql, .rowCount = sent});
        }
        Connection own(environment);
        ASSERT_SQL(own, own.connect(connectionString(entry.extra)));
        Statement statement(own);
        ParameterArray array(6);
        std::vector<SQLUSMALLINT> operations(6, SQL_PARAM_PROCEED);
        for (const std::size_t row : entry.ignored) {
            operations[row] = SQL_PARAM_IGNORE;
        }
        array.bind(statement);
        // The driver reads the operations at each execution through this address, which is why
        // changing the vector further down is enough for the second run.
        ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations.data()));
        const SQLRETURN outcome = statement.execDirect(entry.sql);
        EXPECT_EQ(outcome, entry.errorRow != 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << statement.messages();
        EXPECT_THAT(array.statuses, ElementsAreArray(entry.statuses));
        EXPECT_EQ(array.processed, entry.processed);
        if (entry.errorRow != 0) {
            SQLLEN row = 0;
            ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, statement, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr),
                      SQL_SUCCESS);
            if (entry.sql == insert) {
                // For an INSERT the failing row's number from 1 equals the number of rows
                // processed: row index 3 is the fourth row, and processed is 4.
                EXPECT_EQ(static_cast<SQLULEN>(row), entry.processed);
            } else {
                EXPECT_TRUE(row == SQL_ROW_NUMBER_UNKNOWN || row == SQL_NO_ROW_NUMBER) << row;
            }
        }
        SQLLEN count = -1;
        ASSERT_SQL(statement, SQLRowCount(statement, &count));
        // A failing run still counts what went before: with the error at the third set, two rows.
        // This holds for the UPDATE too, although its statuses name no set.
        EXPECT_EQ(count, entry.rowCount);
        // With every set ignored nothing goes, nothing is counted and no set has run.
        server.takeRequests();
        std::fill(operations.begin(), operations.end(), SQLUSMALLINT{SQL_PARAM_IGNORE});
        const SQLRETURN none = statement.execDirect(entry.sql);
        EXPECT_TRUE(none == SQL_SUCCESS || none == SQL_NO_DATA) << statement.messages();
        EXPECT_THAT(executedTexts(), ElementsAre());
        // The statuses of the first run are still in the array, so the driver has to write it anew
        // even though nothing is sent.
        EXPECT_THAT(array.statuses, Each(SQL_PARAM_UNUSED));
        ASSERT_SQL(statement, SQLRowCount(statement, &count));
        EXPECT_EQ(count, 0);
    }
}

TEST_F(OracleStatement, AProcedureCalledAsAFunctionIsCalledAgainWithoutTheReturnValue) {
    // The first text fails because P has no return value. In the retry ":V1 :=" is cut out, which
    // leaves two blanks behind BEGIN, and the argument moves from :V2 to :V1.
    server.answer(OracleAnswer{.sql = "BEGIN :V1 := P(:V2); END;",
                               .error = 6550,
                               .text = "ORA-06550: line 1, column 7:\nPLS-00222: no function with name 'P' exists in "
                                       "this scope\nORA-06550: line 1, column 7:\nPL/SQL: Statement ignored"});
    server.answer(OracleAnswer{.sql = "BEGIN  P(:V1); END;"});
    connect();
    Statement statement(connection);
    SQLINTEGER result = 0;
    SQLINTEGER argument = 7;
    SQLLEN resultLength = 0;
    ASSERT_SQL(statement, statement.prepare("BEGIN ? := P(?); END;"));
    // The application still binds the return value as parameter 1; that the retry runs without it
    // must not make the execution fail.
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &result, 0,
                                           &resultLength));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &argument, 0, nullptr));
    ASSERT_SQL(statement, SQLExecute(statement));
    // The order matters as well: the text as written goes first, and the changed one follows its
    // error.
    EXPECT_THAT(executedTexts(), ElementsAre("BEGIN :V1 := P(:V2); END;", "BEGIN  P(:V1); END;"));
}

// P(X) is a procedure, F(X) a function of a number.
constexpr const char* procedureAndFunction = R"({
  "procedures": [
    {"owner": "SCOTT", "name": "P", "kind": "PROCEDURE", "arguments": [
      {"name": "X", "dataType": "NUMBER", "inOut": "IN", "position": 1}]},
    {"owner": "SCOTT", "name": "F", "kind": "FUNCTION", "arguments": [
      {"name": null, "dataType": "NUMBER", "inOut": "OUT", "position": 0, "output": "42"},
      {"name": "X", "dataType": "NUMBER", "inOut": "IN", "position": 1}]}]})";

/// The value that X received in each call of a declared procedure since the last look.
std::vector<std::optional<std::string>> argumentsReceived(OracleServer& server) {
    // One entry for each call. "(none)" marks a call that had no argument X at all, which keeps it
    // apart from an X that came without a value.
    std::vector<std::optional<std::string>> values;
    for (const OracleProcedureCall& made : server.procedureCalls()) {
        const auto found = made.arguments.find("X");
        values.push_back(found == made.arguments.end() ? std::optional<std::string>("(none)") : found->second);
    }
    return values;
}

TEST_F(OracleStatement, AProcedureCalledThroughTheReturnValueEscapeRunsWithoutIt) {
    server.declareDictionary(procedureAndFunction);
    // The leading blank belongs to the text into which the driver turns the call escape. No answer
    // is posted for the retry, so that text reaches the declared procedure, which records its
    // argument.
    server.answer(OracleAnswer{.sql = " BEGIN :V1 := P(:V2); END;",
                               .error = 6550,
                               .text = "ORA-06550: line 1, column 7:\nPLS-00222: no function with name 'P' exists in "
                                       "this scope\nORA-06550: line 1, column 7:\nPL/SQL: Statement ignored"});
    connect();
    // Drops the calls recorded so far, so that the later look gives the test's own.
    server.procedureCalls();
    Statement statement(connection);
    // P returns nothing, so this value has to be unchanged at the end; 0 would be harder to tell
    // from a result that was written.
    SQLINTEGER result = -1;
    SQLINTEGER argument = 7;
    SQLLEN lengths[2] = {0, 0};
    ASSERT_SQL(statement, statement.prepare("{? = call P(?)}"));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &result, 0,
                                           &lengths[0]));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &argument, 0,
                                           &lengths[1]));
    ASSERT_SQL(statement, SQLExecute(statement));
    EXPECT_THAT(executedTexts(), ElementsAre(" BEGIN :V1 := P(:V2); END;", " BEGIN  P(:V1); END;"));
    // The bound buffer is changed without a new bind, so the second execution must read it again,
    // and from the position that the argument had in the original call.
    argument = 8;
    ASSERT_SQL(statement, SQLExecute(statement));
    // P ran exactly once for each execution: the failed first text made no call.
    EXPECT_THAT(argumentsReceived(server), ElementsAre("7", "8"));
    EXPECT_EQ(result, -1);
}

TEST_F(OracleStatement, AFunctionCalledAsAProcedureGetsItsValueBindAtEachExecution) {
    server.declareDictionary(procedureAndFunction);
    // This is the error the other way round: F returns a value, and the call has no place for it.
    server.answer(OracleAnswer{.sql = " BEGIN F(:V1); END;",
                               .error = 6550,
                               .text = "ORA-06550: line 1, column 7:\nPLS-00221: 'F' is not a procedure or is "
                                       "undefined\nORA-06550: line 1, column 7:\nPL/SQL: Statement ignored"});
    connect();
    server.procedureCalls();
    Statement statement(connection);
    SQLINTEGER argument = 7;
    SQLLEN length = 0;
    ASSERT_SQL(statement, statement.prepare("{call F(?)}"));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &argument, 0, &length));
    // The value's bind belongs to the retry alone: each execution starts again from the call as it was written.
    for (const SQLINTEGER value : {7, 8}) {
        SCOPED_TRACE(value);
        argument = value;
        ASSERT_SQL(statement, SQLExecute(statement));
        // The added bind has a name of its own, :RV1, so the application's argument keeps :V1.
        // Both texts are expected in each round, because the retry's text is not carried over to
        // the next execution.
        EXPECT_THAT(executedTexts(), ElementsAre(" BEGIN F(:V1); END;", " BEGIN  :RV1 := F(:V1); END;"));
        // Shows that the added bind in front does not push the argument aside: X still gets the
        // application's value.
        EXPECT_THAT(argumentsReceived(server), ElementsAre(std::to_string(value)));
    }
}

// The values count from 1, so numberedRows(3) gives r1, r2, r3.
std::vector<std::optional<std::string>> numberedRows(std::size_t count) {
    std::vector<std::optional<std::string>> rows;
    for (std::size_t row = 1; row <= count; ++row) {
        rows.emplace_back("r" + std::to_string(row));
    }
    return rows;
}

// Wraps each value in a row of one column, the form in which an answer takes its rows.
std::vector<std::vector<std::optional<std::string>>> asRows(const std::vector<std::optional<std::string>>& values) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (const auto& value : values) {
        rows.push_back({value});
    }
    return rows;
}

// Reads column 1 of up to `limit` rows and does not fetch beyond it, so the cursor stays where it
// is and a later call goes on from there. A NULL comes back as an empty text, since the length is
// not looked at.
std::vector<std::string> fetchTexts(Statement& statement, std::size_t limit = SIZE_MAX) {
    std::vector<std::string> values;
    while (values.size() < limit) {
        const SQLRETURN fetched = SQLFetch(statement);
        if (fetched == SQL_NO_DATA) {
            break;
        }
        EXPECT_EQ(fetched, SQL_SUCCESS) << statement.messages();
        // The expectation above records the failure but does not leave the loop, so a failing
        // fetch has to end it here.
        if (fetched != SQL_SUCCESS) {
            break;
        }
        char text[128] = {};
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(statement, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
        values.emplace_back(text);
    }
    return values;
}

TEST_F(OracleStatement, AWideResultFetchesAsManyRowsAsTheArraySizeHolds) {
    server.answer(OracleAnswer{.sql = "SELECT A FROM T",
                               .columns = {{.name = "A", .type = 1, .size = 100}},
                               .rows = asRows(numberedRows(1200))});
    // A row counts as 104 bytes, the column's 100 and 4 more. 60000 / 104 is 576.9, so 576 rows
    // fit, and the 1200 rows come in parts of 576, 576 and 48.
    connect("ArraySize=60000;");
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("SELECT A FROM T"));
    for (int execution = 0; execution < 2; ++execution) {
        ASSERT_SQL(statement, SQLExecute(statement));
        EXPECT_EQ(fetchTexts(statement).size(), 1200U);
        // The cursor has to be closed before the statement can be executed again; an open one
        // would make SQLExecute fail.
        ASSERT_SQL(statement, SQLCloseCursor(statement));
    }
    std::vector<std::string> asked;
    for (const OracleRequest& request : server.takeRequests()) {
        if (request.kind == "call" && (request.text == "fetch" || request.text == "execute")) {
            // Joins the kind of call and the number of rows it asked for, such as "fetch 576", so
            // that one list shows which call asked for how many.
            asked.push_back(request.text + " " + request.fields.at("rows"));
        }
    }
    // The second execution knows the columns, so its first rows come with it.
    EXPECT_THAT(asked, Contains("fetch 576"));
    EXPECT_THAT(asked, Contains("execute 576"));
}

TEST_F(OracleStatement, AStatementRunsWhileAnotherIsInTheMiddleOfItsResult) {
    server.answer(OracleAnswer{
        .sql = "SELECT A FROM T", .columns = {{.name = "A", .type = 1, .size = 10}}, .rows = asRows(numberedRows(7))});
    server.answer(OracleAnswer{
        .sql = "SELECT B FROM U", .columns = {{.name = "B", .type = 1, .size = 10}}, .rows = {{"u1"}, {"u2"}}});
    // Rows of 14 bytes: two a fetch.
    connect("ArraySize=28;");
    Statement first(connection);
    Statement second(connection);
    ASSERT_SQL(first, first.execDirect("SELECT A FROM T"));
    // After three of seven rows, at two a fetch, the first statement still has rows to get from
    // the server when the second one runs over the same connection.
    std::vector<std::string> firstRows = fetchTexts(first, 3);
    ASSERT_SQL(second, second.execDirect("SELECT B FROM U"));
    EXPECT_THAT(fetchTexts(second), ElementsAre("u1", "u2"));
    // The rest must follow without a gap or a repeat, which shows that the second statement's
    // replies did not mix with this result.
    for (const std::string& value : fetchTexts(first)) {
        firstRows.push_back(value);
    }
    EXPECT_THAT(firstRows, ElementsAre("r1", "r2", "r3", "r4", "r5", "r6", "r7"));
    EXPECT_EQ(SQLFetch(first), SQL_NO_DATA) << first.messages();
}

/// Waits until the server has the execute of `text` at hand.
void awaitExecute(OracleServer& server, const std::string& text) {
    // Polls until the text turns up, so the call must be under way or about to start in another
    // thread. The log is emptied with each look, so requests that arrive meanwhile are lost to a
    // later takeRequests.
    for (;;) {
        for (const OracleRequest& request : server.takeRequests()) {
            if (request.kind == "call" && request.text == "execute" && request.fields.contains("sql") &&
                request.fields.at("sql") == text) {
                return;
            }
        }
        std::this_thread::yield();
    }
}

TEST_F(OracleStatement, CancelFromAnotherThreadEndsTheCallAndKeepsTheConnection) {
    // Twenty seconds leave the other thread ample time to cancel while the call is still running.
    server.answer(OracleAnswer{.sql = "UPDATE T SET A = 1", .rowCount = 1, .runsFor = std::chrono::seconds(20)});
    server.answer(OracleAnswer{.sql = "UPDATE U SET B = 2", .rowCount = 1});
    connect();
    Statement statement(connection);
    std::thread canceller([&] {
        // A cancel sent before the server has the execute would find nothing to interrupt, so the
        // thread waits for it first.
        awaitExecute(server, "UPDATE T SET A = 1");
        EXPECT_EQ(SQLCancel(statement), SQL_SUCCESS);
    });
    EXPECT_EQ(statement.execDirect("UPDATE T SET A = 1"), SQL_ERROR);
    // The thread uses the statement and the server by reference and has to end before either is
    // destroyed.
    canceller.join();
    EXPECT_THAT(statement.states(), Contains("HY008"));
    // A second statement on the same connection would read the wrong reply if anything of the
    // cancelled call or of the break were left over.
    Statement next(connection);
    EXPECT_EQ(next.execDirect("UPDATE U SET B = 2"), SQL_SUCCESS) << next.messages();
}

// A query time-out ends a call whose reply does not come in time with HYT00: one that the server is still running,
// and one whose reply falls silent after its first packet, inside a later packet or between two, in the execute or in
// a fetch. A reply that falls silent before its first packet is over and comes once the break has gone out keeps its
// rows. Either way the server's answer to the break is read there and then, and the next statement runs.
TEST_F(OracleStatement, AQueryTimeOutEndsTheCallOrKeepsItsRowsAndTheSessionGoesOn) {
    // `what` names the case in a failure's trace. The two flags choose the check: the rows all
    // arrive, the error comes from a fetch, or, with both false, it comes from the execute.
    struct Case {
        const char* what;
        // Without a script the long UPDATE runs; with one the SELECT does. pauseAfter counts bytes
        // of the reply: at 20 bytes a packet, 40 is the border behind the second packet, 45 lies
        // inside the third and 30 inside the second.
        std::optional<OracleScriptedReply> script;
        bool rowsKept = false;
        /// The time-out strikes in a fetch call after the execute.
        bool inFetch = false;
    };
    // With 10 bytes of the reply in a packet, each is 20 bytes long.
    const std::vector<Case> cases = {
        {"the call runs on", std::nullopt},
        {"silent before the reply", OracleScriptedReply{.match = "execute", .pauseAfter = 0}, true},
        {"silent inside its first packet", OracleScriptedReply{.match = "execute", .pauseAfter = 20}, true},
        {"silent between packets", OracleScriptedReply{.match = "execute", .packetData = 10, .pauseAfter = 40}},
        {"silent inside a later packet", OracleScriptedReply{.match = "execute", .packetData = 10, .pauseAfter = 45}},
        {"silent inside a fetch's rows", OracleScriptedReply{.match = "fetch", .packetData = 10, .pauseAfter = 30},
         false, true},
    };
    server.answer(OracleAnswer{.sql = "UPDATE T SET A = 1", .rowCount = 1, .runsFor = std::chrono::seconds(20)});
    server.answer(OracleAnswer{
        .sql = "SELECT A FROM T", .columns = {{.name = "A", .type = 1, .size = 10}}, .rows = asRows(numberedRows(4))});
    server.answer(OracleAnswer{.sql = "UPDATE U SET B = 2", .rowCount = 1});
    // The answers are posted once and serve both modes and all cases, since just the script
    // changes.
    for (const char* mode : {"WireProtocolMode=2;", "WireProtocolMode=1;"}) {
        for (const Case& entry : cases) {
            SCOPED_TRACE(std::string(mode) + " " + entry.what);
            // A case that ended badly must not disturb the next one, so each has its own
            // connection. Its interrupt time-out of 30 seconds is far above the query time-out of
            // 1, so the wait for the answer to the break does not run out first.
            Connection own(environment);
            // Rows of 14 bytes: two a fetch.
            ASSERT_SQL(own, own.connect(connectionString(std::string(mode) + "InterruptTimeout=30;" +
                                                         (entry.inFetch ? "ArraySize=28;" : ""))));
            server.takeRequests();
            std::thread resumer;
            if (entry.script) {
                server.script(*entry.script);
                // The main thread is held in the driver's call, so another one has to wait for the
                // break and then let the paused reply go on.
                resumer = std::thread([&] {
                    server.awaitRequest("heard");
                    server.resume();
                });
            }
            Statement statement(own);
            ASSERT_SQL(statement, statement.set(SQL_ATTR_QUERY_TIMEOUT, 1));
            const SQLRETURN executed = statement.execDirect(entry.script ? "SELECT A FROM T" : "UPDATE T SET A = 1");
            std::vector<std::string> states = statement.states();
            Rows rows;
            if (entry.rowsKept) {
                EXPECT_EQ(executed, SQL_SUCCESS) << statement.messages();
                // Reads the result to its end: the reply that came late must be complete, not
                // merely begun.
                rows = statement.rows();
            } else if (entry.inFetch) {
                EXPECT_EQ(executed, SQL_SUCCESS) << statement.messages();
                SQLRETURN fetched = SQL_SUCCESS;
                // The loop also ends at SQL_NO_DATA, which the check behind it refuses: the
                // time-out has to strike before the rows run out.
                while ((fetched = SQLFetch(statement)) == SQL_SUCCESS) {
                    rows.push_back({statement.text(1)});
                }
                EXPECT_EQ(fetched, SQL_ERROR);
                // The states taken above belong to the successful execute; the time-out was
                // reported by the last fetch.
                states = statement.states();
            } else {
                EXPECT_EQ(executed, SQL_ERROR);
            }
            if (resumer.joinable()) {
                // A thread that is still joinable when it is destroyed ends the whole program, so
                // it is joined before the round ends.
                resumer.join();
            }
            const Rows all = {{"r1"}, {"r2"}, {"r3"}, {"r4"}};
            if (entry.rowsKept) {
                EXPECT_EQ(rows, all);
            } else {
                EXPECT_THAT(states, Contains("HYT00"));
                // 08S01 would mean a lost connection, and here the call alone may end.
                EXPECT_THAT(states, Not(Contains("08S01")));
                // The rows of the fetches before the one that the time-out ended.
                ASSERT_LT(rows.size(), all.size());
                // How many rows arrive before the time-out is left open; those that did must be
                // the first ones, in order and unchanged.
                EXPECT_EQ(rows, Rows(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(rows.size())));
            }
            Statement next(own);
            EXPECT_EQ(next.execDirect("UPDATE U SET B = 2"), SQL_SUCCESS) << next.messages();
        }
    }
}

// Once the server has answered a break with its reset, what it still owes (the status of the interrupted call) is
// awaited within the interrupt time-out, counted from the break, whether a query time-out or SQLCancel sent the break,
// however the status pauses and however long the connection's own waits may be. A server that falls silent there for
// good ends the call with its own SQLSTATE and 08S01, and the connection is closed; one that pauses for less ends the
// call alone, and the session goes on.
TEST_F(OracleStatement, AServerSilentAfterItsResetEndsTheCall) {
    // `cancelled` says who sends the break, SQLCancel or the query time-out; `lineLost` says
    // whether the connection is closed afterwards.
    struct Case {
        const char* what;
        bool cancelled;
        OracleScriptedReply script;
        bool lineLost;
    };
    using std::chrono::milliseconds;
    // The status of the interrupted call, in packets of 10 bytes of it (20 with their headers): silent before it, or
    // inside its second packet, for good or for half the interrupt time-out.
    const OracleScriptedReply silentBefore{.match = "execute", .pauseAfter = 0};
    // A pause set by pauseAfter lasts until server.resume(), which this test calls after its wait
    // for the call, so to the driver the silence has no end. Byte 30 lies in the middle of the
    // second packet of 20.
    const OracleScriptedReply silentInside{.match = "execute", .packetData = 10, .pauseAfter = 30};
    // pauseAgainFor ends by itself: 1000 ms are half the interrupt time-out of 2 seconds, so the
    // status still comes in time.
    const OracleScriptedReply pausedInside{
        .match = "execute", .packetData = 10, .pauseAgainAfter = 30, .pauseAgainFor = milliseconds(1000)};
    const std::vector<Case> cases = {
        {"cancelled, silent before the status", true, silentBefore, true},
        {"timed out, silent before the status", false, silentBefore, true},
        {"cancelled, silent inside the status", true, silentInside, true},
        {"timed out, silent inside the status", false, silentInside, true},
        {"cancelled, paused inside the status", true, pausedInside, false},
        {"timed out, paused inside the status", false, pausedInside, false},
    };
    server.answer(OracleAnswer{.sql = "UPDATE T SET A = 1", .rowCount = 1, .runsFor = std::chrono::seconds(60)});
    server.answer(OracleAnswer{.sql = "UPDATE U SET B = 2", .rowCount = 1});
    // Well above the 1 second of the query time-out and the 2 seconds of the interrupt time-out
    // together, and well below the 60 seconds that the statement runs, so a call that ends within
    // it was ended by the driver.
    constexpr auto callLimit = std::chrono::seconds(20);
    for (const char* mode : {"WireProtocolMode=2;", "WireProtocolMode=1;"}) {
        for (const Case& entry : cases) {
            SCOPED_TRACE(std::string(mode) + " " + entry.what);
            Connection own(environment);
            ASSERT_SQL(own, own.connect(connectionString(std::string(mode) + "InterruptTimeout=2;")));
            server.takeRequests();
            server.script(entry.script);
            Statement statement(own);
            // The time-out is set just where nobody cancels, so in each case the break has a
            // single source.
            if (!entry.cancelled) {
                ASSERT_SQL(statement, statement.set(SQL_ATTR_QUERY_TIMEOUT, 1));
            }
            std::thread canceller;
            if (entry.cancelled) {
                canceller = std::thread([&] {
                    // The thread starts before the call does, so it waits for this execute to
                    // reach the server.
                    awaitExecute(server, "UPDATE T SET A = 1");
                    EXPECT_EQ(SQLCancel(statement), SQL_SUCCESS);
                });
            }
            // std::launch::async forces a thread of its own. A deferred call would start no
            // earlier than get(), and wait_for could not measure it.
            std::future<SQLRETURN> call =
                std::async(std::launch::async, [&] { return statement.execDirect("UPDATE T SET A = 1"); });
            const bool ended = call.wait_for(callLimit) == std::future_status::ready;
            EXPECT_TRUE(ended) << "the call still waits after " << callLimit.count() << " seconds";
            // Lets a call that still waits go on, so that the test ends either way.
            server.resume();
            // Collects the result and waits for the call to end, so the statement's diagnostics
            // can be read safely after it.
            EXPECT_EQ(call.get(), SQL_ERROR);
            if (canceller.joinable()) {
                canceller.join();
            }
            const std::vector<std::string> states = statement.states();
            EXPECT_THAT(states, Contains(entry.cancelled ? "HY008" : "HYT00"));
            // Starts as alive, so the value expected after a lost line has to come from the
            // driver.
            SQLUINTEGER dead = SQL_CD_FALSE;
            ASSERT_SQL(own, SQLGetConnectAttr(own, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr));
            if (entry.lineLost) {
                EXPECT_THAT(states, Contains("08S01"));
                EXPECT_EQ(dead, SQL_CD_TRUE);
            } else {
                EXPECT_THAT(states, Not(Contains("08S01")));
                EXPECT_EQ(dead, SQL_CD_FALSE);
                // Runs only where the line survived, and shows that the late status was read
                // completely and is not taken for this statement's reply.
                Statement next(own);
                EXPECT_EQ(next.execDirect("UPDATE U SET B = 2"), SQL_SUCCESS) << next.messages();
            }
        }
    }
}

// A server that goes on with a cancelled call and answers neither the break nor anything else ends the call within
// the interrupt time-out (twice it, with the check whether the session still answers), although the call waited
// without any limit when the cancel came; the connection is closed.
TEST_F(OracleStatement, ACancelThatTheServerLeavesUnansweredEndsTheCall) {
    // The break has no effect and the statement runs for 30 seconds, so an end within the limit of
    // 15 cannot come from the server. With an interrupt time-out of 2 seconds, twice that gives
    // about 4.
    server.answer(OracleAnswer{
        .sql = "UPDATE T SET A = 1", .rowCount = 1, .runsFor = std::chrono::seconds(30), .ignoresBreak = true});
    constexpr auto callLimit = std::chrono::seconds(15);
    for (const char* mode : {"WireProtocolMode=2;", "WireProtocolMode=1;"}) {
        SCOPED_TRACE(mode);
        Connection own(environment);
        ASSERT_SQL(own, own.connect(connectionString(std::string(mode) + "InterruptTimeout=2;")));
        Statement statement(own);
        // Both modes run the same text. The log is emptied so that the canceller reacts to the
        // execute of this round.
        server.takeRequests();
        std::thread canceller([&] {
            awaitExecute(server, "UPDATE T SET A = 1");
            EXPECT_EQ(SQLCancel(statement), SQL_SUCCESS);
        });
        std::future<SQLRETURN> call =
            std::async(std::launch::async, [&] { return statement.execDirect("UPDATE T SET A = 1"); });
        EXPECT_EQ(call.wait_for(callLimit), std::future_status::ready)
            << "the call still waits after " << callLimit.count() << " seconds";
        EXPECT_EQ(call.get(), SQL_ERROR);
        canceller.join();
        // Both states have to be there, in any order and beside others: HY008 for the cancelled
        // call, 08S01 for the line that was given up.
        EXPECT_THAT(statement.states(), IsSupersetOf({"HY008", "08S01"}));
        SQLUINTEGER dead = SQL_CD_FALSE;
        ASSERT_SQL(own, SQLGetConnectAttr(own, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr));
        EXPECT_EQ(dead, SQL_CD_TRUE);
    }
}

// Over TLS too a reply that comes only after a wait of several seconds without any limit is read whole, and a cancel
// that the server leaves unanswered ends the call within the interrupt time-out.
TEST_F(OracleStatement, OverTlsALongCallEndsAndSoDoesAnUnansweredCancel) {
    CertificateAuthority authority;
    const Certificate certificate = authority.issue({.commonName = "localhost", .alternativeNames = "IP:127.0.0.1"});
    // The test has a server of its own because the fixture's speaks without TLS. The connection
    // string is written out below for the same reason: connectionString() names the fixture's host
    // and port.
    OracleServer secure(
        OracleServerSettings{{"certificate", certificate.certificateFile}, {"key", certificate.keyFile}});
    // 2500 ms are longer than the interrupt time-out of 2 seconds in the connection string, so the
    // call succeeds only if that limit does not apply to a call that nobody interrupted.
    secure.answer(OracleAnswer{.sql = "UPDATE T SET A = 1", .rowCount = 1, .runsFor = std::chrono::milliseconds(2500)});
    secure.answer(OracleAnswer{
        .sql = "UPDATE U SET B = 2", .rowCount = 1, .runsFor = std::chrono::seconds(30), .ignoresBreak = true});
    Connection own(environment);
    ASSERT_SQL(own, own.connect("Driver=" + libraryFile("orawire") +
                                ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + secure.host() +
                                ";PortNumber=" + std::to_string(secure.port()) +
                                ";ServiceName=ORCL;EncryptionMethod=1;TrustStore=" + authority.pemTrustStore() +
                                ";InterruptTimeout=2;"));
    Statement statement(own);
    // Comes before the cancelled call, because that one ends the connection.
    EXPECT_EQ(statement.execDirect("UPDATE T SET A = 1"), SQL_SUCCESS) << statement.messages();
    std::thread canceller([&] {
        awaitExecute(secure, "UPDATE U SET B = 2");
        EXPECT_EQ(SQLCancel(statement), SQL_SUCCESS);
    });
    std::future<SQLRETURN> call =
        std::async(std::launch::async, [&] { return statement.execDirect("UPDATE U SET B = 2"); });
    // Half the 30 seconds that the server needs, so the call cannot have ended by running to its
    // end.
    EXPECT_EQ(call.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_EQ(call.get(), SQL_ERROR);
    canceller.join();
    EXPECT_THAT(statement.states(), IsSupersetOf({"HY008", "08S01"}));
}

// A reply that comes after the break and then falls silent again past the time-out is passed over to the server's
// answer to that one break: no second break goes out, whose answer the next statement would take as its reply.
TEST_F(OracleStatement, AReplySilentTwiceDrawsOneBreak) {
    server.answer(OracleAnswer{
        .sql = "SELECT A FROM T", .columns = {{.name = "A", .type = 1, .size = 10}}, .rows = asRows(numberedRows(4))});
    server.answer(OracleAnswer{.sql = "UPDATE U SET B = 2", .rowCount = 1});
    for (const char* mode : {"WireProtocolMode=2;", "WireProtocolMode=1;"}) {
        SCOPED_TRACE(mode);
        Connection own(environment);
        ASSERT_SQL(own, own.connect(connectionString(mode)));
        // Leaves the logon out of the log, which is read again when the breaks are counted.
        server.takeRequests();
        // Silent before the reply until the break is heard, then inside its third packet for longer than the
        // interrupt time-out (the query time-out) but not twice as long.
        server.script(OracleScriptedReply{.match = "execute",
                                          .packetData = 10,
                                          .pauseAfter = 0,
                                          .pauseAgainAfter = 45,
                                          .pauseAgainFor = std::chrono::milliseconds(3000)});
        std::thread resumer([&] {
            server.awaitRequest("heard");
            server.resume();
        });
        Statement statement(own);
        // Two seconds set the scale for the second pause: its 3000 ms are longer than one time-out
        // and shorter than two, so a driver that sent a break at each silence would send another
        // one here.
        ASSERT_SQL(statement, statement.set(SQL_ATTR_QUERY_TIMEOUT, 2));
        EXPECT_EQ(statement.execDirect("SELECT A FROM T"), SQL_ERROR);
        resumer.join();
        EXPECT_THAT(statement.states(), Contains("HYT00"));
        // A second break would show up here too, since its answer would stand in the stream before
        // this statement's reply.
        Statement next(own);
        EXPECT_EQ(next.execDirect("UPDATE U SET B = 2"), SQL_SUCCESS) << next.messages();
        const std::vector<OracleRequest> requests = server.takeRequests();
        // Counts the client's break markers since the logon; the one of the time-out is the only
        // one allowed.
        const auto breaks = std::count_if(requests.begin(), requests.end(), [](const OracleRequest& request) {
            return request.kind == "marker" && request.text == "break";
        });
        EXPECT_EQ(breaks, 1);
    }
}

TEST_F(OracleStatement, AnAsynchronousStatementRunsToItsEnd) {
    server.answer(OracleAnswer{
        .sql = "SELECT A FROM T", .columns = {{.name = "A", .type = 1, .size = 10}}, .rows = asRows(numberedRows(3))});
    server.answer(OracleAnswer{.sql = "UPDATE T SET A = 1", .rowCount = 1, .runsFor = std::chrono::seconds(20)});
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON));
    SQLRETURN outcome = SQL_STILL_EXECUTING;
    // While the statement is executing, the same function is called again with the same arguments
    // to ask for its outcome; the repeated calls do not start the query anew.
    while (outcome == SQL_STILL_EXECUTING) {
        outcome = statement.execDirect("SELECT A FROM T");
    }
    ASSERT_SQL(statement, outcome);
    // The fetches have to finish at their first call, because fetchTexts takes SQL_STILL_EXECUTING
    // for a failure.
    EXPECT_THAT(fetchTexts(statement), ElementsAre("r1", "r2", "r3"));
    // The statement is used again for another text, which needs its cursor closed.
    ASSERT_SQL(statement, SQLCloseCursor(statement));

    // A cancel from another thread still ends the call, and the statement runs again.
    std::thread canceller([&] {
        awaitExecute(server, "UPDATE T SET A = 1");
        EXPECT_EQ(SQLCancel(statement), SQL_SUCCESS);
    });
    // `outcome` still holds the success of the query, so the call has to be made once before the
    // condition is tested.
    do {
        outcome = statement.execDirect("UPDATE T SET A = 1");
    } while (outcome == SQL_STILL_EXECUTING);
    // Joined before the checks, as the thread uses the statement too.
    canceller.join();
    EXPECT_EQ(outcome, SQL_ERROR);
    EXPECT_THAT(statement.states(), Contains("HY008"));
    do {
        outcome = statement.execDirect("SELECT A FROM T");
    } while (outcome == SQL_STILL_EXECUTING);
    ASSERT_SQL(statement, outcome);
    EXPECT_THAT(fetchTexts(statement), ElementsAre("r1", "r2", "r3"));
}

TEST_F(OracleStatement, TheBufferOfAttribute1048StartsCleared) {
    connect();
    Statement statement(connection);
    // `bufferLength` is what the driver is told, not the real size, which is 100 bytes in each
    // case.
    struct Case {
        SQLINTEGER bufferLength;
        std::size_t cleared;
    };
    // At most 18 bytes are cleared, and no more than the length given: 100 gives 18, 10 gives 10,
    // and the negative -1 gives none.
    for (const Case entry : {Case{100, 18}, Case{10, 10}, Case{-1, 0}}) {
        SCOPED_TRACE(entry.bufferLength);
        std::array<unsigned char, 100> buffer{};
        // A filling other than zero tells the bytes that were cleared from those left alone.
        buffer.fill(0xAA);
        SQLINTEGER length = 0;
        // The attribute itself is none that the statement answers.
        SQLGetStmtAttr(statement, 1048, buffer.data(), entry.bufferLength, &length);
        // The position of the first byte that is not zero is the number of bytes cleared. The
        // check behind it makes sure that nothing after that was touched.
        const auto firstKept = std::find_if(buffer.begin(), buffer.end(), [](unsigned char b) { return b != 0; });
        EXPECT_EQ(static_cast<std::size_t>(firstKept - buffer.begin()), entry.cleared);
        EXPECT_TRUE(std::all_of(firstKept, buffer.end(), [](unsigned char b) { return b == 0xAA; }));
    }
}

TEST_F(OracleStatement, OutputParametersComeBackIntoTheApplicationsBuffers) {
    // The outputs are posted by bind number: 1 is the return value, 3 the parameter that goes both
    // ways. Bind 2 is input alone and has none. The value "42" is text, which the driver has to
    // convert to the bound integer.
    server.answer(OracleAnswer{.sql = "BEGIN :V1 := F(:V2, :V3); END;",
                               .outputs = {{1, {.type = 1, .value = "42"}}, {3, {.type = 1, .value = "changed"}}}});
    connect();
    Statement statement(connection);
    SQLINTEGER result = 0;
    SQLLEN resultLength = 0;
    SQLINTEGER argument = 7;
    // 16 bytes hold the 15 characters declared for the parameter and the terminating zero.
    char both[16] = "given";
    // Used in both directions: SQL_NTS measures "given" on the way in, and the driver puts the 7
    // of "changed" in its place on the way out.
    SQLLEN bothLength = SQL_NTS;
    ASSERT_SQL(statement, statement.prepare("BEGIN ? := F(?, ?); END;"));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &result, 0,
                                           &resultLength));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &argument, 0, nullptr));
    ASSERT_SQL(statement, SQLBindParameter(statement, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, both,
                                           sizeof both, &bothLength));
    ASSERT_SQL(statement, SQLExecute(statement));
    EXPECT_EQ(result, 42);
    EXPECT_STREQ(both, "changed");
    EXPECT_EQ(bothLength, 7);
    // The values came with the execute; there is no result whose columns SQLGetData could read.
    char again[16] = {};
    SQLLEN againLength = 0;
    // SQLGetData needs an open cursor, and a block that returned nothing but parameters has none,
    // hence the state 24000.
    EXPECT_EQ(SQLGetData(statement, 3, SQL_C_CHAR, again, sizeof again, &againLength), SQL_ERROR);
    EXPECT_THAT(statement.messages(), HasSubstr("24000"));
}

TEST_F(OracleStatement, WhereCurrentOfGoesThroughTheRowIdAndFailsOnceItsCursorIsGone) {
    OracleTable table{.name = "T", .columns = {{.name = "A", .type = 2, .precision = 10}}};
    for (const char* value : {"1", "2", "3"}) {
        table.rows.push_back({value});
    }
    server.defineTable(table);
    // Four texts play together: the query as written, the query for the row ids of its rows, the
    // one that reads a single row by its id, and the UPDATE in which the driver has replaced
    // CURRENT OF by a row id.
    server.answer(OracleAnswer{.sql = "SELECT A FROM T FOR UPDATE", .table = "T"});
    server.answer(OracleAnswer{.sql = " SELECT ROWID FROM T FOR UPDATE", .table = "T", .access = "rowids"});
    server.answer(OracleAnswer{.sql = " SELECT A FROM T WHERE ROWID = :n1 FOR UPDATE", .table = "T", .access = "row"});
    server.answer(OracleAnswer{
        .sql = "UPDATE T SET A = :V1 WHERE  ROWID = :COFC1", .table = "T", .access = "update", .set = {"A"}});
    connect();
    // Held by a pointer so that the test can free this statement while `update`, which refers to
    // its cursor, lives on.
    auto cursor = std::make_unique<Statement>(connection);
    // The cursor's type and concurrency have to be set before the query is executed.
    ASSERT_SQL(*cursor, cursor->set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    ASSERT_SQL(*cursor, cursor->set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES));
    // The name links the two statements: the UPDATE finds its row through C1. The casts are needed
    // because the ODBC function takes a pointer to unsigned characters that are not const.
    ASSERT_SQL(*cursor, SQLSetCursorName(*cursor, reinterpret_cast<SQLCHAR*>(const_cast<char*>("C1")), SQL_NTS));
    ASSERT_SQL(*cursor, cursor->execDirect("SELECT A FROM T FOR UPDATE"));
    // Absolute positions count from 1, so this is the row with the value 2, found as rows[1]
    // below.
    ASSERT_SQL(*cursor, SQLFetchScroll(*cursor, SQL_FETCH_ABSOLUTE, 2));

    Statement update(connection);
    SQLINTEGER value = 20;
    // Bound before the text is prepared: bindings belong to the statement and stay in force when
    // it gets a text.
    ASSERT_SQL(update,
               SQLBindParameter(update, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, nullptr));
    ASSERT_SQL(update, update.prepare("UPDATE T SET A = ? WHERE CURRENT OF C1"));
    ASSERT_SQL(update, SQLExecute(update));
    const std::vector<OracleTableRow> rows = server.tableRows("T");
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_THAT(rows[1].values, ElementsAre("20"));

    // The statement that the text names is freed: the next execution fails, and reaches for nothing of it.
    cursor.reset();
    // The cursor's name is part of the prepared text, so the missing cursor is noticed at this
    // execution. One record with 24000 is expected and nothing else.
    EXPECT_EQ(SQLExecute(update), SQL_ERROR);
    EXPECT_THAT(update.states(), ElementsAre("24000")) << update.messages();
}

// The describe cache keys a query by its select list, up to its WHERE: words in a comment or a q-quoted literal of the
// list end nothing, so queries whose lists differ there never share their columns.
TEST_F(OracleStatement, TheDescribeCacheNeverGivesAQueryTheColumnsOfAnother) {
    const struct {
        const char* first;
        const char* second;
    } cases[] = {
        {"SELECT A /* WHERE */, B FROM T", "SELECT A /* WHERE */ FROM U"},
        {"SELECT A -- ORDER BY\n, B FROM T", "SELECT A -- ORDER BY\n FROM U"},
        {"SELECT q'[it's WHERE]' A, B FROM T", "SELECT q'[it's WHERE]' A FROM U"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.first);
        server.clearAnswers();
        server.answer(
            OracleAnswer{.sql = entry.first,
                         .columns = {{.name = "A", .type = 1, .size = 10}, {.name = "B", .type = 1, .size = 10}},
                         .rows = {{"a", "b"}}});
        server.answer(
            OracleAnswer{.sql = entry.second, .columns = {{.name = "A", .type = 1, .size = 10}}, .rows = {{"only"}}});
        // Both queries of a pair run over this one connection, one after the other, so the second
        // meets whatever the first left in the cache.
        Connection own(environment);
        ASSERT_SQL(own, own.connect(connectionString("CachedDescLimit=4;WireProtocolMode=2;")));
        for (const char* text : {entry.first, entry.second}) {
            SCOPED_TRACE(text);
            Statement statement(own);
            ASSERT_SQL(statement, statement.execDirect(text));
            SQLSMALLINT columns = 0;
            ASSERT_SQL(statement, SQLNumResultCols(statement, &columns));
            // Compares pointers, not texts. That works because the loop runs over copies of the
            // same two pointers.
            EXPECT_EQ(columns, text == entry.first ? 2 : 1);
            const Rows expected = text == entry.first ? Rows{{"a", "b"}} : Rows{{"only"}};
            // The values are checked as well, since rows read with another query's columns would
            // be cut up wrongly.
            EXPECT_EQ(statement.rows(), expected);
        }
    }
}

TEST_F(OracleStatement, APreparedQueryIsDescribedBeforeItRuns) {
    // The columns cover the ways a type is mapped: N and A+B have a precision and become
    // SQL_DECIMAL, F has none and becomes SQL_DOUBLE, and the fraction of TS adds a point and 6
    // digits to the 19 characters of a timestamp, which gives 26.
    server.answer(OracleAnswer{.sql = "SELECT * FROM T",
                               .columns = {{.name = "A", .type = 1, .size = 10},
                                           {.name = "N", .type = 2, .precision = 10, .scale = 2},
                                           {.name = "F", .type = 2},
                                           {.name = "D", .type = 12},
                                           {.name = "TS", .type = 180, .scale = 6},
                                           {.name = "R", .type = 23, .size = 16},
                                           {.name = "A+B", .type = 2, .precision = 5}}});
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("SELECT * FROM T"));
    SQLSMALLINT count = 0;
    // Asking for the number of columns before any execution makes the driver get the description
    // from the server.
    ASSERT_SQL(statement, SQLNumResultCols(statement, &count));
    // The loop below describes seven columns, so another number ends the test here.
    ASSERT_EQ(count, 7);
    struct Described {
        std::string name;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
    };
    const Described expected[] = {
        {"A", SQL_VARCHAR, 10, 0},        {"N", SQL_DECIMAL, 10, 2},         {"F", SQL_DOUBLE, 15, 0},
        {"D", SQL_TYPE_TIMESTAMP, 19, 0}, {"TS", SQL_TYPE_TIMESTAMP, 26, 6}, {"R", SQL_VARBINARY, 16, 0},
        {"A+B", SQL_DECIMAL, 5, 0},
    };
    for (SQLUSMALLINT column = 1; column <= 7; ++column) {
        const Described& want = expected[column - 1];
        SCOPED_TRACE(want.name);
        char name[32] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        ASSERT_SQL(statement, SQLDescribeCol(statement, column, reinterpret_cast<SQLCHAR*>(name), sizeof name,
                                             &nameLength, &type, &size, &digits, &nullable));
        EXPECT_EQ(name, want.name);
        EXPECT_EQ(type, want.type);
        // The size of the double is left open, so the 15 in the table is not compared.
        if (want.type != SQL_DOUBLE) {
            EXPECT_EQ(size, want.size);
        }
        EXPECT_EQ(digits, want.digits);
    }
    // An expression cannot be written back.
    SQLLEN updatable = 0;
    // A numeric attribute comes back through the last pointer; the text buffer stays null. Column
    // 7 is A+B.
    ASSERT_SQL(statement, SQLColAttribute(statement, 7, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &updatable));
    EXPECT_EQ(updatable, SQL_ATTR_READONLY);
    // Nothing ran: the server only parsed and described the text.
    for (const OracleRequest& request : server.takeRequests()) {
        if (request.kind == "call" && request.text == "execute") {
            // An execute call may serve the description alone. The last character of its options
            // has to be '1', which marks one that does not run the text.
            EXPECT_EQ(request.fields.at("options").back(), '1') << request.fields.at("options");
        }
    }
}

TEST_F(OracleStatement, AFailureWithoutAnErrorTextStillReportsOne) {
    // The server refuses to describe the text with an error number for which nothing is posted.
    server.answer(
        OracleAnswer{.sql = "SELECT L FROM T", .columns = {{.name = "L", .type = 1, .size = 5}}, .error = 1406});
    connect();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("SELECT L FROM T"));
    SQLSMALLINT count = 0;
    // The failure shows at the first call that needs the description, not at the prepare before
    // it.
    EXPECT_EQ(SQLNumResultCols(statement, &count), SQL_ERROR);
    // Exactly one record, with the general error state HY000: an error number without a text must
    // not leave the application without a diagnostic.
    EXPECT_THAT(statement.states(), ElementsAre("HY000"));
}

TEST_F(OracleStatement, ACatalogQueryThatFailsFailsTheCatalogFunction) {
    // The text of the dictionary query, as the first call sends it; then the server refuses it.
    connect();
    std::string text;
    {
        Statement statement(connection);
        // This first call runs without a posted answer; it is there to put the driver's own query
        // into the log, which connect() has emptied.
        ASSERT_SQL(statement, SQLTables(statement, nullptr, 0, nullptr, 0, (SQLCHAR*)"T", SQL_NTS, nullptr, 0));
        const std::vector<std::string> texts = executedTexts();
        // Guards the back() behind it, which needs at least one element.
        ASSERT_FALSE(texts.empty());
        text = texts.back();
    }
    struct Case {
        int error;
        const char* state;
    };
    // 1406 is a number for which nothing is posted: the failure still has its words.
    for (const Case entry : {Case{942, "42S02"}, Case{1406, "HY000"}}) {
        SCOPED_TRACE(entry.error);
        // Removes the answer of the round before, so that the same text now fails with this
        // round's number.
        server.clearAnswers();
        server.answer(OracleAnswer{.sql = text, .error = entry.error});
        Statement statement(connection);
        // The same arguments as in the first call, so that the driver sends the very text for
        // which the error is posted.
        EXPECT_EQ(SQLTables(statement, nullptr, 0, nullptr, 0, (SQLCHAR*)"T", SQL_NTS, nullptr, 0), SQL_ERROR);
        EXPECT_THAT(statement.states(), Contains(entry.state));
    }
}

} // namespace
} // namespace vantorel::test
