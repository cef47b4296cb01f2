#pragma once

// The forms in which parameter values go into their descriptors, where no conversion of the framework is needed: the
// integers copied as they are, the DECFLOAT of an infinity or a NaN, and binary data given as hexadecimal text in
// pieces.

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel {

/// The integer that a C value gives an integer parameter of the FD:OCA type without conversion: the small C integers
/// sign-extended into SMALLINT, INTEGER and (with the server's BIGINT) BIGINT. Nothing where the pair needs the
/// framework's conversion (an unsigned C type, a wider C type than the parameter's).
std::optional<std::int64_t> directIntegerValue(std::uint8_t drdaType, SQLSMALLINT cType, const void* value,
                                               bool bigintCapable);

/// The DECFLOAT(34) of a double that is an infinity or a NaN: 0xF8 (negative) or 0x78 (positive) for an infinity,
/// 0x7C for any NaN, followed by fifteen zero bytes. Nothing for a finite number.
std::optional<std::array<std::byte, 16>> decfloatOfSpecialDouble(double value);

/// Turns hexadecimal text given in pieces into bytes. A digit left over at the end of a piece waits for the first
/// digit of the next one; at the end of the value a lone digit is the high half of a last byte.
class NrqHexPieces {
public:
    /// Forgets what is left over, for a new value.
    void start() { carryCount_ = 0; }
    /// Decodes the piece, 8-bit digits, into `bytes` (replacing what it held). With `last` the value ends here.
    [[nodiscard]] Status decode(ByteView piece, bool last, std::vector<std::byte>& bytes);
    /// The same for UTF-16LE digits; `piece` holds whole or half characters as they came.
    [[nodiscard]] Status decodeWide(ByteView piece, bool last, std::vector<std::byte>& bytes);

private:
    std::array<std::byte, 4> carry_{};
    std::uint8_t carryCount_ = 0;
};

} // namespace vantorel
