/*
 * Finds the code page of the character data behind a five-byte collation. The UTF-8 flag is tested
 * first, then a nonzero sort id, and the locale id decides only when the sort id is 0. Sort ids
 * index an array that is filled from ranges at compile time; locale ids are found by binary search
 * in a sorted table. The data is constant and the functions keep no state, so they can be called
 * in any order.
 */
#include "tds/types/code_pages.h"

#include "support/base/bytes.h"
#include "support/codepage/code_pages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace vantorel {
namespace {

// Both ends belong to the range: {30, 34, 2011} covers the five sort ids 30 to 34.
struct SortIdRange {
    std::uint8_t first;
    std::uint8_t last;
    std::int32_t codePage;
};

// The table in sort_ids.cpp holds the same number for the way back to a sort id, so both have to
// change together.
constexpr std::int32_t windows874 = 2000000038;

// The ranges may stand in any order, but must not overlap: the later one would silently win.
constexpr SortIdRange sortIdRanges[] = {
    {30, 34, 2011},   {40, 44, 2009},         {49, 49, 2009},   {55, 61, 2009},   {80, 98, 2250},   {104, 108, 2251},
    {50, 54, 2252},   {71, 75, 2252},         {183, 186, 2252}, {210, 217, 2252}, {112, 114, 2253}, {120, 121, 2253},
    {124, 124, 2253}, {128, 130, 2254},       {136, 138, 2255}, {144, 146, 2256}, {152, 160, 2257}, {192, 193, 2024},
    {200, 200, 2024}, {194, 195, 36},         {201, 201, 36},   {198, 199, 113},  {203, 203, 113},  {196, 197, 2026},
    {202, 202, 2026}, {204, 206, windows874},
};

constexpr std::array<std::int32_t, 256> sortIdTable = [] {
    std::array<std::int32_t, 256> table{};
    // Zero-filled gaps would pass for a code page 0. With the marker, an id outside the ranges,
    // such as 35, counts as unknown.
    table.fill(noCodePageForSortId);
    for (const SortIdRange& range : sortIdRanges) {
        // The counter is an int because an 8-bit one would wrap and never pass a range that ends
        // at 255.
        for (int sortId = range.first; sortId <= range.last; ++sortId) {
            table[static_cast<std::size_t>(sortId)] = range.codePage;
        }
    }
    return table;
}();

struct LocaleCodePage {
    std::uint32_t localeId;
    std::int32_t codePage;
};

// Locale ids give these numbers for Japanese and Korean, while sort ids give 2024 and 36;
// `sortIdForCodePage` knows only the latter pair.
constexpr std::int32_t japanese = 2000002024;
constexpr std::int32_t korean = 2000000036;

// Serbian and Bosnian in Latin script and Turkmen write Central European letters, and Chinese of Macao writes Big5.
constexpr LocaleCodePage localeTable[] = {
    {1025, 2256},    {1026, 2251},  {1027, 2252},  {1028, 2026},   {1029, 2250},     {1030, 2252},
    {1031, 2252},    {1032, 2253},  {1033, 2252},  {1034, 2252},   {1035, 2252},     {1036, 2252},
    {1037, 2255},    {1038, 2250},  {1039, 2252},  {1040, 2252},   {1041, japanese}, {1042, korean},
    {1043, 2252},    {1044, 2252},  {1045, 2250},  {1046, 2252},   {1047, 2252},     {1048, 2250},
    {1049, 2251},    {1050, 2250},  {1051, 2250},  {1052, 2250},   {1053, 2252},     {1054, windows874},
    {1055, 2254},    {1056, 2256},  {1057, 2252},  {1058, 2251},   {1059, 2251},     {1060, 2250},
    {1061, 2257},    {1062, 2257},  {1063, 2257},  {1065, 2256},   {1066, 2258},     {1069, 2252},
    {1070, 2252},    {1071, 2251},  {1080, 2252},  {1082, 2252},   {1083, 2252},     {1087, 2251},
    {1090, 2250},    {1092, 2251},  {1106, 2252},  {1117, 2252},   {1122, 2252},     {1133, 2251},
    {1146, 2252},    {1148, 2252},  {1150, 2252},  {1152, 2256},   {1153, 2252},     {1155, 2252},
    {1157, 2251},    {1164, 2256},  {2049, 2256},  {2052, 113},    {2055, 2252},     {2057, 2252},
    {2058, 2252},    {2060, 2252},  {2064, 2252},  {2067, 2252},   {2068, 2252},     {2070, 2252},
    {2074, 2250},    {2087, 2257},  {2107, 2252},  {2143, 2252},   {3073, 2256},     {3076, 2026},
    {3079, 2252},    {3081, 2252},  {3082, 2252},  {3084, 2252},   {3098, 2251},     {4097, 2256},
    {4100, 113},     {4103, 2252},  {4105, 2252},  {4106, 2252},   {4108, 2252},     {5121, 2256},
    {5124, 2026},    {5127, 2252},  {5129, 2252},  {5130, 2252},   {5132, 2252},     {5146, 2250},
    {6145, 2256},    {6153, 2252},  {6154, 2252},  {7169, 2256},   {7178, 2252},     {7717, 2252},
    {8193, 2256},    {8201, 2252},  {8202, 2252},  {8218, 2251},   {9217, 2256},     {9225, 2252},
    {9226, 2252},    {10241, 2256}, {10250, 2252}, {11265, 2256},  {11274, 2252},    {12289, 2256},
    {12298, 2252},   {13313, 2256}, {13322, 2252}, {14337, 2256},  {14346, 2252},    {15361, 2256},
    {15370, 2252},   {16385, 2256}, {16394, 2252}, {66567, 2252},  {66574, 2250},    {66577, japanese},
    {66578, korean}, {66615, 2252}, {133124, 113}, {136196, 2026}, {197636, 2026},
};

static_assert(std::ranges::is_sorted(localeTable, {}, &LocaleCodePage::localeId), "the table is searched by halves");
// Comparing neighbours is enough, since the order checked above puts equal ids side by side.
static_assert(std::ranges::adjacent_find(localeTable, {}, &LocaleCodePage::localeId) == std::end(localeTable),
              "a locale id has one code page");

// Sixteen bits would not do: 197636 is 0x30404. A word of 0x00D00409 leaves 0x409, which is 1033
// and gives 2252.
constexpr std::uint32_t localeIdMask = 0xFFFFF;

} // namespace

std::int32_t tdsSortIdToCodePage(std::uint8_t sortId) {
    return sortIdTable[sortId];
}

std::int32_t tdsLcidToCodePage(std::uint32_t localeId) {
    // The search stops at the first id that is not smaller, so 1064 lands on the entry of 1065;
    // the comparison below turns that into 0.
    const auto found = std::ranges::lower_bound(localeTable, localeId, {}, &LocaleCodePage::localeId);
    return found != std::end(localeTable) && found->localeId == localeId ? found->codePage : 0;
}

std::optional<std::int32_t> tdsCollationCodePage(const std::byte* collation) {
    // A collation with the UTF-8 flag keeps its character data in UTF-8, whatever its locale.
    constexpr std::uint32_t utf8Flag = 0x04000000;
    // The caller has to supply all five bytes: four are read here and the sort id follows them.
    const auto word = loadLittleEndian<std::uint32_t>(collation);
    if ((word & utf8Flag) != 0) {
        return codePageUtf8;
    }
    const std::uint8_t sortId = static_cast<std::uint8_t>(collation[tdsCollationSortIdOffset]);
    // A nonzero sort id is final: 35 with locale 1033 gives no code page, not 2252.
    if (sortId != 0) {
        const std::int32_t codePage = tdsSortIdToCodePage(sortId);
        return codePage != noCodePageForSortId ? std::optional(codePage) : std::nullopt;
    }
    const std::int32_t codePage = tdsLcidToCodePage(word & localeIdMask);
    return codePage != 0 ? std::optional(codePage) : std::nullopt;
}

} // namespace vantorel
