#pragma once

// Code pages are named by their IANA MIBenum numbers, and by private numbers from 2000000000 up.

#include <cstdint>
#include <limits>
#include <string_view>

namespace vantorel {

inline constexpr std::int32_t codePageAscii = 3;
inline constexpr std::int32_t codePageLatin1 = 4;
inline constexpr std::int32_t codePageUtf8 = 106;
inline constexpr std::int32_t codePageUtf16Be = 1013;
inline constexpr std::int32_t codePageUtf16Le = 1014;
/// Taken as little-endian.
inline constexpr std::int32_t codePageUtf16 = 1015;
inline constexpr std::int32_t codePageUtf32 = 1017;
inline constexpr std::int32_t codePageUtf32Be = 1018;
inline constexpr std::int32_t codePageUtf32Le = 1019;
inline constexpr std::int32_t codePageWindows1252 = 2252;

/// Stands for ICU's default converter, as do 0 and every number that has no name.
inline constexpr std::int32_t codePagePlatformDefault = 2000000000;

/// What a search for a number answers that finds nothing.
inline constexpr std::int32_t noCodePage = std::numeric_limits<std::int32_t>::min();

constexpr bool isUtf16CodePage(std::int32_t codePage) {
    return codePage >= codePageUtf16Be && codePage <= codePageUtf16;
}

/// The converter name of a code page; null when it has none.
const char* ucnvIANAidToICUname(std::int32_t codePage);

/// The name to write into documents; null when the code page has no name at all.
const char* ucnvIANAidToICUnameExport(std::int32_t codePage);

/// The number of a document or converter name in any case; `codePagePlatformDefault` for an unknown name.
std::int32_t ucnvICUnameToIANAid(std::string_view name);

/// The code page that a value of the older AppCodePage setting stands for, or `noCodePage`.
std::int32_t ucnvRizeriToIANA(std::int32_t number);

/// The code page that a Windows code-page number stands for, or `noCodePage`.
std::int32_t ucnvWindowsToIANA(std::int32_t number);

} // namespace vantorel
