// Exhausted memory in the SQL Server driver, one allocation at a time, through the driver manager, against the stand-in
// server: connect (also over TLS), execute with parameters, fetch and disconnect. Every run must end in success or in
// the out-of-memory diagnostic, leave its handles free to be released, leave a connection that it kept open usable,
// leak nothing and return in time.

#include "tests/harness/allocation_steps.h"
#include "tests/harness/certificates.h"
#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantorel::test {
namespace {

class AllocationFailures : public ::testing::Test {
protected:
    void SetUp() override {
        // The driver never gives a connection up for want of memory.
        steps.emplace(connectionText(server, ""), u"SELECT 7", false);
        server.execute("CREATE TABLE items (n int, label nvarchar(40), amount decimal(18,4))");
        server.execute("INSERT items VALUES (1, N'one', 1.5), (2, N'two', 2.25), (3, NULL, NULL), (4, N'vier', -4)");
        // The library stays loaded once a connection has loaded it.
        RunHandles warmUp;
        steps->connect(warmUp);
        AllocationSteps::release(warmUp);
        steps->watch(libraryFile("tdswire"));
    }

    void TearDown() override { expectNoLeak(); }

    static std::u16string connectionText(const SqlServer& to, const std::string& more) {
        return utf16("Driver=" + libraryFile("tdswire") + ";HostName=" + to.host() + ";PortNumber=" +
                     std::to_string(to.port()) + ";LogonID=" + SqlServer::user + ";Password=" + SqlServer::password +
                     ";Database=" + SqlServer::database + ";LoginTimeout=10;QueryTimeout=10" + more);
    }

    OdbcSandbox sandbox;
    SqlServer server;
    std::optional<AllocationSteps> steps;
};

TEST_F(AllocationFailures, ConnectEndsInSuccessOrOutOfMemory) {
    CertificateAuthority authority;
    const Certificate certificate = authority.issue({.alternativeNames = "IP:127.0.0.1"});
    SqlServer secure(
        {{"encryption", "required"}, {"certificate", certificate.certificateFile}, {"key", certificate.keyFile}});
    AllocationSteps secureSteps(connectionText(secure, ";EncryptionMethod=1;TrustStore=" + authority.pemTrustStore()),
                                u"SELECT 7", false);
    const auto query = [](RunHandles& handles) {
        SQLHSTMT statement = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &statement), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirectW(statement, sqlText(u"SELECT 1"), SQL_NTS), SQL_SUCCESS)
            << describeDiagnostics(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    };
    AllocationStep plain = steps->connectStep("SQLDriverConnect");
    plain.follow = query;
    steps->failEachAllocation(plain);
    AllocationStep withTls = secureSteps.connectStep("SQLDriverConnect with TLS");
    withTls.follow = query;
    secureSteps.failEachAllocation(withTls);
}

TEST_F(AllocationFailures, ExecuteWithParametersEndsInSuccessOrOutOfMemory) {
    const std::u16string insert = u"INSERT items VALUES (?, ?, ?)";
    InsertedRow parameters;
    const auto bind = [&](RunHandles& handles) {
        // A failure can come after the server has carried out the insert.
        server.execute("DELETE items WHERE n = 42");
        parameters.bind(handles);
    };
    const auto checkRows = [this](RunHandles& handles) {
        SQLLEN rows = 0;
        EXPECT_EQ(SQLRowCount(handles.statement, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, 1);
        const auto inserted = server.query("SELECT n, label, amount FROM items WHERE n = 42");
        ASSERT_EQ(inserted.size(), 1U);
        EXPECT_EQ(inserted.front(), "42|gr\u00FC\u00DFe \u20AC|-12.3456");
        server.execute("DELETE items WHERE n = 42");
    };
    for (AllocationStep step : {steps->executeStep("SQLExecDirect with parameters", insert, bind, false),
                                steps->executeStep("SQLPrepare and SQLExecute with parameters", insert, bind, true)}) {
        step.follow = checkRows;
        steps->failEachAllocation(step);
    }
}

/// The result that the fetch steps read: four rows of a number, a text and a decimal.
struct BoundRow {
    SQLINTEGER number = 0;
    SQLLEN numberLength = 0;
    SQLWCHAR label[41] = {};
    SQLLEN labelLength = 0;
    SQLCHAR amount[24] = {};
    SQLLEN amountLength = 0;
};

TEST_F(AllocationFailures, FetchEndsInSuccessOrOutOfMemory) {
    const std::u16string query = u"SELECT n, label, amount FROM items ORDER BY n";
    BoundRow row;
    // Several packets of rows, read a rowset at a time.
    constexpr SQLINTEGER seriesLength = 3000;
    constexpr std::size_t rowsetSize = 100;
    const std::u16string series =
        utf16("SELECT value, REPLICATE(N'\u00E9', 30) FROM GENERATE_SERIES(1, " + std::to_string(seriesLength) + ")");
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
        "SQLFetch of rowsets from a reply of many packets", series,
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
    AllocationStep step = steps->disconnectStep(u"SELECT n FROM items");
    // A TDS session ends with its socket: tdswire sends nothing and allocates nothing to end it.
    step.allocates = false;
    steps->failEachAllocation(step);
}

} // namespace
} // namespace vantorel::test
