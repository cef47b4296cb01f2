/*
 * Asks for the columns of a prepared query and checks type, size and digits as the application
 * sees them. The driver is told not to describe at prepare, so the first question about the result
 * has to fetch the description. The same table is then described under other connection options
 * and ODBC version 2, which change the answers.
 */
#include "tests/framework/memory_driver/memory_fixture.h"

#include <array>

namespace vantorel::test {
namespace {

using testing::ElementsAre;

class ResultDescription : public MemoryDriverTest {
protected:
    void prepare(std::string_view options, SQLULEN version = SQL_OV_ODBC3) {
        connect(options, version);
        run("CREATE TABLE t (v VARCHAR(5000), d DECIMAL(10, 2), ts TIMESTAMP(23, 3), b IMAGE(5000), f DOUBLE)");
        // Has to come before the prepare, or the description might be there already.
        run("SET describesAtPrepare 0");
        ASSERT_SQL(statement(), statement().prepare("SELECT * FROM t"));
    }

    /// The type, the size and the decimal digits.
    std::array<SQLLEN, 3> describe(SQLUSMALLINT column) {
        SQLSMALLINT type = 0;
        // If the call leaves the size alone it comes back as -1, which no expected value matches.
        SQLULEN size = ~SQLULEN{0};
        SQLSMALLINT digits = 0;
        statement().require(SQLDescribeColW(statement(), column, nullptr, 0, nullptr, &type, &size, &digits, nullptr));
        return {type, static_cast<SQLLEN>(size), digits};
    }

    SQLLEN attribute(SQLUSMALLINT column, SQLUSMALLINT field) {
        SQLLEN number = -1;
        statement().require(SQLColAttributeW(statement(), column, field, nullptr, 0, nullptr, &number));
        return number;
    }
};

TEST_F(ResultDescription, PreparedQueryIsDescribedWhenFirstAsked) {
    prepare("");
    EXPECT_THAT(describe(1), ElementsAre(SQL_VARCHAR, 5000, 0));
    EXPECT_THAT(describe(3), ElementsAre(SQL_TYPE_TIMESTAMP, 23, 3));
    EXPECT_THAT(describe(5), ElementsAre(SQL_DOUBLE, 53, 0));
    EXPECT_EQ(attribute(1, SQL_DESC_COUNT), 5);
    // Ten digits, a sign and a decimal point make 12.
    EXPECT_EQ(attribute(2, SQL_COLUMN_LENGTH), 12);
    EXPECT_EQ(attribute(3, SQL_DESC_TYPE), SQL_DATETIME);
    EXPECT_EQ(attribute(3, SQL_DESC_DISPLAY_SIZE), 23);
    // Each byte is shown as two hexadecimal digits, so 5000 bytes need 10000 characters.
    EXPECT_EQ(attribute(4, SQL_DESC_DISPLAY_SIZE), 10000);

    // Room for one character and the terminator. The length still reports the whole name in bytes:
    // "ts" is two units of two bytes, so 4.
    std::array<char16_t, 2> name{};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLColAttributeW(statement(), 3, SQL_DESC_LABEL, name.data(), sizeof name, &length, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(name, ElementsAre(u't', 0));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(SQLDescribeColW(statement(), 6, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("07009"));
}

TEST_F(ResultDescription, DescribingIsSuspendedOnlyInAFunctionOfTheStatement) {
    prepare("");
    ASSERT_SQL(statement(), statement().set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON));
    SQLHDESC ird = statement().descriptor(SQL_ATTR_IMP_ROW_DESC);
    SQLSMALLINT count = 0;
    // A descriptor function cannot be repeated to finish a suspended call, so the description is
    // fetched in one go even with asynchronous execution on.
    EXPECT_EQ(SQLGetDescFieldW(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 5);

    // The first call only starts the work; the same call again collects the result.
    ASSERT_EQ(statement().prepare("SELECT v FROM t"), SQL_STILL_EXECUTING);
    ASSERT_SQL(statement(), statement().prepare("SELECT v FROM t"));
    ASSERT_EQ(SQLNumResultCols(statement(), &count), SQL_STILL_EXECUTING);
    ASSERT_SQL(statement(), SQLNumResultCols(statement(), &count));
    EXPECT_EQ(count, 1);
}

TEST_F(ResultDescription, OptionsAndTheOdbcVersionShapeTheAnswers) {
    // The 5000 characters of v exceed the threshold of 4000, so v becomes a long type with the
    // size 8000. The limit of 1000 bytes caps b, which is then displayed in 2000 characters. The
    // size of f is given as 15 decimal digits and no longer as 53 bits.
    prepare("VarcharThreshold=4000;MinLongVarcharSize=8000;LongDataDescriptorLimit=1000;ReportBinaryPrecision=0",
            SQL_OV_ODBC2);
    EXPECT_THAT(describe(1), ElementsAre(SQL_LONGVARCHAR, 8000, 0));
    EXPECT_THAT(describe(3), ElementsAre(SQL_TIMESTAMP, 23, 3));
    EXPECT_THAT(describe(5), ElementsAre(SQL_DOUBLE, 15, 0));
    EXPECT_EQ(attribute(4, SQL_DESC_DISPLAY_SIZE), 2000);
    EXPECT_EQ(attribute(4, SQL_DESC_OCTET_LENGTH), 1000);
}

} // namespace
} // namespace vantorel::test
