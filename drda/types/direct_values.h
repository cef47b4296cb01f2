#pragma once

// Values of result columns that go straight from the row's bytes, as the server sent them, into an application's
// buffer, for the column types and C types that most applications bind. Each writes exactly what the framework's
// conversion writes for the value, with the same length; a value that would be cut, that needs a diagnostic or that
// is not of the plain form answers false, having reported no length, and is left to that conversion.

#include "drda/types/fdoca_types.h"
#include "framework/convert/text_conversion.h"
#include "support/base/bytes.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

namespace vantorel {

class BaseOutString;
struct ConversionSettings;

/// How a column's values of one C type are delivered.
enum class DrdaDirectForm : std::uint8_t {
    None,
    /// A SMALLINT, INTEGER or BIGINT in the server's byte order as a 16-, 32- or 64-bit integer.
    Int16AsInt16,
    Int16AsInt32,
    Int16AsInt64,
    Int32AsInt32,
    Int32AsInt64,
    Int32AsDouble,
    Int64AsInt64,
    /// The same integers as terminated decimal text in a code page that holds ASCII in single bytes.
    Int16AsText,
    Int32AsText,
    Int64AsText,
    /// An IEEE DOUBLE in the server's byte order.
    DoubleAsDouble,
    /// A packed decimal of at most 19 digits as terminated text in a code page that holds ASCII in single bytes.
    PackedAsText,
    /// The text of a timestamp ("yyyy-mm-dd-hh.mm.ss.ffffff", in a code page that holds ASCII in single bytes) as
    /// SQL_TIMESTAMP_STRUCT; the separators between date and time and between the time's fields are not read, as
    /// the row decoding puts its own there.
    TimestampTextAsStruct,
    /// Text in the code page of the buffer, copied with its terminator.
    TextInSameCodePage,
    /// Text that is all ASCII, copied between two code pages that agree on it.
    AsciiText,
    /// UTF-8 text as little-endian UTF-16, with a terminator of two bytes.
    Utf8AsUtf16,
};

/// The description of a result column as far as its direct delivery depends on it.
struct DrdaDirectColumnType {
    /// How the row decoding keeps the value.
    DrdaColumnDecoder decoder = DrdaColumnDecoder::None;
    /// The ODBC SQL type that the column is described as.
    SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
    std::uint8_t precision = 0;
    /// Of the value as the server sent it.
    std::uint8_t scale = 0;
    /// The scale that the column is described with, to which decimal text is padded.
    std::int16_t describedScale = 0;
    /// The code page of the column's text; 0 for bytes.
    std::int32_t textCodePage = 0;
    /// The server sends its numbers big-endian; its floating-point numbers are in the hexadecimal form.
    bool bigEndianNumbers = false;
    bool hexadecimalFloats = false;
    /// The text of a date or time is in an EBCDIC CCSID.
    bool dateTimeInEbcdic = false;
};

struct DrdaDirectDelivery;

/// Writes one value of a delivery, as `drdaDeliverDirect` does.
using DrdaDirectDecoder = bool (*)(const DrdaDirectDelivery& delivery, ByteView value, const BaseOutString& output);

/// What the delivery of a column's values in one C type needs, chosen once.
struct DrdaDirectDelivery {
    DrdaDirectForm form = DrdaDirectForm::None;
    std::uint8_t scale = 0;
    /// The digits to which the fraction of decimal text is padded.
    std::uint8_t paddedScale = 0;
    /// The bytes that the buffer keeps for the terminator of text.
    std::uint8_t terminatorSize = 0;
    bool allowNegativeYears = false;
    /// Numbers come big-endian.
    bool bigEndian = false;
    std::uint16_t largestSecond = 59;
    AsciiCopy copyAscii = nullptr;
    /// The decoder of the form and byte order, chosen with them; none for `DrdaDirectForm::None`.
    DrdaDirectDecoder decode = nullptr;

    explicit operator bool() const { return form != DrdaDirectForm::None; }
};

/// The direct delivery of the column's values in the C type under the settings; none where the framework's conversion
/// must do it. `wideUnitSize` is the size of the application's SQLWCHAR.
[[nodiscard]] DrdaDirectDelivery drdaChooseDirectDelivery(const DrdaDirectColumnType& column, SQLSMALLINT cType,
                                                          const ConversionSettings& settings, std::size_t wideUnitSize);

/// Writes the value (its bytes in the row, without indicator and length prefix; not NULL) into the buffer with its
/// length, and answers true; false, with nothing reported and the buffer perhaps written, for a value that it leaves
/// to the conversion.
[[nodiscard]] inline bool drdaDeliverDirect(const DrdaDirectDelivery& delivery, ByteView value,
                                            const BaseOutString& output) {
    return delivery.decode != nullptr && delivery.decode(delivery, value, output);
}

} // namespace vantorel
