/*
 * Checks the table of server types and the lookups from collations to code pages. The table is
 * rebuilt for different server versions and options and compared as a list of text rows, so that
 * presence, place and type code show in one string. The code page tests go from the single
 * lookups, by sort id and by locale id, to the five-byte collation that combines them.
 */
#include "tds/types/code_pages.h"
#include "tds/types/engine_state.h"
#include "tds/types/type_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

std::vector<std::string> listed(const TdsTypeTable& table) {
    std::vector<std::string> rows;
    for (const TypeTableRow& row : table.rows()) {
        std::string name;
        // Narrowing to char keeps the names readable for the comparison; it fits the plain ASCII
        // names that the tests look for.
        for (const char16_t* unit = row.typeName; *unit != 0; ++unit) {
            name.push_back(static_cast<char>(*unit));
        }
        rows.push_back(name + " " + std::to_string(row.sqlType));
    }
    return rows;
}

// Gives -1 for a missing row, so the tests use the same function to check that a row is absent.
std::ptrdiff_t placeOf(const std::vector<std::string>& rows, const std::string& row) {
    const auto found = std::find(rows.begin(), rows.end(), row);
    return found == rows.end() ? -1 : found - rows.begin();
}

TEST(TdsTypeTable, ServerVersionChoosesTheRows) {
    const TdsEngineOptions defaults;
    TdsTypeTable table;
    // The same table is built three times, so build() must replace its rows: version 9 has to give
    // 35 rows, not 31 + 35 = 66. The type codes run from -11 in the first row to 93 in the last.
    table.build(8, defaults);
    std::vector<std::string> rows = listed(table);
    EXPECT_EQ(rows.size(), 31U);
    EXPECT_EQ(placeOf(rows, "nvarchar(max) -10"), -1);
    EXPECT_EQ(placeOf(rows, "date 91"), -1);
    EXPECT_EQ(rows.front(), "uniqueidentifier -11");

    table.build(9, defaults);
    rows = listed(table);
    EXPECT_EQ(rows.size(), 35U);
    EXPECT_EQ(placeOf(rows, "xml -10"), 3);
    EXPECT_EQ(placeOf(rows, "date 91"), -1);

    table.build(10, defaults);
    rows = listed(table);
    EXPECT_EQ(rows.size(), 39U);
    EXPECT_NE(placeOf(rows, "time 92"), -1);
    EXPECT_NE(placeOf(rows, "datetimeoffset -9"), -1);
    EXPECT_EQ(rows.back(), "smalldatetime 93");
}

TEST(TdsTypeTable, OptionsMoveTheRowsThatTheyChoose) {
    TdsEngineOptions options;
    options.fetchTswtzAsTimestamp = true;
    options.fetchTwfsAsTime = false;
    options.xmlDescribeType = -4;
    TdsTypeTable table;
    table.build(11, options);
    const std::vector<std::string> rows = listed(table);
    // The options change codes and places but not the number of rows, which stays at the 39 of
    // version 10. With code -4 xml moves behind image, and time, now reported as 93, goes to the
    // end.
    EXPECT_EQ(rows.size(), 39U);
    EXPECT_EQ(placeOf(rows, "datetimeoffset 93"), placeOf(rows, "datetime2 93") + 1);
    EXPECT_EQ(rows.back(), "time 93");
    EXPECT_EQ(placeOf(rows, "xml -4"), placeOf(rows, "image -4") + 1);
    EXPECT_EQ(placeOf(rows, "xml -10"), -1);
    EXPECT_EQ(placeOf(rows, "datetimeoffset -9"), -1);

    const TypeTableRow& xml = table.rows()[static_cast<std::size_t>(placeOf(rows, "xml -4"))];
    EXPECT_EQ(xml.columnSize, 2147483646);
    EXPECT_TRUE(xml.caseSensitive);
    EXPECT_EQ(xml.localTypeName, MessageId(20137));
}

// The two lookups report an unknown id differently, -1 for a sort id and 0 for a locale id, so a
// caller cannot use one check for both.
TEST(TdsCodePages, SortIdsAndLocaleIdsNameCodePages) {
    const struct {
        std::uint8_t sortId;
        std::int32_t codePage;
    } sortIds[] = {{30, 2011},  {52, 2252},        {55, 2009}, {124, 2253},
                   {192, 2024}, {204, 2000000038}, {29, -1},   {255, -1}};
    for (const auto& expected : sortIds) {
        EXPECT_EQ(tdsSortIdToCodePage(expected.sortId), expected.codePage) << int{expected.sortId};
    }
    // 136196 and 197636 need more than sixteen bits. Cut to sixteen, 197636 would become 1028, a
    // different locale id.
    const struct {
        std::uint32_t localeId;
        std::int32_t codePage;
    } locales[] = {{1033, 2252}, {1049, 2251}, {1041, 2000002024}, {1042, 2000000036}, {2052, 113},        {2074, 2250},
                   {5146, 2250}, {1090, 2250}, {136196, 2026},     {197636, 2026},     {1054, 2000000038}, {9999, 0}};
    for (const auto& expected : locales) {
        EXPECT_EQ(tdsLcidToCodePage(expected.localeId), expected.codePage) << expected.localeId;
    }
}

TEST(TdsCodePages, CollationNamesItsCodePageBySortIdOrLocaleId) {
    const std::byte bySortId[] = {std::byte{0x09}, std::byte{0x04}, std::byte{0xD0}, std::byte{0x00}, std::byte{0x34}};
    // The sort id in the last byte is 0, so the locale decides: 19 04 gives 0x0419 = 1049 and so
    // code page 2251.
    const std::byte byLocale[] = {std::byte{0x19}, std::byte{0x04}, std::byte{0xD0}, std::byte{0x00}, std::byte{0x00}};
    const std::byte unknown[] = {std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0x00}};
    EXPECT_EQ(tdsCollationCodePage(bySortId), 2252);
    EXPECT_EQ(tdsCollationCodePage(byLocale), 2251);
    EXPECT_EQ(tdsCollationCodePage(unknown), std::nullopt);
    // A UTF-8 collation of the locale 1033.
    const std::byte utf8[] = {std::byte{0x09}, std::byte{0x04}, std::byte{0xD0}, std::byte{0x04}, std::byte{0x00}};
    EXPECT_EQ(tdsCollationCodePage(utf8), 106);
}

} // namespace
} // namespace vantorel
