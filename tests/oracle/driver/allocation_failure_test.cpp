// Exhausted memory in the Oracle driver, one allocation at a time, through the driver manager, against the stand-in
// server: connect, execute with parameters, fetch and disconnect. Every run must end in success or in the
// out-of-memory diagnostic, leak nothing, and leave no session logged on behind a connect that failed.

#include "tests/harness/allocation_steps.h"
#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace vantorel::test {
namespace {

constexpr const char* answers = R"json({
 "alter session set NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF' ": {"rowCount": 0},
 "SELECT SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), TZ_OFFSET (DBTIMEZONE), TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL": {"columns": [{"name": "E", "type": 1, "size": 128}, {"name": "D", "type": 1, "size": 6}, {"name": "S", "type": 1, "size": 6}], "rows": [["ORA$BASE", "+00:00", "+01:00"]]},
 "SELECT 7 FROM DUAL": {"columns": [{"name": "7", "type": 2}], "rows": [["7"]]},
 "INSERT INTO ITEMS (N, LABEL, AMOUNT) VALUES (:V1, :V2, :V3)": {"rowCount": 1},
 "SELECT N, LABEL, AMOUNT FROM ITEMS": {"columns": [{"name": "N", "type": 2}, {"name": "LABEL", "type": 1, "size": 40}, {"name": "AMOUNT", "type": 2, "precision": 18, "scale": 4}], "rows": [["1", "one", "1.5"], ["2", "two", "2.25"], ["3", null, null], ["4", "vier", "-4"]]},
 "SELECT N, LABEL FROM SERIES": {"columns": [{"name": "N", "type": 2}, {"name": "LABEL", "type": 1, "size": 60}], "rows": [SERIES]}
})json";

/// Rows enough for several round trips of rowsets: the driver asks for a few hundred rows at a time.
constexpr int seriesLength = 1500;

std::string seriesRows() {
    std::string rows;
    for (int row = 1; row <= seriesLength; ++row) {
        rows += (row > 1 ? ", [\"" : "[\"") + std::to_string(row) + "\", \"row " + std::to_string(row) + "\"]";
    }
    return rows;
}

std::string answersText() {
    std::string text = answers;
    const std::size_t at = text.find("[SERIES]");
    return text.replace(at, 8, "[" + seriesRows() + "]");
}

class AllocationFailures : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(answersFile) << answersText();
        server.emplace(OracleServerSettings{{"answers", answersFile}});
        steps.emplace(utf16("Driver=" + libraryFile("orawire") + ";HostName=" + server->host() +
                            ";PortNumber=" + std::to_string(server->port()) +
                            ";ServiceName=ORCL;LogonID=scott;Password=tiger;LTZO=99:99;LoginTimeout=10"),
                      u"SELECT 7 FROM DUAL");
        // The library stays loaded once a connection has loaded it.
        RunHandles warmUp;
        steps->connect(warmUp);
        AllocationSteps::release(warmUp);
        steps->watch(libraryFile("orawire"));
        server->takeRequests();
    }

    void TearDown() override { expectNoLeak(); }

    OdbcSandbox sandbox;
    std::string answersFile = sandbox.directory().file("answers.json");
    std::optional<OracleServer> server;
    std::optional<AllocationSteps> steps;
};

// A connect that fails after the server has logged the session on logs it off again (or, when the logon itself
// failed, detaches), before SQLDriverConnect returns.
TEST_F(AllocationFailures, AFailedConnectLeavesNoSessionLoggedOn) {
    AllocationStep step = steps->connectStep("SQLDriverConnect");
    step.check = [this](std::size_t failing, bool succeeded) {
        // A session given up in the middle of a reply is ended by a detach that no reply follows: the server has
        // seen it once the connection is closed.
        server->awaitOpenConnections(0);
        bool loggedOn = false;
        bool ended = false;
        for (const OracleRequest& request : server->takeRequests()) {
            loggedOn = loggedOn || request.text == "authPassword";
            ended = ended || request.text == "logoff" || request.kind == "detach";
        }
        EXPECT_TRUE(succeeded || !loggedOn || ended) << "allocation " << failing << " left the session logged on";
    };
    steps->failEachAllocation(step);
}

TEST_F(AllocationFailures, ExecuteWithParametersEndsInSuccessOrOutOfMemory) {
    const std::u16string insert = u"INSERT INTO ITEMS (N, LABEL, AMOUNT) VALUES (?, ?, ?)";
    InsertedRow parameters;
    const auto bind = [&](RunHandles& handles) { parameters.bind(handles); };
    const auto checkRows = [](RunHandles& handles) {
        SQLLEN rows = 0;
        EXPECT_EQ(SQLRowCount(handles.statement, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, 1);
    };
    // What arrives is the row as bound, whichever run it was.
    int valuesSeen = 0;
    const auto checkValues = [this, &valuesSeen](std::size_t failing, bool succeeded) {
        for (const OracleRequest& request : server->takeRequests()) {
            const auto values = request.fields.find("values");
            if (request.text == "execute" && values != request.fields.end()) {
                ++valuesSeen;
                EXPECT_EQ(values->second, R"([["42", "gr\u00fc\u00dfe \u20ac", "-12.3456"]])")
                    << "allocation " << failing << (succeeded ? "" : ", which failed");
            }
        }
    };
    for (AllocationStep step : {steps->executeStep("SQLExecDirect with parameters", insert, bind, false),
                                steps->executeStep("SQLPrepare and SQLExecute with parameters", insert, bind, true)}) {
        step.follow = checkRows;
        step.check = checkValues;
        steps->failEachAllocation(step);
    }
    EXPECT_GT(valuesSeen, 0) << "no values arrived";
}

/// The columns that the fetch steps read.
struct BoundRow {
    SQLINTEGER number = 0;
    SQLLEN numberLength = 0;
    SQLWCHAR label[41] = {};
    SQLLEN labelLength = 0;
    SQLCHAR amount[24] = {};
    SQLLEN amountLength = 0;
};

TEST_F(AllocationFailures, FetchEndsInSuccessOrOutOfMemory) {
    const std::u16string query = u"SELECT N, LABEL, AMOUNT FROM ITEMS";
    BoundRow row;
    constexpr std::size_t rowsetSize = 100;
    SQLINTEGER numbers[rowsetSize] = {};
    SQLLEN numberLengths[rowsetSize] = {};
    SQLWCHAR texts[rowsetSize][31] = {};
    SQLLEN textLengths[rowsetSize] = {};
    const auto noRead = [](SQLHSTMT) { return SQLRETURN{SQL_SUCCESS}; };

    AllocationStep bound = steps->fetchStep(
        "SQLFetch into bound columns", query,
        [&](RunHandles& handles) {
            ASSERT_EQ(SQLBindCol(handles.statement, 1, SQL_C_SLONG, &row.number, 0, &row.numberLength), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(handles.statement, 2, SQL_C_WCHAR, row.label, sizeof row.label, &row.labelLength),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(handles.statement, 3, SQL_C_CHAR, row.amount, sizeof row.amount, &row.amountLength),
                      SQL_SUCCESS);
        },
        noRead);
    bound.follow = [&](RunHandles&) { EXPECT_EQ(row.number, 4); };

    AllocationStep pieces = steps->fetchStep("SQLFetch and SQLGetData", query, {}, [&](SQLHSTMT statement) {
        SQLRETURN result = SQLGetData(statement, 2, SQL_C_WCHAR, row.label, sizeof row.label, &row.labelLength);
        if (SQL_SUCCEEDED(result)) {
            result = SQLGetData(statement, 3, SQL_C_CHAR, row.amount, sizeof row.amount, &row.amountLength);
        }
        return result;
    });
    pieces.follow = [&](RunHandles&) { EXPECT_EQ(std::string(reinterpret_cast<char*>(row.amount)), "-4.0000"); };

    AllocationStep rowsets = steps->fetchStep(
        "SQLFetch of rowsets over several round trips", u"SELECT N, LABEL FROM SERIES",
        [&](RunHandles& handles) {
            ASSERT_EQ(SQLSetStmtAttrW(handles.statement, SQL_ATTR_ROW_ARRAY_SIZE, sqlNumber(rowsetSize), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(handles.statement, 1, SQL_C_SLONG, numbers, 0, numberLengths), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(handles.statement, 2, SQL_C_WCHAR, texts, sizeof texts[0], textLengths), SQL_SUCCESS);
        },
        noRead);
    rowsets.follow = [&](RunHandles&) { EXPECT_EQ(numbers[rowsetSize - 1], seriesLength); };

    for (const AllocationStep& step : {bound, pieces, rowsets}) {
        steps->failEachAllocation(step);
    }
}

TEST_F(AllocationFailures, DisconnectEndsInSuccessOrOutOfMemory) {
    AllocationStep step = steps->disconnectStep(u"SELECT N, LABEL, AMOUNT FROM ITEMS");
    // A disconnect that succeeded logged the session off.
    step.check = [this](std::size_t failing, bool succeeded) {
        bool loggedOff = false;
        for (const OracleRequest& request : server->takeRequests()) {
            loggedOff = loggedOff || request.text == "logoff";
        }
        EXPECT_TRUE(loggedOff) << "allocation " << failing << (succeeded ? "" : ", which failed");
    };
    steps->failEachAllocation(step);
}

} // namespace
} // namespace vantorel::test
