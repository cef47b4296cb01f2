/*
 * Reads result sets back from a Derby server, so the expected values come from SQL that each test
 * runs first through derby. The tests then open a query over the fixture's communication, fetch
 * and decode row by row, and compare with values computed here on their own. They cover nulls,
 * early and late close, LOBs longer than a DSS, query parameters, and a large table read at
 * several block sizes. Block size and commit settings are set on the shared communication or on
 * the query, and the block size has to be set before the query is opened.
 */
#include "drda/statement/query_request.h"
#include "drda/types/value_codecs.h"
#include "tests/drda/derby_fixture.h"
#include "tests/drda/statement/result_set_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vantorel::test {
namespace {

// The tests take three things from the fixture: derby to run setup SQL, the session's
// communication for requests, and errors for the diagnostics.
class DerbyResultSetTest : public DerbySessionFixture {};

TEST_F(DerbyResultSetTest, OpenQueryDeliversItsRowsThenTheEnd) {
    derby->execute("CREATE TABLE few (a INT, b VARCHAR(10), c DOUBLE);"
                   "INSERT INTO few VALUES (1, 'one', 1.5), (2, NULL, -2.25), (3, 'three', 0);");
    DrdaQueryStatementRequest query(communication);
    ASSERT_EQ(openQuery(query, u"SELECT a, b, c FROM few ORDER BY a"), Status::Ok) << errors.describe();
    DrdaResultSetRequest& rows = *query.firstResultSet;
    ASSERT_EQ(rows.columns.size(), 3U);
    struct Row {
        std::int32_t a;
        std::optional<std::string> b;
        double c;
    };
    // The middle row has a null between two texts, so a null flag or a text carried over from the
    // row before would show. The doubles are exact in binary and can be compared for equality.
    const Row expected[] = {{1, "one", 1.5}, {2, std::nullopt, -2.25}, {3, "three", 0}};
    for (const Row& row : expected) {
        SCOPED_TRACE(row.a);
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
        EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), row.a);
        EXPECT_EQ(rows.columns[1]->isNull, !row.b.has_value());
        if (row.b) {
            EXPECT_EQ(bytesOfColumn(*rows.columns[1]), *row.b);
        }
        EXPECT_EQ(valueOf<double>(*rows.columns[2]), row.c);
    }
    // Starts as true so that the check below proves that the fetch itself reported the end.
    bool available = true;
    EXPECT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    EXPECT_FALSE(available);
    EXPECT_TRUE(rows.atEnd);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// An open query closed early goes with CLSQRY and, under autocommit, the commit in the same chain; one that the
// server ended is closed by a commit alone. Either way the connection stays in step for the next statement.
TEST_F(DerbyResultSetTest, EarlyAndLateCloseLeaveTheConnectionInStep) {
    derby->execute("CREATE TABLE closing (a INT, b VARCHAR(100));"
                   "INSERT INTO closing SELECT columnnumber, columnname FROM sys.syscolumns;");
    // With blocks this small the catalog's columns do not fit into the first one, so the early
    // case still has an open query after one row. The two rows of the other case let the server
    // end the query by itself.
    communication.queryBlockSize = 512;
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early);
        DrdaQueryStatementRequest query(communication);
        ASSERT_EQ(
            openQuery(query, early ? u"SELECT a, b FROM closing" : u"SELECT a, b FROM closing FETCH FIRST 2 ROWS ONLY"),
            Status::Ok)
            << errors.describe();
        // openQuery has set this to false, so it can be turned on only after the open; from here
        // on it applies to the close.
        query.commitFollows = true;
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        if (!early) {
            while (available) {
                ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
            }
        }
        if (early) {
            EXPECT_TRUE(rows.open);
        }
        EXPECT_EQ(rows.close(), Status::Ok) << errors.describe();
        EXPECT_FALSE(rows.open);
        // Closing a result set that is already closed succeeds and leaves no diagnostic.
        EXPECT_EQ(rows.close(), Status::Ok) << errors.describe();
        // A reply to the close that was left unread would be taken for the reply to this
        // statement, so its success shows that both sides are in step. Setting a to itself leaves
        // the data as it was for the second pass.
        DrdaStatementRequest next(communication);
        ASSERT_EQ(next.writeExecuteImmediate(u"UPDATE closing SET a = a WHERE a = 1"), Status::Ok);
        EXPECT_EQ(runRequest(next), Status::Ok) << errors.describe();
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
}

// Each LOB of a row arrives in its own EXTDTA behind the query data, and each comes back whole, also when it is
// longer than a DSS.
TEST_F(DerbyResultSetTest, TwoLobColumnsOfOneRowReadBackWhole) {
    // The CLOB is 45 pieces of 1000 characters joined with ||, so 45000 in all and more than the
    // 32767 bytes of one DSS segment, while no single SQL literal gets longer than 1000.
    std::string piece;
    for (int index = 0; index < 100; ++index) {
        piece += "0123456789";
    }
    std::string clob = "CAST('" + piece + "' AS CLOB(1M))";
    std::string expectedClob = piece;
    for (int index = 1; index < 45; ++index) {
        clob += " || '" + piece + "'";
        expectedClob += piece;
    }
    std::string blobHex;
    std::string expectedBlob;
    // Byte values run from 0 to 250 and start again, so the BLOB has zero bytes and bytes above
    // 0x7F. As 251 does not divide a power of two, a piece lost or moved by such a length would
    // change the pattern.
    for (int index = 0; index < 3000; ++index) {
        char hex[4];
        // Two digits and the terminator fit into the four chars; index 250 gives "FA", and index
        // 251 starts again with "00".
        std::snprintf(hex, sizeof hex, "%02X", index % 251);
        blobHex += hex;
        expectedBlob += static_cast<char>(index % 251);
    }
    derby->execute("CREATE TABLE lobs (id INT, b BLOB(1M), c CLOB(1M), tail INT);"
                   "INSERT INTO lobs VALUES (1, CAST(X'" +
                   blobHex + "' AS BLOB(1M)), " + clob +
                   ", 7),"
                   " (2, NULL, CAST('' AS CLOB(1M)), 8);");
    DrdaQueryStatementRequest query(communication);
    ASSERT_EQ(openQuery(query, u"SELECT id, b, c, tail FROM lobs ORDER BY id"), Status::Ok) << errors.describe();
    DrdaResultSetRequest& rows = *query.firstResultSet;
    EXPECT_TRUE(rows.hasLobColumn());
    EXPECT_EQ(rows.findLobColumn(), std::optional<std::size_t>(2));
    bool available = false;
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_TRUE(rows.columns[1]->valueComplete);
    EXPECT_EQ(bytesOfColumn(*rows.columns[1]), expectedBlob);
    EXPECT_TRUE(rows.columns[2]->valueComplete);
    EXPECT_EQ(bytesOfColumn(*rows.columns[2]), expectedClob);
    EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[3]), 7);
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_TRUE(rows.columns[1]->isNull);
    // An empty CLOB is not a null one: the flag stays false and the value has no bytes, while the
    // BLOB beside it is null.
    EXPECT_FALSE(rows.columns[2]->isNull);
    EXPECT_EQ(bytesOfColumn(*rows.columns[2]), "");
    EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[3]), 8);
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    EXPECT_FALSE(available);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// OPNQRY carries the parameter row, and a BLOB parameter's value follows it as EXTDTA in the same chain.
TEST_F(DerbyResultSetTest, QueryWithParametersSelectsByThem) {
    derby->execute("CREATE TABLE picked (a INT, b VARCHAR(10));"
                   "INSERT INTO picked VALUES (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four');");
    DrdaQueryStatementRequest query(communication);
    // Each parameter has its own effect: a >= 2 drops row 1, b <> 'three' drops row 3, and a BLOB
    // of any other length than 40000 would drop them all. Rows 2 and 4 remain.
    ASSERT_EQ(prepareQueryWithParameters(query, u"SELECT a, b FROM picked WHERE a >= ? AND b <> ? AND "
                                                u"LENGTH(CAST(? AS BLOB(100K))) = 40000 ORDER BY a"),
              Status::Ok)
        << errors.describe();
    ASSERT_EQ(query.descriptors.size(), 3U);
    auto& p = query.descriptors;
    // The integer is set in the descriptor, the text in its buffer and the BLOB in a store, with
    // the length of the stored bytes set beside it.
    p[0]->inlineValue = 2;
    ASSERT_EQ(p[1]->setBufferedValue(bytesOf(std::string_view("three"))), Status::Ok);
    const std::vector<std::byte> blob(40000, std::byte{0x5A});
    ASSERT_EQ(p[2]->prepareStore(32768), Status::Ok);
    ASSERT_EQ(p[2]->store->append(blob), Status::Ok);
    p[2]->storeLength = blob.size();
    // Makes sure before the send that the BLOB will go as EXTDTA; otherwise the test could pass
    // without using that path.
    ASSERT_TRUE(p[2]->isExtdtaValue(communication.profile));
    ASSERT_EQ(query.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
    ASSERT_EQ(runRequest(query), Status::Ok) << errors.describe();
    ASSERT_NE(query.currentResultSet, nullptr);
    DrdaResultSetRequest& rows = *query.currentResultSet;
    // The rows are collected and compared as one list, so a missing, extra or misplaced row fails
    // as well as a wrong value.
    std::vector<std::pair<std::int32_t, std::string>> seen;
    for (;;) {
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        if (!available) {
            break;
        }
        ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
        seen.emplace_back(valueOf<std::int32_t>(*rows.columns[0]), bytesOfColumn(*rows.columns[1]));
    }
    const std::vector<std::pair<std::int32_t, std::string>> expected{{2, "two"}, {4, "four"}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

/// The seven columns of row `n` of the table that `makeRows` fills.
struct SevenColumns {
    std::int32_t id;
    std::int16_t small;
    std::int64_t big;
    double real;
    std::string decimal; ///< packed, as the server sent it
    std::optional<std::string> text;
    std::string fixed;
};

// Mirrors the INSERT of the large test. The remainder keeps the SMALLINT in range, as 99999
// becomes 9999, and the product is formed in 64 bits, since 99999 * 1000003 is 99999299997. The
// decimal member stays empty here; the test calls packed() for that column.
SevenColumns expectedRow(std::int32_t n) {
    SevenColumns row{n, static_cast<std::int16_t>(n % 30000), std::int64_t{n} * 1000003, n * 0.5, {}, {}, {}};
    if (n % 7 != 0) {
        row.text = "row " + std::to_string(n);
    }
    const std::string digits = std::to_string(n);
    // CHAR(10) comes back padded with blanks: for 42 it is "f42" and seven blanks. The number may
    // have at most nine digits, or the count of blanks would wrap around.
    row.fixed = "f" + digits + std::string(9 - digits.size(), ' ');
    return row;
}

/// The packed form of DECIMAL(9,2) n / 100.
std::string packed(std::int32_t n) {
    // Nine digits and a sign make ten half-bytes, so five bytes. For 12345, which stands for
    // 123.45, the digits are 000012345 and the bytes 00 00 12 34 5C. The final C means plus, so n
    // must not be negative, and it must fit into nine digits.
    std::string digits = std::to_string(n);
    digits.insert(0, 9 - digits.size(), '0');
    std::string bytes;
    for (std::size_t index = 0; index < 8; index += 2) {
        bytes += static_cast<char>(((digits[index] - '0') << 4) | (digits[index + 1] - '0'));
    }
    bytes += static_cast<char>(((digits[8] - '0') << 4) | 0x0C);
    return bytes;
}

TEST_F(DerbyResultSetTest, HundredThousandRowsReadBackThroughEveryBlockSize) {
    // Five copies of the ten-row table, weighted 1 to 10000, give each number from 0 to 99999
    // once. The joined rows have no order of their own, hence ORDER BY id in the query.
    derby->execute("CREATE TABLE digit (n INT); INSERT INTO digit VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9);"
                   "CREATE TABLE seven (id INT, small SMALLINT, big BIGINT, dbl DOUBLE, amount DECIMAL(9,2),"
                   " label VARCHAR(20), fixed CHAR(10));"
                   "INSERT INTO seven SELECT n, MOD(n, 30000), CAST(n AS BIGINT) * 1000003, n * 0.5,"
                   " CAST(n AS DECIMAL(9,2)) / 100, CASE WHEN MOD(n, 7) = 0 THEN NULL ELSE 'row ' || TRIM(CHAR(n)) END,"
                   " 'f' || TRIM(CHAR(n)) FROM (SELECT a.n + 10 * b.n + 100 * c.n + 1000 * d.n + 10000 * e.n AS n"
                   " FROM digit a, digit b, digit c, digit d, digit e) AS numbers;");
    for (const std::uint32_t blockSize : {512U, 32767U, 131072U, 10485760U}) {
        SCOPED_TRACE(blockSize);
        communication.queryBlockSize = blockSize;
        DrdaQueryStatementRequest query(communication);
        ASSERT_EQ(openQuery(query, u"SELECT id, small, big, dbl, amount, label, fixed FROM seven ORDER BY id"),
                  Status::Ok)
            << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        ASSERT_EQ(rows.columns.size(), 7U);
        std::int32_t n = 0;
        // Counts from 0, as the ids do, so the number of the first missing row is also the number
        // of rows read.
        for (bool available = true;; ++n) {
            ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
            if (!available) {
                break;
            }
            // ASSERT ends the test at the first wrong row; with EXPECT one slip in decoding could
            // be reported for every row behind it.
            ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << n << errors.describe();
            const SevenColumns want = expectedRow(n);
            ASSERT_EQ(valueOf<std::int32_t>(*rows.columns[0]), want.id);
            ASSERT_EQ(valueOf<std::int16_t>(*rows.columns[1]), want.small);
            ASSERT_EQ(valueOf<std::int64_t>(*rows.columns[2]), want.big);
            ASSERT_EQ(valueOf<double>(*rows.columns[3]), want.real);
            ASSERT_EQ(bytesOfColumn(*rows.columns[4]), packed(n));
            ASSERT_EQ(rows.columns[5]->isNull, !want.text.has_value()) << n;
            if (want.text) {
                ASSERT_EQ(bytesOfColumn(*rows.columns[5]), *want.text);
            }
            ASSERT_EQ(bytesOfColumn(*rows.columns[6]), want.fixed);
        }
        EXPECT_EQ(n, 100000);
        EXPECT_EQ(rows.close(), Status::Ok) << errors.describe();
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
}

} // namespace
} // namespace vantorel::test
