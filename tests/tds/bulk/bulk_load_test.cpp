// The bulk load of tdswire through its exported functions and through parameter arrays, against the stand-in server,
// which counts what arrives.

#include "tests/framework/bulk/bulk_functions.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The largest value of the type, which has the same bits as the -1 that one test below passes as a
// tolerance.
constexpr SQLUINTEGER noLimit = 0xFFFF'FFFFU;

class TdsBulkLoad : public ::testing::Test {
protected:
    // The members are built in the order of their declaration, and that order matters: the server
    // must listen before the connection string asks for its port, and the connection must be open
    // before its driver handle can be taken.
    explicit TdsBulkLoad(const std::string& options = "", const SqlServerSettings& settings = {})
        : server(settings), connection(environment, connectionString(options)), bulk(libraryFile("tdswire")),
          driver(BulkFunctions::driverHandle(connection)) {}

    // The options of a test come last, behind the settings that lead to the server.
    std::string connectionString(const std::string& options) const {
        return "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
               ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
               ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";" + options;
    }

    /// Loads a data file without a description; its fields are ISO 8859-1 text.
    SQLRETURN load(const std::string& table, const std::string& rows, SQLUINTEGER errorTolerance = noLimit,
                   SQLUINTEGER startRow = 1, SQLUINTEGER rowCount = noLimit) {
        // The data, log and failed-rows files have fixed names in the folder, so loads within a
        // test share them.
        const std::string data = folder.file("data.csv");
        writeFile(data, rows);
        return bulk.loadTable(driver, narrow(table), narrow(data), errorTolerance, noLimit, narrow(""),
                              narrow(folder.file("load.log")), narrow(folder.file("failed.csv")), startRow, rowCount,
                              0);
    }

    // Looks at the fixture's own driver handle. Tests that load through another connection have to
    // collect the records of that handle themselves.
    std::vector<SQLINTEGER> nativeErrors() const {
        std::vector<SQLINTEGER> natives;
        for (const Diagnostic& record : bulk.diagnostics(driver)) {
            natives.push_back(record.native);
        }
        return natives;
    }

    std::vector<std::string> states() const {
        std::vector<std::string> found;
        for (const Diagnostic& record : bulk.diagnostics(driver)) {
            found.push_back(record.state);
        }
        return found;
    }

    /// What reached the server since the last call: "batch: <text>" of each batch that begins "insert bulk", and
    /// "bulk: <n> rows" of each bulk-load message, in order.
    std::vector<std::string> bulkRequests() {
        std::vector<std::string> seen;
        // Taking the requests empties the server's list. Tests also call takeRequests directly
        // before a load, to drop what the set-up had sent.
        for (const ReceivedRequest& request : server.takeRequests()) {
            // A load that was broken off arrives with the kind ignored. It is kept as well and
            // appears as "ignored: ", so a test can tell it from a message that counted.
            if (request.kind == "bulk" || request.kind == "ignored" ||
                (request.kind == "batch" && request.text.starts_with("insert bulk"))) {
                seen.push_back(request.kind + ": " + request.text);
            }
            if (request.kind == "bulk") {
                lastBulkPayload = request.payload;
            }
        }
        return seen;
    }

    /// The rows that the last load set aside, behind its start line.
    std::string failedRows() const {
        const std::string contents = readFile(folder.file("failed.csv"));
        // The search runs from the end, so of several start lines the last one counts and rows
        // from earlier loads are left out. The offset 3 skips the comment's end and its newline.
        // Without a start line there is nothing to return.
        const std::size_t startLineEnd = contents.rfind("*/\n");
        return startLineEnd == std::string::npos ? std::string() : contents.substr(startLineEnd + 3);
    }

    /// Of the last bulk-load message that `bulkRequests` saw.
    std::string lastBulkPayload;

    OdbcSandbox sandbox;
    SqlServer server;
    TemporaryDirectory folder;
    Environment environment;
    Connection connection;
    BulkFunctions bulk;
    SQLHDBC driver;
};

// For a count of 2 the result is "1,r1" and "2,r2", each with its newline. Key and text stay
// recognisable, so tests can tell from the table which rows arrived.
std::string numberedRows(int count) {
    std::string rows;
    for (int row = 1; row <= count; ++row) {
        rows += std::to_string(row) + ",r" + std::to_string(row) + "\n";
    }
    return rows;
}

// The reply to the query of the columns' defaults, scripted: one INTN column, a row for each length.

std::string littleEndian(std::uint64_t value, std::size_t size) {
    std::string bytes;
    // The lowest byte goes first: 193 in two bytes becomes C1 00.
    for (std::size_t index = 0; index < size; ++index) {
        bytes += static_cast<char>((value >> (8 * index)) & 0xFF);
    }
    return bytes;
}

std::string defaultLengthsReply(const std::vector<std::uint32_t>& lengths) {
    // The literal with the column's name is given its length of 3, because the name is UTF-16 and
    // its zero byte would otherwise end the string.
    std::string tokens =
        "\x81" + littleEndian(1, 2) + littleEndian(0, 4) + littleEndian(1, 2) + "\x26\x04" + std::string("\x01l\0", 3);
    for (const std::uint32_t length : lengths) {
        // A value takes one byte for its size and four for the number: a length of 3 becomes D1 04
        // 03 00 00 00.
        tokens += "\xD1\x04" + littleEndian(length, 4);
    }
    // The closing token repeats the number of rows, which therefore has to follow the list that
    // was passed in.
    return tokens + "\xFD" + littleEndian(0x10, 2) + littleEndian(193, 2) + littleEndian(lengths.size(), 8);
}

class TdsBulkBatches : public TdsBulkLoad {
protected:
    TdsBulkBatches() : TdsBulkLoad("BulkLoadBatchSize=1000;") {}
};

TEST_F(TdsBulkBatches, RowsReachTheServerInBatchesOfTheBatchSize) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))");
    // Creating the table is also a request, so it is dropped before the load is watched.
    server.takeRequests();
    ASSERT_EQ(load("t", numberedRows(2500)), SQL_SUCCESS) << bulk.messages(driver);
    const std::string insert = "batch: insert bulk t([k]int,[v]varchar(10))with (TABLOCK)";
    // The 2,500 rows make batches of 1,000, 1,000 and 500. A batch is opened by its own insert
    // bulk statement, so the statement is expected three times.
    EXPECT_THAT(bulkRequests(),
                ElementsAre(insert, "bulk: 1000 rows", insert, "bulk: 1000 rows", insert, "bulk: 500 rows"));
    // The last value is a maximum of texts, not of numbers: r999 sorts behind r2500, because 9 is
    // greater than 2.
    EXPECT_THAT(server.query("SELECT COUNT(*), MIN(k), MAX(k), MAX(v) FROM t"), ElementsAre("2500|1|2500|r999"));
}

TEST_F(TdsBulkLoad, TwoBadRowsOfTenAreSetAsideAndTheOthersLoad) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))");
    // The quotes and the space are part of the test: a row set aside must match the data file byte
    // for byte, not a version put together again from its parsed fields.
    const std::string bad3 = "x3,\"r 3\"\n";
    const std::string bad7 = "seven,r7\n";
    std::string rows;
    for (int row = 1; row <= 10; ++row) {
        rows += row == 3 ? bad3 : row == 7 ? bad7 : std::to_string(row) + ",r" + std::to_string(row) + "\n";
    }
    EXPECT_EQ(load("t", rows), SQL_SUCCESS_WITH_INFO);
    const std::vector<SQLINTEGER> natives = nativeErrors();
    // The error number is searched for among the records, since the rejected rows leave records of
    // their own.
    EXPECT_NE(std::find(natives.begin(), natives.end(), 6187), natives.end()) << bulk.messages(driver);
    // The keys 1 to 10 add up to 55; without 3 and 7 there remain 45 in 8 rows. The sum shows that
    // the right rows are missing, which the count alone would not.
    EXPECT_THAT(server.query("SELECT COUNT(*), SUM(k) FROM t"), ElementsAre("8|45"));
    EXPECT_EQ(failedRows(), bad3 + bad7);
    // The log names the row by its position in the data file, counted from 1.
    EXPECT_THAT(readFile(folder.file("load.log")), HasSubstr("Row: 3"));
}

TEST_F(TdsBulkLoad, ShortRowsAreFinishedWithNullsAndSurplusFieldsAreIgnored) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10), w int)");
    // The short row is followed by a row that starts with the NOT NULL column.
    EXPECT_EQ(load("t", "1,a\n2,b,3,surplus\n3\n4,d,4\n"), SQL_SUCCESS_WITH_INFO);
    // The first and third rows are short and the second is too long, yet the load reports a single
    // record for them.
    EXPECT_THAT(nativeErrors(), ElementsAre(6182));
    EXPECT_THAT(server.query("SELECT k, v, w FROM t ORDER BY k"),
                ElementsAre("1|a|NULL", "2|b|3", "3|NULL|NULL", "4|d|4"));
}

TEST_F(TdsBulkLoad, AShortRowBehindARejectedRowTakesNoneOfItsValues) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10), w int)");
    // The second row fails at its last field, after k and v had their values.
    EXPECT_EQ(load("t", "1,a,1\n2,b,x\n3\n"), SQL_SUCCESS_WITH_INFO);
    // The third row has nothing but its key. If values of the rejected row were still in the row's
    // storage, it would arrive with b as its text.
    EXPECT_THAT(server.query("SELECT k, v, w FROM t ORDER BY k"), ElementsAre("1|a|1", "3|NULL|NULL"));
    EXPECT_EQ(failedRows(), "2,b,x\n");
}

TEST_F(TdsBulkLoad, AShortRowBeforeARowThatFailsOnItsFirstFieldIsKeptAndRecorded) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10), w int)\nCREATE UNIQUE INDEX once ON t (k)");
    // The short row is sent with a NULL for w; the next row fails at once for its NULL key.
    EXPECT_EQ(load("t", "1,a\n,b,3\n4,d,4\n"), SQL_SUCCESS_WITH_INFO);
    // The short row is complete only once the reader finds that no more fields follow. It must be
    // sent before the next row begins to fail, or it would be lost together with that row.
    EXPECT_THAT(server.query("SELECT k, v, w FROM t ORDER BY k"), ElementsAre("1|a|NULL", "4|d|4"));
    EXPECT_EQ(failedRows(), ",b,3\n");
    // When the server refuses the batch, the short row goes to the failed-rows file with the others of its batch.
    EXPECT_EQ(load("t", "5,e\n,f,3\n5,g,5\n"), SQL_SUCCESS_WITH_INFO);
    // The order shows when a row was given up: the NULL key fails while the file is read, and the
    // rows 5,e and 5,g,5 follow when the server refuses their batch for the repeated key.
    EXPECT_EQ(failedRows(), ",f,3\n5,e\n5,g,5\n");
    // The two rows are those of the first load; a refused batch leaves no part of itself in the
    // table.
    EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre("2"));
}

TEST_F(TdsBulkLoad, ABatchThatTheServerRefusesDoesNotSpendTheErrorTolerance) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))\nCREATE UNIQUE INDEX once ON t (k)");
    // The batch size is a setting of the connection, so the test opens a second one. Its driver
    // handle is also where the messages of this load have to be read.
    Connection other(environment, connectionString("BulkLoadBatchSize=2;"));
    const SQLHDBC handle = BulkFunctions::driverHandle(other);
    const std::string data = folder.file("refused.csv");
    // With two rows in a batch, 1,a and 1,b share the first one and break the unique index
    // together. The rows 3 and 4 form the second batch and 5 the last, which are loaded although
    // both tolerances are 0.
    writeFile(data, "1,a\n1,b\n3,c\n4,d\n5,e\n");
    // No row of the file is bad: the server's refusal of the first batch is no reason to end the load.
    EXPECT_EQ(bulk.loadTable(handle, narrow("t"), narrow(data), 0, 0, narrow(""), nullptr,
                             narrow(folder.file("failed.csv")), 1, noLimit, 0),
              SQL_SUCCESS_WITH_INFO)
        << bulk.messages(handle);
    EXPECT_THAT(server.query("SELECT k FROM t ORDER BY k"), ElementsAre("3", "4", "5"));
    // The whole refused batch is set aside, including 1,a, which would have been valid without its
    // neighbour.
    EXPECT_EQ(failedRows(), "1,a\n1,b\n");
}

TEST_F(TdsBulkLoad, CharactersAndDecimalsAreDeclaredAsTheServerIsSentThem) {
    server.execute("CREATE TABLE t (d decimal(5, 2), n nchar(2), c char(3))");
    ASSERT_EQ(load("t", "1.5,xy,abc\n"), SQL_SUCCESS) << bulk.messages(driver);
    // The fixed-length columns are declared with their varying counterparts, nchar as nvarchar and
    // char as varchar, so values travel without padding.
    EXPECT_THAT(bulkRequests(),
                ElementsAre("batch: insert bulk t([d]decimal(5,2),[n]nvarchar(2),[c]varchar(3))with (TABLOCK)",
                            "bulk: 1 rows"));
    // decimal goes with the type byte of numeric; the message ends with the last value, without a DONE.
    EXPECT_THAT(lastBulkPayload, HasSubstr(std::string("\x6C\x11\x05\x02", 4)));
    // The last value is abc behind its length in two bytes. The literal is split after the zero
    // byte because a, b and c are hexadecimal digits and would be read as part of the escape.
    EXPECT_TRUE(lastBulkPayload.ends_with(std::string("\x03\x00"
                                                      "abc",
                                                      5)));
    // The value 1.5 comes back as 1.50, since the column has two decimal places.
    EXPECT_THAT(server.query("SELECT d, n, c FROM t"), ElementsAre("1.50|xy|abc"));
}

TEST_F(TdsBulkLoad, StartRowAndRowCountChooseTheRows) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))");
    ASSERT_EQ(load("t", numberedRows(10), noLimit, 3, 4), SQL_SUCCESS) << bulk.messages(driver);
    // Starting at row 3 and taking four rows gives the keys 3 to 6; the row count is a number of
    // rows, not the number of the last row.
    EXPECT_THAT(server.query("SELECT MIN(k), MAX(k), COUNT(*) FROM t"), ElementsAre("3|6|4"));
    // No rows asked for: the table is described, and nothing is loaded.
    server.takeRequests();
    ASSERT_EQ(load("t", numberedRows(10), noLimit, 1, 0), SQL_SUCCESS) << bulk.messages(driver);
    // Not even an insert bulk statement may go out, because the server would then wait for data.
    EXPECT_THAT(bulkRequests(), ElementsAre());
}

TEST_F(TdsBulkLoad, TolerancesHoldAlsoAtTheEndOfTheData) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))");
    // The only bad row is the last one: with no tolerance the load fails, and its error stays an error.
    EXPECT_EQ(load("t", "1,a\n2,b\nx,c\n", 0), SQL_ERROR);
    const std::vector<SQLINTEGER> natives = nativeErrors();
    // The number is searched for among the records, because the error of the bad row itself is
    // reported as well and is checked through its state.
    EXPECT_NE(std::find(natives.begin(), natives.end(), 6167), natives.end()) << bulk.messages(driver);
    EXPECT_THAT(states(), ::testing::Contains("22018"));
    // A negative tolerance is no limit.
    server.execute("DELETE t");
    // Both bad rows are passed over and the load goes on to the third row. The cast turns -1 into
    // the same bits as noLimit.
    EXPECT_EQ(load("t", "x,a\ny,b\n3,c\n", static_cast<SQLUINTEGER>(-1)), SQL_SUCCESS_WITH_INFO)
        << bulk.messages(driver);
    EXPECT_THAT(server.query("SELECT k FROM t"), ElementsAre("3"));
}

TEST_F(TdsBulkLoad, ANullForANotNullColumnFailsTheRowUnlessTheColumnHasADefault) {
    server.execute("CREATE TABLE t (k int NOT NULL, d int NOT NULL DEFAULT 7, v varchar(5))");
    EXPECT_EQ(load("t", "1,,a\n,2,b\n3,4,c\n"), SQL_SUCCESS_WITH_INFO);
    // In the first row the NULL is for d, whose default of 7 takes its place. In the second it is
    // for k, which has no default, so that row is set aside before it reaches the server.
    EXPECT_THAT(server.query("SELECT k, d, v FROM t ORDER BY k"), ElementsAre("1|7|a", "3|4|c"));
    EXPECT_EQ(failedRows(), ",2,b\n");
}

TEST_F(TdsBulkLoad, TheDefaultsReplyCountsOnlyForTheTablesColumns) {
    server.execute("CREATE TABLE t (k int NOT NULL, d int NOT NULL DEFAULT 7)");
    // More rows than the table has columns: those beyond are not the table's.
    server.script({.match = "information_schema.columns", .tokens = defaultLengthsReply({0, 3, 5, 5, 5, 5})});
    // The lengths are matched to the columns by position: 0 means that k has no default, 3 that d
    // has one. The four further rows have no column to belong to and must not be stored past the
    // last one.
    EXPECT_EQ(load("t", "1,\n2,2\n"), SQL_SUCCESS) << bulk.messages(driver);
    EXPECT_THAT(server.query("SELECT k, d FROM t ORDER BY k"), ElementsAre("1|7", "2|2"));
    // Fewer rows: the columns without one have no default, so a NULL for them fails the row here.
    server.execute("DELETE t");
    server.script({.match = "information_schema.columns", .tokens = defaultLengthsReply({0})});
    EXPECT_EQ(load("t", "1,\n2,2\n"), SQL_SUCCESS_WITH_INFO);
    // The table itself still has a default for d. The row fails because the driver goes by the
    // scripted reply, which says nothing about that column.
    EXPECT_THAT(server.query("SELECT k, d FROM t"), ElementsAre("2|2"));
    EXPECT_EQ(failedRows(), "1,\n");
}

TEST_F(TdsBulkLoad, AnEarlierStatementsMaximumRowsLeavesTheDefaultsWhole) {
    server.execute("CREATE TABLE t (k int NOT NULL, d int NOT NULL DEFAULT 7, e int NOT NULL DEFAULT 8)");
    {
        // Its SELECT leaves SET ROWCOUNT 1 on the session.
        Statement limited(connection);
        // The statement is freed at the end of the block, but the limit it set belongs to the
        // session and outlasts it.
        ASSERT_SQL(limited, limited.set(SQL_ATTR_MAX_ROWS, 1));
        EXPECT_THAT(limited.run("SELECT name FROM sys.columns"), ::testing::SizeIs(1));
    }
    // With one row as the limit, the reply about the defaults would stop after k. The NULLs for d
    // and e would then be refused, and both rows would fail.
    EXPECT_EQ(load("t", "1,,\n2,,\n"), SQL_SUCCESS) << bulk.messages(driver);
    EXPECT_THAT(server.query("SELECT k, d, e FROM t ORDER BY k"), ElementsAre("1|7|8", "2|7|8"));
}

TEST_F(TdsBulkLoad, LongValuesArriveWholeInTheFormOfTheirColumns) {
    server.execute("CREATE TABLE t (k int, t varchar(max), n nvarchar(max), b varbinary(max), x text, i image, "
                   "w ntext)");
    // The description is needed to declare the file as UTF-8; without one its bytes would be read
    // as ISO 8859-1 and each é would count as two characters.
    const std::string description =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<table codepage=\"UTF-8\">\n  <row>\n"
        "    <column datatype=\"INTEGER\">k</column>\n    <column datatype=\"LONGVARCHAR\">t</column>\n"
        "    <column datatype=\"UNICODE_LONGVARCHAR\">n</column>\n    <column datatype=\"LONGVARBINARY\">b</column>\n"
        "    <column datatype=\"LONGVARCHAR\">x</column>\n    <column datatype=\"LONGVARBINARY\">i</column>\n"
        "    <column datatype=\"UNICODE_LONGVARCHAR\">w</column>\n  </row>\n</table>\n";
    writeFile(folder.file("long.xml"), description);
    std::string text;
    std::string wide;
    std::string hex;
    // After 40,000 rounds the text has 80,000 characters in 120,000 bytes, and the wide text has
    // 40,000 characters in 80,000 bytes. The odd length of three bytes per round makes block ends
    // fall inside characters.
    for (int index = 0; index < 40000; ++index) {
        text += "\xC3\xA9z"; // é: two bytes in the file, one in the server's code page
        wide += "\xD0\x96";  // Ж
        // Two rounds add the digits 0aFf, which are the bytes 0A and FF. The 40,000 rounds give
        // 80,000 digits and so 40,000 bytes, beginning with 0A FF 0A as expected below. Both
        // letter cases occur.
        hex += index % 2 == 0 ? "0aF" : "f";
    }
    const std::string data = folder.file("long.csv");
    // The second row has a key and six empty fields, so that a NULL is tried in each of the long
    // types as well.
    writeFile(data, "1," + text + "," + wide + ",0x" + hex + "," + text + ",0x" + hex + "," + wide + "\n2,,,,,,\n");
    // Blocks of 1 KiB: every long value comes in many pieces, and characters and digit pairs are torn between them.
    ASSERT_EQ(bulk.loadTable(driver, narrow("t"), narrow(data), noLimit, noLimit, narrow(folder.file("long.xml")),
                             nullptr, nullptr, 1, noLimit, 1),
              SQL_SUCCESS)
        << bulk.messages(driver);
    // Length and data length are compared together: varchar takes one byte for a character on the
    // server and nvarchar two. The leading pieces show that the beginning is right as well as the
    // size.
    EXPECT_THAT(
        server.query("SELECT k, LEN(t), DATALENGTH(t), SUBSTRING(t, 1, 3), LEN(n), DATALENGTH(n), "
                     "SUBSTRING(n, 1, 2), DATALENGTH(b), SUBSTRING(b, 1, 3), DATALENGTH(x), DATALENGTH(i), "
                     "DATALENGTH(w) FROM t ORDER BY k"),
        ElementsAre("1|80000|80000|\xC3\xA9z\xC3\xA9|40000|80000|\xD0\x96\xD0\x96|40000|0x0AFF0A|80000|40000|80000",
                    "2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"));
}

TEST_F(TdsBulkLoad, TheStatementDeclaresTheColumnsThatAreSent) {
    server.execute("CREATE TABLE \"t]x\" (id int IDENTITY, [a]]b] datetime2(3), c datetime2, m money, "
                   "s smallmoney, n nvarchar(max), version timestamp)");
    // The row still carries a field for the identity column, which is read and then not sent; the
    // timestamp column at the end gets no field. The table is named with its closing bracket
    // doubled, as the statement repeats it.
    ASSERT_EQ(load("[t]]x]", "1,2020-01-02 03:04:05.123,2020-01-02,1.5,2.5,x\n"), SQL_SUCCESS) << bulk.messages(driver);
    // A scale is written only where the column was given one: datetime2(3) keeps it, and plain
    // datetime2 stays without.
    EXPECT_THAT(bulkRequests(),
                ElementsAre("batch: insert bulk [t]]x]([a]]b]datetime2(3),[c]datetime2,[m]money,[s]smallmoney,"
                            "[n]nvarchar(max))with (TABLOCK)",
                            "bulk: 1 rows"));
    // Five columns; the first with no user type, nullable and of unknown updatability, datetime2 of scale 3, and its
    // name.
    EXPECT_EQ(lastBulkPayload.substr(0, 18), std::string("\x81\x05\x00"
                                                         "\x00\x00\x00\x00"
                                                         "\x09\x00"
                                                         "\x2A\x03"
                                                         "\x03"
                                                         "a\0]\0b\0",
                                                         18));
    // The id of 1 was assigned by the server, not taken from the file, since the statement above
    // does not name that column.
    EXPECT_THAT(server.query("SELECT id, [a]]b], m, n FROM [t]]x]"), ElementsAre("1|2020-01-02 03:04:05.123|1.5000|x"));
}

class TdsBulkKeepingIdentity : public TdsBulkLoad {
protected:
    // The value 65 sets two bits, 64 and 1. With them the identity column is sent, and the
    // statement asks for KEEP_NULLS in place of the TABLOCK seen in the other tests.
    TdsBulkKeepingIdentity() : TdsBulkLoad("BulkLoadOptions=65;") {}
};

TEST_F(TdsBulkKeepingIdentity, TheIdentityGoesAlongAndTheHintsFollowTheOptions) {
    server.execute("CREATE TABLE t (id int IDENTITY, v varchar(5))");
    ASSERT_EQ(load("t", "41,a\n42,b\n"), SQL_SUCCESS) << bulk.messages(driver);
    EXPECT_THAT(bulkRequests(),
                ElementsAre("batch: insert bulk t([id]int,[v]varchar(5))with (KEEP_NULLS)", "bulk: 2 rows"));
    EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre("2"));
}

TEST_F(TdsBulkLoad, ATypeThatCannotBeSentFailsBeforeAnythingIsSent) {
    server.execute("CREATE TABLE t (k int, v sql_variant)");
    server.takeRequests();
    // The first column alone could be sent. The type of the second is examined before the insert
    // bulk statement goes out, so the server is not left waiting for rows.
    EXPECT_EQ(load("t", "1,a\n"), SQL_ERROR);
    EXPECT_THAT(states(), ::testing::Contains("HY004"));
    EXPECT_THAT(bulkRequests(), ElementsAre());
}

class TdsBulkQuotedNames : public TdsBulkLoad {
protected:
    // With this option double quotes enclose a name, which the cases written as "we ird" need.
    TdsBulkQuotedNames() : TdsBulkLoad("EnableQuotedIdentifiers=1;") {}
};

TEST_F(TdsBulkQuotedNames, OnlyWellFormedTableNamesReachTheServer) {
    server.execute("CREATE TABLE t (k int)\nCREATE TABLE [we ird] (k int)");
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"t", true},
        {"dbo.t", true},
        {"test..t", true},
        {"test.dbo.t", true},
        {"[we ird]", true},
        {"[dbo].[we ird]", true},
        {"\"we ird\"", true},
        {"test.dbo.\"we ird\"", true},
        {"t; DROP TABLE t", false},
        {"t--", false},
        {"a.b.c.d.t", false},
        {"t.", false},
        {".t", false},
        {"t/x", false},
        {"[t", false},
        {"[]", false},
        {"\"t\" x", false},
        {"t'", false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The list is emptied for every name, so a refused name is judged by its own requests and
        // not by those of an accepted one before it.
        server.takeRequests();
        const SQLRETURN result = load(each.name, "1\n");
        if (each.accepted) {
            EXPECT_EQ(result, SQL_SUCCESS) << bulk.messages(driver);
        } else {
            EXPECT_EQ(result, SQL_ERROR);
            // The single record shows that the name was refused while it was parsed and that no
            // error of the server was added to it.
            EXPECT_THAT(states(), ElementsAre("42000"));
            EXPECT_THAT(bulkRequests(), ElementsAre());
        }
    }
    // Four of the accepted spellings mean t and four mean [we ird], and each load adds one row. A
    // name resolved to the wrong table would shift the counts.
    EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre("4"));
    EXPECT_THAT(server.query("SELECT COUNT(*) FROM [we ird]"), ElementsAre("4"));
    // A temporary table's name is plain: it reaches the server, which does not know it on this connection.
    server.takeRequests();
    EXPECT_EQ(load("#t", "1\n"), SQL_ERROR);
    EXPECT_THAT(states(), ::testing::Not(::testing::Contains("42000")));
    // The raw requests are searched here, because bulkRequests leaves out batches that do not
    // begin with insert bulk, and the query that describes the table is one of those.
    const std::vector<ReceivedRequest> requests = server.takeRequests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const ReceivedRequest& request) {
        return request.text.find("SELECT * FROM #t") != std::string::npos;
    }));
}

TEST_F(TdsBulkLoad, ALostConnectionIsNeverASuccess) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))");
    struct Case {
        // The text bulk picks the message with the rows, and insert bulk the statement that
        // announces it, so the connection breaks at either step of a batch.
        const char* match;
        /// Batches that go through before the loss.
        int passing;
        /// Bytes of the reply that arrive.
        std::size_t arriving;
    };
    // The 250 rows make three batches of at most 100. The loss hits the first batch, the second,
    // or the statement of the third, and in the last case the reply breaks off after 12 bytes.
    const Case cases[] = {
        {"bulk", 0, 0}, {"insert bulk", 0, 0}, {"bulk", 1, 0}, {"insert bulk", 2, 0}, {"bulk", 1, 12},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.match) + " after " + std::to_string(each.passing));
        Connection other(environment, connectionString("BulkLoadBatchSize=100;"));
        const SQLHDBC handle = BulkFunctions::driverHandle(other);
        // Batches that are to go through get a script of their own ahead of the one that drops the
        // connection. With a count of 0 there is none to make.
        if (each.passing > 0) {
            server.script({.match = each.match, .times = each.passing});
        }
        server.script({.match = each.match, .dropAfter = each.arriving});
        const std::string data = folder.file("lost.csv");
        writeFile(data, numberedRows(250));
        // The tolerances are unlimited, so the error has to come from the lost connection itself.
        // Batches loaded before the loss do not turn the result into a partial success.
        EXPECT_EQ(bulk.loadTable(handle, narrow("t"), narrow(data), noLimit, noLimit, narrow(""), nullptr, nullptr, 1,
                                 noLimit, 0),
                  SQL_ERROR);
        // A script that was not used up would strike in the next round, at the wrong batch.
        server.clearScripts();
    }
}

TEST_F(TdsBulkLoad, AFailureInsideABatchEndsTheMessageAsIgnored) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))");
    struct Case {
        SQLUINTEGER batchSize;
        /// Of the batches before the one that fails.
        const char* loaded;
    };
    // With size 0 the whole file is one batch and nothing remains. With size 400 two batches are
    // complete, so 800 rows stay, and the last 200 are given up together with the malformed row.
    for (const Case& each : {Case{0, "0"}, Case{400, "800"}}) {
        SCOPED_TRACE(each.batchSize);
        server.execute("DELETE t");
        Connection other(environment, connectionString("BulkLoadBatchSize=" + std::to_string(each.batchSize) + ";"));
        const SQLHDBC handle = BulkFunctions::driverHandle(other);
        const std::string data = folder.file("malformed.csv");
        // The malformed field comes after many rows of its batch have been written.
        writeFile(data, numberedRows(1000) + "\"a\"x,b\n");
        server.takeRequests();
        const std::string log = folder.file("malformed.log");
        EXPECT_EQ(bulk.loadTable(handle, narrow("t"), narrow(data), noLimit, noLimit, narrow(""), narrow(log), nullptr,
                                 1, noLimit, 0),
                  SQL_ERROR);
        // The failure is the load's, so its errors stay errors.
        EXPECT_THAT(readFile(log), HasSubstr("; error: "));
        // Rejected rows that are tolerated count as warnings; a malformed file ends the load, and
        // its records must not be lowered to that.
        EXPECT_THAT(readFile(log), ::testing::Not(HasSubstr("; warning: ")));
        // The records are collected here because the fixture's states() looks at its own
        // connection, while this load ran on another.
        std::vector<std::string> states;
        for (const Diagnostic& record : bulk.diagnostics(handle)) {
            states.push_back(record.state);
        }
        EXPECT_THAT(states, ::testing::Contains("HY000"));
        const std::vector<std::string> seen = bulkRequests();
        ASSERT_FALSE(seen.empty());
        // The server had already received rows of this batch. The message must still be brought to
        // an end, marked so that those rows are thrown away.
        EXPECT_EQ(seen.back(), "ignored: ");
        EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre(each.loaded));
        // The same connection answers a new query, which shows that the broken-off message left
        // the exchange in step.
        EXPECT_THAT(Statement(other).run("SELECT 1"), ElementsAre(ElementsAre("1")));
    }
}

class TdsBulkOnTds71 : public TdsBulkLoad {
protected:
    // No option is added to the connection string; the server is what differs, being set to speak
    // TDS 7.1.
    TdsBulkOnTds71() : TdsBulkLoad("", {{"tds", "7.1"}}) {}
};

TEST_F(TdsBulkOnTds71, AMessageThatCannotBeIgnoredClosesTheConnection) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))");
    // These three rows are complete and stay. They also show that an ordinary load works with this
    // protocol version, so the failure below is due to the malformed row.
    ASSERT_EQ(load("t", numberedRows(3)), SQL_SUCCESS) << bulk.messages(driver);
    // Before TDS 7.2 a bulk-load message cannot be ended as ignored: the half-written rows must never reach the
    // server as a load.
    EXPECT_EQ(load("t", numberedRows(1000) + "\"a\"x,b\n"), SQL_ERROR);
    // The server notices the closed connection a little later than the driver, so the test waits
    // until none is open before it counts.
    server.awaitOpenConnections(0);
    EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre("3"));
    // The fixture's connection is the one that was given up, so later statements on it must report
    // failure.
    EXPECT_NE(Statement(connection).execDirect("SELECT 1"), SQL_SUCCESS);
}

class TdsBulkByInserts : public TdsBulkLoad {
protected:
    // The value 2 selects the other way of loading, as the missing insert bulk requests below
    // confirm.
    TdsBulkByInserts() : TdsBulkLoad("BulkLoadProtocol=2;") {}
};

TEST_F(TdsBulkByInserts, TheProtocolOptionHandsTheLoadToInsertStatements) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))");
    server.takeRequests();
    ASSERT_EQ(load("t", numberedRows(5)), SQL_SUCCESS) << bulk.messages(driver);
    // The table fills although no request of the bulk protocol was seen, so the rows came in by
    // ordinary statements.
    EXPECT_THAT(bulkRequests(), ElementsAre());
    EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre("5"));
    // The name is checked as for the bulk protocol.
    EXPECT_EQ(load("t/x", numberedRows(1)), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("42000"));
}

class TdsBulkArrays : public TdsBulkLoad {
protected:
    // The threshold is the number of parameter sets from which an array goes as a bulk load, so
    // arrays of two already qualify.
    TdsBulkArrays() : TdsBulkLoad("EnableBulkLoad=1;BulkLoadThreshold=2;") {}
};

TEST_F(TdsBulkArrays, AnArrayOfAnInsertGoesAsOneBulkLoad) {
    server.execute("CREATE TABLE t (k int NOT NULL, v nvarchar(10))");
    server.takeRequests();
    SQLINTEGER keys[5] = {1, 2, 3, 4, 5};
    SQLWCHAR texts[5][4] = {{'a', 0}, {'b', 0}, {'c', 0}, {'d', 0}, {'e', 0}};
    SQLUSMALLINT statuses[5] = {};
    // The second set is to be skipped. It must neither be sent nor counted, which is why five sets
    // give four rows below.
    SQLUSMALLINT operations[5] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED,
                                  SQL_PARAM_PROCEED};
    SQLLEN lengths[5] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("INSERT INTO t VALUES (?, ?)"));
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 5));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, texts,
                                           sizeof texts[0], lengths));
    // The second run repeats the prepared statement with the same bindings, so a bulk load has to
    // be set up anew for it. The rows are therefore found twice at the end.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_SQL(statement, SQLExecute(statement));
        SQLLEN count = 0;
        ASSERT_SQL(statement, SQLRowCount(statement, &count));
        EXPECT_EQ(count, 4);
        // The skipped set is reported as unused, not as a success, and the statuses of the sets
        // behind it keep their own positions.
        EXPECT_THAT(statuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS,
                                          SQL_PARAM_SUCCESS));
        EXPECT_THAT(bulkRequests(),
                    ElementsAre("batch: insert bulk t([k]int,[v]nvarchar(10))with (TABLOCK)", "bulk: 4 rows"));
    }
    EXPECT_THAT(server.query("SELECT k, v FROM t ORDER BY k"),
                ElementsAre("1|a", "1|a", "3|c", "3|c", "4|d", "4|d", "5|e", "5|e"));
}

TEST_F(TdsBulkArrays, TheColumnListOfTheInsertChoosesTheColumnsAndLongValuesGoWhole) {
    server.execute("CREATE TABLE t (k int, v nvarchar(max), w int)");
    server.takeRequests();
    const std::u16string longText(30000, u'\u0416');
    // Both values lie one behind the other in a single string. The buffer length passed at
    // binding, 60,000 bytes, is also the distance from the first value to the second.
    std::u16string texts = longText + longText;
    // Lengths are given in bytes, so the 30,000 characters count twice.
    SQLLEN lengths[2] = {static_cast<SQLLEN>(longText.size() * 2), static_cast<SQLLEN>(longText.size() * 2)};
    SQLINTEGER keys[2] = {1, 2};
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 2));
    ASSERT_SQL(statement, SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0,
                                           texts.data(), static_cast<SQLLEN>(longText.size() * 2), lengths));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr));
    // The parameters follow the column list, v before k, which is the reverse of the table's
    // order. The column w is not named and must become NULL.
    ASSERT_SQL(statement, statement.execDirect("INSERT INTO t (v, k) VALUES (?, ?)"));
    EXPECT_THAT(bulkRequests(),
                ElementsAre("batch: insert bulk t([v]nvarchar(max),[k]int)with (TABLOCK)", "bulk: 2 rows"));
    // The character at position 30,000 is the last one; finding it there shows that the value was
    // not cut or shifted on its way.
    EXPECT_THAT(server.query("SELECT k, LEN(v), SUBSTRING(v, 30000, 1), w FROM t ORDER BY k"),
                ElementsAre("1|30000|\xD0\x96|NULL", "2|30000|\xD0\x96|NULL"));
}

/// Inserts `sets` rows of (key, text) as one array, whose key at `badSet` is not a number.
SQLRETURN insertWithBadKey(Statement& statement, std::size_t sets, std::size_t badSet,
                           std::vector<SQLUSMALLINT>& statuses) {
    using Field = std::array<SQLCHAR, 8>;
    // The statement keeps the addresses of its buffers after this function returns, so they are
    // static and not local. The next call fills them anew.
    static std::vector<Field> keys;
    static std::vector<Field> texts;
    static std::vector<SQLLEN> lengths;
    // The fields are filled with zeros, so the digits copied in below are terminated, as SQL_NTS
    // requires. Eight characters are enough for the largest key used, 3000.
    keys.assign(sets, Field{});
    texts.assign(sets, Field{'t'});
    lengths.assign(sets, SQL_NTS);
    // The value 99 marks a status that the driver has not written yet.
    statuses.assign(sets, 99);
    for (std::size_t set = 0; set < sets; ++set) {
        const std::string key = set == badSet ? "x" : std::to_string(set + 1);
        std::copy(key.begin(), key.end(), keys[set].begin());
    }
    if (!SQL_SUCCEEDED(statement.set(SQL_ATTR_PARAMSET_SIZE, sets)) ||
        !SQL_SUCCEEDED(statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.data())) ||
        !SQL_SUCCEEDED(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, keys.data(),
                                        sizeof(Field), lengths.data())) ||
        !SQL_SUCCEEDED(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, texts.data(),
                                        sizeof(Field), lengths.data()))) {
        // The callers expect SQL_ERROR from the insert, so a success returned here makes a failed
        // binding visible as a failed test.
        return SQL_SUCCESS;
    }
    return statement.execDirect("INSERT INTO t VALUES (?, ?)");
}

TEST_F(TdsBulkArrays, AValueThatItsColumnRefusesSendsNoRowOfTheArray) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))");
    struct Case {
        std::size_t sets;
        std::size_t badSet;
    };
    // A small array is still in the first packet when the value fails; of a large one, packets have gone out.
    for (const Case& each : {Case{5, 2}, Case{3000, 2999}, Case{3000, 0}}) {
        SCOPED_TRACE(std::to_string(each.sets) + " sets, bad " + std::to_string(each.badSet));
        server.takeRequests();
        Statement statement(connection);
        std::vector<SQLUSMALLINT> statuses;
        EXPECT_EQ(insertWithBadKey(statement, each.sets, each.badSet, statuses), SQL_ERROR);
        // The message names the parameter, which is the key in first place.
        EXPECT_THAT(statement.messages(), HasSubstr("(parameter 1)"));
        // Sets before the bad one were converted without trouble, but none of them was loaded.
        // They must be reported as unused, just like those behind it.
        std::vector<SQLUSMALLINT> expected(each.sets, SQL_PARAM_UNUSED);
        expected[each.badSet] = SQL_PARAM_ERROR;
        EXPECT_EQ(statuses, expected);
        const std::vector<std::string> seen = bulkRequests();
        ASSERT_FALSE(seen.empty());
        // The message has been started even for the small array, so in all three cases it must be
        // ended as ignored.
        EXPECT_EQ(seen.back(), "ignored: ");
        EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre("0"));
        // The line is clean for the next statement.
        EXPECT_THAT(Statement(connection).run("SELECT 1"), ElementsAre(ElementsAre("1")));
    }
}

class TdsBulkArraysOnTds71 : public TdsBulkLoad {
protected:
    TdsBulkArraysOnTds71() : TdsBulkLoad("EnableBulkLoad=1;BulkLoadThreshold=2;", {{"tds", "7.1"}}) {}
};

TEST_F(TdsBulkArraysOnTds71, ARefusedValueClosesTheConnectionThatCannotIgnoreTheMessage) {
    server.execute("CREATE TABLE t (k int NOT NULL, v varchar(10))");
    Statement statement(connection);
    std::vector<SQLUSMALLINT> statuses;
    // The bad key is the last of 3,000, so packets with rows have already gone to the server when
    // it is found. On this protocol version they cannot be taken back within the message.
    EXPECT_EQ(insertWithBadKey(statement, 3000, 2999, statuses), SQL_ERROR);
    EXPECT_EQ(statuses[2999], SQL_PARAM_ERROR);
    EXPECT_EQ(statuses[0], SQL_PARAM_UNUSED);
    server.awaitOpenConnections(0);
    EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre("0"));
    EXPECT_NE(Statement(connection).execDirect("SELECT 1"), SQL_SUCCESS);
}

/// Binds (key, text) for `sets` sets, the text of each coming at execution, and executes: every text is given in two
/// pieces, "<key>-" and a run of Ж. A key of 0 makes the text NULL.
SQLRETURN insertWithTextsAtExecution(Statement& statement, std::vector<SQLINTEGER>& keys) {
    static std::vector<SQLLEN> atExecution;
    // The length value tells the driver to ask for the text during execution; one is needed for
    // every set.
    atExecution.assign(keys.size(), SQL_DATA_AT_EXEC);
    if (!SQL_SUCCEEDED(statement.set(SQL_ATTR_PARAMSET_SIZE, keys.size())) ||
        !SQL_SUCCEEDED(
            SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys.data(), 0, nullptr)) ||
        !SQL_SUCCEEDED(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 100000, 0,
                                        reinterpret_cast<SQLPOINTER>(2), 0, atExecution.data()))) {
        return SQL_SUCCESS;
    }
    SQLRETURN result = SQLExecute(statement);
    // A round gives the text of one set, so the round number is also the index of its key.
    for (std::size_t set = 0; result == SQL_NEED_DATA; ++set) {
        SQLPOINTER token = nullptr;
        // This call both finishes the value given before and asks for the next one. When no value
        // is left it completes the execution, and what it returns is the result of the whole
        // statement.
        result = SQLParamData(statement, &token);
        if (result != SQL_NEED_DATA) {
            break;
        }
        // The index is held at the last key, so a driver that asked once too often would not make
        // the test read past the vector.
        const SQLINTEGER key = keys[std::min(set, keys.size() - 1)];
        if (key == 0) {
            // A NULL is given by its length alone, in one call; pieces must not follow it.
            SQLPutData(statement, nullptr, SQL_NULL_DATA);
            continue;
        }
        // For key 1 this is "k1-". The digit is computed from the key, so the keys have to be
        // below 10.
        const std::u16string first = u"k" + std::u16string(1, static_cast<char16_t>(u'0' + key)) + u"-";
        const std::u16string second(3000, u'\u0416');
        // The pieces are measured in bytes: 6 for the three characters of the first, 6,000 for the
        // second.
        SQLPutData(statement, const_cast<char16_t*>(first.data()), static_cast<SQLLEN>(first.size() * 2));
        SQLPutData(statement, const_cast<char16_t*>(second.data()), static_cast<SQLLEN>(second.size() * 2));
    }
    return result;
}

TEST_F(TdsBulkArrays, AnArrayWithValuesAtExecutionLoadsEachSetOnce) {
    server.execute("CREATE TABLE t (k int, v nvarchar(max))");
    server.takeRequests();
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("INSERT INTO t VALUES (?, ?)"));
    // The key of 0 comes last, so a NULL follows two sets with long texts and must not take over
    // what remains of them.
    std::vector<SQLINTEGER> keys = {1, 2, 0};
    ASSERT_SQL(statement, insertWithTextsAtExecution(statement, keys));
    // The length of 3,003 is the prefix of three characters plus 3,000, so both pieces arrived
    // once and in order. The digit in the prefix shows that each text stayed with its own key.
    EXPECT_THAT(server.query("SELECT k, LEFT(v, 4), LEN(v) FROM t ORDER BY k"),
                ElementsAre("0|NULL|NULL", "1|k1-\xD0\x96|3003", "2|k2-\xD0\x96|3003"));
    EXPECT_THAT(Statement(connection).run("SELECT 1"), ElementsAre(ElementsAre("1")));
}

TEST_F(TdsBulkArrays, OnceAnArrayWentAsABulkLoadTheStatementsLaterExecutionsDoToo) {
    server.execute("CREATE TABLE t (k int, v nvarchar(max))");
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("INSERT INTO t VALUES (?, ?)"));
    SQLINTEGER keys[2] = {1, 2};
    SQLWCHAR texts[2][4] = {{'a', 0}, {'b', 0}};
    SQLLEN lengths[2] = {SQL_NTS, SQL_NTS};
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 2));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, texts,
                                           sizeof texts[0], lengths));
    server.takeRequests();
    ASSERT_SQL(statement, SQLExecute(statement));
    EXPECT_THAT(bulkRequests(),
                ElementsAre("batch: insert bulk t([k]int,[v]nvarchar(max))with (TABLOCK)", "bulk: 2 rows"));
    // A single set, below the threshold, goes as a bulk load of one row.
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 1));
    // The array is bound by its address, so the new key is picked up without another binding. The
    // text of that set is still a.
    keys[0] = 3;
    ASSERT_SQL(statement, SQLExecute(statement));
    EXPECT_THAT(bulkRequests(),
                ElementsAre("batch: insert bulk t([k]int,[v]nvarchar(max))with (TABLOCK)", "bulk: 1 rows"));
    SQLLEN count = 0;
    ASSERT_SQL(statement, SQLRowCount(statement, &count));
    EXPECT_EQ(count, 1);
    // A value that comes at execution, in pieces, is whole in its row.
    for (SQLINTEGER key : {4, 0}) {
        // The helper sets an array size of 1 and binds both parameters again. Binding over
        // existing parameters does not end the bulk loads; the explicit reset further down does.
        std::vector<SQLINTEGER> pieced = {key};
        ASSERT_SQL(statement, insertWithTextsAtExecution(statement, pieced));
        EXPECT_THAT(bulkRequests(),
                    ElementsAre("batch: insert bulk t([k]int,[v]nvarchar(max))with (TABLOCK)", "bulk: 1 rows"));
    }
    // The row with key 3 carries a, the first text of the array. The row with key 4 is complete
    // with 3,003 characters, and the key 0 has given a NULL.
    EXPECT_THAT(server.query("SELECT k, LEFT(v, 4), LEN(v) FROM t ORDER BY k"),
                ElementsAre("0|NULL|NULL", "1|a|1", "2|b|1", "3|a|1", "4|k4-\xD0\x96|3003"));
    // Parameters bound afresh start afresh: a single set goes as an INSERT again.
    ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_RESET_PARAMS));
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 1));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, texts,
                                           sizeof texts[0], lengths));
    ASSERT_SQL(statement, SQLExecute(statement));
    EXPECT_THAT(bulkRequests(), ElementsAre());
    // Five rows came from bulk loads, and the last, again with key 3, from the INSERT.
    EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre("6"));
}

TEST_F(TdsBulkArrays, AValueAtExecutionThatItsColumnRefusesSendsNoRow) {
    server.execute("CREATE TABLE t (k int, v varchar(3))");
    Statement statement(connection);
    ASSERT_SQL(statement, statement.prepare("INSERT INTO t VALUES (?, ?)"));
    SQLINTEGER keys[3] = {1, 2, 3};
    SQLCHAR texts[3][4] = {"a", "b", "c"};
    SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT statuses[3] = {};
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 3));
    ASSERT_SQL(statement, statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr));
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 3, 0, texts,
                                           sizeof texts[0], lengths));
    // This array goes as a bulk load and makes the later single execution go that way too, which
    // is the path to be tested.
    ASSERT_SQL(statement, SQLExecute(statement));
    server.takeRequests();
    // The text, in two pieces, is longer than its column, though not than its parameter.
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 1));
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    // The parameter is declared for 100 characters, while its column holds 3. The seven characters
    // of "toolong" pass the first limit and break the second.
    ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0,
                                           reinterpret_cast<SQLPOINTER>(2), 0, &atExecution));
    statuses[0] = 99;
    ASSERT_EQ(SQLExecute(statement), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(statement, &token), SQL_NEED_DATA);
    SQLPutData(statement, const_cast<char*>("to"), SQL_NTS);
    SQLPutData(statement, const_cast<char*>("olong"), SQL_NTS);
    // The pieces are complete at this point, so the row is checked here, and the refusal comes
    // from this call.
    EXPECT_EQ(SQLParamData(statement, &token), SQL_ERROR);
    EXPECT_THAT(statement.messages(), HasSubstr("(parameter 2)"));
    EXPECT_EQ(statuses[0], SQL_PARAM_ERROR);
    // Nothing of the row was sent.
    EXPECT_THAT(bulkRequests(), ElementsAre());
    // The three rows are those of the array at the start; the refused value added none to them.
    EXPECT_THAT(server.query("SELECT COUNT(*) FROM t"), ElementsAre("3"));
    EXPECT_THAT(Statement(connection).run("SELECT 1"), ElementsAre(ElementsAre("1")));
}

TEST_F(TdsBulkArrays, AParameterCountThatDiffersFromTheColumnsFails) {
    server.execute("CREATE TABLE t (k int, v int, w int)");
    SQLINTEGER keys[2] = {1, 2};
    Statement statement(connection);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_PARAMSET_SIZE, 2));
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr));
    // Both parameters read the same keys, since their values do not matter: the count of
    // parameters is what must be refused.
    ASSERT_SQL(statement,
               SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr));
    // Without a column list the INSERT concerns all three columns, and two parameters cannot fill
    // them. The array of two sets reaches the threshold, so the check belongs to the bulk load.
    EXPECT_EQ(statement.execDirect("INSERT INTO t VALUES (?, ?)"), SQL_ERROR);
    EXPECT_THAT(statement.messages(), HasSubstr("numParams != numCols"));
}

} // namespace
} // namespace vantorel::test
