// Exhausted memory in the NRQ driver, one allocation at a time, through the driver manager, against the scripted DRDA
// server and against Derby: connect, execute with parameters, fetch and disconnect. Every run must end in success or
// in the out-of-memory diagnostic and leak nothing; and a connect that succeeds has its data types, since every type
// lookup of its statements counts on them.

#include "tests/harness/allocation_steps.h"
#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantorel::test {
namespace {

/// The number of rows that SQLGetTypeInfo gives for CHAR on the connection.
int characterTypeRows(SQLHDBC connection) {
    SQLHSTMT statement = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
    int rows = 0;
    // A failed SQLGetTypeInfo leaves the count at 0, so the caller's comparison with 1 reports it,
    // and the statement is still freed below.
    if (SQL_SUCCEEDED(SQLGetTypeInfo(statement, SQL_CHAR))) {
        while (SQL_SUCCEEDED(SQLFetch(statement))) {
            ++rows;
        }
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    return rows;
}

constexpr const char16_t* usableQuery = u"SELECT 7 FROM SYSIBM.SYSDUMMY1";
constexpr const char16_t* insert = u"INSERT INTO ITEMS (N, LABEL, AMOUNT) VALUES (?, ?, ?)";
// The order matters to the checks after a fetch, which expect the row with N = 4 to be the last
// one read.
constexpr const char16_t* itemsQuery = u"SELECT N, LABEL, AMOUNT FROM ITEMS ORDER BY N";
// Must stay a multiple of the rowset size, so that the last rowset is full, and of the rows per
// INSERT in the Derby test, so that the last INSERT is closed.
constexpr int seriesLength = 3000;

std::u16string connectionTo(const std::string& host, int port, const std::string& user, const std::string& password) {
    return utf16("Driver=" + libraryFile("drdawire") + ";IpAddress=" + host + ";TcpPort=" + std::to_string(port) +
                 ";LogonID=" + user + ";Password=" + password +
                 ";Database=TESTDB;ValidatePackage=0;FloatingPointParameters=0");
}

/// The columns that the fetch steps read.
struct FetchBuffers {
    static constexpr std::size_t rowsetSize = 100;
    SQLINTEGER number = 0;
    SQLLEN numberLength = 0;
    // Room for the 40 characters of LABEL and the terminating null; the 31 of texts below likewise
    // hold the 30 of SERIES.
    SQLWCHAR label[41] = {};
    SQLLEN labelLength = 0;
    // DECIMAL(18,4) needs at most 18 digits, a sign and a point, so 20 characters and the
    // terminator fit.
    SQLCHAR amount[24] = {};
    SQLLEN amountLength = 0;
    SQLINTEGER numbers[rowsetSize] = {};
    SQLLEN numberLengths[rowsetSize] = {};
    SQLWCHAR texts[rowsetSize][31] = {};
    SQLLEN textLengths[rowsetSize] = {};
};

/// The fetch steps over the four rows of ITEMS and a long series.
std::vector<AllocationStep> fetchSteps(AllocationSteps& steps, FetchBuffers& row, const std::u16string& series) {
    // SQLFetch itself fills bound columns, so the steps that bind have nothing left to read for a
    // row.
    const auto noRead = [](SQLHSTMT) { return SQLRETURN{SQL_SUCCESS}; };
    // The steps keep references to row, and the driver writes to its addresses on each fetch, so
    // row must outlive the returned steps.
    AllocationStep bound = steps.fetchStep(
        "SQLFetch into bound columns", itemsQuery,
        [&row](RunHandles& handles) {
            ASSERT_EQ(SQLBindCol(handles.statement, 1, SQL_C_SLONG, &row.number, 0, &row.numberLength), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(handles.statement, 2, SQL_C_WCHAR, row.label, sizeof row.label, &row.labelLength),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(handles.statement, 3, SQL_C_CHAR, row.amount, sizeof row.amount, &row.amountLength),
                      SQL_SUCCESS);
        },
        noRead);
    // The buffer keeps the last row fetched, so 4 shows that the fetches reached the end of ITEMS.
    bound.follow = [&row](RunHandles&) { EXPECT_EQ(row.number, 4); };

    AllocationStep pieces = steps.fetchStep("SQLFetch and SQLGetData", itemsQuery, {}, [&row](SQLHSTMT statement) {
        // Columns are read in rising order, as ODBC requires of portable callers. A failure here
        // is returned at once, so the second call cannot hide it.
        SQLRETURN result = SQLGetData(statement, 2, SQL_C_WCHAR, row.label, sizeof row.label, &row.labelLength);
        if (SQL_SUCCEEDED(result)) {
            result = SQLGetData(statement, 3, SQL_C_CHAR, row.amount, sizeof row.amount, &row.amountLength);
        }
        return result;
    });
    // The value -4 comes back with the four decimals of its column's scale. Row 3 is null in this
    // column, so the text has to come from row 4.
    pieces.follow = [&row](RunHandles&) { EXPECT_EQ(std::string(reinterpret_cast<char*>(row.amount)), "-4.0000"); };

    AllocationStep rowsets = steps.fetchStep(
        "SQLFetch of rowsets from many query blocks", series,
        [&row](RunHandles& handles) {
            ASSERT_EQ(
                SQLSetStmtAttrW(handles.statement, SQL_ATTR_ROW_ARRAY_SIZE, sqlNumber(FetchBuffers::rowsetSize), 0),
                SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(handles.statement, 1, SQL_C_SLONG, row.numbers, 0, row.numberLengths), SQL_SUCCESS);
            // With column-wise binding, the length of one element is also the distance between
            // rows, so it is the size of texts[0] and not of the whole array.
            ASSERT_EQ(SQLBindCol(handles.statement, 2, SQL_C_WCHAR, row.texts, sizeof row.texts[0], row.textLengths),
                      SQL_SUCCESS);
        },
        noRead);
    // 3000 rows make 30 rowsets of 100; the last holds rows 2901 to 3000, so its element 99 is
    // 3000.
    rowsets.follow = [&row](RunHandles&) { EXPECT_EQ(row.numbers[FetchBuffers::rowsetSize - 1], seriesLength); };
    return {bound, pieces, rowsets};
}

// Gives each test its own scripted server, with answers in place before the first connection, and
// a leak check at the end.
class NrqAllocationFailures : public ::testing::Test {
protected:
    void SetUp() override {
        server.answer(DrdaAnswer{.sql = utf8(usableQuery), .columns = "N INTEGER NOT NULL", .rows = "7"});
        server.answer(DrdaAnswer{.sql = "INSERT INTO ITEMS (N, LABEL, AMOUNT) VALUES (?, ?, ?)", .affected = 1});
        // These rows match those that the Derby test inserts, with \N for null, because both run
        // the same fetch steps and checks.
        server.answer(DrdaAnswer{.sql = utf8(itemsQuery),
                                 .columns = "N INTEGER NOT NULL; LABEL VARGRAPHIC(40); AMOUNT DECIMAL(18,4)",
                                 .rows = "1|one|1.5\n2|two|2.25\n3|\\N|\\N\n4|vier|-4"});
        // Generated rows need no ORDER BY, unlike Derby's, which is why fetchSteps takes the text
        // of this query as an argument.
        server.answer(DrdaAnswer{.sql = "SELECT N, LABEL FROM SERIES",
                                 .columns = "N INTEGER NOT NULL; LABEL VARCHAR(30)",
                                 .generate = seriesLength});
        steps.emplace(
            connectionTo(server.host(), server.port(), ScriptedDrdaServer::user, ScriptedDrdaServer::password),
            usableQuery);
        // The library stays loaded once a connection has loaded it.
        RunHandles warmUp;
        steps->connect(warmUp);
        AllocationSteps::release(warmUp);
        // Watching starts after the warm-up connection, so the one-time loading of the library
        // falls outside it.
        steps->watch(libraryFile("drdawire"));
    }

    // GoogleTest runs this after a fatal failure in the test body too, and before the fixture's
    // members are destroyed.
    void TearDown() override { expectNoLeak(); }

    // Declared first, so it is set up before the server and the steps and outlasts them.
    OdbcSandbox sandbox;
    ScriptedDrdaServer server;
    // Optional, so that construction can wait until SetUp has registered the answers.
    std::optional<AllocationSteps> steps;
};

TEST_F(NrqAllocationFailures, EveryConnectEndsWhollyOrInExhaustedMemory) {
    AllocationStep step = steps->connectStep("SQLDriverConnect");
    step.follow = [](RunHandles& handles) {
        EXPECT_EQ(characterTypeRows(handles.connection), 1) << "a connect without its types";
    };
    steps->failEachAllocation(step);
}

TEST_F(NrqAllocationFailures, ExecuteWithParametersEndsInSuccessOrOutOfMemory) {
    // Declared outside the steps because bind captures it by reference and every run binds the
    // same object.
    InsertedRow parameters;
    const auto bind = [&](RunHandles& handles) { parameters.bind(handles); };
    // What arrives is the row as bound, whichever run it was.
    int valuesSeen = 0;
    // A run whose allocation failed may end before its request is sent, so a run without values is
    // no error here. Values that do arrive must be whole, even when the run then failed.
    const auto checkValues = [this, &valuesSeen](std::size_t failing, bool succeeded) {
        for (const DrdaReceivedRequest& request : server.takeRequests()) {
            const auto values = request.fields.find("parameters");
            if (request.command == "EXCSQLSTT" && values != request.fields.end()) {
                ++valuesSeen;
                EXPECT_EQ(values->second, "42|gr\u00FC\u00DFe \u20AC|-12.3456")
                    << "allocation " << failing << (succeeded ? "" : ", which failed");
            }
        }
    };
    // The elements of a braced list are const, so the loop copies each step in order to set its
    // check.
    for (AllocationStep step : {steps->executeStep("SQLExecDirect with parameters", insert, bind, false),
                                steps->executeStep("SQLPrepare and SQLExecute with parameters", insert, bind, true)}) {
        step.check = checkValues;
        steps->failEachAllocation(step);
    }
    // Without this the test would pass even if no request had carried parameters, since the
    // comparison above would not have run.
    EXPECT_GT(valuesSeen, 0) << "no values arrived";
}

TEST_F(NrqAllocationFailures, FetchEndsInSuccessOrOutOfMemory) {
    FetchBuffers row;
    for (const AllocationStep& step : fetchSteps(*steps, row, u"SELECT N, LABEL FROM SERIES")) {
        steps->failEachAllocation(step);
    }
}

TEST_F(NrqAllocationFailures, DisconnectEndsInSuccessOrOutOfMemory) {
    steps->failEachAllocation(steps->disconnectStep(itemsQuery));
}

// Derby checks what the scripted server takes on trust: the logon, the statements and the values that arrive.
TEST(NrqAllocationFailuresOnDerby, ConnectExecuteFetchAndDisconnectEndInSuccessOrOutOfMemory) {
    if (const auto reason = DerbyServer::missing()) {
        GTEST_SKIP() << *reason;
    }
    OdbcSandbox sandbox;
    DerbyServer derby;
    derby.execute("CREATE TABLE ITEMS (N INT, LABEL VARCHAR(40), AMOUNT DECIMAL(18,4));"
                  "INSERT INTO ITEMS VALUES (1, 'one', 1.5), (2, 'two', 2.25), (3, NULL, NULL), (4, 'vier', -4);"
                  "CREATE TABLE SERIES (N INT, LABEL VARCHAR(30));");
    // Derby's own client takes no statement of thousands of rows, so they go a few hundred at a time.
    constexpr int rowsAStatement = 250;
    std::string series;
    for (int row = 1; row <= seriesLength; ++row) {
        // Row 1 opens an INSERT, rows 2 to 250 add to it and row 250 closes it with a semicolon;
        // row 251 opens the next. The 3000 rows make 12 statements.
        series += (row % rowsAStatement == 1 ? "INSERT INTO SERIES VALUES (" : ", (") + std::to_string(row) +
                  ", 'row " + std::to_string(row) + "')" + (row % rowsAStatement == 0 ? ";" : "");
    }
    derby.execute(series);
    AllocationSteps steps(connectionTo(derby.host(), derby.port(), DerbyServer::user, DerbyServer::password),
                          usableQuery);
    RunHandles warmUp;
    steps.connect(warmUp);
    AllocationSteps::release(warmUp);
    // A fatal failure inside a helper returns from that helper alone, so the test has to stop
    // itself here.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    steps.watch(libraryFile("drdawire"));

    InsertedRow parameters;
    AllocationStep execute = steps.executeStep(
        "SQLExecDirect with parameters", insert, [&](RunHandles& handles) { parameters.bind(handles); }, false);
    FetchBuffers row;
    // A table has no order of its own, and the rowset check needs row 3000 to come last.
    std::vector<AllocationStep> all = fetchSteps(steps, row, u"SELECT N, LABEL FROM SERIES ORDER BY N");
    // The inserts stay in Derby's table, so they come after the fetches of it.
    all.insert(all.begin(), steps.connectStep("SQLDriverConnect"));
    // The inserted row has N = 42, which would sort after 4 and break the checks of the last row
    // if it were there before the fetches.
    all.push_back(execute);
    all.push_back(steps.disconnectStep(itemsQuery));
    for (const AllocationStep& step : all) {
        steps.failEachAllocation(step);
    }
    // This test has no fixture to check for leaks in TearDown, so it does so itself after the last
    // step.
    expectNoLeak();
}

} // namespace
} // namespace vantorel::test
