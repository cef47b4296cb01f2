/*
 * Answers questions about CCSIDs from constant tables that are searched by bisection: whether one
 * is EBCDIC, which code page it stands for, which CCSID stands for a code page, and how many bytes
 * a conversion may need. The lookups reduce a CCSID to its low 16 bits first and end in a fallback
 * value when the key is absent. The length bound builds on them: it takes a width from a short
 * built-in list and only otherwise goes through the page table to the converter library. The
 * tables are constant and no function here keeps state of its own, so calls may come in any order.
 */
#include "drda/types/ccsid_map.h"

#include "support/codepage/icu_converter.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace vantorel {
namespace {

// Drops whatever stands above the low 16 bits, so 0x000104B8 and 0x04B8 both become 1208. The
// tables hold 16-bit keys, so every CCSID has to pass through here before it is looked up or
// compared.
constexpr std::uint16_t low16(std::uint32_t ccsid) {
    return static_cast<std::uint16_t>(ccsid & 0xFFFF);
}

// Serves both as a target with a known width and as the answer for a code page that has no entry.
constexpr std::uint16_t utf8Ccsid = 1208;
constexpr std::uint16_t utf16Ccsid = 1200;

// Sorted, for a binary search.
constexpr std::array<std::uint16_t, 185> ebcdicCcsids{
    37,    256,   273,   274,   275,   277,   278,   280,   282,   284,   285,   286,   290,   297,   300,   301,
    420,   421,   423,   424,   425,   500,   803,   833,   834,   835,   836,   837,   838,   839,   870,   871,
    874,   875,   880,   905,   918,   924,   930,   931,   933,   935,   937,   939,   1025,  1026,  1027,  1046,
    1047,  1097,  1112,  1122,  1123,  1130,  1132,  1137,  1140,  1141,  1142,  1143,  1144,  1145,  1146,  1147,
    1148,  1149,  1153,  1154,  1155,  1156,  1157,  1158,  1159,  1160,  1164,  1166,  1210,  1211,  1364,  1371,
    1388,  1390,  1399,  4133,  4369,  4370,  4371,  4372,  4373,  4374,  4376,  4378,  4380,  4381,  4386,  4393,
    4396,  4516,  4517,  4519,  4520,  4596,  4899,  4929,  4930,  4931,  4932,  4933,  4934,  4966,  4971,  4976,
    5014,  5026,  5029,  5031,  5033,  5035,  5123,  5460,  5484,  5486,  5495,  8229,  8448,  8476,  8482,  8489,
    8492,  8612,  8692,  9025,  9026,  9027,  9028,  9029,  9030,  9067,  9122,  9125,  9127,  9131,  9219,  12325,
    12544, 12578, 12588, 12708, 12712, 12788, 13121, 13122, 13124, 13218, 13219, 13221, 13223, 13676, 16421, 16684,
    16804, 16884, 17218, 17314, 17317, 20517, 20780, 20980, 24613, 25076, 28709, 29172, 33058, 33698, 33699, 33764,
    41460, 45556, 49652, 53668, 53748, 61696, 61711, 61712, 62251,
};

// One CCSID and its page. Several CCSIDs may share a page: 897, 932 and 942 all lead to 17.
struct CcsidPage {
    std::uint16_t ccsid;
    // Always positive here, which keeps 0 free for "no page" and the negative range free for the
    // blank mark. The largest, 2000013124, still fits in 32 signed bits, and so does its negation.
    std::int32_t codePage;
    // Belongs to the CCSID and cannot be derived from the page: 931 and 939 share page 2000000939,
    // but only 939 has it set.
    bool padsWithEbcdicBlank;
};

// Sorted by CCSID.
constexpr std::array<CcsidPage, 159> ccsidPages{{
    {37, 2028, true},          {38, 2029, false},         {273, 2030, true},         {274, 2031, true},
    {275, 2032, true},         {277, 2033, true},         {278, 2034, true},         {280, 2035, true},
    {281, 2036, false},        {284, 2037, true},         {285, 2038, true},         {290, 2039, true},
    {297, 2040, true},         {300, 2000000300, true},   {301, 2024, true},         {367, 3, false},
    {420, 2041, true},         {423, 4971, true},         {424, 2043, true},         {437, 2011, false},
    {500, 2044, true},         {737, 2000000737, false},  {775, 2000000775, false},  {813, 10, false},
    {819, 4, false},           {833, 2000000833, true},   {834, 2000000834, true},   {835, 2000000835, true},
    {836, 2000000935, true},   {837, 2000000837, true},   {838, 2016, true},         {850, 2009, false},
    {851, 2045, false},        {852, 2010, false},        {855, 2046, false},        {856, 2000000856, false},
    {857, 2047, false},        {858, 2089, false},        {860, 2048, false},        {861, 2049, false},
    {862, 2000000862, false},  {863, 2050, false},        {864, 2051, false},        {865, 2052, false},
    {866, 2086, false},        {868, 2053, false},        {869, 2054, false},        {870, 2055, true},
    {871, 2056, true},         {874, 2000000874, true},   {875, 2000000875, true},   {878, 2084, false},
    {880, 2057, true},         {891, 2058, false},        {897, 17, false},          {903, 2059, false},
    {904, 2060, false},        {905, 2061, true},         {912, 5, false},           {913, 6, false},
    {914, 7, false},           {915, 8, false},           {916, 11, false},          {918, 2062, true},
    {920, 12, false},          {921, 109, false},         {923, 111, false},         {924, 2090, true},
    {930, 2000000930, true},   {931, 2000000939, false},  {932, 17, false},          {933, 2000000933, true},
    {935, 2000000935, true},   {937, 2000000937, true},   {938, 2000000937, false},  {939, 2000000939, true},
    {941, 2000000941, true},   {942, 17, false},          {943, 2024, true},         {949, 36, false},
    {950, 2000000950, true},   {954, 18, false},          {970, 38, false},          {1025, 2000001025, true},
    {1026, 2063, true},        {1027, 2000001027, true},  {1047, 2102, true},        {1051, 2004, false},
    {1089, 9, false},          {1114, 2026, false},       {1140, 2091, true},        {1141, 2092, true},
    {1142, 2093, true},        {1143, 2094, true},        {1144, 2095, true},        {1145, 2096, true},
    {1146, 2097, true},        {1147, 2098, true},        {1148, 2099, true},        {1149, 2100, true},
    {1159, 2000001159, true},  {1162, 2259, false},       {1200, 1013, false},       {1201, 1013, false},
    {1202, 1014, false},       {1208, 106, false},        {1209, 106, false},        {1232, 1018, false},
    {1233, 1018, false},       {1250, 2000001250, false}, {1251, 2251, false},       {1252, 2252, false},
    {1253, 2253, false},       {1254, 2254, false},       {1255, 2255, false},       {1256, 2256, false},
    {1257, 2257, false},       {1258, 2258, false},       {1261, 1005, false},       {1264, 1008, false},
    {1265, 1009, false},       {1268, 1006, false},       {1275, 2027, false},       {1276, 1007, false},
    {1351, 2000000943, false}, {1363, 36, true},          {1364, 2000001364, true},  {1373, 2026, false},
    {1383, 2025, false},       {1386, 2000001386, true},  {1388, 2000001388, true},  {1392, 114, false},
    {1399, 2000001399, true},  {4396, 2000004396, true},  {5026, 2000005026, true},  {5027, 2000005026, false},
    {5035, 2000000939, true},  {5036, 2000000939, true},  {5039, 2000000943, false}, {5123, 2000001027, true},
    {5297, 1013, false},       {5304, 106, false},        {5305, 106, false},        {5346, 2250, false},
    {5347, 2251, false},       {5348, 2252, false},       {5349, 2253, false},       {5350, 2254, false},
    {5351, 2255, false},       {5352, 2256, false},       {5353, 2257, false},       {5354, 2258, false},
    {5478, 57, false},         {13124, 2000013124, true}, {13488, 1013, false},      {13490, 1014, false},
    {17584, 1013, false},      {17586, 1014, false},      {28709, 2000001159, true},
}};

// The reverse direction needs its own table because a page gets exactly one CCSID. Going there and
// back may therefore change the number: 912 leads to page 5, and page 5 leads to 1250.
struct PageCcsid {
    std::int32_t codePage;
    std::uint16_t ccsid;
};

// Sorted by code page.
constexpr std::array<PageCcsid, 133> pageCcsids{{
    {3, 367},           {4, 819},           {5, 1250},           {6, 913},           {7, 914},
    {8, 1251},          {9, 1256},          {10, 1253},          {11, 1255},         {12, 1254},
    {13, 1252},         {17, 932},          {18, 954},           {36, 1363},         {38, 970},
    {57, 5478},         {109, 921},         {111, 923},          {113, 1386},        {114, 1392},
    {1005, 1261},       {1006, 1268},       {1007, 1276},        {1008, 1264},       {1009, 1265},
    {1013, 1200},       {1014, 1202},       {1015, 1202},        {1018, 1232},       {2004, 1051},
    {2009, 850},        {2010, 852},        {2011, 437},         {2013, 862},        {2016, 838},
    {2024, 943},        {2025, 1383},       {2026, 1114},        {2027, 1275},       {2028, 37},
    {2029, 38},         {2030, 273},        {2031, 274},         {2032, 275},        {2033, 277},
    {2034, 278},        {2035, 280},        {2036, 281},         {2037, 284},        {2038, 285},
    {2039, 290},        {2040, 297},        {2041, 420},         {2042, 423},        {2043, 424},
    {2044, 500},        {2045, 851},        {2046, 855},         {2047, 857},        {2048, 860},
    {2049, 861},        {2050, 863},        {2051, 864},         {2052, 865},        {2053, 868},
    {2054, 869},        {2055, 870},        {2056, 871},         {2057, 880},        {2058, 891},
    {2059, 903},        {2060, 904},        {2061, 905},         {2062, 918},        {2063, 1026},
    {2084, 878},        {2086, 866},        {2087, 775},         {2089, 858},        {2090, 924},
    {2091, 1140},       {2092, 1141},       {2093, 1142},        {2094, 1143},       {2095, 1144},
    {2096, 1145},       {2097, 1146},       {2098, 1147},        {2099, 1148},       {2100, 1149},
    {2102, 1047},       {2250, 1250},       {2251, 1251},        {2252, 1252},       {2253, 1253},
    {2254, 1254},       {2255, 1255},       {2256, 1256},        {2257, 1257},       {2258, 1258},
    {2259, 874},        {4971, 423},        {2000000300, 300},   {2000000737, 737},  {2000000775, 775},
    {2000000833, 833},  {2000000834, 834},  {2000000835, 835},   {2000000837, 837},  {2000000856, 856},
    {2000000862, 862},  {2000000874, 874},  {2000000875, 875},   {2000000930, 930},  {2000000932, 932},
    {2000000933, 933},  {2000000935, 935},  {2000000937, 937},   {2000000939, 939},  {2000000941, 941},
    {2000000950, 950},  {2000000954, 954},  {2000001025, 1025},  {2000001027, 1027}, {2000001159, 1159},
    {2000001364, 1364}, {2000001386, 1386}, {2000001388, 1388},  {2000001399, 1399}, {2000004396, 4396},
    {2000005026, 5026}, {2000005038, 954},  {2000013124, 13124},
}};

// Exact lookup in a table sorted by the projected key; the end iterator means that the key is
// absent. The result points into `table`, which must outlive it, as the constant tables above do.
template <typename Table, typename Key, typename Projection>
constexpr auto find(const Table& table, Key key, Projection projection) {
    const auto place = std::ranges::lower_bound(table, key, {}, projection);
    // The lower bound is only the first entry not below the key: for CCSID 282 it is the entry of
    // 284, so the key has to be compared again. The end is tested first because it must not be
    // dereferenced.
    return place != table.end() && std::invoke(projection, *place) == key ? place : table.end();
}

// An entry put in the wrong place would make the searches miss keys that are present, so the order
// is checked at compile time. An array size larger than its list fails here too, since the missing
// entries become zeros at the end. Equal neighbours pass, and `find` would then return the first
// of them.
static_assert(std::ranges::is_sorted(ebcdicCcsids));
static_assert(std::ranges::is_sorted(ccsidPages, {}, &CcsidPage::ccsid));
static_assert(std::ranges::is_sorted(pageCcsids, {}, &PageCcsid::codePage));

// The bytes a character takes at most in the CCSIDs that a server names most often, without opening a converter.
std::size_t knownCharacterWidth(std::uint16_t ccsid) {
    switch (ccsid) {
    case 37:
    case 500:
    case 1140:
    case 1252:
        return 1;
    case utf16Ccsid:
        return 2;
    case utf8Ccsid:
        // A character beyond the 16-bit range takes four bytes in UTF-8, but it comes from two
        // UTF-16 units, so three bytes for each unit still cover it.
        return 3;
    default:
        // Not a width but the sign that the caller has to ask the converter library.
        return 0;
    }
}

} // namespace

// Independent of the page table: 282 is EBCDIC here although `drdaCcsidToCodePage` has no page for
// it.
bool drdaIsEbcdicCcsid(std::uint32_t ccsid) {
    return std::ranges::binary_search(ebcdicCcsids, low16(ccsid));
}

std::int32_t drdaCcsidToCodePage(std::uint32_t ccsid, BlankMark mark) {
    const auto place = find(ccsidPages, low16(ccsid), &CcsidPage::ccsid);
    if (place == ccsidPages.end()) {
        return 0;
    }
    // CCSID 37 gives -2028 with `Negated` and 2028 with `Plain`. For an entry without the flag,
    // such as 819, the mark changes nothing and the result is 4.
    return place->padsWithEbcdicBlank && mark == BlankMark::Negated ? -place->codePage : place->codePage;
}

// Expects the plain page number. The keys are all positive, so a negated one such as -2028 is not
// found and yields 1208 instead of 37.
std::uint16_t drdaCodePageToCcsid(std::int32_t codePage) {
    const auto place = find(pageCcsids, codePage, &PageCcsid::codePage);
    // No entry holds 1208, so that result always comes from the fallback, even for page 106, to
    // which CCSID 1208 itself maps.
    return place == pageCcsids.end() ? utf8Ccsid : place->ccsid;
}

std::optional<std::uint64_t> drdaMaxConvertedLength(std::uint32_t sourceCcsid, std::uint64_t byteCount,
                                                    std::uint32_t targetCcsid) {
    const std::uint16_t source = low16(sourceCcsid);
    const std::uint16_t target = low16(targetCcsid);
    // Compared after the reduction to 16 bits and before any page is looked up, so equal CCSIDs
    // succeed even when no page is known for them. Nothing is added for a terminator on this path.
    if (source == target) {
        return byteCount;
    }
    std::size_t width = knownCharacterWidth(target);
    if (width == 0) {
        // The plain number is needed because it goes on to `wnMaxCharSize` as a page, where the
        // sign would be no part of it.
        const std::int32_t codePage = drdaCcsidToCodePage(target, BlankMark::Plain);
        // Page 0 stands for "unknown" and is not passed on. A missing page and a reported width of
        // 0 both end in the empty result below.
        width = codePage == 0 ? 0 : wnMaxCharSize(codePage);
        if (width == 0) {
            return std::nullopt;
        }
    }
    // Assumes the worst case, in which each source byte is a character of its own that takes the
    // full width in the target.
    std::uint64_t bytes = byteCount * width;
    // Each UTF-16 character takes at least two bytes, so half the product is enough: 10 bytes of
    // 1200 into 1208 give 10 * 3 / 2 = 15, and 16 with the terminator. Only 1200 is halved; a
    // source of 1201 just gets a looser bound.
    if (source == utf16Ccsid) {
        bytes >>= 1;
    }
    // The terminator is one code unit, two bytes for 1200: 10 bytes of CCSID 37 into 1200 give 10
    // * 2 + 2 = 22.
    return bytes + (target == utf16Ccsid ? 2 : 1);
}

} // namespace vantorel
