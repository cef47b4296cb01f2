// Describing a prepared statement's result and parameters before it runs, through the driver manager, against the
// stand-in server, on the newest protocol and on an older one.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Prepares statements through the driver, asks for their columns or parameters before execution,
// and compares both the answers and the requests that the server received. Each test runs once per
// protocol entry, because the newer protocol describes by a procedure and the older one by SET
// FMTONLY or by the preparation. The server's list of requests is emptied whenever it is read, so
// tests read it once to drop earlier traffic and again after the step under test. Descriptions may
// switch the session to a mode that executes nothing, so several tests then insert or count rows
// to see that it has been left again.
struct Protocol {
    const char* name;
    const char* option;
    /// The protocol knows sp_describe_first_result_set.
    bool describesByProcedure;
};

constexpr Protocol protocols[] = {
    {"Tds74", "WireProtocolMode=3", true},
    {"Tds71", "WireProtocolMode=0", false},
};

// One column as SQLDescribeCol reports it. The field order matters, since the expected values are
// written as positional initializers.
struct Column {
    std::string name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;

    bool operator==(const Column&) const = default;
};

// Lets a failed comparison print the fields of a column instead of its raw bytes.
std::ostream& operator<<(std::ostream& stream, const Column& column) {
    return stream << column.name << " type " << column.type << " size " << column.size << " digits " << column.digits
                  << " nullable " << column.nullable;
}

struct Parameter {
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;

    bool operator==(const Parameter&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Parameter& parameter) {
    return stream << "type " << parameter.type << " size " << parameter.size << " digits " << parameter.digits;
}

// What SQLDescribeParam reports when it succeeds but nothing could be learned about the marker.
// Tests compare against it to tell a kept default from a real description.
constexpr Parameter undescribed{SQL_VARCHAR, 999, 0};

class DescribingStatements : public ::testing::TestWithParam<Protocol> {
protected:
    void SetUp() override {
        // The tables are created on the server directly, not through the driver, so these
        // statements do not touch the session under test. The two rows get the ids 1 and 2, and
        // later row counts start from these two.
        server.execute("CREATE TABLE items (id int IDENTITY PRIMARY KEY, name nvarchar(20) NOT NULL, "
                       "price decimal(10, 2), code char(4))\n"
                       "INSERT items (name, price, code) VALUES ('pen', 1.50, 'P001')\n"
                       "INSERT items (name, price, code) VALUES ('ink', 7.25, 'I001')");
        server.execute("CREATE PROCEDURE pricing @id int, @factor float AS SELECT price * @factor FROM items "
                       "WHERE id = @id");
        // The connection is made here and not as a plain member because its string needs the port
        // of the running server and the option of the current protocol.
        connection = std::make_unique<Connection>(environment, connectionString());
    }

    std::string connectionString() const {
        return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
               ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";" + GetParam().option;
    }

    /// The texts of the batches, and the procedures of the calls, since the last look.
    std::vector<std::string> requestTexts() {
        // Reading takes the requests away, so a second call returns only what came in between.
        // Batches give their whole text, calls only the name of their procedure, in the order of
        // arrival.
        std::vector<std::string> texts;
        for (const ReceivedRequest& request : server.takeRequests()) {
            if (request.kind == "batch") {
                texts.push_back(request.text);
            }
            for (const ReceivedCall& call : request.calls) {
                texts.push_back(call.procedure);
            }
        }
        return texts;
    }

    static std::vector<Column> columnsOf(Statement& statement) {
        SQLSMALLINT count = 0;
        // Asking for the number of columns on a prepared statement is what makes the driver
        // describe it; no execution is needed. A failure here is reported by require, so this
        // helper suits only statements whose description should succeed.
        statement.require(SQLNumResultCols(statement, &count));
        std::vector<Column> columns;
        // ODBC numbers result columns from 1.
        for (SQLUSMALLINT number = 1; number <= static_cast<SQLUSMALLINT>(count); ++number) {
            // The zeroed buffer holds names of up to 63 characters and the terminator. The name's
            // length is not asked for, so the string is read up to that terminator.
            SQLCHAR name[64] = {};
            Column column;
            statement.require(SQLDescribeCol(statement, number, name, sizeof name, nullptr, &column.type, &column.size,
                                             &column.digits, &column.nullable));
            column.name = reinterpret_cast<const char*>(name);
            columns.push_back(column);
        }
        return columns;
    }

    static Parameter parameterOf(Statement& statement, SQLUSMALLINT number) {
        Parameter parameter;
        SQLSMALLINT nullable = 0;
        // ODBC also reports whether the parameter may be null; that value is received but not
        // compared, so Parameter has no field for it.
        statement.require(
            SQLDescribeParam(statement, number, &parameter.type, &parameter.size, &parameter.digits, &nullable));
        return parameter;
    }

    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
    // Declared last, so it is closed before the environment and the server that it depends on are
    // destroyed.
    std::unique_ptr<Connection> connection;
};

TEST_P(DescribingStatements, ResultIsDescribedBeforeExecution) {
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.prepare("SELECT id, name, price, code, price * 2 FROM items WHERE id = ?"));
    // Drops what the connection and the preparation sent, so that the checks below see only the
    // requests of the description.
    server.takeRequests();
    // Only the four plain columns are listed. The fifth, price * 2, is checked by its empty name
    // and then removed, so its type is not compared.
    const std::vector<Column> expected = {
        {"id", SQL_INTEGER, 10, 0, SQL_NO_NULLS},
        {"name", SQL_WVARCHAR, 20, 0, SQL_NO_NULLS},
        {"price", SQL_DECIMAL, 10, 2, SQL_NULLABLE},
        {"code", SQL_CHAR, 4, 0, SQL_NULLABLE},
    };
    std::vector<Column> columns = columnsOf(statement);
    ASSERT_EQ(columns.size(), 5U);
    // An expression has no name.
    EXPECT_EQ(columns.back().name, "");
    columns.pop_back();
    EXPECT_EQ(columns, expected);
    if (GetParam().describesByProcedure) {
        // The marker's type comes from the column that it is compared with, under SET FMTONLY.
        const std::vector<std::string> texts = requestTexts();
        // Guards the call of back below, which must not be made on an empty vector.
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "sp_describe_first_result_set");
    } else {
        // The older protocol needs exactly one request: the statement with null in place of the
        // marker, between switching FMTONLY on and off in the same batch.
        EXPECT_EQ(requestTexts(), std::vector<std::string>{"SET FMTONLY ON SELECT id, name, price, code, price * 2 "
                                                           "FROM items WHERE id = null SET FMTONLY OFF"});
    }
    // The parameter is bound only now, which shows that the description did not need it. Id 2 is
    // the ink at 7.25, so the expression gives 14.50.
    SQLINTEGER id = 2;
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr));
    ASSERT_SQL(statement, SQLExecute(statement));
    EXPECT_EQ(statement.rows(), (Rows{{"2", "ink", "7.25", "I001", "14.50"}}));
}

// The server describes only a text whose markers are declared, as it runs only such texts by sp_executesql.
TEST_P(DescribingStatements, MarkersAreDeclaredAsTheExecutionWouldDeclareThem) {
    if (!GetParam().describesByProcedure) {
        GTEST_SKIP() << "the older protocol describes by SET FMTONLY, where the markers are null";
    }
    struct DeclarationCase {
        const char* statement;
        bool bindsFirst;
        const char* declarations;
        std::vector<Column> columns;
        /// The server refuses the guess, and the text is described with null for the marker.
        const char* describedText = nullptr;
    };
    const Column name{"name", SQL_WVARCHAR, 20, 0, SQL_NO_NULLS};
    const Column price{"price", SQL_DECIMAL, 10, 2, SQL_NULLABLE};
    // In the first case the binding as SQL_BIGINT decides the declaration, although the column id
    // is an int. In the second nothing is bound, so the types come from the columns id and price
    // that the markers are compared with.
    const DeclarationCase cases[] = {
        {"SELECT name FROM items WHERE id = ?", true, "@P1 bigint", {name}},
        {"SELECT name, price FROM items WHERE id = ? AND price < ?", false, "@P1 int,@P2 decimal(10,2)", {name, price}},
        // Nothing tells the type of a marker in arithmetic.
        {"SELECT name FROM items WHERE id = ? + 1",
         false,
         "@P1 sql_variant",
         {name},
         "SET FMTONLY ON SELECT name FROM items WHERE id = null + 1 SET FMTONLY OFF"},
    };
    for (const DeclarationCase& test : cases) {
        SCOPED_TRACE(test.statement);
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.prepare(test.statement));
        // Declared outside the branch because the binding keeps its address, which must stay valid
        // as long as the statement may read it.
        SQLBIGINT id = 2;
        if (test.bindsFirst) {
            ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &id,
                                                   0, nullptr));
        }
        // The binding comes before this point and the description after it, so only the requests
        // made for the description are examined.
        server.takeRequests();
        EXPECT_EQ(columnsOf(statement), test.columns);
        std::vector<std::string> declarations;
        std::string lastBatch;
        for (const ReceivedRequest& request : server.takeRequests()) {
            // Keeps the text of the latest batch; a request of another kind leaves it unchanged.
            lastBatch = request.kind == "batch" ? request.text : lastBatch;
            for (const ReceivedCall& call : request.calls) {
                // The first argument is the statement and the second the declarations of its
                // parameters, so only calls that carry both are collected.
                if (call.procedure == "sp_describe_first_result_set" && call.arguments.size() == 2) {
                    declarations.push_back(call.arguments[1].value);
                }
            }
        }
        // Exactly one describing call is expected, also where the server refuses it: the
        // sql_variant guess is sent once, and then the batch with null follows.
        EXPECT_EQ(declarations, std::vector<std::string>{test.declarations});
        if (test.describedText != nullptr) {
            EXPECT_EQ(lastBatch, test.describedText);
        }
    }
}

TEST_P(DescribingStatements, ProcedureResultIsDescribedWithoutRunningIt) {
    server.execute(
        "CREATE PROCEDURE cheapen AS\nSET NOCOUNT ON\nUPDATE items SET price = 0\nSELECT name, price FROM items");
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.prepare("{call cheapen}"));
    // The UPDATE comes before the SELECT, so the description has to find the result behind a
    // statement that it must not carry out.
    EXPECT_EQ(columnsOf(statement), (std::vector<Column>{{"name", SQL_WVARCHAR, 20, 0, SQL_NO_NULLS},
                                                         {"price", SQL_DECIMAL, 10, 2, SQL_NULLABLE}}));
    // Asked of the server itself while the statement is prepared and described but not executed:
    // the price is still 1.50. After SQLExecute both prices are 0.00.
    EXPECT_EQ(server.query("SELECT price FROM items WHERE id = 1"), std::vector<std::string>{"1.50"});
    ASSERT_SQL(statement, SQLExecute(statement));
    EXPECT_EQ(statement.rows(), (Rows{{"pen", "0.00"}, {"ink", "0.00"}}));
}

TEST_P(DescribingStatements, QueryWithoutParametersIsDescribedByItsPreparation) {
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.prepare("SELECT code FROM items ORDER BY id"));
    server.takeRequests();
    EXPECT_EQ(columnsOf(statement), (std::vector<Column>{{"code", SQL_CHAR, 4, 0, SQL_NULLABLE}}));
    // Taken before the execution, so that the requests of describing and of executing are held
    // apart.
    const std::vector<std::string> describing = requestTexts();
    ASSERT_SQL(statement, SQLExecute(statement));
    EXPECT_EQ(statement.rows(), (Rows{{"P001"}, {"I001"}}));
    if (!GetParam().describesByProcedure) {
        // The handle of the preparation serves the execution.
        EXPECT_EQ(describing, std::vector<std::string>{"sp_prepare"});
        EXPECT_EQ(requestTexts(), std::vector<std::string>{"sp_execute"});
    }
}

TEST_P(DescribingStatements, StatementsWithoutResultNeedNoRequest) {
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.prepare("INSERT items (name) VALUES ('cap')"));
    server.takeRequests();
    // Starts at -1 so that the 0 expected below can only have been written by the driver.
    SQLSMALLINT count = -1;
    ASSERT_SQL(statement, SQLNumResultCols(statement, &count));
    EXPECT_EQ(count, 0);
    EXPECT_THAT(requestTexts(), ::testing::IsEmpty());
}

// The description puts text around the statement. Were the closing SET FMTONLY OFF to follow on
// the same line as the comment, it would be part of that comment and the session would go on
// without executing anything.
TEST_P(DescribingStatements, TrailingLineCommentLeavesTheSessionExecuting) {
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.prepare("SELECT name FROM items WHERE id = ? -- the one asked for"));
    EXPECT_EQ(columnsOf(statement), (std::vector<Column>{{"name", SQL_WVARCHAR, 20, 0, SQL_NO_NULLS}}));
    // A second statement on the same connection uses the same session. Its insert takes the two
    // rows of the setup to three, which happens only if the session executes again.
    Statement next(*connection);
    next.run("INSERT items (name) VALUES ('cap')");
    EXPECT_EQ(next.run("SELECT COUNT(*) FROM items"), (Rows{{"3"}}));
}

TEST_P(DescribingStatements, FailedDescriptionLeavesTheSessionExecuting) {
    // Inserts one row and returns the new count. In a session still under FMTONLY the insert would
    // add nothing and the count would return no row.
    const auto countAfterInsert = [&] {
        Statement next(*connection);
        next.run("INSERT items (name) VALUES ('cap')");
        return next.run("SELECT COUNT(*) FROM items");
    };
    Statement statement(*connection);
    ASSERT_SQL(statement, statement.prepare("SELECT nothing FROM items WHERE id = ?"));
    SQLSMALLINT count = 0;
    // The table has no column of that name. For the result columns this is an error that carries
    // the server's message, unlike the parameter description further down.
    EXPECT_EQ(SQLNumResultCols(statement, &count), SQL_ERROR);
    EXPECT_THAT(statement.messages(), HasSubstr("nothing"));
    EXPECT_EQ(countAfterInsert(), (Rows{{"3"}}));

    // The parameters of a statement that cannot be described keep the defaults.
    Statement other(*connection);
    ASSERT_SQL(other, other.prepare("SELECT id FROM items WHERE nothing = ?"));
    // The helper requires success, so this also checks that SQLDescribeParam does not fail here,
    // although the text names an unknown column.
    EXPECT_EQ(parameterOf(other, 1), undescribed);
    EXPECT_EQ(countAfterInsert(), (Rows{{"4"}}));
}

// A statement and the description expected for each of its markers, in the order in which they
// stand in the text.
struct ParameterCase {
    const char* statement;
    std::vector<Parameter> expected;
};

TEST_P(DescribingStatements, ParametersTakeTheDescriptionOfWhatTheyMeet) {
    constexpr Parameter integer{SQL_INTEGER, 10, 0};
    constexpr Parameter price{SQL_DECIMAL, 10, 2};
    constexpr Parameter name{SQL_WVARCHAR, 20, 0};
    constexpr Parameter code{SQL_CHAR, 4, 0};
    constexpr Parameter factor{SQL_FLOAT, 53, 0};
    // In price * 2 the int counts as 10 digits, so the product has 10 + 10 + 1 = 21 digits and
    // keeps the scale 2. An INSERT without a column list skips the identity column: its three
    // values go to name, price and code, and the markers meet the first and last. With named
    // procedure arguments the name decides, so @factor comes first although it is declared second.
    // A marker inside arithmetic keeps the default.
    const ParameterCase cases[] = {
        {"SELECT * FROM items WHERE id = ? AND price BETWEEN ? AND ?", {integer, price, price}},
        {"SELECT name FROM items WHERE ? = code OR price * 2 > ?", {code, {SQL_DECIMAL, 21, 2}}},
        {"SELECT name FROM items WHERE price = ? + 1", {undescribed}},
        {"SELECT name FROM items WHERE id IN (?, ?)", {integer, integer}},
        {"SELECT name FROM items WHERE ? IN (SELECT id FROM items WHERE price > ?)", {integer, price}},
        {"INSERT INTO items VALUES (?, 5, ?)", {name, code}},
        {"INSERT INTO items (code, name) VALUES (?, ?)", {code, name}},
        {"UPDATE items SET price = ?, name = name + 'x' WHERE id = ?", {price, integer}},
        {"DELETE FROM items WHERE name = ?", {name}},
        {"{call pricing(?, ?)}", {integer, factor}},
        {"EXEC pricing @factor = ?, @id = ?", {factor, integer}},
    };
    for (const ParameterCase& test : cases) {
        SCOPED_TRACE(test.statement);
        Statement statement(*connection);
        ASSERT_SQL(statement, statement.prepare(test.statement));
        for (std::size_t index = 0; index < test.expected.size(); ++index) {
            // Parameters are numbered from 1, the expected values from 0.
            EXPECT_EQ(parameterOf(statement, static_cast<SQLUSMALLINT>(index + 1)), test.expected[index]);
        }
    }
    // Each description ran under SET FMTONLY, which is off again.
    Statement next(*connection);
    // The count is still two, so none of the INSERT and DELETE statements above was carried out by
    // being described.
    EXPECT_EQ(next.run("SELECT COUNT(*) FROM items"), (Rows{{"2"}}));
}

// Two cases in which the description of a parameter is an error and not the default: a text whose
// parenthesis is never closed, and a procedure that the server does not know. The message has to
// say which of the two it was.
TEST_P(DescribingStatements, UnreadableTextsFailOrKeepTheDefaults) {
    Statement unclosed(*connection);
    ASSERT_SQL(unclosed, unclosed.prepare("SELECT name FROM items WHERE (id = ?"));
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQLDescribeParam(unclosed, 1, &type, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_THAT(unclosed.messages(), HasSubstr("could not be analysed"));

    Statement unknown(*connection);
    ASSERT_SQL(unknown, unknown.prepare("{call nowhere(?)}"));
    EXPECT_EQ(SQLDescribeParam(unknown, 1, &type, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_THAT(unknown.messages(), HasSubstr("no parameters of the procedure"));
}

TEST_P(DescribingStatements, PositionedUpdateChangesOnlyTheCursorRow) {
    // The first column does not tell the rows apart; the identity column does.
    server.execute("CREATE TABLE grouped (team int, id int IDENTITY, score int)\n"
                   "INSERT grouped (team, score) VALUES (1, 10)\nINSERT grouped (team, score) VALUES (1, 20)");
    // The framework keeps the rows of a static cursor itself, so the driver makes the search for the row.
    const Connection emulating(environment, connectionString() + ";EnableScrollableCursors=0");
    // The cursor and the update are separate statements on one connection, as a cursor name is
    // known only within its connection.
    Statement cursor(emulating);
    ASSERT_SQL(cursor, cursor.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
    // The name has to be set before the query opens the cursor. ODBC takes a pointer to non-const
    // characters, hence the cast.
    ASSERT_SQL(cursor, SQLSetCursorName(cursor, reinterpret_cast<SQLCHAR*>(const_cast<char*>("scores")), SQL_NTS));
    ASSERT_SQL(cursor, cursor.execDirect("SELECT team, id, score FROM grouped FOR UPDATE"));
    // WHERE CURRENT OF needs a current row; this fetch makes it the first one, with id 1 and score
    // 10.
    ASSERT_SQL(cursor, SQLFetch(cursor));
    Statement update(emulating);
    server.takeRequests();
    const auto sentTexts = [&] {
        std::vector<std::string> sent;
        for (const ReceivedRequest& request : server.takeRequests()) {
            for (const ReceivedCall& call : request.calls) {
                // The first argument holds the text of the statement. A call without arguments
                // adds an empty string, since front must not be used on an empty list.
                sent.push_back(call.arguments.empty() ? "" : call.arguments.front().value);
            }
        }
        return sent;
    };
    ASSERT_SQL(update, update.execDirect("UPDATE grouped SET score = 99 WHERE CURRENT OF scores"));
    EXPECT_THAT(sentTexts(), Contains(HasSubstr("UPDATE grouped SET score = 99 WHERE id=@P1")));
    ASSERT_SQL(cursor, SQLFreeStmt(cursor, SQL_CLOSE));
    // Both rows have team 1, so a search by the first column would have changed both scores to 99.
    // Only the row with id 1 has changed.
    EXPECT_EQ(update.run("SELECT score FROM grouped ORDER BY id"), (Rows{{"99"}, {"20"}}));

    // Without a column that identifies the row, the search compares every column that can.
    server.execute("CREATE TABLE unkeyed (team int, score int)\n"
                   "INSERT unkeyed VALUES (1, 10)\nINSERT unkeyed VALUES (1, 20)");
    // Closing the cursor kept the statement's cursor type and name, so the same handle opens the
    // next cursor as scores without setting them again.
    ASSERT_SQL(cursor, cursor.execDirect("SELECT team, score FROM unkeyed FOR UPDATE"));
    ASSERT_SQL(cursor, SQLFetch(cursor));
    ASSERT_SQL(update, update.execDirect("UPDATE unkeyed SET score = 99 WHERE CURRENT OF scores"));
    ASSERT_SQL(cursor, SQLFreeStmt(cursor, SQL_CLOSE));
    // Team and score together match only the row (1, 10). Its new score of 99 puts it last in this
    // order.
    EXPECT_EQ(update.run("SELECT score FROM unkeyed ORDER BY score"), (Rows{{"20"}, {"99"}}));

    // The one column that the server marks as the table's key, in brackets since its name is no plain identifier.
    // The server marks keys once the session asks for the columns' tables.
    server.execute("CREATE TABLE keyed (team int, [row key] int NOT NULL PRIMARY KEY, score int)\n"
                   "INSERT keyed VALUES (1, 1, 10)\nINSERT keyed VALUES (1, 2, 20)");
    // This is a setting of the session, so it has to run on the same connection and before the
    // query whose columns are to be marked.
    ASSERT_SQL(cursor, cursor.execDirect("SET NO_BROWSETABLE ON"));
    ASSERT_SQL(cursor, cursor.execDirect("SELECT team, [row key], score FROM keyed FOR UPDATE"));
    ASSERT_SQL(cursor, SQLFetch(cursor));
    server.takeRequests();
    ASSERT_SQL(update, update.execDirect("UPDATE keyed SET score = 99 WHERE CURRENT OF scores"));
    // The brackets are needed in the generated search, because without them the space would split
    // the name.
    EXPECT_THAT(sentTexts(), Contains(HasSubstr("UPDATE keyed SET score = 99 WHERE [row key]=@P1")));
    ASSERT_SQL(cursor, SQLFreeStmt(cursor, SQL_CLOSE));
    EXPECT_EQ(update.run("SELECT score FROM keyed ORDER BY [row key]"), (Rows{{"99"}, {"20"}}));
}

INSTANTIATE_TEST_SUITE_P(Protocols, DescribingStatements, ::testing::ValuesIn(protocols),
                         [](const ::testing::TestParamInfo<Protocol>& protocol) {
                             // The name becomes part of the test's name, where GoogleTest allows
                             // only letters, digits and underscores.
                             return std::string(protocol.param.name);
                         });

} // namespace
} // namespace vantorel::test
