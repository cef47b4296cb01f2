// The table load of drdawire through its exported functions, against Derby: thousands of rows of every type that
// Derby shares with the driver arrive as they stood, in parameter arrays and one at a time; rows that Derby refuses go
// to the failed-rows file and the log, and a load that cannot be done says why.

#include "tests/framework/bulk/bulk_functions.h"
#include "tests/harness/derby_suite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

constexpr SQLUINTEGER noLimit = 0xFFFF'FFFFU;

/// Derby refuses the atomic marker of a multi-row command, so the rows of an array go as commands of one chain; and
/// it knows no DECFLOAT, in which a DOUBLE parameter would go.
constexpr const char* derbySettings = "EnableAtomicParamArrays=0;FloatingPointParameters=0;";

class NrqBulkLoad : public DerbySuite {
protected:
    void SetUp() override {
        DerbySuite::SetUp();
        if (!IsSkipped()) {
            connect("");
        }
    }

    void connect(const std::string& options) {
        bulk_.reset();
        connection_ = std::make_unique<Connection>(
            environment_, "Driver=" + libraryFile("drdawire") + ";IpAddress=" + derby_->host() +
                              ";TcpPort=" + std::to_string(derby_->port()) + ";LogonID=" + DerbyServer::user +
                              ";Password=" + DerbyServer::password + ";Database=" + DerbyServer::database +
                              ";ValidatePackage=0;" + derbySettings + options);
        // The functions are found in the library that the driver manager has loaded.
        bulk_ = std::make_unique<BulkFunctions>(libraryFile("drdawire"));
        driver_ = BulkFunctions::driverHandle(*connection_);
    }

    void createTable(const std::string& name, const std::string& columns) {
        Statement statement(*connection_);
        static_cast<void>(statement.execDirect("DROP TABLE " + name));
        statement.require(statement.execDirect("CREATE TABLE " + name + " (" + columns + ")"));
    }

    /// Loads rows of ISO 8859-1 text, without a description, into the failed-rows file and the log of the folder.
    SQLRETURN load(const std::string& table, const std::string& rows, SQLUINTEGER errorTolerance = noLimit) {
        const std::string data = folder_.file("data.csv");
        writeFile(data, rows);
        std::remove(folder_.file("load.log").c_str());
        std::remove(folder_.file("failed.csv").c_str());
        return bulk_->loadTable(driver_, narrow(table), narrow(data), errorTolerance, noLimit, narrow(""),
                                narrow(folder_.file("load.log")), narrow(folder_.file("failed.csv")), 1, noLimit, 0);
    }

    /// The same through the UTF-16 function.
    SQLRETURN loadW(const std::string& table, const std::string& rows) {
        const std::string data = folder_.file("data.csv");
        writeFile(data, rows);
        const std::u16string tableName(table.begin(), table.end());
        const std::string dataName = data;
        const std::u16string dataFile(dataName.begin(), dataName.end());
        return bulk_->loadTableW(driver_, reinterpret_cast<const SQLWCHAR*>(tableName.c_str()),
                                 reinterpret_cast<const SQLWCHAR*>(dataFile.c_str()), noLimit, noLimit,
                                 reinterpret_cast<const SQLWCHAR*>(u""), nullptr, nullptr, 1, noLimit, 0);
    }

    Rows select(const std::string& sql) {
        Statement statement(*connection_);
        return statement.run(sql);
    }

    OdbcSandbox sandbox_;
    TemporaryDirectory folder_;
    Environment environment_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<BulkFunctions> bulk_;
    SQLHDBC driver_ = nullptr;
};

std::string twoDigits(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02u", value % 100);
    return text;
}

/// The date `days` after 2000-01-01.
std::string dateText(int days) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::year{2000} / 1 / 1} +
                                           std::chrono::days{days}};
    return std::to_string(static_cast<int>(date.year())) + "-" + twoDigits(static_cast<unsigned>(date.month())) + "-" +
           twoDigits(static_cast<unsigned>(date.day()));
}

std::string hexText(unsigned long long value, std::size_t bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t index = bytes; index-- > 0;) {
        const unsigned byte = (value >> (8 * index)) & 0xFF;
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

/// One row of the data file and the row that Derby gives back for it, column by column.
struct TypedRow {
    std::string line;
    std::vector<std::string> expected;
};

/// Row `k` of the table of every type: the file's text of each value, and its text as read back.
TypedRow typedRow(int k) {
    const bool nulls = k % 10 == 0;
    const std::string smallint = std::to_string(k % 32000 - 16000);
    const std::string integer = std::to_string(k * 7919 - 1000000);
    const std::string bigint = std::to_string(static_cast<long long>(k) * 1000000007LL * (k % 2 ? -1 : 1));
    const std::string fraction = std::to_string(10000 + k * 37 % 10000).substr(1);
    const std::string decimal = (k % 3 ? "" : "-") + std::to_string(k * 1234) + "." + fraction;
    // Halves and quarters are exact in both binary widths.
    const std::string real = std::to_string(k) + ".5";
    const std::string dbl = std::to_string(k * 3) + ".25";
    std::string character = "c" + std::to_string(k);
    const std::string paddedCharacter = character + std::string(10 - character.size(), ' ');
    // A quote, a comma and a Latin-1 letter, which the file has in ISO 8859-1 and the application reads in UTF-8.
    const std::string varchar = "v\"" + std::to_string(k) + ", caf";
    const std::string date = dateText(k);
    const int seconds = k * 17 % 86400;
    const std::string time =
        twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
    const std::string micro = std::to_string(1000000 + k * 7 % 1000000).substr(1);
    const std::string timestamp = dateText(k / 3) + " " + time + "." + micro;

    TypedRow row;
    row.line = std::to_string(k) + "," + smallint + "," + integer + "," + bigint + "," + decimal + "," + real + "," +
               dbl + ",\"" + character + "\",";
    row.line += nulls ? "" : "\"v\"\"" + std::to_string(k) + ", caf\xE9\"";
    row.line += "," + date + "," + time + "," + timestamp + "\n";
    row.expected = {std::to_string(k),
                    smallint,
                    integer,
                    bigint,
                    decimal,
                    real,
                    dbl,
                    paddedCharacter,
                    nulls ? "NULL" : varchar + "\xC3\xA9",
                    date,
                    time,
                    timestamp};
    return row;
}

// Derby's bit data stays out: it comes described as text.
constexpr const char* typedColumns =
    "K INTEGER NOT NULL, S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(18,4), R REAL, F DOUBLE, C CHAR(10), "
    "V VARCHAR(40), DT DATE, TM TIME, TS TIMESTAMP";

TEST_F(NrqBulkLoad, ThousandsOfRowsOfEveryTypeArriveInArraysAndOneByOne) {
    // 3001 rows: three arrays of the default size, the last short; arrays of 7 with a short last one; one row at a
    // time.
    constexpr int rowCount = 3001;
    std::string file;
    Rows expected;
    for (int k = 1; k <= rowCount; ++k) {
        TypedRow row = typedRow(k);
        file += row.line;
        expected.push_back(std::move(row.expected));
    }
    struct Case {
        const char* options;
        bool autocommit;
    };
    // Derby writes its log through at each commit: the smaller batches go in one transaction.
    for (const Case& c : {Case{"", true}, Case{"BulkLoadBatchSize=7;", false}, Case{"BulkLoadBatchSize=1;", false}}) {
        SCOPED_TRACE(c.options);
        connect(c.options);
        createTable("BULK_TYPES", typedColumns);
        if (!c.autocommit) {
            ASSERT_EQ(SQLSetConnectAttr(*connection_, SQL_ATTR_AUTOCOMMIT, SQLPOINTER{SQL_AUTOCOMMIT_OFF}, 0),
                      SQL_SUCCESS);
        }
        ASSERT_EQ(load("BULK_TYPES", file), SQL_SUCCESS) << bulk_->messages(driver_).substr(0, 2000);
        if (!c.autocommit) {
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, *connection_, SQL_COMMIT), SQL_SUCCESS);
        }
        EXPECT_THAT(readFile(folder_.file("load.log")), EndsWith("Number of rows read:\t3001\n\nNumber of rows "
                                                                 "loaded:\t3001\n\nNumber of failed rows:\t0\n"));
        const Rows loaded = select("SELECT K, S, I, B, D, R, F, C, V, DT, TM, TS FROM BULK_TYPES ORDER BY K");
        ASSERT_EQ(loaded.size(), expected.size());
        for (std::size_t index = 0; index < loaded.size(); ++index) {
            ASSERT_EQ(loaded[index], expected[index]) << "row " << index + 1;
        }
    }
}

TEST_F(NrqBulkLoad, LongValuesGoOneRowAtATime) {
    // A LONG VARCHAR, a CLOB and a BLOB, some of their values longer than a parameter array's element could be.
    constexpr int rowCount = 60;
    std::string file;
    Rows expected;
    for (int k = 1; k <= rowCount; ++k) {
        const std::size_t size = static_cast<std::size_t>(k) * k * 37 % 30000;
        std::string text(size, ' ');
        std::string hex;
        for (std::size_t index = 0; index < size; ++index) {
            text[index] = static_cast<char>('a' + (index + k) % 26);
        }
        for (std::size_t index = 0; index < size / 2; ++index) {
            hex += hexText((index * 131 + k) & 0xFF, 1);
        }
        const std::string longText = text.substr(0, std::min<std::size_t>(size, 32000));
        file += std::to_string(k) + ",\"" + longText + "\",\"" + text + "\"," + hex + "\n";
        expected.push_back({std::to_string(k), longText, text, hex.empty() ? "NULL" : hex});
    }
    createTable("BULK_LONG", "K INTEGER, L LONG VARCHAR, CL CLOB(1M), BL BLOB(1M)");
    ASSERT_EQ(load("BULK_LONG", file), SQL_SUCCESS) << bulk_->messages(driver_);
    EXPECT_EQ(select("SELECT K, L, CL, BL FROM BULK_LONG ORDER BY K"), expected);
}

TEST_F(NrqBulkLoad, RowsThatDerbyRefusesGoToTheFailedRowsFileAndTheLog) {
    // A duplicate key, which Derby refuses, and a value too long for its column, between rows that load. With arrays
    // of two the duplicate is the first row of the second array, and its diagnostic still names row 3.
    const std::string rows = "1,\"one\"\n2,\"two\"\n2,\"again\"\n3,\"toolong\"\n4,\"four\"\n";
    for (const char* options : {"", "BulkLoadBatchSize=2;", "BulkLoadBatchSize=1;"}) {
        SCOPED_TRACE(options);
        connect(options);
        createTable("BULK_KEYS", "ID INTEGER PRIMARY KEY, NAME VARCHAR(5)");
        EXPECT_EQ(load("BULK_KEYS", rows), SQL_SUCCESS_WITH_INFO) << bulk_->messages(driver_);
        EXPECT_EQ(select("SELECT ID, NAME FROM BULK_KEYS ORDER BY ID"),
                  (Rows{{"1", "one"}, {"2", "two"}, {"4", "four"}}));
        // Each refused row is there once, byte for byte, and can be loaded again once mended.
        std::istringstream failed(readFile(folder_.file("failed.csv")));
        std::vector<std::string> lines;
        for (std::string line; std::getline(failed, line);) {
            if (!line.starts_with("/*")) {
                lines.push_back(line);
            }
        }
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<std::string>{"2,\"again\"", "3,\"toolong\""}));
        const std::string log = readFile(folder_.file("load.log"));
        // The duplicate is the server's to find: in an array it is a warning of its row.
        EXPECT_THAT(log, ::testing::ContainsRegex("Row: 3; column: 0; (error|warning): The server reported SQLCODE"));
        EXPECT_THAT(log, HasSubstr("Row: 4; column: 2; error: The character or binary value is too long"));
        EXPECT_THAT(log,
                    EndsWith("Number of rows read:\t5\n\nNumber of rows loaded:\t3\n\nNumber of failed rows:\t2\n"));
    }
}

TEST_F(NrqBulkLoad, TheUtf16FunctionLoadsToo) {
    createTable("BULK_WIDE", "ID INTEGER, NAME VARCHAR(20)");
    EXPECT_EQ(loadW("BULK_WIDE", "1,\"first\"\n2,\"second\"\n"), SQL_SUCCESS) << bulk_->messages(driver_);
    EXPECT_EQ(select("SELECT ID, NAME FROM BULK_WIDE ORDER BY ID"), (Rows{{"1", "first"}, {"2", "second"}}));
}

TEST_F(NrqBulkLoad, ALoadThatCannotBeDoneSaysWhy) {
    EXPECT_EQ(load("NO_SUCH_TABLE", "1,first\n"), SQL_ERROR);
    EXPECT_FALSE(bulk_->diagnostics(driver_).empty());
}

} // namespace
} // namespace vantorel::test
