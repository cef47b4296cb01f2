// A server error among the rows of a result, as an overflow in a computed column gives, through the driver manager
// against the stand-in server: the rowset that holds the failing row reports it, for every way of fetching.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

// Appends the lowest byte first: 8115 in four bytes becomes B3 1F 00 00. Bytes of the value above
// `size` are dropped without notice, so each caller has to pass a width that holds its number. A
// size above 8 would shift by 64 bits or more, which is undefined for this type.
std::string littleEndian(std::uint64_t value, std::size_t size) {
    std::string bytes;
    for (std::size_t index = 0; index < size; ++index) {
        bytes += static_cast<char>((value >> (8 * index)) & 0xFF);
    }
    return bytes;
}

// Widens ASCII text to UTF-16LE by putting a zero byte behind each letter, so the result has twice
// as many bytes as the text has letters. Characters outside ASCII would come out wrong.
std::string wide(std::string_view text) {
    std::string units;
    for (const char letter : text) {
        // The braces choose the initializer-list constructor, which gives the two characters. With
        // parentheses the letter would be taken as a count, and the string would be that many zero
        // bytes.
        units += std::string{letter, '\0'};
    }
    return units;
}

/// One INTN column "n".
std::string intColumn() {
    return "\x81" + littleEndian(1, 2) + littleEndian(0, 4) + littleEndian(1, 2) + "\x26\x04\x01" + wide("n");
}

// Rows hold the values 1 to `count` in order, so a test can tell from a value which rowset it
// belongs to. Each row gives its length, 4, ahead of the four bytes of its value. A count of 0
// gives no tokens.
std::string rowsUpTo(int count) {
    std::string tokens;
    for (int value = 1; value <= count; ++value) {
        tokens += "\xD1\x04" + littleEndian(static_cast<std::uint32_t>(value), 4);
    }
    return tokens;
}

/// The server's overflow error, of class 16.
std::string overflowError() {
    const std::string text = "Arithmetic overflow error converting expression to data type int.";
    // The message length counts characters while the text takes two bytes for each: 65 characters
    // here, written as 130 bytes. The single zero bytes are built with a count because a literal
    // "\0" would convert to an empty string and shift all that follows.
    const std::string body = littleEndian(8115, 4) + std::string(1, '\x01') + std::string(1, '\x10') +
                             littleEndian(text.size(), 2) + wide(text) + std::string(1, '\0') + std::string(1, '\0') +
                             littleEndian(1, 4);
    // The length in front covers the body alone, not the token byte or itself. The body is 4 + 1 +
    // 1 + 2 + 130 + 1 + 1 + 4 = 144 bytes, so the field holds 90 00.
    return "\xAA" + littleEndian(body.size(), 2) + body;
}

// The three closing tokens share this layout of 13 bytes: the token, two fields of two bytes and a
// count of eight. The count is written whether or not `status` holds `doneCount`, so leaving out
// the flag does not change the length.
std::string done(char token, std::uint16_t status, std::uint64_t rows) {
    return token + littleEndian(status, 2) + littleEndian(193, 2) + littleEndian(rows, 8);
}

constexpr char doneToken = '\xFD';
constexpr char doneProcToken = '\xFE';
constexpr char doneInProcToken = '\xFF';
// The status values are single bits to be joined with |: more, error and count together are 0x13.
constexpr std::uint16_t doneMore = 0x01;
constexpr std::uint16_t doneError = 0x02;
constexpr std::uint16_t doneCount = 0x10;

/// How the server closes the statement that failed after `rows` rows.
struct Ending {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The row
    // count comes in as an argument, so one table serves tests with different numbers of rows.
    std::string (*tokens)(std::uint64_t rows);
};

// The same failure is closed in four ways that differ in whether a count is given and whether more
// tokens follow. Wherever the error is followed by further tokens, the last one has status 0, so
// the failure cannot be learnt from the end of the reply.
const Ending endings[] = {
    {"the final DONE", [](std::uint64_t) { return done(doneToken, doneError, 0); }},
    {"the final DONE with a count", [](std::uint64_t rows) { return done(doneToken, doneError | doneCount, rows); }},
    {"another statement of the batch",
     [](std::uint64_t rows) {
         return done(doneToken, doneMore | doneError | doneCount, rows) + done(doneToken, 0, 0);
     }},
    {"a procedure",
     [](std::uint64_t rows) {
         return done(doneInProcToken, doneMore | doneError | doneCount, rows) + "\x79" + littleEndian(0, 4) +
                done(doneProcToken, 0, 0);
     }},
};

// The choice decides more than the function called: `fetchAll` also uses it to choose the
// attributes that set the size of the rowset and the place of its statuses.
enum class Api { Fetch, FetchScroll, ExtendedFetch };

struct Way {
    const char* name;
    Api api;
    // True when column 1 is bound before the query runs; false when its value is read with
    // SQLGetData after the fetch.
    bool bound;
};

constexpr Way ways[] = {
    {"SQLFetch, bound", Api::Fetch, true},
    {"SQLFetch, SQLGetData", Api::Fetch, false},
    {"SQLFetchScroll, bound", Api::FetchScroll, true},
    {"SQLFetchScroll, SQLGetData", Api::FetchScroll, false},
    {"SQLExtendedFetch, bound", Api::ExtendedFetch, true},
    {"SQLExtendedFetch, SQLGetData", Api::ExtendedFetch, false},
};

/// What one fetch call gave.
struct Outcome {
    SQLRETURN result = SQL_SUCCESS;
    SQLULEN rowsFetched = 0;
    // Filled only when the call succeeded, with or without information. After SQL_ERROR or
    // SQL_NO_DATA it stays empty, so a test must not compare it there.
    std::vector<SQLUSMALLINT> statuses;
    /// The values of the rows that succeeded, read from the buffers or with SQLGetData; none without bound columns
    /// in rowsets of more than one row.
    std::vector<int> values;
    /// SQLSTATE, native error and row number of each diagnostic.
    std::vector<std::string> diagnostics;
};

// Reads records from number 1 until one is missing, and writes each as text such as "22003 8115
// row 2". It has to run straight after the call of interest, because the next ODBC call on the
// statement clears its diagnostics. SQLGetDiagField itself leaves them in place.
std::vector<std::string> describeDiagnostics(SQLHSTMT statement) {
    std::vector<std::string> found;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLLEN row = 0;
        if (!SQL_SUCCEEDED(
                SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr))) {
            return found;
        }
        SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_NATIVE, &native, 0, nullptr);
        SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
        found.push_back(std::string(reinterpret_cast<const char*>(state)) + " " + std::to_string(native) + " row " +
                        std::to_string(row));
    }
}

// Each test gives the server a reply or a query to compute, lets `fetchAll` collect what every
// fetch call returned, and compares the list call by call. The list also holds the closing
// SQL_NO_DATA, so its length is part of what is checked.
class RowsetError : public ::testing::Test {
protected:
    RowsetError()
        : connection(environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                      ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";") {}

    /// Runs the query in one way with rowsets of `size` rows, and gives each fetch call's outcome up to the first
    /// SQL_NO_DATA (at most a few more than the rows need).
    std::vector<Outcome> fetchAll(const Way& way, SQLULEN size, const std::string& query) {
        // A new statement for each run keeps the attributes and bindings of one way of fetching
        // out of the next.
        Statement statement(connection);
        // The driver gets the addresses of these buffers and writes to them in later calls, so the
        // vectors must not be resized once they are bound.
        std::vector<SQLINTEGER> values(size);
        std::vector<SQLLEN> indicators(size);
        std::vector<SQLUSMALLINT> statuses(size);
        SQLULEN rowsFetched = 0;
        // SQLExtendedFetch takes its rowset size from SQL_ROWSET_SIZE, and its row count and
        // statuses as arguments. The other two calls use SQL_ATTR_ROW_ARRAY_SIZE and the two
        // pointers set below.
        if (way.api == Api::ExtendedFetch) {
            statement.require(statement.set(SQL_ROWSET_SIZE, size));
        } else {
            statement.require(statement.set(SQL_ATTR_ROW_ARRAY_SIZE, size));
            statement.require(statement.setPointer(SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched));
            statement.require(statement.setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses.data()));
        }
        if (way.bound) {
            statement.require(SQLBindCol(statement, 1, SQL_C_SLONG, values.data(), 0, indicators.data()));
        }
        statement.require(statement.execDirect(query));
        std::vector<Outcome> outcomes;
        // The limit ends the loop if a fetch should keep returning something other than
        // SQL_NO_DATA. The longest run expected, four rows and an error in rowsets of one, takes 6
        // calls. An error does not end the loop, so the call after it is seen as well.
        for (int call = 0; call < 20; ++call) {
            // 99 is neither a count that these rowsets can give nor a row status of ODBC, so a
            // count or status that the call failed to write shows up in the comparison instead of
            // passing as left over from the call before.
            rowsFetched = 99;
            std::fill(statuses.begin(), statuses.end(), SQLUSMALLINT{99});
            Outcome outcome;
            switch (way.api) {
            case Api::Fetch:
                outcome.result = SQLFetch(statement);
                break;
            case Api::FetchScroll:
                outcome.result = SQLFetchScroll(statement, SQL_FETCH_NEXT, 0);
                break;
            case Api::ExtendedFetch:
                outcome.result = SQLExtendedFetch(statement, SQL_FETCH_NEXT, 0, &rowsFetched, statuses.data());
                break;
            }
            // Must come before SQLGetData below, which would replace the diagnostics of the fetch.
            outcome.diagnostics = describeDiagnostics(statement);
            outcome.rowsFetched = rowsFetched;
            if (SQL_SUCCEEDED(outcome.result)) {
                outcome.statuses = statuses;
                // The limit by `size` keeps the index inside the buffers even when the count still
                // holds 99.
                for (SQLULEN index = 0; index < size && index < rowsFetched; ++index) {
                    // The buffer of a failed or absent row holds no value of this fetch. With the
                    // statuses success, error and no row, only the first value is taken.
                    if (statuses[index] != SQL_ROW_SUCCESS && statuses[index] != SQL_ROW_SUCCESS_WITH_INFO) {
                        continue;
                    }
                    SQLINTEGER value = values[index];
                    if (!way.bound) {
                        // A forward-only cursor serves SQLGetData only for a rowset of one row.
                        if (size > 1) {
                            continue;
                        }
                        EXPECT_EQ(SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS)
                            << statement.messages();
                    }
                    outcome.values.push_back(value);
                }
            }
            outcomes.push_back(outcome);
            if (outcome.result == SQL_NO_DATA) {
                break;
            }
        }
        return outcomes;
    }

    // The order of these members matters: the connection is built from the server's address and
    // the environment, so it comes last, and it is destroyed before them.
    SqlServer server;
    OdbcSandbox sandbox;
    Environment environment;
    Connection connection;
};

// Seven rows and then the error, in rowsets of three: the third rowset holds row 7 and the row that failed.
TEST_F(RowsetError, TheRowsetThatHoldsTheFailingRowReportsIt) {
    for (const Ending& ending : endings) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + ", " + ending.name);
            server.script(
                {.match = "overflowing", .tokens = intColumn() + rowsUpTo(7) + overflowError() + ending.tokens(7)});
            const std::vector<Outcome> outcomes = fetchAll(way, 3, "SELECT overflowing");
            // Rows 1 to 3, rows 4 to 6, row 7 with the failed row, and SQL_NO_DATA make four
            // calls. Another number is reported and skipped, so the indexes below stay valid and
            // the remaining combinations still run.
            if (outcomes.size() != 4U) {
                ADD_FAILURE() << outcomes.size() << " calls up to SQL_NO_DATA";
                continue;
            }
            for (int call = 0; call < 2; ++call) {
                EXPECT_EQ(outcomes[call].result, SQL_SUCCESS);
                EXPECT_EQ(outcomes[call].rowsFetched, 3U);
                EXPECT_THAT(outcomes[call].statuses, ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS));
            }
            // Without bound columns `fetchAll` reads no values from a rowset of three, so there is
            // nothing to compare.
            if (way.bound) {
                EXPECT_THAT(outcomes[1].values, ElementsAre(4, 5, 6));
                EXPECT_THAT(outcomes[2].values, ElementsAre(7));
            }
            const Outcome& failing = outcomes[2];
            EXPECT_EQ(failing.result, SQL_SUCCESS_WITH_INFO);
            // The failed row counts as fetched: row 7 and the failed one make 2, and the third
            // place has no row.
            EXPECT_EQ(failing.rowsFetched, 2U);
            EXPECT_THAT(failing.statuses, ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_NOROW));
            // SQLExtendedFetch puts a general record for the error in the row, 01S01, ahead of the
            // server's own. Both name row 2 of the rowset, not row 8 of the result.
            if (way.api == Api::ExtendedFetch) {
                EXPECT_THAT(failing.diagnostics, ElementsAre("01S01 0 row 2", "22003 8115 row 2"));
            } else {
                EXPECT_THAT(failing.diagnostics, ElementsAre("22003 8115 row 2"));
            }
            EXPECT_EQ(outcomes[3].result, SQL_NO_DATA);
            EXPECT_EQ(outcomes[3].rowsFetched, 0U);
        }
    }
}

// The error falls on the first row of a rowset, or the rowset is a single row: no row of the call succeeded.
TEST_F(RowsetError, ARowsetWhoseOnlyRowFailedIsAnError) {
    struct Case {
        SQLULEN size;
        int rows;
    };
    // In both cases the rows fill whole rowsets, 6 in threes and 4 in ones, so the failed row is
    // the first of its own rowset.
    for (const Case& tried : {Case{3, 6}, Case{1, 4}}) {
        for (const Ending& ending : endings) {
            for (const Way& way : ways) {
                SCOPED_TRACE(std::string(way.name) + ", rowsets of " + std::to_string(tried.size) + ", " + ending.name);
                server.script({.match = "overflowing",
                               .tokens = intColumn() + rowsUpTo(tried.rows) + overflowError() +
                                         ending.tokens(static_cast<std::uint64_t>(tried.rows))});
                const std::vector<Outcome> outcomes = fetchAll(way, tried.size, "SELECT overflowing");
                // Six rows in threes give 2 good calls and four in ones give 4. The failing call
                // and SQL_NO_DATA come on top, so 4 and 6 outcomes are expected.
                const std::size_t good = static_cast<std::size_t>(tried.rows) / tried.size;
                if (outcomes.size() != good + 2) {
                    ADD_FAILURE() << outcomes.size() << " calls up to SQL_NO_DATA";
                    continue;
                }
                std::vector<int> values;
                for (std::size_t call = 0; call < good; ++call) {
                    EXPECT_EQ(outcomes[call].result, SQL_SUCCESS);
                    values.insert(values.end(), outcomes[call].values.begin(), outcomes[call].values.end());
                }
                if (way.bound || tried.size == 1) {
                    EXPECT_EQ(static_cast<int>(values.size()), tried.rows);
                }
                const Outcome& failing = outcomes[good];
                if (way.api == Api::ExtendedFetch) {
                    // An ODBC 2 fetch reports the row's error as a warning, and the overflow is about the row's data.
                    EXPECT_EQ(failing.result, SQL_SUCCESS_WITH_INFO);
                    EXPECT_THAT(failing.diagnostics, ElementsAre("01S01 0 row 1", "22003 8115 row 1"));
                    // For rowsets of three this expects an error and two places without a row; for
                    // rowsets of one, the error alone.
                    std::vector<SQLUSMALLINT> statuses(tried.size, SQL_ROW_NOROW);
                    statuses.front() = SQL_ROW_ERROR;
                    EXPECT_EQ(failing.statuses, statuses);
                    EXPECT_EQ(failing.rowsFetched, 1U);
                } else {
                    // Here the whole call fails. The outcome then carries no statuses, so the
                    // result and the diagnostics are what is compared.
                    EXPECT_EQ(failing.result, SQL_ERROR);
                    EXPECT_THAT(failing.diagnostics, ElementsAre("22003 8115 row 1"));
                }
                // The error has ended the result: the next call finds no more rows and does not
                // report the error again.
                EXPECT_EQ(outcomes[good + 1].result, SQL_NO_DATA);
            }
        }
    }
}

// The stand-in's own overflow, met while it computes the third row: 1000000000 and 2000000000 fit an int.
TEST_F(RowsetError, AnOverflowInAComputedColumnIsReported) {
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::vector<Outcome> outcomes =
            fetchAll(way, 3, "SELECT value * 1000000000 AS n FROM GENERATE_SERIES(1, 10)");
        // The third value would be 3000000000, above the int limit of 2147483647. The error ends
        // the result there, so rows 4 to 10 do not come, and the call after the first rowset gives
        // SQL_NO_DATA.
        if (outcomes.size() != 2U) {
            ADD_FAILURE() << outcomes.size() << " calls up to SQL_NO_DATA";
            continue;
        }
        EXPECT_EQ(outcomes[0].result, SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(outcomes[0].rowsFetched, 3U);
        // The failed row takes the last place of the rowset, so no place is left without a row.
        EXPECT_THAT(outcomes[0].statuses, ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_ERROR));
        if (way.bound) {
            EXPECT_THAT(outcomes[0].values, ElementsAre(1000000000, 2000000000));
        }
        if (way.api == Api::ExtendedFetch) {
            EXPECT_THAT(outcomes[0].diagnostics, ElementsAre("01S01 0 row 3", "22003 8115 row 3"));
        } else {
            EXPECT_THAT(outcomes[0].diagnostics, ElementsAre("22003 8115 row 3"));
        }
        EXPECT_EQ(outcomes[1].result, SQL_NO_DATA);
    }
}

} // namespace
} // namespace vantorel::test
