/*
 * Pairs code page numbers with ICU converter names and converts whole texts with ucnv_convert, so
 * that a test can compare piecewise output with the result of a single call. A test picks a page
 * and a text, builds the source bytes with encoded and gets the expected bytes from icuConvert. A
 * failed ICU call is recorded as a test failure, and the result is still returned.
 */
#pragma once

// What ICU makes of a whole text in one call, which the conversions must agree with however they are cut.

#include "support/base/bytes.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unicode/ucnv.h>

namespace vantorel::test {

struct ReferencePage {
    std::int32_t number;
    const char* icuName;
};

inline constexpr ReferencePage latin1{4, "ISO-8859-1"};
inline constexpr ReferencePage windows1252{2252, "windows-1252"};
inline constexpr ReferencePage ebcdic{2028, "IBM037"};
inline constexpr ReferencePage shiftJis{2024, "ibm-943_P15A-2003"};
inline constexpr ReferencePage gb18030{114, "GB18030"};
inline constexpr ReferencePage iso2022Jp{39, "ISO-2022-JP"};
inline constexpr ReferencePage shiftedEbcdic{2000000930, "ibm-930"};
inline constexpr ReferencePage utf8{106, "UTF-8"};
inline constexpr ReferencePage utf16Be{1013, "UTF-16BE"};
inline constexpr ReferencePage utf16Le{1014, "UTF-16LE"};
inline constexpr ReferencePage utf32Le{1019, "UTF-32LE"};

inline constexpr ReferencePage referencePages[] = {latin1,        windows1252, ebcdic,  shiftJis, gb18030, iso2022Jp,
                                                   shiftedEbcdic, utf8,        utf16Be, utf16Le,  utf32Le};

/// The second has the controls that PC code pages exchange, a trail byte that looks like ASCII, and ends shifted.
inline constexpr std::u16string_view referenceTexts[] = {
    u"",
    u"a\x1A\x1C\x7F 表示ソ\\ café €5 \U0001F600\U0001F601 plain ASCII text, 日本語",
    u"\U00010400",
};

inline std::string icuConvert(std::string_view text, const char* from, const char* to) {
    // Eight bytes of room per source byte and 64 more, so an empty text still has a buffer.
    std::string result(text.size() * 8 + 64, '\0');
    UErrorCode error = U_ZERO_ERROR;
    // ICU returns the length of the output, which cuts off the unused room. With too small a
    // buffer it would return the length needed and set an error.
    result.resize(ucnv_convert(to, from, result.data(), static_cast<std::int32_t>(result.size()), text.data(),
                               static_cast<std::int32_t>(text.size()), &error));
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    return result;
}

inline std::string icuConvert(std::string_view text, ReferencePage from, ReferencePage to) {
    return icuConvert(text, from.icuName, to.icuName);
}

inline std::string encoded(std::u16string_view text, ReferencePage page) {
    // The memory of the units is taken as UTF-16LE, which holds on a little-endian host.
    return icuConvert(charsOf(bytesOf(text)), utf16Le, page);
}

inline ByteView viewOf(std::string_view text) {
    return bytesOf(text);
}

inline ByteSpan spanOf(std::string& buffer) {
    return writableBytesOf(buffer.data(), buffer.size());
}

} // namespace vantorel::test
