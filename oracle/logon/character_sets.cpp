#include "oracle/logon/character_sets.h"

#include <algorithm>
#include <span>

namespace vantorel {

namespace {

struct CodePageEntry {
    std::int32_t codePage;
    std::int16_t charsetId;
};

struct CharsetEntry {
    std::int16_t charsetId;
    std::int32_t codePage;
};

// Sorted by code page.
constexpr CodePageEntry clientTable[] = {
    {3, 1},      {4, 31},     {5, 32},          {6, 33},           {7, 34},           {8, 35},     {9, 36},
    {10, 37},    {11, 38},    {12, 39},         {13, 40},          {17, 832},         {18, 830},   {36, 846},
    {37, 9997},  {38, 840},   {39, 9999},       {57, 867},         {104, 9998},       {109, 47},   {110, 48},
    {111, 46},   {113, 852},  {114, 854},       {1019, 2002},      {2004, 261},       {2009, 10},  {2010, 150},
    {2011, 4},   {2024, 832}, {2026, 865},      {2027, 351},       {2028, 5},         {2030, 180}, {2033, 182},
    {2034, 183}, {2035, 181}, {2037, 95},       {2038, 8},         {2040, 186},       {2041, 70},  {2042, 327},
    {2043, 92},  {2044, 6},   {2045, 386},      {2046, 155},       {2047, 156},       {2048, 160}, {2049, 161},
    {2050, 390}, {2052, 190}, {2054, 385},      {2055, 184},       {2056, 94},        {2063, 93},  {2085, 9996},
    {2086, 152}, {2087, 197}, {2090, 101},      {2091, 7},         {2092, 189},       {2093, 198}, {2094, 199},
    {2095, 200}, {2096, 98},  {2097, 9},        {2098, 208},       {2099, 27},        {2101, 868}, {2102, 96},
    {2250, 170}, {2251, 171}, {2252, 178},      {2253, 174},       {2254, 177},       {2255, 175}, {2256, 560},
    {2257, 179}, {2258, 45},  {2000000858, 28}, {2000000862, 154}, {2000000943, 832},
};

// Sorted by id.
constexpr CharsetEntry codePageTable[] = {
    {1, 3},      {2, 4},      {4, 2011},    {5, 2028},        {6, 2044},    {7, 2091},         {8, 2038},
    {9, 2097},   {10, 2009},  {27, 2099},   {28, 2000000858}, {31, 4},      {32, 5},           {33, 6},
    {34, 7},     {35, 8},     {36, 9},      {37, 10},         {38, 11},     {39, 12},          {40, 13},
    {45, 2258},  {46, 111},   {47, 109},    {48, 110},        {70, 2041},   {90, 2028},        {91, 2044},
    {92, 2043},  {93, 2063},  {94, 2056},   {95, 2037},       {96, 2102},   {97, 2091},        {98, 2096},
    {99, 2099},  {100, 2102}, {101, 2090},  {150, 2010},      {152, 2086},  {154, 2000000862}, {155, 2046},
    {156, 2047}, {160, 2048}, {161, 2049},  {170, 2250},      {171, 2251},  {174, 2253},       {175, 2255},
    {177, 2254}, {178, 2252}, {179, 2257},  {180, 2030},      {181, 2035},  {182, 2033},       {183, 2034},
    {184, 2055}, {186, 2040}, {189, 2092},  {190, 2052},      {197, 2087},  {198, 2093},       {199, 2094},
    {200, 2095}, {208, 2098}, {261, 2004},  {301, 2055},      {312, 2063},  {315, 2043},       {316, 2055},
    {320, 2041}, {327, 2042}, {351, 2027},  {352, 2027},      {385, 2054},  {386, 2045},       {390, 2050},
    {560, 2256}, {829, 18},   {830, 18},    {831, 18},        {832, 2024},  {834, 2024},       {837, 18},
    {838, 2024}, {840, 38},   {846, 36},    {850, 113},       {852, 113},   {854, 114},        {865, 2026},
    {867, 57},   {868, 2101}, {1000, 1013}, {2000, 1013},     {2002, 1019}, {9996, 2085},      {9997, 37},
    {9998, 104}, {9999, 39},
};

// A server character set that accepts exactly one client character set besides UTF-8.
struct SingleClient {
    std::int16_t server;
    std::int16_t client;
};

constexpr SingleClient singleClients[] = {
    {23, 175},   {38, 175},   {154, 175}, {32, 170},  {146, 170},  {33, 177},  {39, 177},  {156, 177}, {34, 179},
    {47, 179},   {197, 179},  {35, 171},  {152, 171}, {155, 171},  {36, 560},  {37, 174},  {382, 174}, {385, 174},
    {386, 174},  {42, 41},    {319, 41},  {353, 41},  {354, 41},   {90, 5},    {91, 6},    {97, 7},    {99, 27},
    {100, 96},   {301, 184},  {316, 184}, {312, 93},  {315, 92},   {320, 70},  {352, 351}, {840, 846}, {842, 846},
    {1840, 846}, {1842, 846}, {846, 840}, {850, 852}, {1852, 852}, {865, 867}, {867, 865},
};

constexpr std::int16_t singleByteServers[] = {2, 4, 10, 28, 31, 46, 160, 178, 390};

constexpr std::uint8_t flagsUtf8 = 1;
constexpr std::uint8_t flagsConverted = 2;

template <typename Entry, typename Key>
const Entry* find(std::span<const Entry> table, Key key, Key Entry::*field) {
    const auto entry =
        std::lower_bound(table.begin(), table.end(), key, [field](const Entry& e, Key k) { return e.*field < k; });
    return entry != table.end() && (*entry).*field == key ? &*entry : nullptr;
}

template <typename Number, std::size_t Size>
bool contains(const Number (&list)[Size], Number value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

constexpr std::int16_t utf8 = static_cast<std::int16_t>(OracleCharset::Utf8);
constexpr std::int16_t al32Utf8 = static_cast<std::int16_t>(OracleCharset::Al32Utf8);

} // namespace

std::int16_t clientCharsetForCodePage(std::int32_t codePage) {
    const CodePageEntry* entry = find<CodePageEntry, std::int32_t>(clientTable, codePage, &CodePageEntry::codePage);
    return entry != nullptr ? entry->charsetId : utf8;
}

std::int32_t oracleCharsetToCodePage(std::int16_t charsetId) {
    const CharsetEntry* entry = find<CharsetEntry, std::int16_t>(codePageTable, charsetId, &CharsetEntry::charsetId);
    constexpr std::int32_t utf8CodePage = 106;
    return entry != nullptr ? entry->codePage : utf8CodePage;
}

std::uint32_t oracleCharsetWidthClass(std::int16_t charsetId) {
    const auto id = static_cast<std::uint16_t>(charsetId);
    constexpr std::uint16_t lastSingleByte = 799;
    if (id <= lastSingleByte) {
        return 1;
    }
    constexpr std::uint16_t threeByte[] = {830, 835, 837, 842, 853, 864, 870, 871, 996, 998};
    constexpr std::uint16_t fourByte[] = {854, 860, 861, 863, 872, 873, 1863};
    if (contains(threeByte, id) || (id >= 9996 && id <= 9999)) {
        return 3;
    }
    return contains(fourByte, id) ? 4 : 2;
}

CharsetChoice reconcileCharsets(std::int16_t client, std::int16_t server, std::uint8_t serverFlags) {
    if (client == server) {
        return {client, serverFlags};
    }
    const CharsetChoice converted{utf8, flagsConverted};
    if (server == static_cast<std::int16_t>(OracleCharset::Us7Ascii)) {
        return {server, serverFlags};
    }
    if (contains(singleByteServers, server)) {
        const bool accepted = client == static_cast<std::int16_t>(OracleCharset::We8Mswin1252) ||
                              client == static_cast<std::int16_t>(OracleCharset::WeIso8859P1);
        return accepted ? CharsetChoice{client, serverFlags} : converted;
    }
    for (const SingleClient& single : singleClients) {
        if (single.server == server) {
            return client == single.client ? CharsetChoice{client, serverFlags} : converted;
        }
    }
    switch (server) {
    case 829:
    case 831:
    case 837:
        if (client == 830) {
            return {client, serverFlags};
        }
        [[fallthrough]];
    case 830:
        return {client == 832 ? client : utf8, flagsConverted};
    case 834:
    case 838:
        if (client == 832) {
            return {client, serverFlags};
        }
        [[fallthrough]];
    case 832:
        return {client == 830 ? client : utf8, flagsConverted};
    case 870:
    case 871:
    case 872:
        return {utf8, flagsUtf8};
    case 873:
    case 1000:
    case 2000:
        return {al32Utf8, flagsUtf8};
    default:
        return converted;
    }
}

} // namespace vantorel
