#pragma once

// Oracle character-set ids and the support library's IANA code pages.

#include <cstdint>

namespace vantorel {

/// Ids that the negotiation and the bind limits name.
enum class OracleCharset : std::int16_t {
    Us7Ascii = 1,
    WeIso8859P1 = 31,
    We8Mswin1252 = 178,
    Utf8 = 871,
    Al32Utf8 = 873,
    Al16Utf16 = 2000,
};

/// The client's character set for an IANA code page; 871 for one that has none.
std::int16_t clientCharsetForCodePage(std::int32_t codePage);

/// The IANA code page by which the support library converts text of a character set; 106 (UTF-8) for an id that is
/// not known.
std::int32_t oracleCharsetToCodePage(std::int16_t charsetId);

/// The largest number of bytes a character takes in the character set: 1 to 4.
std::uint32_t oracleCharsetWidthClass(std::int16_t charsetId);

/// The client's character set and flags that a server of character set `server` accepts when the client asks for
/// `client`.
struct CharsetChoice {
    std::int16_t charsetId;
    std::uint8_t flags;
};
CharsetChoice reconcileCharsets(std::int16_t client, std::int16_t server, std::uint8_t serverFlags);

} // namespace vantorel
