// LoadTableFromFile of orawire through its exported function, against the stand-in server, whose tables keep what a
// direct-path load lands.

#include "tests/framework/bulk/bulk_functions.h"
#include "tests/harness/oracle_server.h"
#include "tests/oracle/ttc/session_line.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Passed for the error tolerance and the row count when a test wants neither to end the load
// early.
constexpr SQLUINTEGER noLimit = 0xFFFF'FFFFU;
constexpr int typeVarchar2 = 1;
constexpr int typeNumber = 2;
constexpr int typeLong = 8;
constexpr int typeBlob = 113;

// Runs the exported load function against a server of the test's own. defineTable sets up the
// table and the answer that describes it, load writes a data file and runs the load, and the other
// helpers read back the rows set aside, the direct-path calls that the server noted and the native
// error codes. Derived fixtures pass other connection options or another server version.
class OracleTableLoad : public ::testing::Test {
protected:
    // The initialisers run in the order in which the members are declared: connectionString asks
    // the server for its host and port, so the server must exist before the connection, and
    // driverHandle needs the connection.
    explicit OracleTableLoad(const std::string& options = "", const OracleServerSettings& settings = {})
        : server(settings), connection(environment, connectionString(options)), bulk(libraryFile("orawire")),
          driver(BulkFunctions::driverHandle(connection)) {}

    std::string connectionString(const std::string& options) const {
        return "Driver=" + libraryFile("orawire") +
               ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";ServiceName=ORCL;" + options;
    }

    /// T: ID NUMBER(10) NOT NULL, NOTE LONG, NAME VARCHAR2(40); the LONG stands between the other two.
    void defineTable(std::vector<int> rejectRows = {}) {
        // With NOTE in the middle, the load's column order (ID, NAME, NOTE) differs from the
        // table's, so a field sent under the wrong column shows up. rejectRows names the rows,
        // counted within a load, that the server refuses.
        server.defineTable(
            OracleTable{.name = "T",
                        .columns = {{.name = "ID", .type = typeNumber, .precision = 10, .nullable = false},
                                    {.name = "NOTE", .type = typeLong},
                                    {.name = "NAME", .type = typeVarchar2, .size = 40}},
                        .rejectRows = std::move(rejectRows)});
        // load names the table just T; the statement answered here has the name quoted, with the
        // login's user in upper case as the schema.
        server.answer(OracleAnswer{.sql = "SELECT * FROM \"SCOTT\".\"T\"", .table = "T"});
    }

    /// Loads a data file without a description, its fields ISO 8859-1 text.
    SQLRETURN load(const std::string& rows, SQLUINTEGER errorTolerance = noLimit, SQLUINTEGER startRow = 1,
                   SQLUINTEGER rowCount = noLimit) {
        const std::string data = folder.file("data.csv");
        writeFile(data, rows);
        return bulk.loadTable(driver, narrow("T"), narrow(data), errorTolerance, noLimit, narrow(""),
                              narrow(folder.file("load.log")), narrow(folder.file("failed.csv")), startRow, rowCount,
                              0);
    }

    /// The rows that the load set aside, behind the file's start line.
    std::string failedRows() const {
        const std::string contents = readFile(folder.file("failed.csv"));
        const std::size_t startLineEnd = contents.rfind("*/\n");
        return startLineEnd == std::string::npos ? std::string() : contents.substr(startLineEnd + 3);
    }

    /// "option" of each direct-path end call, and "stream" for each stream call, in order.
    std::vector<std::string> loadCalls() {
        // A prepare is noted with its columns in the load's order, as in "prepare ID NAME NOTE",
        // and an end call as "finish" or "abort". Reading takes the requests from the server, so a
        // second call sees just what came later.
        std::vector<std::string> seen;
        for (const OracleRequest& request : server.takeRequests()) {
            if (request.kind == "call" && request.text == "directEnd") {
                seen.push_back(request.fields.at("option"));
            } else if (request.kind == "call" && request.text == "directPrepare") {
                seen.push_back("prepare " + request.fields.at("columns"));
            }
        }
        return seen;
    }

    std::vector<SQLINTEGER> nativeErrors() const {
        std::vector<SQLINTEGER> natives;
        for (const Diagnostic& record : bulk.diagnostics(driver)) {
            natives.push_back(record.native);
        }
        return natives;
    }

    // Members are destroyed in reverse order, so the connection goes before its environment, and
    // the server and the folder outlive the connection that uses them.
    OdbcSandbox sandbox;
    OracleServer server;
    TemporaryDirectory folder;
    Environment environment;
    Connection connection;
    BulkFunctions bulk;
    SQLHDBC driver;
};

// Row 2 is "2,note 6,name 14": the factors 3 and 7 make the three numbers of a row differ, so that
// swapped columns and rows out of step are both noticed.
std::string rowText(int id) {
    return std::to_string(id) + ",note " + std::to_string(id * 3) + ",name " + std::to_string(id * 7) + "\n";
}

TEST_F(OracleTableLoad, AHundredThousandRowsLoadAndReadBackEqual) {
    defineTable();
    constexpr int rowCount = 100000;
    std::string rows;
    for (int id = 1; id <= rowCount; ++id) {
        rows += rowText(id);
    }
    ASSERT_EQ(load(rows), SQL_SUCCESS) << bulk.messages(driver);
    // The LONG column goes last on the stream, and its field is still read from its own place in the file.
    const std::vector<std::string> calls = loadCalls();
    // front and back are undefined on an empty list, so the test stops here when no load was
    // begun.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "prepare ID NAME NOTE");
    EXPECT_EQ(calls.back(), "finish");
    const std::vector<OracleTableRow> loaded = server.tableRows("T");
    ASSERT_EQ(loaded.size(), static_cast<std::size_t>(rowCount));
    // Row n of the file is expected at index n - 1. ASSERT stops at the first wrong value, where
    // EXPECT could report up to 300,000 failures for a shift by one row.
    for (int id = 1; id <= rowCount; ++id) {
        const std::vector<std::optional<std::string>>& values = loaded[id - 1].values;
        ASSERT_EQ(values.size(), 3U);
        ASSERT_EQ(values[0], std::to_string(id));
        ASSERT_EQ(values[1], "note " + std::to_string(id * 3)) << id;
        ASSERT_EQ(values[2], "name " + std::to_string(id * 7)) << id;
    }
}

TEST_F(OracleTableLoad, ARowThatCannotBeConvertedGoesToTheFailedRowsFileWithItsError) {
    defineTable();
    // "x2" cannot become the number that ID needs. The error tolerance is unlimited, so the load
    // goes on: the call succeeds with information and the rows on either side land.
    const std::string bad = "x2,note,name\n";
    ASSERT_EQ(load(rowText(1) + bad + rowText(3)), SQL_SUCCESS_WITH_INFO) << bulk.messages(driver);
    EXPECT_EQ(failedRows(), bad);
    const std::vector<OracleTableRow> loaded = server.tableRows("T");
    ASSERT_EQ(loaded.size(), 2U);
    EXPECT_EQ(loaded[0].values[0], "1");
    EXPECT_EQ(loaded[1].values[0], "3");
    // The row's error is in the log, with its row.
    const std::string log = readFile(folder.file("load.log"));
    EXPECT_THAT(log, HasSubstr("Row: 2"));
    EXPECT_THAT(log, HasSubstr("error"));
    EXPECT_THAT(nativeErrors(), Contains(0));
}

TEST_F(OracleTableLoad, StartRowAndRowCountChooseTheRowsLoaded) {
    defineTable();
    std::string rows;
    for (int id = 1; id <= 6; ++id) {
        rows += rowText(id);
    }
    // Rows count from 1, so a start row of 3 and a count of 2 take the third and fourth of the
    // six.
    ASSERT_EQ(load(rows, noLimit, 3, 2), SQL_SUCCESS) << bulk.messages(driver);
    std::vector<std::string> ids;
    for (const OracleTableRow& row : server.tableRows("T")) {
        ids.push_back(row.values[0].value_or("NULL"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "4"}));
    // A row count of 0 prepares and finishes a load that sends nothing.
    server.takeRequests();
    // The two rows of the first load are still in the table, so the size of 2 below means that
    // this load added none.
    ASSERT_EQ(load(rows, noLimit, 1, 0), SQL_SUCCESS) << bulk.messages(driver);
    EXPECT_EQ(loadCalls().back(), "finish");
    EXPECT_EQ(server.tableRows("T").size(), 2U);
}

TEST_F(OracleTableLoad, AStreamThatTheServerRefusesAbortsTheWholeLoad) {
    defineTable({5000});
    std::string rows;
    for (int id = 1; id <= 20000; ++id) {
        rows += rowText(id);
    }
    // The server refuses row 5000 itself, after the driver has converted it. The unlimited error
    // tolerance does not cover that: the call fails instead of setting the row aside.
    ASSERT_EQ(load(rows), SQL_ERROR);
    EXPECT_THAT(nativeErrors(), Contains(1400));
    EXPECT_EQ(loadCalls().back(), "abort");
    // Nothing of the load lands, not even the streams that the server took before.
    EXPECT_THAT(server.tableRows("T"), IsEmpty());
}

// With a start row of 3, the two rows before it still have to be read to find where the third
// begins. Malformed data in row 1 therefore fails the call although that row was not to be loaded,
// and the good third row does not land either.
TEST_F(OracleTableLoad, AFailureWhileSkippingTheStartRowsAbortsTheLoad) {
    defineTable();
    // Text after the closing quote of a field is malformed data.
    ASSERT_EQ(load("1,\"no\"te,x\n" + rowText(2) + rowText(3), noLimit, 3), SQL_ERROR);
    EXPECT_EQ(loadCalls().back(), "abort");
    EXPECT_THAT(server.tableRows("T"), IsEmpty());
}

class OracleTableLoadOldServer : public OracleTableLoad {
protected:
    // The version is below the 9.0 that the refusal names, and BulkLoadProtocol=1 asks for a load
    // that must not be replaced by something else.
    OracleTableLoadOldServer() : OracleTableLoad("BulkLoadProtocol=1;", {{"version", "81700"}}) {}
};

TEST_F(OracleTableLoadOldServer, ADirectPathLoadThatTheServerCannotTakeIsRefused) {
    defineTable();
    ASSERT_EQ(load(rowText(1)), SQL_ERROR);
    EXPECT_THAT(bulk.messages(driver), HasSubstr("9.0"));
    EXPECT_THAT(loadCalls(), IsEmpty());
}

/// An INSERT of ID and NAME with a parameter array, sent as a direct-path load.
class OracleParameterLoad : public OracleTableLoad {
protected:
    explicit OracleParameterLoad(const std::string& options = "") : OracleTableLoad("EnableBulkLoad=1;" + options) {}

    // P has no LONG column, so the load's columns keep the order of the INSERT's parameters. The
    // answered text names P as the INSERT does, without quotes or schema.
    void defineTwoColumnTable(std::vector<int> rejectRows = {}) {
        server.defineTable(OracleTable{.name = "P",
                                       .columns = {{.name = "ID", .type = typeNumber, .precision = 10},
                                                   {.name = "NAME", .type = typeVarchar2, .size = 40}},
                                       .rejectRows = std::move(rejectRows)});
        server.answer(OracleAnswer{.sql = "SELECT * FROM P", .table = "P"});
    }

    /// Executes the INSERT for the rows, ID bound as text so that a row can hold one that is no number.
    /// `prepare` false executes the statement as prepared before, bound again to the new rows.
    SQLRETURN insert(Statement& statement, const std::vector<std::string>& ids, bool prepare = true) {
        // A slot is 40 characters and a NUL, so the third row starts at byte 82. The buffers are
        // filled with NULs first and copy stops after 40 characters, which leaves a terminator in
        // the slot whatever the text's length; SQL_NTS relies on it.
        constexpr std::size_t width = 41;
        idText.assign(ids.size() * width, '\0');
        nameText.assign(ids.size() * width, '\0');
        idLengths.assign(ids.size(), SQL_NTS);
        nameLengths.assign(ids.size(), SQL_NTS);
        // 99 is none of ODBC's status values, so an entry that the driver leaves unwritten fails a
        // comparison with the expected statuses.
        statuses.assign(ids.size(), 99);
        for (std::size_t row = 0; row < ids.size(); ++row) {
            ids[row].copy(&idText[row * width], width - 1);
            ("name " + ids[row]).copy(&nameText[row * width], width - 1);
        }
        if (prepare) {
            EXPECT_EQ(statement.prepare("INSERT INTO P (ID, NAME) VALUES (?, ?)"), SQL_SUCCESS);
        }
        EXPECT_EQ(statement.set(SQL_ATTR_PARAMSET_SIZE, ids.size()), SQL_SUCCESS);
        // A null pointer means that no set is skipped. When operations is filled, it needs an
        // entry for each id, because the driver reads one per set.
        EXPECT_EQ(statement.setPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations.empty() ? nullptr : operations.data()),
                  SQL_SUCCESS);
        EXPECT_EQ(statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.data()), SQL_SUCCESS);
        EXPECT_EQ(statement.setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed), SQL_SUCCESS);
        // Bound anew for each execution, even without a new prepare: the assign calls above may
        // have moved the buffers, and the old bindings would then point at freed memory. The width
        // is also the distance from one row to the next.
        EXPECT_EQ(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, idText.data(), width,
                                   idLengths.data()),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, nameText.data(),
                                   width, nameLengths.data()),
                  SQL_SUCCESS);
        return SQLExecute(statement);
    }

    // Members rather than locals of insert, because the statement keeps their addresses after
    // insert returns and the tests read the statuses later.
    std::vector<char> idText;
    std::vector<char> nameText;
    std::vector<SQLLEN> idLengths;
    std::vector<SQLLEN> nameLengths;
    std::vector<SQLUSMALLINT> statuses;
    /// The sets' operations, when not empty.
    std::vector<SQLUSMALLINT> operations;
    SQLULEN processed = 0;

    /// The starts and ends of the loads ("prepare", "finish", "abort") and the transactions' ends, in order.
    std::vector<std::string> transactionCalls() {
        // Unlike loadCalls, this leaves out a prepare's columns and adds commit and rollback, so
        // that their order against the load's end can be checked. Taking the requests empties the
        // server's list: a later call reports what has come since.
        std::vector<std::string> seen;
        for (const OracleRequest& request : server.takeRequests()) {
            if (request.kind != "call") {
                continue;
            }
            if (request.text == "directPrepare") {
                seen.emplace_back("prepare");
            } else if (request.text == "directEnd") {
                seen.push_back(request.fields.at("option"));
            } else if (request.text == "commit" || request.text == "rollback") {
                seen.push_back(request.text);
            }
        }
        return seen;
    }

    // Rows of a load that is still open are not among them, which lets the transaction tests tell
    // sent rows from landed ones.
    std::vector<std::string> loadedIds() {
        std::vector<std::string> ids;
        for (const OracleTableRow& row : server.tableRows("P")) {
            ids.push_back(row.values[0].value_or("NULL"));
        }
        return ids;
    }

    // The driver sends the ? markers as :V1 and :V2, and the answer is registered under that text.
    // It is needed where an array runs as an ordinary INSERT, for which defineTwoColumnTable
    // registers nothing.
    void answerOrdinaryInsert(std::uint64_t rowCount) {
        server.answer(OracleAnswer{.sql = "INSERT INTO P (ID, NAME) VALUES (:V1, :V2)", .rowCount = rowCount});
    }

    SQLRETURN endTransaction(SQLSMALLINT end) const { return SQLEndTran(SQL_HANDLE_DBC, connection, end); }
};

using Calls = std::vector<std::string>;

TEST_F(OracleParameterLoad, AHundredThousandParameterSetsLoadAndReadBackEqual) {
    defineTwoColumnTable();
    constexpr int rowCount = 100000;
    std::vector<std::string> ids;
    for (int id = 1; id <= rowCount; ++id) {
        ids.push_back(std::to_string(id));
    }
    Statement statement(connection);
    server.takeRequests();
    ASSERT_EQ(insert(statement, ids), SQL_SUCCESS) << statement.messages();
    std::vector<std::string> calls = loadCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "prepare ID NAME");
    EXPECT_EQ(calls.back(), "finish");
    EXPECT_EQ(processed, static_cast<SQLULEN>(rowCount));
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(statement, &count), SQL_SUCCESS);
    EXPECT_EQ(count, rowCount);
    const std::vector<OracleTableRow> loaded = server.tableRows("P");
    ASSERT_EQ(loaded.size(), static_cast<std::size_t>(rowCount));
    for (int id = 1; id <= rowCount; ++id) {
        ASSERT_EQ(loaded[id - 1].values[0], std::to_string(id));
        ASSERT_EQ(loaded[id - 1].values[1], "name " + std::to_string(id));
    }
}

TEST_F(OracleParameterLoad, ASetThatTheLoadRejectsIsMarkedAsAnErrorAndTheOthersLoad) {
    defineTwoColumnTable();
    Statement statement(connection);
    // The third id is text that cannot become a number. The other sets are not held back by it:
    // they land, the execution returns success with information, and the status array tells which
    // set failed.
    ASSERT_EQ(insert(statement, {"1", "2", "two", "4"}), SQL_SUCCESS_WITH_INFO) << statement.messages();
    EXPECT_EQ(statuses,
              (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS}));
    std::vector<std::string> ids;
    for (const OracleTableRow& row : server.tableRows("P")) {
        ids.push_back(row.values[0].value_or("NULL"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "4"}));
}

TEST_F(OracleParameterLoad, AnInsertOfExpressionsRunsAsAnOrdinaryArray) {
    defineTwoColumnTable();
    Statement statement(connection);
    server.takeRequests();
    // The server has to evaluate UPPER for the second marker, which a load of plain column values
    // cannot ask of it.
    EXPECT_EQ(statement.prepare("INSERT INTO P (ID, NAME) VALUES (?, UPPER(?))"), SQL_SUCCESS);
    SQLINTEGER ids[2] = {1, 2};
    char names[2][8] = {"a", "b"};
    ASSERT_EQ(statement.set(SQL_ATTR_PARAMSET_SIZE, 2), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, names, 8, nullptr),
              SQL_SUCCESS);
    // The return code is left aside: no answer has been registered for this INSERT, and the
    // question is just whether a load was begun.
    SQLExecute(statement);
    EXPECT_THAT(loadCalls(), IsEmpty()) << "an expression over a marker is never loaded raw";
}

TEST_F(OracleParameterLoad, AStreamThatTheServerRefusesAbortsTheLoad) {
    // The server refuses the set numbered 3000 out of 10,000. That ends the load as a whole,
    // whereas a set that fails the driver's conversion, such as "two" above, costs no more than
    // itself.
    defineTwoColumnTable({3000});
    std::vector<std::string> ids;
    for (int id = 1; id <= 10000; ++id) {
        ids.push_back(std::to_string(id));
    }
    Statement statement(connection);
    server.takeRequests();
    ASSERT_EQ(insert(statement, ids), SQL_ERROR);
    EXPECT_EQ(loadCalls().back(), "abort");
    EXPECT_THAT(server.tableRows("P"), IsEmpty());
}

TEST_F(OracleParameterLoad, UnderManualCommitTheLoadEndsWithTheTransaction) {
    defineTwoColumnTable();
    struct Case {
        SQLSMALLINT end;
        Calls calls;
        std::vector<std::string> ids;
    };
    // The cases depend on this order, as they share one connection and one table. The rollback
    // case expects the four rows that the commit case landed, and no second copy of them.
    const std::vector<Case> cases = {
        {SQL_COMMIT, {"finish", "commit"}, {"1", "2", "3", "4"}},
        {SQL_ROLLBACK, {"abort", "rollback"}, {"1", "2", "3", "4"}},
    };
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    for (const Case& next : cases) {
        Statement statement(connection);
        server.takeRequests();
        ASSERT_EQ(insert(statement, {"1", "2"}), SQL_SUCCESS) << statement.messages();
        // The second execution uses the statement as it was prepared, so it can join the load that
        // the first one opened; a load of its own would show as a second "prepare" below.
        ASSERT_EQ(insert(statement, {"3", "4"}, false), SQL_SUCCESS) << statement.messages();
        // One load takes both executions and stays open: nothing of it has landed yet.
        EXPECT_EQ(transactionCalls(), Calls{"prepare"});
        // In the rollback case the table already holds the four rows committed before, so 4 means
        // that the new load has added nothing yet.
        EXPECT_EQ(loadedIds().size(), next.end == SQL_COMMIT ? 0U : 4U);
        ASSERT_EQ(endTransaction(next.end), SQL_SUCCESS);
        // The load ends before the server's commit or rollback.
        EXPECT_EQ(transactionCalls(), next.calls);
        EXPECT_EQ(loadedIds(), next.ids);
    }
}

TEST_F(OracleParameterLoad, ALoadWhoseStatementIsFreedStillEndsWithTheCommit) {
    defineTwoColumnTable();
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    server.takeRequests();
    {
        // The scope frees the statement while its load is still open. The load is tied to the
        // connection's transaction, so the commit below has to finish it.
        Statement statement(connection);
        ASSERT_EQ(insert(statement, {"1", "2", "3"}), SQL_SUCCESS) << statement.messages();
    }
    EXPECT_THAT(loadedIds(), IsEmpty());
    ASSERT_EQ(endTransaction(SQL_COMMIT), SQL_SUCCESS);
    // The list spans the insert as well as the commit, because nothing has taken the requests in
    // between. It has no "abort", so freeing the statement did not give the load up.
    EXPECT_EQ(transactionCalls(), (Calls{"prepare", "finish", "commit"}));
    EXPECT_EQ(loadedIds(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(OracleParameterLoad, ALoadAndOtherStatementsNeverShareATransaction) {
    defineTwoColumnTable();
    server.answer(OracleAnswer{.sql = "UPDATE Q SET A = 1", .rowCount = 1});
    answerOrdinaryInsert(2);
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    Statement loader(connection);
    Statement other(connection);
    ASSERT_EQ(insert(loader, {"1", "2"}), SQL_SUCCESS) << loader.messages();
    // The UPDATE is refused while the load is open, but the load does not suffer from it: the
    // commit below still lands both rows.
    EXPECT_EQ(other.execDirect("UPDATE Q SET A = 1"), SQL_ERROR);
    EXPECT_THAT(other.messages(), HasSubstr("cannot share its transaction"));
    ASSERT_EQ(endTransaction(SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(loadedIds().size(), 2U);
    // A transaction that has changed data takes the array as an ordinary execution, and says so.
    ASSERT_EQ(other.execDirect("UPDATE Q SET A = 1"), SQL_SUCCESS) << other.messages();
    server.takeRequests();
    // The INSERT that went as a load before now meets a transaction with a changed row. It still
    // succeeds, and the information record is the caller's sign that no load was made.
    EXPECT_EQ(insert(loader, {"3", "4"}, false), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(loader.messages(), HasSubstr("ordinary execution"));
    EXPECT_THAT(transactionCalls(), IsEmpty());
}

class OracleRequiredParameterLoad : public OracleParameterLoad {
protected:
    // With BulkLoadProtocol=1 a load that cannot be made is an error, where OracleParameterLoad
    // falls back to an ordinary execution.
    OracleRequiredParameterLoad() : OracleParameterLoad("BulkLoadProtocol=1;") {}
};

TEST_F(OracleRequiredParameterLoad, ARequiredLoadIsRefusedInATransactionThatHasChangedData) {
    defineTwoColumnTable();
    server.answer(OracleAnswer{.sql = "UPDATE Q SET A = 1", .rowCount = 1});
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    Statement other(connection);
    ASSERT_EQ(other.execDirect("UPDATE Q SET A = 1"), SQL_SUCCESS) << other.messages();
    Statement loader(connection);
    server.takeRequests();
    EXPECT_EQ(insert(loader, {"1", "2"}), SQL_ERROR);
    EXPECT_THAT(loader.messages(), HasSubstr("cannot share its transaction"));
    EXPECT_THAT(transactionCalls(), IsEmpty());
}

TEST_F(OracleRequiredParameterLoad, ABlobLongerThanAPieceLoadsWholeAndTheNextColumnAfterIt) {
    server.defineTable(OracleTable{.name = "B",
                                   .columns = {{.name = "ID", .type = typeNumber, .precision = 10},
                                               {.name = "DATA", .type = typeBlob},
                                               {.name = "NAME", .type = typeVarchar2, .size = 40}}});
    server.answer(OracleAnswer{.sql = "SELECT * FROM B", .table = "B"});
    // A long SQL type runs set by set, so one set of the array goes to the load at a time.
    constexpr std::size_t blobSize = 150'000;
    std::vector<char> blobs(blobSize);
    for (std::size_t at = 0; at < blobs.size(); ++at) {
        // The pattern repeats after 251 bytes, a prime, so a piece that is lost, doubled or moved
        // by a round number of bytes changes the comparison. Byte 36, for example, is 252 % 251 =
        // 1. With a single blob, at / blobSize stays 0.
        blobs[at] = static_cast<char>((at * 7 + at / blobSize) % 251);
    }
    SQLINTEGER ids[1] = {1};
    SQLLEN blobLengths[1] = {blobSize};
    char names[1][8] = {"first"};
    Statement statement(connection);
    ASSERT_EQ(statement.prepare("INSERT INTO B (ID, DATA, NAME) VALUES (?, ?, ?)"), SQL_SUCCESS);
    ASSERT_EQ(statement.set(SQL_ATTR_PARAMSET_SIZE, 1), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, blobSize, 0,
                               blobs.data(), blobSize, blobLengths),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, names, 8, nullptr),
              SQL_SUCCESS);
    server.takeRequests();
    ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
    // Unlike a LONG, the BLOB keeps its place between the other columns. NAME follows it on the
    // stream, so a wrong end of the blob would spoil the name checked below.
    EXPECT_EQ(loadCalls().front(), "prepare ID DATA NAME");
    const std::vector<OracleTableRow> loaded = server.tableRows("B");
    ASSERT_EQ(loaded.size(), 1U);
    for (std::size_t row = 0; row < loaded.size(); ++row) {
        const std::string blob(blobs.data() + row * blobSize, blobSize);
        std::string hex;
        for (const char byte : blob) {
            constexpr const char* digits = "0123456789ABCDEF";
            hex += digits[static_cast<unsigned char>(byte) >> 4];
            hex += digits[static_cast<unsigned char>(byte) & 0x0F];
        }
        ASSERT_TRUE(loaded[row].values[1].has_value());
        std::string landed = *loaded[row].values[1];
        // The value may come back as raw bytes or as hexadecimal digits of either case. It is put
        // into upper case just when the raw comparison fails, so that raw bytes are not altered
        // before they are compared.
        if (landed != blob) {
            std::transform(landed.begin(), landed.end(), landed.begin(), [](char c) { return std::toupper(c); });
        }
        // Compared inside EXPECT_TRUE so that a mismatch prints the row and the length instead of
        // 150,000 bytes.
        EXPECT_TRUE(landed == blob || landed == hex) << "row " << row << ": " << landed.size() << " characters";
        EXPECT_EQ(loaded[row].values[2], names[row]);
    }
}

TEST_F(OracleParameterLoad, AnIgnoredSetIsLeftOutAndEverySetAfterItLoads) {
    defineTwoColumnTable();
    operations = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    Statement statement(connection);
    ASSERT_EQ(insert(statement, {"1", "2", "3", "4"}), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(loadedIds(), (std::vector<std::string>{"1", "3", "4"}));
    // The ignored set is marked SQL_PARAM_UNUSED, which the driver has to write, since insert
    // presets 99. Later sets keep their own places: "3" is reported in the third entry although it
    // is the second row to land.
    EXPECT_EQ(statuses,
              (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS}));
}

class OracleWholeArrayLoad : public OracleParameterLoad {
protected:
    OracleWholeArrayLoad() : OracleParameterLoad("TreatEmptyAsNull=1;") {}
};

TEST_F(OracleWholeArrayLoad, AnIgnoredSetIsLeftOutAndEverySetAfterItLoads) {
    defineTwoColumnTable();
    // Here the very first set is ignored, so the load cannot take the start of the arrays as its
    // first row, and a second gap follows after one good set.
    operations = {SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    Statement statement(connection);
    ASSERT_EQ(insert(statement, {"1", "2", "3", "4"}), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(loadedIds(), (std::vector<std::string>{"2", "4"}));
    EXPECT_EQ(statuses,
              (std::vector<SQLUSMALLINT>{SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS}));
}

TEST_F(OracleParameterLoad, UnderManualCommitARefusedStreamSaysThatTheEarlierExecutionsRowsWentToo) {
    // The load's third row is refused: it comes with the second execution.
    defineTwoColumnTable({3});
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    Statement statement(connection);
    ASSERT_EQ(insert(statement, {"1", "2"}), SQL_SUCCESS) << statement.messages();
    // Rows are counted over the whole load, so "3" is the third although it is the first set of
    // this execution. The two rows taken before it are the ones that the message counts.
    EXPECT_EQ(insert(statement, {"3", "4"}, false), SQL_ERROR);
    EXPECT_THAT(statement.messages(), HasSubstr("the 2 rows that its earlier executions had loaded were discarded"));
    // The commit itself succeeds: the load has already been aborted, and nothing is left of it to
    // land.
    ASSERT_EQ(endTransaction(SQL_COMMIT), SQL_SUCCESS);
    EXPECT_THAT(loadedIds(), IsEmpty()) << "the aborted load kept nothing";
    // A refusal in the transaction's first execution has no earlier rows to speak of.
    EXPECT_EQ(insert(statement, {"5", "6", "7"}, false), SQL_ERROR);
    EXPECT_THAT(statement.messages(), Not(HasSubstr("earlier executions")));
    ASSERT_EQ(endTransaction(SQL_ROLLBACK), SQL_SUCCESS);
}

TEST_F(OracleParameterLoad, DoublesLoadWithTheDigitsThatAnOrdinaryBindSends) {
    server.defineTable(OracleTable{
        .name = "D",
        .columns = {{.name = "ID", .type = typeNumber, .precision = 10}, {.name = "V", .type = typeNumber}}});
    server.answer(OracleAnswer{.sql = "SELECT * FROM D", .table = "D"});
    Statement statement(connection);
    ASSERT_EQ(statement.prepare("INSERT INTO D (ID, V) VALUES (?, ?)"), SQL_SUCCESS);
    SQLINTEGER ids[3] = {1, 2, 3};
    // Fifteen digits would give 0.333333333333333, 0.3 and 1.23456789012346e+100.
    double values[3] = {1.0 / 3.0, 0.1 + 0.2, 1.2345678901234567e100};
    ASSERT_EQ(statement.set(SQL_ATTR_PARAMSET_SIZE, 3), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, values, 0, nullptr),
              SQL_SUCCESS);
    server.takeRequests();
    ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(loadCalls().front(), "prepare ID V");
    const std::vector<OracleTableRow> loaded = server.tableRows("D");
    ASSERT_EQ(loaded.size(), 3U);
    for (std::size_t row = 0; row < loaded.size(); ++row) {
        ASSERT_TRUE(loaded[row].values[1].has_value());
        // Exact equality is meant: the digits sent must read back as the identical double. 0.1 +
        // 0.2 needs 0.30000000000000004, while 0.3 would give a different number.
        EXPECT_EQ(std::stod(*loaded[row].values[1]), values[row]) << *loaded[row].values[1];
    }
}

TEST_F(OracleParameterLoad, ALongParameterSecondOfFourFeedsTheLastLoadColumn) {
    server.defineTable(OracleTable{.name = "L",
                                   .columns = {{.name = "ID", .type = typeNumber, .precision = 10},
                                               {.name = "NOTE", .type = typeLong},
                                               {.name = "NAME", .type = typeVarchar2, .size = 40},
                                               {.name = "CODE", .type = typeNumber, .precision = 10}}});
    server.answer(OracleAnswer{.sql = "SELECT * FROM L", .table = "L"});
    // The indexes are parameter, set and character. A parameter's two values thus lie 12 bytes
    // apart, which is the buffer length given in the binding, and text[1] holds the two notes.
    char text[4][2][12] = {{"1", "2"}, {"note 1", "note 2"}, {"name 1", "name 2"}, {"10", "20"}};
    Statement statement(connection);
    ASSERT_EQ(statement.prepare("INSERT INTO L (ID, NOTE, NAME, CODE) VALUES (?, ?, ?, ?)"), SQL_SUCCESS);
    ASSERT_EQ(statement.set(SQL_ATTR_PARAMSET_SIZE, 2), SQL_SUCCESS);
    for (SQLUSMALLINT parameter = 1; parameter <= 4; ++parameter) {
        ASSERT_EQ(SQLBindParameter(statement, parameter, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 11, 0,
                                   text[parameter - 1], 12, nullptr),
                  SQL_SUCCESS);
    }
    server.takeRequests();
    ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
    // Load columns 1 to 4 take parameters 1, 3, 4 and 2.
    EXPECT_EQ(loadCalls().front(), "prepare ID NAME CODE NOTE");
    const std::vector<OracleTableRow> loaded = server.tableRows("L");
    ASSERT_EQ(loaded.size(), 2U);
    for (std::size_t row = 0; row < loaded.size(); ++row) {
        // The values come back in the table's order, not the load's, and so match the parameters
        // one to one. If the load mixed up its last two columns, "10" would stand in the note.
        EXPECT_EQ(loaded[row].values,
                  (std::vector<std::optional<std::string>>{text[0][row], text[1][row], text[2][row], text[3][row]}));
    }
}

/// A server of 9.2, whose status records the test can write itself.
class OracleParameterLoadOn92 : public OracleTableLoad {
protected:
    OracleParameterLoadOn92() : OracleTableLoad("EnableBulkLoad=1;", {{"version", "92000"}}) {}
};

TEST_F(OracleParameterLoadOn92, ALoadThatTheSessionCannotBeginRunsAsAnOrdinaryArray) {
    server.defineTable(OracleTable{.name = "P",
                                   .columns = {{.name = "ID", .type = typeNumber, .precision = 10},
                                               {.name = "NAME", .type = typeVarchar2, .size = 40}}});
    server.answer(OracleAnswer{.sql = "SELECT * FROM P", .table = "P"});
    server.answer(OracleAnswer{.sql = "INSERT INTO P (ID, NAME) VALUES (:V1, :V2)", .rowCount = 2});
    // The scripted reply answers the prepare with an error, so the load fails before it has sent a
    // row.
    server.script({.match = "directPrepare",
                   .payload = statusRecord(26085, "ORA-26085: direct path operation must start its own transaction")});
    Statement statement(connection);
    SQLINTEGER ids[2] = {1, 2};
    char names[2][8] = {"a", "b"};
    ASSERT_EQ(statement.prepare("INSERT INTO P (ID, NAME) VALUES (?, ?)"), SQL_SUCCESS);
    ASSERT_EQ(statement.set(SQL_ATTR_PARAMSET_SIZE, 2), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, names, 8, nullptr),
              SQL_SUCCESS);
    for (const int execution : {1, 2}) {
        SCOPED_TRACE(execution);
        server.takeRequests();
        // The refusal is no error of the execution: it goes unreported and the array is inserted as it stands.
        ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
        int prepares = 0;
        int executes = 0;
        for (const OracleRequest& request : server.takeRequests()) {
            prepares += request.kind == "call" && request.text == "directPrepare" ? 1 : 0;
            executes += request.kind == "call" && request.text == "execute" ? 1 : 0;
        }
        // Once refused, the statement does not try the load again.
        EXPECT_EQ(prepares, execution == 1 ? 1 : 0);
        // At least one, because the test does not fix how many execute calls the driver makes for
        // the two sets.
        EXPECT_GE(executes, 1);
        SQLLEN count = 0;
        ASSERT_EQ(SQLRowCount(statement, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 2);
    }
}

TEST_F(OracleParameterLoad, ValuesPutAtExecutionGoAsAnOrdinaryArray) {
    defineTwoColumnTable();
    answerOrdinaryInsert(2);
    Statement statement(connection);
    server.takeRequests();
    ASSERT_EQ(statement.prepare("INSERT INTO P (ID, NAME) VALUES (?, ?)"), SQL_SUCCESS);
    char ids[2][4] = {"1", "2"};
    SQLLEN idLength[2] = {SQL_NTS, SQL_NTS};
    // Each set's token is the address of its own element.
    SQLPOINTER tokens[2] = {&tokens[0], &tokens[1]};
    SQLLEN atExecution[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
    ASSERT_EQ(statement.set(SQL_ATTR_PARAMSET_SIZE, 2), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, ids, 4, idLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, tokens,
                               sizeof(SQLPOINTER), atExecution),
              SQL_SUCCESS);
    SQLRETURN result = SQLExecute(statement);
    // SQLExecute returns SQL_NEED_DATA first. SQLParamData then asks for the value of set 1, then
    // of set 2, and at the third call returns the outcome of the execution, which ends the loop.
    // The values put are therefore "put 1" and "put 2".
    for (int piece = 1; result == SQL_NEED_DATA; ++piece) {
        SQLPOINTER token = nullptr;
        result = SQLParamData(statement, &token);
        if (result == SQL_NEED_DATA) {
            std::string value = "put " + std::to_string(piece);
            ASSERT_EQ(SQLPutData(statement, value.data(), static_cast<SQLLEN>(value.size())), SQL_SUCCESS);
        }
    }
    ASSERT_EQ(result, SQL_SUCCESS) << statement.messages();
    // The values reach the server with the ordinary execution; the load, which reads the application's buffers,
    // never ran over the tokens.
    std::string values;
    for (const OracleRequest& request : server.takeRequests()) {
        EXPECT_FALSE(request.kind == "call" && request.text == "directPrepare");
        // The values are gathered over the execute calls, so the check holds whether the two sets
        // went together or one by one.
        if (request.kind == "call" && request.text == "execute" && request.fields.contains("values")) {
            values += request.fields.at("values");
        }
    }
    EXPECT_THAT(values, HasSubstr("put 1"));
    EXPECT_THAT(values, HasSubstr("put 2"));
}

TEST_F(OracleParameterLoad, BytesLongerThanAnOrdinaryBindTakesGoWholeIntoTheirBlobColumn) {
    // An ordinary execute refuses SQL_VARBINARY above 2000 bytes; a load takes each value in its column's form.
    server.defineTable(OracleTable{
        .name = "R",
        .columns = {{.name = "ID", .type = typeNumber, .precision = 10}, {.name = "DATA", .type = typeBlob}}});
    server.answer(OracleAnswer{.sql = "SELECT * FROM R", .table = "R"});
    constexpr std::size_t width = 3000;
    std::vector<unsigned char> bytes(2 * width);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Both rows lie in one buffer, 3000 bytes apart, and at / width adds the row's index: the
        // first row starts with 0, the second with (39000 + 1) % 256 = 89.
        bytes[at] = static_cast<unsigned char>((at * 13 + at / width) % 256);
    }
    SQLINTEGER ids[2] = {1, 2};
    SQLLEN lengths[2] = {width, width};
    Statement statement(connection);
    ASSERT_EQ(statement.prepare("INSERT INTO R (ID, DATA) VALUES (?, ?)"), SQL_SUCCESS);
    ASSERT_EQ(statement.set(SQL_ATTR_PARAMSET_SIZE, 2), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, width, 0, bytes.data(),
                               width, lengths),
              SQL_SUCCESS);
    server.takeRequests();
    ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << statement.messages();
    EXPECT_EQ(loadCalls().front(), "prepare ID DATA");
    const std::vector<OracleTableRow> loaded = server.tableRows("R");
    ASSERT_EQ(loaded.size(), 2U);
    for (std::size_t row = 0; row < loaded.size(); ++row) {
        std::string hex;
        // The expected digits come from the row's own slice, bytes 0 to 2999 or 3000 to 5999. A
        // value cut at 2000 bytes would have 4000 digits instead of 6000.
        for (std::size_t at = row * width; at < (row + 1) * width; ++at) {
            constexpr const char* digits = "0123456789ABCDEF";
            hex += digits[bytes[at] >> 4];
            hex += digits[bytes[at] & 0x0F];
        }
        ASSERT_TRUE(loaded[row].values[1].has_value());
        std::string landed = *loaded[row].values[1];
        // Upper case on the landed side makes the comparison independent of the case in which the
        // digits come back.
        std::transform(landed.begin(), landed.end(), landed.begin(), [](char c) { return std::toupper(c); });
        EXPECT_EQ(landed, hex) << "row " << row;
    }
}

} // namespace
} // namespace vantorel::test
