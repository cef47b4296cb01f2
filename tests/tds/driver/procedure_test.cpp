// Procedure calls, their output parameters and return values, and parameter arrays, on the first and on later
// executions, through the driver manager against the stand-in server.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs stored procedure calls and a parameter-array INSERT through ODBC against a server that the
// fixture owns. The tests create their objects directly on that server, bind buffers by address,
// then refill the buffers and execute the same statement several times. In the procedure tests,
// results are drained until SQL_NO_DATA before output buffers are checked. SQL_CLOSE between
// executions ends the cursor but keeps the bindings and any prepared text, so a value left over
// from an earlier run would show up as a mismatch.
class Procedures : public ::testing::Test {
protected:
    Procedures() : connection(environment, connectionString()) {}

    // The string already ends in a semicolon before extra is appended, so extra needs no leading
    // one: "WireProtocolMode=0" becomes the last keyword.
    std::string connectionString(std::string_view extra = {}) const {
        return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
               ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";" + std::string(extra);
    }

    // Declaration order matters: connectionString() reads the server's host and port while
    // connection is being constructed, so server must come before it. Destruction runs in reverse,
    // which closes the connection before the environment and the server go away.
    SqlServer server;
    OdbcSandbox sandbox;
    Environment environment;
    Connection connection;
};

TEST_F(Procedures, OutputsAndReturnValueLandOnEveryExecution) {
    // The SELECT makes the call return a row ahead of its outputs, so the outputs have to be
    // picked up after a result set. The label is both read and written, and a negative @given
    // turns the amount into NULL.
    server.execute("CREATE PROCEDURE scaled @given int, @label nvarchar(20) OUTPUT, @amount decimal(10, 2) OUTPUT AS\n"
                   "BEGIN SELECT @given AS given; SET @label = @label + N'!';\n"
                   "SET @amount = CASE WHEN @given < 0 THEN NULL ELSE @given * 1.5 END; RETURN @given + 1 END");
    struct Execution {
        SQLINTEGER given;
        std::u16string label;
        SQLINTEGER status;
        std::u16string labelAfter;
        // A null pointer means the amount is expected to come back as NULL.
        const char* amount;
    };
    // For 21, the amount is 21 * 1.5, shown as "31.50" at scale 2, and the return value is 22. The
    // emoji is a surrogate pair, so the second label goes in as 3 units (6 bytes) and comes back
    // as 4 units (8 bytes). The empty label is sent with length 0, which is not NULL, so appending
    // gives "!" where a NULL would have stayed NULL.
    const Execution executions[] = {
        {21, u"a", 22, u"a!", "31.50"},
        {4, u"b\U0001F600", 5, u"b\U0001F600!", "6.00"},
        {-1, u"", 0, u"!", nullptr},
    };
    // On TDS 7.4 and 7.1, prepared and sent directly.
    const Connection older(environment, connectionString("WireProtocolMode=0"));
    using Run = std::pair<const Connection*, bool>;
    // The pairs hold pointers, so both connections are used in place, and the trace below can tell
    // them apart by address.
    for (const auto& [on, prepared] :
         {Run{&connection, true}, Run{&connection, false}, Run{&older, true}, Run{&older, false}}) {
        SCOPED_TRACE(prepared ? "prepared" : "direct");
        SCOPED_TRACE(on == &older ? "TDS 7.1" : "TDS 7.4");
        Statement statement(*on);
        const std::string call = "{? = call scaled(?, ?, ?)}";
        if (prepared) {
            ASSERT_SQL(statement, statement.prepare(call));
        }
        // No execution expects -99, so a return value that was never written cannot pass.
        SQLINTEGER status = -99;
        SQLINTEGER given = 0;
        // Room for nvarchar(20) in UTF-16 units plus the terminator.
        char16_t label[21] = {};
        char amount[16] = {};
        SQLLEN statusLength = 0;
        SQLLEN labelLength = 0;
        SQLLEN amountLength = 0;
        // The marker before "= call" is parameter 1, so the procedure's own parameters start at 2.
        ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status,
                                               0, &statusLength));
        ASSERT_SQL(statement,
                   SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &given, 0, nullptr));
        // The column size of 20 counts characters, while the buffer size (42 here) and the length
        // count bytes.
        ASSERT_SQL(statement, SQLBindParameter(statement, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0,
                                               label, sizeof label, &labelLength));
        ASSERT_SQL(statement, SQLBindParameter(statement, 4, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 2, amount,
                                               sizeof amount, &amountLength));
        for (const Execution& execution : executions) {
            SCOPED_TRACE(execution.given);
            // The binding holds the address of this variable, and the value is read at execution,
            // so assigning it is enough to change the parameter.
            given = execution.given;
            std::memset(label, 0, sizeof label);
            std::memcpy(label, execution.label.data(), execution.label.size() * 2);
            // This variable carries the input length and then receives the output length. After
            // the first run it holds 4 for "a!", while the next label needs 6, so it must be set
            // again before each execution.
            labelLength = static_cast<SQLLEN>(execution.label.size() * 2);
            std::strcpy(amount, "untouched");
            status = -99;
            const SQLRETURN result = prepared ? SQLExecute(statement) : statement.execDirect(call);
            ASSERT_SQL(statement, result);
            EXPECT_EQ(statement.rows(), (Rows{{std::to_string(execution.given)}}));
            // ODBC guarantees output parameters and the return value only once SQLMoreResults has
            // returned SQL_NO_DATA, so this must precede the checks below.
            ASSERT_EQ(SQLMoreResults(statement), SQL_NO_DATA) << statement.messages();
            // A RETURN of a NULL expression gives 0.
            EXPECT_EQ(status, execution.given < 0 ? 0 : execution.status);
            EXPECT_EQ(statusLength, static_cast<SQLLEN>(sizeof status));
            EXPECT_EQ(labelLength, static_cast<SQLLEN>(execution.labelAfter.size() * 2));
            // Constructing from the bare pointer stops at the first zero unit, so this also checks
            // the terminator.
            EXPECT_EQ(std::u16string(label), execution.labelAfter);
            if (execution.amount) {
                EXPECT_STREQ(amount, execution.amount);
                EXPECT_EQ(amountLength, static_cast<SQLLEN>(std::strlen(execution.amount)));
            } else {
                // For NULL the indicator alone carries the answer; the buffer's content is not
                // checked.
                EXPECT_EQ(amountLength, SQL_NULL_DATA);
            }
            ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
        }
    }
}

TEST_F(Procedures, LongOutputsArriveWholeOnEveryExecution) {
    // The casts to max types keep REPLICATE from cutting its result at 8000 bytes. The escaped
    // bytes are U+1F600 in UTF-8, so one repetition yields 3 UTF-16 units of text and 3 bytes of
    // binary.
    server.execute("CREATE PROCEDURE long_outputs @count int, @text nvarchar(max) OUTPUT, @bytes varbinary(max) OUTPUT"
                   " AS\nBEGIN SET @text = REPLICATE(CAST(N'a\xF0\x9F\x98\x80' AS nvarchar(max)), @count);\n"
                   "SET @bytes = CAST(REPLICATE(CAST('xyz' AS varchar(max)), @count) AS varbinary(max)) END");
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("{call long_outputs(?, ?, ?)}"));
    SQLINTEGER count = 0;
    // Room for the longest value and its terminator.
    constexpr SQLINTEGER largest = 400'000;
    // At 400,000 repetitions the text takes 1,200,000 units plus a terminator. Binary data gets no
    // terminator, so its buffer has no extra element.
    std::vector<char16_t> text(3 * largest + 1);
    std::vector<char> bytes(3 * largest);
    SQLLEN textLength = 0;
    SQLLEN bytesLength = 0;
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &count, 0, nullptr));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0,
                                           text.data(), static_cast<SQLLEN>(text.size() * 2), &textLength));
    ASSERT_SQL(statement, SQLBindParameter(statement, 3, SQL_PARAM_OUTPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0,
                                           bytes.data(), static_cast<SQLLEN>(bytes.size()), &bytesLength));
    // Going from the largest value to 3 and then 0 leaves old data in the buffers beyond the new
    // end, so a stale length or a missing terminator is noticed. Zero repetitions must give an
    // empty value of length 0, not NULL. The last size checks that long values still work after
    // short ones.
    for (const SQLINTEGER repetitions : std::initializer_list<SQLINTEGER>{largest, 3, 0, 70'000}) {
        SCOPED_TRACE(repetitions);
        count = repetitions;
        ASSERT_SQL(statement, SQLExecute(statement));
        EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA) << statement.messages();
        std::u16string expectedText;
        std::string expectedBytes;
        for (SQLINTEGER index = 0; index < repetitions; ++index) {
            expectedText += u"a\U0001F600";
            expectedBytes += "xyz";
        }
        ASSERT_EQ(textLength, static_cast<SQLLEN>(expectedText.size() * 2));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings, which can
        // exceed a million units.
        EXPECT_TRUE(std::u16string(text.data()) == expectedText);
        ASSERT_EQ(bytesLength, static_cast<SQLLEN>(expectedBytes.size()));
        EXPECT_TRUE(std::string(bytes.data(), expectedBytes.size()) == expectedBytes);
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }
}

TEST_F(Procedures, OutputsOfAParameterArrayLandInEachSetsBuffers) {
    server.execute("CREATE PROCEDURE doubled @given int, @result int OUTPUT AS\n"
                   "BEGIN SET @result = 2 * @given; RETURN @given END");
    Statement statement(connection);
    constexpr std::size_t sets = 3;
    // These receive the procedure's return values; setStatuses further down receives ODBC's
    // verdict on each parameter set.
    SQLINTEGER statuses[sets] = {};
    SQLLEN statusLengths[sets] = {};
    SQLINTEGER given[sets] = {};
    SQLINTEGER results[sets] = {};
    SQLLEN resultLengths[sets] = {};
    SQLUSMALLINT setStatuses[sets] = {};
    SQLULEN processed = 0;
    // With the default column-wise binding, each bound pointer is the first element of an array,
    // and set i uses element i of the values and of the lengths.
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, sets));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, setStatuses));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
    ASSERT_SQL(statement, statement.prepare("{? = call doubled(?, ?)}"));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, statuses, 0,
                                           statusLengths));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, given, 0, nullptr));
    ASSERT_SQL(statement, SQLBindParameter(statement, 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, results, 0,
                                           resultLengths));
    for (const SQLINTEGER base : {1, 100}) {
        SCOPED_TRACE(base);
        for (std::size_t set = 0; set < sets; ++set) {
            given[set] = base + static_cast<SQLINTEGER>(set);
            // Expected values are all positive, so -1 exposes an element that was not written,
            // including one left from the previous base.
            results[set] = statuses[set] = -1;
        }
        SQLRETURN result = SQLExecute(statement);
        // Outputs of the later sets may arrive only as the reply is walked, so it is read to the
        // end. Anything other than SQL_SUCCESS, a warning included, stops the loop and fails the
        // assertion after it.
        while (result == SQL_SUCCESS) {
            result = SQLMoreResults(statement);
        }
        ASSERT_EQ(result, SQL_NO_DATA) << statement.messages();
        EXPECT_EQ(processed, sets);
        EXPECT_THAT(setStatuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS));
        // Base 100 sends 100, 101 and 102 and expects 200, 202 and 204, with the inputs themselves
        // as return values.
        EXPECT_THAT(results, ElementsAre(2 * base, 2 * (base + 1), 2 * (base + 2)));
        EXPECT_THAT(statuses, ElementsAre(base, base + 1, base + 2));
        EXPECT_THAT(resultLengths, ElementsAre(4, 4, 4));
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }
}

TEST_F(Procedures, PreparedArrayReportsEachSetOnEveryExecution) {
    // The row with id 3 is there so that the third set of the first execution violates the primary
    // key.
    server.execute("CREATE TABLE keyed (id int PRIMARY KEY, name varchar(10))\nINSERT keyed VALUES (3, 'three')");
    Statement statement(connection);
    constexpr std::size_t sets = 4;
    SQLINTEGER ids[sets] = {};
    // The length of one row, 11 bytes, is also the distance from one set's name to the next; it is
    // passed as the buffer length when the parameter is bound.
    char names[sets][11] = {};
    SQLLEN nameLengths[sets] = {};
    SQLUSMALLINT statuses[sets] = {};
    SQLULEN processed = 0;
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, sets));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
    ASSERT_SQL(statement, statement.prepare("INSERT keyed VALUES (?, ?)"));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr));
    struct Execution {
        SQLINTEGER ids[sets];
        SQLUSMALLINT statuses[sets];
        SQLLEN count;
        /// A long type has no size in its declaration, so it may grow from one execution to the next.
        SQLULEN nameSize;
    };
    // The first execution loses id 3 to the existing row, and the second loses id 1, which the
    // first inserted. The failing set thus moves from third to first, which shows up any status
    // kept from before. The third execution has no duplicates, and its "n10" needs the larger name
    // size of 3.
    const Execution executions[] = {
        {{1, 2, 3, 4}, {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS}, 3, 2},
        {{1, 5, 6, 7}, {SQL_PARAM_ERROR, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS}, 3, 2},
        {{8, 9, 10, 11}, {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS}, 4, 3},
    };
    for (const Execution& execution : executions) {
        SCOPED_TRACE(execution.ids[0]);
        // Only this parameter is bound again, since its declared size changes between executions;
        // the statement is not prepared again.
        ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                                               execution.nameSize, 0, names, sizeof names[0], nameLengths));
        for (std::size_t set = 0; set < sets; ++set) {
            ids[set] = execution.ids[set];
            std::snprintf(names[set], sizeof names[set], "n%d", static_cast<int>(ids[set]));
            // The last set's name is NULL.
            nameLengths[set] = set + 1 == sets ? SQL_NULL_DATA : SQL_NTS;
        }
        const bool allSucceed = execution.count == static_cast<SQLLEN>(sets);
        // One failed set does not fail the whole execution: the others are still inserted, and the
        // call reports SQL_SUCCESS_WITH_INFO.
        EXPECT_EQ(SQLExecute(statement), allSucceed ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << statement.messages();
        // Failed sets count as processed, so this is 4 even when only 3 rows went in.
        EXPECT_EQ(processed, sets);
        EXPECT_THAT(statuses, ElementsAreArray(execution.statuses));
        SQLLEN count = 0;
        // The count is the sum over all sets, so the first execution gives 3 for its four sets.
        ASSERT_SQL(statement, SQLRowCount(statement, &count));
        EXPECT_EQ(count, execution.count);
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }
    // Id 3 keeps its seeded name, so the rejected set changed nothing. Ids 4, 7 and 11 came from
    // the last set of their executions and therefore have NULL names.
    EXPECT_THAT(server.query("SELECT id, name FROM keyed WHERE id IN (1, 3, 4, 7, 10, 11) ORDER BY id"),
                ElementsAre("1|n1", "3|three", "4|NULL", "7|NULL", "10|n10", "11|NULL"));
    // One seeded row plus 3, 3 and 4 inserted ones.
    EXPECT_EQ(server.query("SELECT COUNT(*) FROM keyed"), std::vector<std::string>{"11"});
}

TEST_F(Procedures, CountsAndResultsOfACallComeInOrderBeforeItsReturnValue) {
    // GO splits the batch because CREATE PROCEDURE must be the first statement of its own.
    server.execute("CREATE TABLE items (n int)\nGO\n"
                   "CREATE PROCEDURE filled AS\n"
                   "BEGIN INSERT items VALUES (1), (2); SELECT n FROM items ORDER BY n; UPDATE items SET n = n + 10;\n"
                   "SELECT n FROM items ORDER BY n; RETURN 5 END");
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("{? = call filled}"));
    SQLINTEGER status = 0;
    SQLLEN statusLength = 0;
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0,
                                           &statusLength));
    for (int execution = 0; execution < 2; ++execution) {
        SCOPED_TRACE(execution);
        // Reset so that the 5 from the first execution cannot pass for the second one's.
        status = 0;
        ASSERT_SQL(statement, SQLExecute(statement));
        // Statements that change rows give a count and no rows; SELECTs give -1 and their rows.
        // The table is kept between executions: the first leaves 11 and 12, so the second selects
        // 1, 2, 11, 12, updates 4 rows and ends with 11, 12, 21, 22.
        const std::vector<BatchResult> expected = {
            {2, {}},
            {-1, execution == 0 ? Rows{{"1"}, {"2"}} : Rows{{"1"}, {"2"}, {"11"}, {"12"}}},
            {execution == 0 ? 2 : 4, {}},
            {-1, execution == 0 ? Rows{{"11"}, {"12"}} : Rows{{"11"}, {"12"}, {"21"}, {"22"}}},
        };
        // Collecting the results comes before the status check, because the return value follows
        // them in the reply.
        EXPECT_EQ(statement.results(), expected);
        EXPECT_EQ(status, 5);
        EXPECT_EQ(statusLength, 4);
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }
}

} // namespace
} // namespace vantorel::test
