// A parameter array of two rows, bound column-wise as applications bind what they hold (text as SQL_VARCHAR, a
// timestamp as SQL_TYPE_TIMESTAMP), into columns of other types, with atomic arrays and with rows on their own: on the
// statement's first execution as on its second, each row's value is converted into the column's type as ODBC
// converts it, and a value that ODBC refuses fails the array with ODBC's SQLSTATE before any row goes out, storing
// nothing: the refused row reads SQL_PARAM_ERROR and names itself in its diagnostic, every other row reads
// SQL_PARAM_UNUSED, and the connection goes on. The driver and Derby's own client read the same rows back.

#include "tests/harness/derby_suite.h"
#include "tests/harness/odbc.h"
#include "tests/harness/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

/// Two values of one C type, one for each row of the array.
struct RowValues {
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
    /// The bytes of row 0, then those of row 1, each `width` bytes.
    std::vector<unsigned char> bytes;
    SQLLEN width;
    std::array<SQLLEN, 2> lengths;
};

RowValues texts(const std::string& first, const std::string& second) {
    const std::size_t width = std::max(first.size(), second.size()) + 1;
    std::vector<unsigned char> bytes(2 * width, 0);
    std::memcpy(bytes.data(), first.data(), first.size());
    std::memcpy(bytes.data() + width, second.data(), second.size());
    return {SQL_C_CHAR,        SQL_VARCHAR, std::max<SQLULEN>(width - 1, 1), 0, bytes, static_cast<SQLLEN>(width),
            {SQL_NTS, SQL_NTS}};
}

RowValues timestamps(const SQL_TIMESTAMP_STRUCT& first, const SQL_TIMESTAMP_STRUCT& second) {
    std::vector<unsigned char> bytes(2 * sizeof first);
    std::memcpy(bytes.data(), &first, sizeof first);
    std::memcpy(bytes.data() + sizeof first, &second, sizeof second);
    return {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, bytes, static_cast<SQLLEN>(sizeof first), {0, 0}};
}

/// What becomes of one row: the text in which the driver reads it back and the one that Derby's client prints
/// (nullptr: the driver's), or the SQLSTATE with which ODBC refuses it: before any row goes out, or, where only
/// the server can tell, in the server's answer to that row alone.
struct RowOutcome {
    const char* driverText = nullptr;
    const char* derbyText = nullptr;
    const char* state = nullptr;
    bool failsAlone = false;
};

RowOutcome lands(const char* driverText, const char* derbyText = nullptr) {
    return {driverText, derbyText, nullptr};
}

RowOutcome refused(const char* state) {
    return {nullptr, nullptr, state};
}

RowOutcome failsAlone(const char* state) {
    return {nullptr, nullptr, state, true};
}

struct ArrayCase {
    const char* label;
    const char* column;
    RowValues values;
    std::array<RowOutcome, 2> rows;
};

std::vector<ArrayCase> cases() {
    const SQL_TIMESTAMP_STRUCT midnight{2024, 2, 29, 0, 0, 0, 0};
    const SQL_TIMESTAMP_STRUCT moment{2024, 1, 2, 3, 4, 5, 123456000};
    const SQL_TIMESTAMP_STRUCT wholeSecond{1999, 12, 31, 23, 59, 58, 0};
    return {
        {"text into SMALLINT, out of range", "SMALLINT", texts("12", "40000"), {lands("12"), refused("22003")}},
        {"text into SMALLINT, first row out of range",
         "SMALLINT",
         texts("40000", "12"),
         {refused("22003"), lands("12")}},
        {"text into SMALLINT", "SMALLINT", texts("-32768", " 7 "), {lands("-32768"), lands("7")}},
        {"text into INTEGER", "INTEGER", texts("42", "-2147483648"), {lands("42"), lands("-2147483648")}},
        {"text into INTEGER, out of range", "INTEGER", texts("5", "2147483648"), {lands("5"), refused("22003")}},
        {"text into INTEGER, no number", "INTEGER", texts("3", "abc"), {lands("3"), refused("22018")}},
        {"timestamps into DATE", "DATE", timestamps(midnight, midnight), {lands("2024-02-29"), lands("2024-02-29")}},
        {"timestamp with a time into DATE",
         "DATE",
         timestamps(midnight, moment),
         {lands("2024-02-29"), refused("22008")}},
        {"timestamps into VARCHAR(30)",
         "VARCHAR(30)",
         timestamps(wholeSecond, moment),
         {lands("1999-12-31 23:59:58.000000000"), lands("2024-01-02 03:04:05.123456000")}},
        {"text into DOUBLE", "DOUBLE", texts("2440.5", "-0.25"), {lands("2440.5"), lands("-.25", "-0.25")}},
        {"text into DOUBLE, no number", "DOUBLE", texts("1.5", "x1"), {lands("1.5"), refused("22018")}},
        {"text into INTEGER, first row no number", "INTEGER", texts("abc", "3"), {refused("22018"), lands("3")}},
        {"text too long for VARCHAR(4), first row",
         "VARCHAR(4)",
         texts("abcdefg", "abc"),
         {failsAlone("22001"), lands("abc")}},
        {"text too long for VARCHAR(4)", "VARCHAR(4)", texts("abc", "abcdefg"), {lands("abc"), failsAlone("22001")}},
        {"date text into DATE", "DATE", texts("2024-02-29", "1999-12-31"), {lands("2024-02-29"), lands("1999-12-31")}},
    };
}

enum class Rows : std::uint8_t { Atomic, OnTheirOwn };

class ParameterArraysTest : public DerbySuite, public ::testing::WithParamInterface<Rows> {
protected:
    void SetUp() override {
        DerbySuite::SetUp();
        if (!IsSkipped()) {
            connection_ = std::make_unique<Connection>(environment_, connectionString());
        }
    }

    bool atomic() const { return GetParam() == Rows::Atomic; }

    std::string connectionString() const {
        return "Driver=" + libraryFile("drdawire") + ";IpAddress=" + derby_->host() +
               ";TcpPort=" + std::to_string(derby_->port()) + ";LogonID=" + DerbyServer::user +
               ";Password=" + DerbyServer::password + ";Database=" + DerbyServer::database +
               ";ValidatePackage=0;FloatingPointParameters=0;QueryTimeout=30;EnableAtomicParamArrays=" +
               (atomic() ? "1" : "0") + ";";
    }

    std::string tableOf(std::size_t index) const {
        return std::string("ARRAYS_") + (atomic() ? "A" : "R") + std::to_string(index);
    }

    /// Runs the case's array twice with one statement, keys 1 and 2, then 3 and 4; answers what went otherwise than
    /// the case says.
    std::vector<std::string> insert(const ArrayCase& array, std::size_t index) {
        RowValues values = array.values;
        std::array<SQLINTEGER, 2> keys{};
        std::array<SQLUSMALLINT, 2> statuses{};
        SQLULEN processed = 0;
        Statement statement(*connection_);
        statement.require(statement.prepare("INSERT INTO " + tableOf(index) + " (K, V) VALUES (?, ?)"));
        statement.require(statement.set(SQL_ATTR_PARAMSET_SIZE, 2));
        statement.require(statement.setPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses.data()));
        statement.require(statement.setPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
        statement.require(
            SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys.data(), 0, nullptr));
        statement.require(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, values.cType, values.sqlType, values.size,
                                           values.digits, values.bytes.data(), values.width, values.lengths.data()));
        const auto failing = std::ranges::find_if(array.rows, [](const RowOutcome& row) { return row.state; });
        const bool anyFails = failing != array.rows.end();
        const bool anyRefused = anyFails && !failing->failsAlone;
        const auto failingRow = static_cast<SQLLEN>(failing - array.rows.begin());
        std::vector<std::string> faults;
        for (int execution = 1; execution <= 2; ++execution) {
            keys = {execution * 2 - 1, execution * 2};
            statuses = {0xFFFF, 0xFFFF};
            const SQLRETURN result = SQLExecute(statement);
            const std::string where = "execution " + std::to_string(execution) + ": ";
            const std::string said = std::to_string(result) + " " + statement.messages();
            // A value that ODBC refuses ends the array before any row goes out; a row that the server refuses fails
            // alone.
            const SQLRETURN expectedResult = anyRefused ? SQL_ERROR : anyFails ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
            if (result != expectedResult) {
                faults.push_back(where + "answered " + said + ", not " + std::to_string(expectedResult));
            }
            // The failing row reads SQL_PARAM_ERROR; the other went out, or did not when the array was refused.
            for (std::size_t row = 0; row < 2; ++row) {
                const SQLUSMALLINT expected = array.rows[row].state ? SQLUSMALLINT{SQL_PARAM_ERROR}
                                              : anyRefused          ? SQLUSMALLINT{SQL_PARAM_UNUSED}
                                                                    : SQLUSMALLINT{SQL_PARAM_SUCCESS};
                if (statuses[row] != expected) {
                    faults.push_back(where + "row " + std::to_string(row) + " has the status " +
                                     std::to_string(statuses[row]) + ", not " + std::to_string(expected));
                }
            }
            if (!anyFails) {
                continue;
            }
            // The sets up to the refused one count as processed, and its diagnostic names it.
            const SQLULEN expectedProcessed = anyRefused ? static_cast<SQLULEN>(failingRow + 1) : 2;
            if (processed != expectedProcessed) {
                faults.push_back(where + std::to_string(processed) + " sets processed");
            }
            const std::vector<SQLLEN> numbers = rowNumbersOf(statement, failing->state);
            if (numbers.empty() || std::ranges::any_of(numbers, [&](SQLLEN n) { return n != failingRow + 1; })) {
                std::string named;
                for (const SQLLEN n : numbers) {
                    named += " " + std::to_string(n);
                }
                faults.push_back(where + said + ": " + failing->state + " names the rows" + named);
            }
        }
        return faults;
    }

    /// The row numbers of the statement's diagnostics with this SQLSTATE.
    static std::vector<SQLLEN> rowNumbersOf(Statement& statement, const char* state) {
        std::vector<SQLLEN> numbers;
        const std::vector<std::string> states = statement.states();
        for (std::size_t record = 0; record < states.size(); ++record) {
            if (states[record] == state) {
                SQLLEN row = 0;
                SQLGetDiagField(SQL_HANDLE_STMT, statement, static_cast<SQLSMALLINT>(record + 1), SQL_DIAG_ROW_NUMBER,
                                &row, 0, nullptr);
                numbers.push_back(row);
            }
        }
        return numbers;
    }

    /// The text that row `key` of the case holds, or nullptr where it should hold none.
    const RowOutcome* stored(const ArrayCase& array, SQLINTEGER key) const {
        const bool anyRefused =
            std::ranges::any_of(array.rows, [](const RowOutcome& row) { return row.state && !row.failsAlone; });
        const RowOutcome& row = array.rows[static_cast<std::size_t>((key - 1) % 2)];
        if (anyRefused || row.state != nullptr) {
            return nullptr;
        }
        return &row;
    }

    OdbcSandbox sandbox_;
    Environment environment_;
    std::unique_ptr<Connection> connection_;
};

TEST_P(ParameterArraysTest, EveryRowLandsAsOdbcConvertsItOrFailsWithOdbcsState) {
    const std::vector<ArrayCase> all = cases();
    {
        Statement ddl(*connection_);
        for (std::size_t index = 0; index < all.size(); ++index) {
            static_cast<void>(ddl.execDirect("DROP TABLE " + tableOf(index)));
            ddl.require(ddl.execDirect("CREATE TABLE " + tableOf(index) + " (K INTEGER, V " + all[index].column + ")"));
        }
    }
    std::string readBack;
    for (std::size_t index = 0; index < all.size(); ++index) {
        for (const std::string& fault : insert(all[index], index)) {
            ADD_FAILURE() << all[index].label << ", " << fault;
        }
        readBack += "SELECT K, V FROM " + tableOf(index) + " ORDER BY K;\n";
    }

    // The connection still serves, and holds what each case says.
    for (std::size_t index = 0; index < all.size(); ++index) {
        const ArrayCase& array = all[index];
        Statement select(*connection_);
        std::map<SQLINTEGER, std::string> found;
        for (const std::vector<std::string>& row : select.run("SELECT K, V FROM " + tableOf(index) + " ORDER BY K")) {
            found[std::stoi(row[0])] = row[1];
        }
        for (SQLINTEGER key = 1; key <= 4; ++key) {
            const RowOutcome* expected = stored(array, key);
            const auto row = found.find(key);
            if (expected == nullptr) {
                EXPECT_EQ(row, found.end()) << array.label << ": row " << key << " stored " << row->second;
            } else if (row == found.end()) {
                ADD_FAILURE() << array.label << ": row " << key << " is missing";
            } else {
                EXPECT_EQ(row->second, expected->driverText) << array.label << ", row " << key;
            }
        }
    }

    // Derby's own client reads the same rows.
    const std::vector<std::vector<std::string>> printed = DerbyServer::printedRows(derby_->query(readBack));
    ASSERT_EQ(printed.size(), all.size());
    for (std::size_t index = 0; index < all.size(); ++index) {
        const ArrayCase& array = all[index];
        std::size_t expectedRows = 0;
        for (SQLINTEGER key = 1; key <= 4; ++key) {
            expectedRows += stored(array, key) != nullptr ? 1 : 0;
        }
        EXPECT_EQ(printed[index].size(), expectedRows) << array.label << ", as Derby's client reads it";
        for (const std::string& line : printed[index]) {
            const std::size_t bar = line.find('|');
            ASSERT_NE(bar, std::string::npos) << line;
            const SQLINTEGER key = std::stoi(line.substr(0, bar));
            std::string value = line.substr(bar + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (const RowOutcome* expected = stored(array, key)) {
                EXPECT_EQ(value, expected->derbyText != nullptr ? expected->derbyText : expected->driverText)
                    << array.label << ", row " << key << ", as Derby's client reads it";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Arrays, ParameterArraysTest, ::testing::Values(Rows::Atomic, Rows::OnTheirOwn),
                         [](const ::testing::TestParamInfo<Rows>& rows) {
                             return rows.param == Rows::Atomic ? "Atomic" : "RowsOnTheirOwn";
                         });

} // namespace
} // namespace vantorel::test
