#include "tds/types/sort_ids.h"

#include <array>

namespace vantorel {
namespace {

struct SortIdOfCodePage {
    std::int32_t codePage;
    std::uint8_t sortId;
};

// Code pages are IANA numbers; the last is the system's own number for windows-874.
constexpr std::array<SortIdOfCodePage, 15> sortIds{{
    {36, 195},         // KS_C_5601-1987
    {113, 199},        // GBK
    {2011, 32},        // IBM437
    {2009, 56},        // IBM850
    {2024, 193},       // Windows-31J
    {2026, 197},       // Big5
    {2250, 82},        // windows-1250
    {2251, 106},       // windows-1251
    {2252, 52},        // windows-1252
    {2253, 114},       // windows-1253
    {2254, 130},       // windows-1254
    {2255, 138},       // windows-1255
    {2256, 146},       // windows-1256
    {2257, 154},       // windows-1257
    {2000000038, 205}, // windows-874
}};

} // namespace

std::uint8_t sortIdForCodePage(std::int32_t codePage) {
    for (const SortIdOfCodePage& entry : sortIds) {
        if (entry.codePage == codePage) {
            return entry.sortId;
        }
    }
    return 0;
}

} // namespace vantorel
