// How result columns are presented: the shapes that the description gives each server type, the octet lengths, and
// the sizes and punctuation of the pieces in which long and date-time values are delivered.

#include "drda/query/column_description.h"
#include "drda/query/column_values.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {
namespace {

// Checks what an application is told about result columns and how their values are cut and
// punctuated on delivery. The shape tests build a server column and a type-table row, pass both
// with the settings to the shaping function, and often change one setting between calls so that a
// different result can come only from it. The remaining tests call small functions for buffer
// capacity, date-time punctuation and catalog type codes with plain numbers. Sizes are given
// sometimes in characters and sometimes in bytes, and most edge cases turn on that difference.
std::unique_ptr<DrdaDescriptor> columnOf(std::uint16_t sqlType, std::uint8_t drdaType, std::uint16_t length,
                                         std::uint8_t scale, std::uint16_t ccsid = 1208) {
    auto column = std::make_unique<DrdaDescriptor>();
    column->sqlType = sqlType;
    column->drdaType = drdaType;
    column->length = length;
    // The declared length doubles as the precision, capped at 255 to fit the byte: 19 for the
    // DECIMAL below, 255 for a column of 32700 bytes.
    column->precision = static_cast<std::uint8_t>(std::min<std::uint16_t>(length, 255));
    column->scale = scale;
    column->ccsid = ccsid;
    return column;
}

// Sets only the ODBC type; the rest of the row keeps its defaults. The row is separate from the
// server column, so a test can pair the two freely.
TypeTableRow rowOf(SQLSMALLINT sqlType) {
    TypeTableRow row;
    row.sqlType = sqlType;
    return row;
}

class ColumnShapeTest : public test::ErrorTest {};

TEST_F(ColumnShapeTest, OctetLengthsFollowOctetSizeCalculation) {
    struct Case {
        std::uint16_t calculation;
        bool wideIsUtf8;
        std::uint8_t clientMaxBytes;
        SQLLEN characters;
        SQLSMALLINT type;
        SQLLEN expected;
    };
    // Calculation 0 counts one byte for a narrow character and two for a wide one. In the other
    // rows the count is multiplied by the client's largest character size, as in 10 * 4 = 40. In
    // the last row 3000000000 is cut to 2147483647.
    const std::vector<Case> cases{
        {0, false, 3, 10, SQL_VARCHAR, 10},
        {0, false, 3, 10, SQL_WVARCHAR, 20},
        {1, true, 3, 10, SQL_WVARCHAR, 30},
        {1, false, 3, 10, SQL_VARCHAR, 30},
        {3, false, 4, 10, SQL_WVARCHAR, 40},
        // Never beyond what a signed 32-bit length holds.
        {1, false, 3, 1000000000, SQL_VARCHAR, 2147483647},
    };
    for (const Case& entry : cases) {
        const NrqOctetSizes sizes{entry.calculation, entry.wideIsUtf8, entry.clientMaxBytes};
        EXPECT_EQ(nrqOctetLength(entry.characters, entry.type, sizes), entry.expected)
            << entry.calculation << " " << entry.characters;
    }
    // The cut length is given silently; no error or warning is recorded for it.
    EXPECT_TRUE(errors.numbers().empty()) << errors.describe();
}

TEST(ColumnShape, TimestampsBeyondNanosecondsAndZonedTimestampsAreText) {
    NrqColumnSettings settings;
    // Its 32 characters are 19 for date and time, a point and 12 digits. That is beyond the nine
    // digits of an ODBC timestamp, so the column turns into text, while the interval code still
    // marks it as a timestamp.
    const auto precise = columnOf(393, 0x25, 32, 12);
    NrqColumnShape shape = nrqColumnShape(*precise, precise->sqlType, rowOf(SQL_TYPE_TIMESTAMP), settings);
    EXPECT_EQ(shape.conciseType, SQL_VARCHAR);
    EXPECT_EQ(shape.scale, 0);
    EXPECT_EQ(shape.octetLength, 32);
    EXPECT_EQ(shape.intervalCode, SQL_CODE_TIMESTAMP);

    const auto plain = columnOf(393, 0x25, 26, 6);
    shape = nrqColumnShape(*plain, plain->sqlType, rowOf(SQL_TYPE_TIMESTAMP), settings);
    EXPECT_EQ(shape.conciseType, SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(shape.precision, 26);
    EXPECT_EQ(shape.octetLength, 0);

    const auto zoned = columnOf(2449, 0xB7, 147, 6);
    // As text it has 25 characters: 19 for date and time and 6 for a zone such as +01:00.
    shape = nrqColumnShape(*zoned, zoned->sqlType, rowOf(SQL_TYPE_TIMESTAMP), settings);
    EXPECT_EQ(shape.conciseType, SQL_VARCHAR);
    EXPECT_EQ(shape.length, 25);
    settings.fetchTimestampWithZoneAsTimestamp = true;
    shape = nrqColumnShape(*zoned, zoned->sqlType, rowOf(SQL_TYPE_TIMESTAMP), settings);
    EXPECT_EQ(shape.conciseType, SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(shape.length, 19);
    // The column was built with scale 6, yet 0 is expected: the result follows the declared
    // length, 147, which stands for no fraction.
    EXPECT_EQ(shape.scale, 0);
    // Ten more than 147, for a point and nine digits, so the length grows from 19 to 29 and the
    // scale becomes 9.
    const auto longer = columnOf(2449, 0xB7, 157, 9);
    shape = nrqColumnShape(*longer, longer->sqlType, rowOf(SQL_TYPE_TIMESTAMP), settings);
    EXPECT_EQ(shape.length, 29);
    EXPECT_EQ(shape.scale, 9);
}

TEST(ColumnShape, CharacterColumnsAreWideAsDescribeCharAsWCharSays) {
    NrqColumnSettings settings;
    // This code page counts as that of CCSID 1252: with setting 2 the Latin column below stays
    // narrow although the numbers differ.
    settings.applicationCodePage = 2252;
    const auto utf8 = columnOf(449, 0x33, 20, 0, 1208);
    const auto latin = columnOf(449, 0x33, 20, 0, 1252);
    EXPECT_EQ(nrqColumnShape(*utf8, utf8->sqlType, rowOf(SQL_VARCHAR), settings).conciseType, SQL_VARCHAR);
    settings.describeCharAsWide = 1;
    EXPECT_EQ(nrqColumnShape(*utf8, utf8->sqlType, rowOf(SQL_VARCHAR), settings).conciseType, SQL_WVARCHAR);
    EXPECT_EQ(nrqColumnShape(*latin, latin->sqlType, rowOf(SQL_VARCHAR), settings).conciseType, SQL_VARCHAR);
    // With 2, whatever is not in the application's code page.
    settings.describeCharAsWide = 2;
    EXPECT_EQ(nrqColumnShape(*latin, latin->sqlType, rowOf(SQL_VARCHAR), settings).conciseType, SQL_VARCHAR);
    // The row says CHAR while the server column is unchanged, and WCHAR comes out: the wide type
    // is chosen from the row's type.
    EXPECT_EQ(nrqColumnShape(*utf8, utf8->sqlType, rowOf(SQL_CHAR), settings).conciseType, SQL_WCHAR);
}

TEST(ColumnShape, EarlyLevelsTakeDecimal19AsBigint) {
    NrqColumnSettings settings;
    settings.sqlamLevel = 6;
    // 19 digits without a scale: level 6 treats the column as type 493, the one used for BIGINT
    // below, and level 7 keeps it as 485.
    const auto decimal = columnOf(485, 0x0F, 19, 0);
    EXPECT_EQ(nrqWorkingColumnType(*decimal, settings), 493);
    settings.sqlamLevel = 7;
    EXPECT_EQ(nrqWorkingColumnType(*decimal, settings), 485);
}

TEST(ColumnShape, OnlyComparableColumnsServeAKeyCondition) {
    NrqColumnSettings settings;
    const auto integer = columnOf(497, 0x03, 4, 0);
    EXPECT_TRUE(nrqColumnShape(*integer, integer->sqlType, rowOf(SQL_INTEGER), settings).usableAsKey);
    // Only the name is taken away, and the column that served as a key a moment ago no longer
    // does.
    integer->unnamed = true;
    EXPECT_FALSE(nrqColumnShape(*integer, integer->sqlType, rowOf(SQL_INTEGER), settings).usableAsKey);
    const auto real = columnOf(481, 0x0D, 4, 0);
    EXPECT_FALSE(nrqColumnShape(*real, real->sqlType, rowOf(SQL_REAL), settings).usableAsKey);
    const auto bigint = columnOf(493, 0x17, 8, 0);
    EXPECT_FALSE(nrqColumnShape(*bigint, bigint->sqlType, rowOf(SQL_BIGINT), settings).usableAsKey);
    settings.bigintComparable = true;
    EXPECT_TRUE(nrqColumnShape(*bigint, bigint->sqlType, rowOf(SQL_BIGINT), settings).usableAsKey);
    // CCSID 65535 marks the data as bytes. The column is refused although bigintComparable is
    // still set from the step before.
    const auto longBytes = columnOf(457, 0x35, 32700, 0, 65535);
    settings.hostra = true;
    EXPECT_FALSE(nrqColumnShape(*longBytes, longBytes->sqlType, rowOf(SQL_LONGVARBINARY), settings).usableAsKey);
}

TEST(ColumnPieces, HexadecimalPiecesNeverGoNegative) {
    struct Case {
        std::size_t capacity;
        bool wide;
        bool fromStore;
        std::size_t bytes;
    };
    // Each byte needs two digits. A capacity of 21 leaves 20 narrow characters after the
    // terminator, so 10 bytes, or 9 when the value comes from the store. The small capacities must
    // stop at 0, because an unsigned size that went below it would wrap to a huge count.
    const std::vector<Case> cases{
        {21, false, true, 9}, {21, false, false, 10}, {21, true, true, 3}, {2, false, true, 0},
        {1, false, true, 0},  {0, false, false, 0},   {7, true, true, 0},  {0, true, false, 0},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(nrqHexPieceBytes(entry.capacity, entry.wide, entry.fromStore), entry.bytes)
            << entry.capacity << " " << entry.wide << " " << entry.fromStore;
    }
    EXPECT_EQ(nrqUsableCapacity(21, SQL_C_CHAR, true), 20U);
    // Two bytes hold just the wide terminator, leaving no room for data.
    EXPECT_EQ(nrqUsableCapacity(2, SQL_C_WCHAR, true), 0U);
    EXPECT_EQ(nrqUsableCapacity(0, SQL_C_CHAR, true), 0U);
    // Binary data has no terminator, so the full capacity counts.
    EXPECT_EQ(nrqUsableCapacity(5, SQL_C_BINARY, true), 5U);
}

TEST(ColumnPieces, NativePunctuationStaysWithinTheDeliveredCharacters) {
    std::string text = "2024-01-31 10:20:30.1";
    // Only the first 15 characters may change: the space at index 10 becomes a hyphen and the
    // colon at 13 a point, while the colon at 16 is out of reach and stays.
    nrqApplyNativeDateTimeForm(reinterpret_cast<std::byte*>(text.data()), 15, 1, true);
    EXPECT_EQ(text, "2024-01-31-10.20:30.1");
    std::u16string wide = u"10:20:30";
    // The count is in characters, here two bytes each. Taken as bytes, 8 would end before the
    // second colon, which starts at byte 10.
    nrqApplyNativeDateTimeForm(reinterpret_cast<std::byte*>(wide.data()), 8, 2, false);
    EXPECT_EQ(wide, u"10.20.30");
}

TEST(ColumnValues, CatalogDataTypesBecomeOdbcTypes) {
    struct Case {
        std::int32_t server;
        std::optional<std::int32_t> digits;
        std::uint16_t level;
        std::int32_t expected;
    };
    // Twelve fraction digits turn a timestamp into text only at level 10; at level 9 the same
    // column remains 93. A code that is already an ODBC type, such as 4, passes through unchanged.
    const std::vector<Case> cases{
        {93, 6, 10, 93},  {93, 12, 10, SQL_VARCHAR}, {93, 12, 9, 93},   {-370, {}, 9, -10},
        {-360, {}, 9, 8}, {-350, {}, 9, -10},        {-97, {}, 9, -10}, {-99, {}, 9, -1},
        {-98, {}, 9, -4}, {-96, {}, 9, -9},          {-95, {}, 9, -8},  {4, {}, 9, 4},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(nrqColumnsDataType(entry.server, entry.digits, entry.level, -10), entry.expected) << entry.server;
    }
}

} // namespace
} // namespace vantorel
