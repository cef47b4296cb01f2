// FOR BIT DATA result columns are bytes: Derby describes them with no CCSID at all, and a column so described must
// still be reported as a binary type and come back unchanged, while a plain character column beside it stays text.

#include "tests/harness/derby_suite.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes byteRange(unsigned first, unsigned count) {
    Bytes bytes;
    for (unsigned index = 0; index < count; ++index) {
        bytes.push_back(static_cast<unsigned char>((first + index) & 0xFF));
    }
    return bytes;
}

std::string hexOf(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

/// One row: K, then C CHAR(4) FOR BIT DATA, V VARCHAR(6) FOR BIT DATA, L LONG VARCHAR FOR BIT DATA, P CHAR(3); W
/// VARCHAR(16) FOR BIT DATA stays null.
struct BitRow {
    Bytes fixed;
    Bytes varying;
    Bytes long_;
};

// Together they hold every byte from 00 to FF, the ones that are no character in any code page among them.
const std::vector<BitRow> bitRows{
    {byteRange(0x00, 4), byteRange(0xFA, 6), byteRange(0x00, 256)},
    {byteRange(0xFC, 4), byteRange(0x7E, 3), byteRange(0x80, 200)},
    {{0x20, 0x20, 0x00, 0x20}, {}, {0x00}},
};

struct ColumnCase {
    SQLUSMALLINT number;
    SQLLEN conciseType;
    SQLLEN length;
};

// The types and lengths that Derby's own JDBC client reports for these columns, prepared or run directly alike.
const std::vector<ColumnCase> columnCases{
    {2, SQL_BINARY, 4}, {3, SQL_VARBINARY, 6}, {4, SQL_LONGVARBINARY, 32700}, {5, SQL_CHAR, 3}, {6, SQL_VARBINARY, 16},
};

class BitDataTest : public DerbySuite {
protected:
    static void SetUpTestSuite() {
        DerbySuite::SetUpTestSuite();
        if (derby_) {
            std::string sql = "CREATE TABLE BIT_DATA (K INT NOT NULL, C CHAR(4) FOR BIT DATA, V VARCHAR(6) FOR BIT "
                              "DATA, L LONG VARCHAR FOR BIT DATA, P CHAR(3), W VARCHAR(16) FOR BIT DATA);";
            for (std::size_t index = 0; index < bitRows.size(); ++index) {
                const BitRow& row = bitRows[index];
                sql += "INSERT INTO BIT_DATA (K, C, V, L, P) VALUES (" + std::to_string(index + 1) + ", X'" +
                       hexOf(row.fixed) + "', X'" + hexOf(row.varying) + "', X'" + hexOf(row.long_) + "', 'ab');";
            }
            derby_->execute(sql);
        }
    }
    void SetUp() override {
        DerbySuite::SetUp();
        if (!IsSkipped()) {
            connection_ = std::make_unique<Connection>(
                environment_, "Driver=" + libraryFile("drdawire") + ";IpAddress=" + derby_->host() +
                                  ";TcpPort=" + std::to_string(derby_->port()) + ";LogonID=" + DerbyServer::user +
                                  ";Password=" + DerbyServer::password + ";Database=" + DerbyServer::database +
                                  ";ValidatePackage=0;");
        }
    }

    static constexpr const char* query = "SELECT K, C, V, L, P, W FROM BIT_DATA ORDER BY K";

    static void expectBinaryDescription(Statement& statement) {
        for (const ColumnCase& column : columnCases) {
            SCOPED_TRACE(column.number);
            SQLLEN concise = 0;
            SQLLEN length = 0;
            statement.require(
                SQLColAttribute(statement, column.number, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise));
            statement.require(SQLColAttribute(statement, column.number, SQL_DESC_LENGTH, nullptr, 0, nullptr, &length));
            EXPECT_EQ(concise, column.conciseType);
            EXPECT_EQ(length, column.length);
        }
    }

    /// A whole value of the current row in one call, with a buffer larger than any value.
    static Bytes value(Statement& statement, SQLUSMALLINT column, SQLSMALLINT cType) {
        Bytes buffer(1024, 0xA5);
        SQLLEN indicator = -12345;
        statement.require(
            SQLGetData(statement, column, cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator));
        EXPECT_GE(indicator, 0);
        buffer.resize(static_cast<std::size_t>(indicator < 0 ? 0 : indicator));
        return buffer;
    }

    Environment environment_;
    std::unique_ptr<Connection> connection_;
};

TEST_F(BitDataTest, DescribedAsBinaryBeforeAndAfterTheExecute) {
    Statement statement(*connection_);
    statement.require(statement.prepare(query));
    {
        SCOPED_TRACE("prepared");
        expectBinaryDescription(statement);
    }
    statement.require(SQLExecute(statement));
    {
        SCOPED_TRACE("executed");
        expectBinaryDescription(statement);
    }
}

TEST_F(BitDataTest, DirectQueryIsDescribedAsThePreparedOne) {
    // Derby's row description gives every character column a varying type, and FOR BIT DATA twice its length; the
    // statement's description says what the columns are, however the query ran.
    Statement statement(*connection_);
    statement.require(statement.execDirect(query));
    expectBinaryDescription(statement);
}

TEST_F(BitDataTest, BytesComeBackUnchangedAndAsHexText) {
    for (const bool prepared : {true, false}) {
        for (const SQLSMALLINT cType : {SQL_C_BINARY, SQL_C_CHAR}) {
            SCOPED_TRACE(std::string(prepared ? "prepared, " : "direct, ") +
                         (cType == SQL_C_BINARY ? "SQL_C_BINARY" : "SQL_C_CHAR"));
            Statement statement(*connection_);
            if (prepared) {
                statement.require(statement.prepare(query));
                statement.require(SQLExecute(statement));
            } else {
                statement.require(statement.execDirect(query));
            }
            for (const BitRow& row : bitRows) {
                statement.require(SQLFetch(statement));
                const std::vector<Bytes> expected{row.fixed, row.varying, row.long_};
                for (SQLUSMALLINT column = 2; column <= 4; ++column) {
                    SCOPED_TRACE(column);
                    const Bytes& bytes = expected[column - 2];
                    const Bytes got = value(statement, column, cType);
                    if (cType == SQL_C_BINARY) {
                        EXPECT_EQ(got, bytes);
                    } else {
                        EXPECT_EQ(std::string(got.begin(), got.end()), hexOf(bytes));
                    }
                }
                const Bytes plain = value(statement, 5, SQL_C_CHAR);
                EXPECT_EQ(std::string(plain.begin(), plain.end()), "ab ");
            }
            EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
        }
    }
}

TEST_F(BitDataTest, BoundBinaryColumnsGetTheBytes) {
    Statement statement(*connection_);
    statement.require(statement.prepare(query));
    statement.require(SQLExecute(statement));
    Bytes fixed(8, 0xA5);
    Bytes varying(8, 0xA5);
    SQLLEN fixedLength = 0;
    SQLLEN varyingLength = 0;
    statement.require(SQLBindCol(statement, 2, SQL_C_BINARY, fixed.data(), 8, &fixedLength));
    statement.require(SQLBindCol(statement, 3, SQL_C_BINARY, varying.data(), 8, &varyingLength));
    for (const BitRow& row : bitRows) {
        statement.require(SQLFetch(statement));
        ASSERT_EQ(fixedLength, 4);
        ASSERT_EQ(varyingLength, static_cast<SQLLEN>(row.varying.size()));
        EXPECT_EQ(Bytes(fixed.begin(), fixed.begin() + 4), row.fixed);
        EXPECT_EQ(Bytes(varying.begin(), varying.begin() + varyingLength), row.varying);
    }
}

} // namespace
} // namespace vantorel::test
