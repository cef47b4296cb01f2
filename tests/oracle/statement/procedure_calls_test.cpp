// Procedure calls through the driver manager against the stand-in, which answers from a dictionary of procedures:
// defaulted and named arguments, function values and REF CURSOR results.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Key;
using ::testing::Not;
using ::testing::Pair;

// P(ARG1, ARG2 with a default, ARG3); NAMED(B, A); F(X) returns a number; CURS(A, C OUT SYS_REFCURSOR) and
// ONLY(C OUT SYS_REFCURSOR); LIST(DEPT, C OUT SYS_REFCURSOR, TOTAL OUT NUMBER); ROWS_OF(N) returns a REF CURSOR.
constexpr const char* dictionary = R"({
  "procedures": [
    {"owner": "SCOTT", "name": "P", "kind": "PROCEDURE", "arguments": [
      {"name": "ARG1", "dataType": "NUMBER", "inOut": "IN", "position": 1},
      {"name": "ARG2", "dataType": "NUMBER", "inOut": "IN", "position": 2, "defaultLength": 1},
      {"name": "ARG3", "dataType": "NUMBER", "inOut": "IN", "position": 3}]},
    {"owner": "SCOTT", "name": "NAMED", "kind": "PROCEDURE", "arguments": [
      {"name": "B", "dataType": "VARCHAR2", "inOut": "IN", "position": 1},
      {"name": "A", "dataType": "VARCHAR2", "inOut": "IN", "position": 2}]},
    {"owner": "SCOTT", "name": "F", "kind": "FUNCTION", "arguments": [
      {"name": null, "dataType": "NUMBER", "inOut": "OUT", "position": 0, "output": "42"},
      {"name": "X", "dataType": "NUMBER", "inOut": "IN", "position": 1}]},
    {"owner": "SCOTT", "name": "CURS", "kind": "PROCEDURE", "arguments": [
      {"name": "A", "dataType": "NUMBER", "inOut": "IN", "position": 1},
      {"name": "C", "dataType": "REF CURSOR", "inOut": "OUT", "position": 2,
       "answer": {"columns": [{"name": "ID", "type": 2}, {"name": "NAME", "type": 1, "size": 20}],
                  "rows": [["1", "one"], ["2", "two"]]}}]},
    {"owner": "SCOTT", "name": "ONLY", "kind": "PROCEDURE", "arguments": [
      {"name": "C", "dataType": "REF CURSOR", "inOut": "OUT", "position": 1,
       "answer": {"columns": [{"name": "ID", "type": 2}], "rows": [["7"]]}}]},
    {"owner": "SCOTT", "name": "LIST", "kind": "PROCEDURE", "arguments": [
      {"name": "DEPT", "dataType": "NUMBER", "inOut": "IN", "position": 1},
      {"name": "C", "dataType": "REF CURSOR", "inOut": "OUT", "position": 2,
       "answer": {"columns": [{"name": "ID", "type": 2}], "rows": [["10"], ["20"]]}},
      {"name": "TOTAL", "dataType": "NUMBER", "inOut": "OUT", "position": 3, "output": "2"}]},
    {"owner": "SCOTT", "name": "ROWS_OF", "kind": "FUNCTION", "arguments": [
      {"name": null, "dataType": "REF CURSOR", "inOut": "OUT", "position": 0,
       "answer": {"columns": [{"name": "ID", "type": 2}], "rows": [["3"], ["4"]]}},
      {"name": "N", "dataType": "NUMBER", "inOut": "IN", "position": 1}]}]})";

// Each test gets its own server loaded with the dictionary above, then connects, binds, executes a
// call escape and checks two views of it: the SQL text that reached the server and the values its
// arguments received. Both views are read through helpers that consume what the server recorded,
// so each look covers only what happened since the one before.
class ProcedureCalls : public ::testing::Test {
protected:
    ProcedureCalls() : server(OracleServerSettings{}) { server.declareDictionary(dictionary); }

    // `extra` is appended after the closing semicolon of the fixed part, so it has to be complete
    // pairs such as "ProcedureRetResults=1;". Tests that expect a REF CURSOR as a result set pass
    // that option here.
    void connect(std::string_view extra = {}) {
        ASSERT_SQL(connection, connection.connect("Driver=" + libraryFile("orawire") +
                                                  ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
                                                  ";PortNumber=" + std::to_string(server.port()) +
                                                  ";ServiceName=ORCL;" + std::string(extra)));
        // Both results are dropped on purpose: this empties the server's records, so that the
        // first look of a test doesn't include anything the connection itself sent.
        server.takeRequests();
        server.procedureCalls();
    }

    /// The calls' texts that reached the server since the last look.
    std::vector<std::string> executedCalls() {
        std::vector<std::string> texts;
        for (const OracleRequest& request : server.takeRequests()) {
            // Only PL/SQL blocks count, and a block that mentions NAME_RESOLVE is a name lookup
            // rather than the call under test. The search is for "BEGIN " anywhere because the
            // generated texts start with a space. `contains` comes first since `at` throws for a
            // request with no "sql" field.
            if (request.kind == "call" && request.text == "execute" && request.fields.contains("sql") &&
                request.fields.at("sql").find("BEGIN ") != std::string::npos &&
                request.fields.at("sql").find("NAME_RESOLVE") == std::string::npos) {
                texts.push_back(request.fields.at("sql"));
            }
        }
        return texts;
    }

    /// The values that the arguments of the one call since the last look received, by argument name.
    std::map<std::string, std::optional<std::string>> argumentsOfTheCall() {
        // Reading the calls uses them up, so a test keeps the returned map if it has several
        // checks to make, and looks once per execution.
        const std::vector<OracleProcedureCall> calls = server.procedureCalls();
        // A non-fatal check, because gtest's fatal ones can't be used in a function that returns a
        // value. The next line therefore still has to cope with an empty list, where `front` would
        // be undefined.
        EXPECT_EQ(calls.size(), 1U);
        return calls.empty() ? std::map<std::string, std::optional<std::string>>() : calls.front().arguments;
    }

    // Value and indicator are taken by reference because ODBC stores their addresses and reads or
    // writes them at execution. Both must outlive the execution, and changing them afterwards
    // alters the next one without a new bind.
    void bindInteger(Statement& statement, SQLUSMALLINT number, SQLINTEGER& value, SQLLEN& indicator,
                     SQLSMALLINT direction = SQL_PARAM_INPUT) {
        ASSERT_SQL(statement, SQLBindParameter(statement, number, direction, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                                               &indicator));
    }

    OdbcSandbox sandbox;
    OracleServer server;
    // Declared before `connection`, which is constructed from it. Destruction runs in reverse, so
    // the connection goes before its environment and both go before the server.
    Environment environment;
    Connection connection{environment};
};

TEST_F(ProcedureCalls, ADefaultedArgumentIsLeftOutAndTheNextGoesByName) {
    connect();
    Statement statement(connection);
    SQLINTEGER values[3] = {1, 2, 3};
    SQLLEN indicators[3] = {0, SQL_DEFAULT_PARAM, 0};
    for (SQLUSMALLINT number = 1; number <= 3; ++number) {
        // The marker number is 1-based and the arrays are 0-based. Marker 2 gets the value 2 with
        // SQL_DEFAULT_PARAM as its indicator, so that 2 must not be sent.
        bindInteger(statement, number, values[number - 1], indicators[number - 1]);
    }
    ASSERT_SQL(statement, statement.execDirect("{call P(?, ?, ?)}"));
    // With ARG2 left out, a positional third value would land in ARG2, so it has to be named. The
    // bind keeps its marker's number: it is :V3, not :V2.
    EXPECT_THAT(executedCalls(), Contains(HasSubstr("\"ARG3\"=>:V3")));
    const auto arguments = argumentsOfTheCall();
    EXPECT_THAT(arguments, Contains(Pair("ARG1", std::optional<std::string>("1"))));
    EXPECT_THAT(arguments, Contains(Pair("ARG3", std::optional<std::string>("3"))));
    // The key itself must be absent. An ARG2 present with a null value would mean that NULL was
    // passed instead of the default being used.
    EXPECT_THAT(arguments, Not(Contains(Key("ARG2"))));

    // The next execution starts again from the call as written: nothing is defaulted now.
    indicators[1] = 0;
    // SQL_CLOSE leaves the parameter bindings in place, so the second execution reads the same
    // three values and the changed indicator.
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    ASSERT_SQL(statement, statement.execDirect("{call P(?, ?, ?)}"));
    EXPECT_THAT(executedCalls(), Contains(HasSubstr("P(:V1, :V2, :V3)")));
    EXPECT_THAT(argumentsOfTheCall(), Contains(Pair("ARG2", std::optional<std::string>("2"))));
}

// The procedure declares B before A while the markers are named A, then b. Passed by position, B
// would receive "for a", so the values checked below show that the names decide.
TEST_F(ProcedureCalls, NamedParametersReachTheirArguments) {
    connect();
    Statement statement(connection);
    char a[] = "for a";
    char b[] = "for b";
    SQLLEN lengths[2] = {SQL_NTS, SQL_NTS};
    ASSERT_SQL(statement, statement.prepare("{call NAMED(?, ?)}"));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, a, sizeof a,
                                           &lengths[0]));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, b, sizeof b,
                                           &lengths[1]));
    // Parameter names belong to the implementation parameter descriptor. They are set here after
    // preparing and binding, and must take effect at SQLExecute.
    const SQLHDESC ipd = statement.descriptor(SQL_ATTR_IMP_PARAM_DESC);
    ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, const_cast<char*>("A"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_NAME, const_cast<char*>("b"), SQL_NTS), SQL_SUCCESS);
    ASSERT_SQL(statement, SQLExecute(statement));
    EXPECT_THAT(executedCalls(), Contains(HasSubstr("NAMED(A=>:V1, b=>:V2)")));
    const auto arguments = argumentsOfTheCall();
    EXPECT_THAT(arguments, Contains(Pair("A", std::optional<std::string>("for a"))));
    // The text carries the name as it was given, a lower-case b without quotes. Oracle folds
    // unquoted identifiers to upper case, so it matches argument B.
    EXPECT_THAT(arguments, Contains(Pair("B", std::optional<std::string>("for b"))));

    // A name that is no identifier never reaches the text.
    ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_NAME, const_cast<char*>("B=>'x'); NULL; --"), SQL_NTS), SQL_SUCCESS);
    // Statement, bindings and first name are those of the execution that just succeeded; only the
    // second name differs, so the error comes from it.
    EXPECT_EQ(SQLExecute(statement), SQL_ERROR);
    EXPECT_THAT(statement.states(), ElementsAre("HY000"));
    // The earlier look already consumed the successful call, so an empty list means that this
    // execution was refused before any block was sent.
    EXPECT_THAT(executedCalls(), IsEmpty());
}

TEST_F(ProcedureCalls, AFunctionsValueComesBackInTheFirstParameter) {
    connect();
    Statement statement(connection);
    SQLINTEGER result = 0;
    SQLINTEGER argument = 7;
    SQLLEN indicators[2] = {0, 0};
    // The marker before "= call" is parameter 1 and takes the function's value, the dictionary's
    // 42 at position 0. The marker in the parentheses is therefore parameter 2 and goes to X.
    bindInteger(statement, 1, result, indicators[0], SQL_PARAM_OUTPUT);
    bindInteger(statement, 2, argument, indicators[1]);
    ASSERT_SQL(statement, statement.execDirect("{? = call F(?)}"));
    EXPECT_EQ(result, 42);
    EXPECT_THAT(argumentsOfTheCall(), Contains(Pair("X", std::optional<std::string>("7"))));
}

TEST_F(ProcedureCalls, AFunctionCalledAsAProcedureRunsAgainWithABindForItsValue) {
    connect();
    // The error is tied to this exact text, leading space included. The retry has a different
    // text, so it isn't answered with the error and reaches F.
    server.answer(OracleAnswer{.sql = " BEGIN F(:V1); END;",
                               .error = 6550,
                               .text =
                                   "ORA-06550: line 1, column 7:\nPLS-00221: 'F' is not a procedure or is undefined\n"
                                   "ORA-06550: line 1, column 7:\nPL/SQL: Statement ignored"});
    Statement statement(connection);
    SQLINTEGER argument = 7;
    SQLLEN indicator = 0;
    bindInteger(statement, 1, argument, indicator);
    ASSERT_SQL(statement, statement.execDirect("{call F(?)}"));
    // ElementsAre fixes both order and number: one refused attempt, then one retry. The
    // application bound nothing for the function's value, so the retry receives it in a bind of
    // its own, :RV1, and :V1 keeps its number.
    EXPECT_THAT(executedCalls(), ElementsAre(" BEGIN F(:V1); END;", " BEGIN  :RV1 := F(:V1); END;"));
    // Two blocks were executed but just one call is expected here: the refused attempt must not
    // count as a call of F.
    EXPECT_THAT(argumentsOfTheCall(), Contains(Pair("X", std::optional<std::string>("7"))));
}

TEST_F(ProcedureCalls, ParametersBehindARefCursorPlaceholderKeepTheirValues) {
    connect("ProcedureRetResults=1;");
    Statement statement(connection);
    SQLINTEGER department = 30;
    SQLINTEGER total = 0;
    SQLLEN indicators[2] = {0, 0};
    bindInteger(statement, 1, department, indicators[0]);
    bindInteger(statement, 2, total, indicators[1], SQL_PARAM_OUTPUT);
    ASSERT_SQL(statement, statement.execDirect("{call LIST(?, ?)}"));
    // The call has two markers for three arguments. The cursor's placeholder :C1 is put at
    // position 2, which moves the second marker to position 3, where TOTAL is, while its bind
    // stays :V2.
    EXPECT_THAT(executedCalls(), Contains(HasSubstr("LIST(:V1, :C1,:V2)")));
    EXPECT_EQ(total, 2);
    EXPECT_THAT(statement.rows(), ElementsAre(ElementsAre("10"), ElementsAre("20")));
    EXPECT_THAT(argumentsOfTheCall(), Contains(Pair("DEPT", std::optional<std::string>("30"))));
}

// Marker 1 stands for the function's value, but that value is a REF CURSOR and arrives as the
// statement's rows. The integer bound to it is never checked; what matters is that the second
// marker's 2 still reaches N.
TEST_F(ProcedureCalls, AFunctionsRefCursorIsTheResultAndNoParameter) {
    connect("ProcedureRetResults=1;");
    Statement statement(connection);
    SQLINTEGER ignored = 0;
    SQLINTEGER count = 2;
    SQLLEN indicators[2] = {0, 0};
    bindInteger(statement, 1, ignored, indicators[0], SQL_PARAM_OUTPUT);
    bindInteger(statement, 2, count, indicators[1]);
    ASSERT_SQL(statement, statement.execDirect("{? = call ROWS_OF(?)}"));
    EXPECT_THAT(statement.rows(), ElementsAre(ElementsAre("3"), ElementsAre("4")));
    EXPECT_THAT(argumentsOfTheCall(), Contains(Pair("N", std::optional<std::string>("2"))));
}

TEST_F(ProcedureCalls, ACallWithoutArgumentsGetsItsRefCursorByName) {
    connect("ProcedureRetResults=1;");
    Statement statement(connection);
    ASSERT_SQL(statement, statement.execDirect("{call ONLY}"));
    // The call was written without parentheses, so the whole argument list is generated, with the
    // cursor passed by its quoted dictionary name.
    EXPECT_THAT(executedCalls(), Contains(HasSubstr("ONLY(\"C\"=>:C1)")));
    EXPECT_THAT(statement.rows(), ElementsAre(ElementsAre("7")));
    // The cursor is the only result; the call itself must not add another one after it.
    EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA);
}

TEST_F(ProcedureCalls, ARefCursorArgumentIsTheCallsResult) {
    connect("ProcedureRetResults=1;");
    Statement statement(connection);
    SQLINTEGER argument = 5;
    SQLLEN indicator = 0;
    bindInteger(statement, 1, argument, indicator);
    ASSERT_SQL(statement, statement.execDirect("{call CURS(?)}"));
    // The cursor argument C comes last and has no marker in the call, so it is appended by name
    // after the application's own argument. The leading comma in the expected text shows that the
    // list is extended, not replaced.
    EXPECT_THAT(executedCalls(), Contains(HasSubstr(",\"C\"=>:C1")));
    EXPECT_THAT(statement.rows(), ElementsAre(ElementsAre("1", "one"), ElementsAre("2", "two")));
    EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA);
}

} // namespace
} // namespace vantorel::test
