#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

class CharacterConverter;

/// Bytes that are carried as they are, without conversion.
inline constexpr std::uint16_t rawBytesCcsid = 0xFFFF;
inline constexpr std::uint16_t utf8Ccsid = 1208;
inline constexpr std::uint16_t utf16Ccsid = 1200;
inline constexpr std::uint16_t windowsLatinCcsid = 1252;

/// The two UTF-16 CCSIDs, whose code units travel big-endian.
constexpr bool isUtf16Ccsid(std::uint16_t ccsid) {
    return ccsid == 1200 || ccsid == 13488;
}

bool isEbcdicTextCcsid(std::uint16_t ccsid);

/// The byte that fills a fixed-width field of the CCSID (the second byte of a UTF-16 blank).
std::uint8_t padByteOf(std::uint16_t ccsid);

/// Conversions between the driver's UTF-16 text and the CCSIDs of the wire. CCSIDs 500 and 37 go through their
/// published tables, the UTF-16 CCSIDs are swapped, everything else goes through the converter. A character that the
/// target CCSID lacks is substituted and reported as the converter's report mode asks, by table as by converter.
class CcsidText {
public:
    explicit CcsidText(CharacterConverter& converter) : converter_(converter) {}

    Status encode(std::u16string_view text, std::uint16_t ccsid, std::string& out);
    Status decode(ByteView bytes, std::uint16_t ccsid, std::u16string& out);
    /// With `wipe` the converter's intermediate text is zeroed afterwards.
    Status transcode(ByteView bytes, std::uint16_t from, std::uint16_t to, std::string& out, bool wipe = false);
    /// How many of the first `room` bytes of a text in the CCSID hold whole characters: all of it when it fits.
    std::size_t wholeCharacterPrefix(ByteView bytes, std::uint16_t ccsid, std::size_t room);

private:
    Status encodeEbcdic500(std::u16string_view text, std::string& out);

    CharacterConverter& converter_;
};

} // namespace vantorel
