#pragma once

#include "framework/convert/conversion_settings.h"
#include "framework/convert/value.h"
#include "oracle/values/date_time.h"
#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/codepage/transcoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

/// A column of the table being loaded, as the server describes it.
struct DirectPathColumn {
    std::uint8_t oracleType = 0;
    std::uint8_t charsetForm = 1; ///< 2 for the national character set
    std::uint32_t maxLength = 0;
    std::uint8_t precision = 0;
    std::int16_t scale = 0;
    bool nullable = true;
};

/// What the load needs of the session: the code pages of the two character sets and the zones.
struct DirectPathSessionFacts {
    std::int32_t databaseCodePage = 4;
    std::int32_t nationalCodePage = 1014;
    /// The database character set is one whose CLOBs travel as UTF-16 (ids 800 to 873).
    bool clobAsUtf16 = false;
    /// The session's byte-order word is 1.
    bool bigEndianSession = false;
    OracleZoneOffset sessionZone;
    OracleZoneOffset databaseZone;
};

/// How a column's values are brought into the stream.
enum class DirectPathForm : std::uint8_t { Text, Binary, Number, DateTime, BinaryFloat, BinaryDouble, AsGiven };

/// What the load decides once for each column.
struct DirectPathColumnPlan {
    DirectPathForm form = DirectPathForm::AsGiven;
    std::uint8_t oracleType = 0;
    /// LONG, LONG RAW and LOB values go in value pieces as the source delivers them.
    bool isLong = false;
    /// CHAR: padded with blanks to its length.
    bool padToLength = false;
    /// A NUMBER without precision and scale, or a FLOAT: loaded as VARNUM, without either.
    bool varnum = false;
    /// A CLOB sent as UTF-16.
    bool utf16Clob = false;
    bool nullable = true;
    /// Of text columns.
    std::int32_t codePage = 0;
    std::uint32_t maxLength = 0;
    std::uint8_t precision = 0;
    std::int16_t scale = 0;
    /// The bytes that the column may take in a short-form row.
    std::size_t fixedSize = 0;
};

/// Plans every column, and says whether rows can take the short form.
struct DirectPathRowPlan {
    std::vector<DirectPathColumnPlan> columns;
    std::size_t fixedRowSize = 0;
    bool hasLongColumn = false;
};

[[nodiscard]] DirectPathRowPlan planDirectPathRow(std::span<const DirectPathColumn> columns,
                                                  const DirectPathSessionFacts& facts, std::uint16_t level);

/// A zone suffix at the end of a date or time text: two digits, ':', two digits, with '+', '-', a blank or a tab
/// before them (and blanks before that). A blank or a tab makes a zone only when a time stands before it, so that
/// "2004-02-29 13:05" keeps its time. `rest` receives the text without the suffix.
[[nodiscard]] std::optional<OracleZoneOffset> takeZoneSuffix(std::string_view text, std::string_view& rest);

/// The longest source value, other than LONG and LOB data, that the load converts.
inline constexpr std::size_t directPathLongestValue = 16384;

/// Turns source values into the bytes that the stream carries for a column. Each conversion posts its own
/// diagnostic before it fails; the caller decides whether that rejects the row or fills the column.
class DirectPathValueConverter {
public:
    DirectPathValueConverter(const DirectPathSessionFacts& facts, const ConversionContext& context)
        : facts_(facts), context_(context), transcoder_(*context.converters) {}

    /// A whole value, of at most `directPathLongestValue` bytes, from the source's code page (0 for binary data).
    [[nodiscard]] Status convert(const DirectPathColumnPlan& column, ByteView source, std::int32_t codePage,
                                 std::vector<std::byte>& value);

    /// The value that stands in for a missing or NULL value of a column that may not be NULL.
    void fill(const DirectPathColumnPlan& column, std::vector<std::byte>& value);

    // A LONG or LOB value in pieces: `beginPieces`, then `convertPiece` for each, the last with `last`.
    [[nodiscard]] Status beginPieces(const DirectPathColumnPlan& column, std::int32_t codePage);
    /// Converts as much of `source` as `target` takes, dropping from the front of both.
    [[nodiscard]] Status convertPiece(ByteView& source, ByteSpan& target, bool last, bool& targetFull);

private:
    [[nodiscard]] Status convertText(const DirectPathColumnPlan& column, ByteView source, std::int32_t codePage,
                                     std::vector<std::byte>& value);
    [[nodiscard]] Status convertNumber(const DirectPathColumnPlan& column, ByteView source, std::int32_t codePage,
                                       std::vector<std::byte>& value);
    [[nodiscard]] Status convertDateTime(const DirectPathColumnPlan& column, ByteView source, std::int32_t codePage,
                                         std::vector<std::byte>& value);
    [[nodiscard]] Status convertFloating(const DirectPathColumnPlan& column, ByteView source, std::int32_t codePage,
                                         std::vector<std::byte>& value);

    const DirectPathSessionFacts& facts_;
    ConversionContext context_;
    CodePageTranscoder transcoder_;
    /// Hexadecimal text in pieces: the digit that ended the previous piece, when the count was odd.
    std::optional<std::uint8_t> pendingDigit_;
    bool hexPieces_ = false;
    bool transcoding_ = false;
    bool utf16Source_ = false;
    DecimalDigitRecord record_;
};

/// Pairs of hexadecimal digits, in 8-bit text or UTF-16LE, as bytes, dropping from the front of both as far as the
/// target goes. An odd count keeps its last digit in `pending` for the next piece. False for a character that is no
/// digit.
[[nodiscard]] bool decodeHexPiece(ByteView& text, bool utf16, std::optional<std::uint8_t>& pending, ByteSpan& target);

} // namespace vantorel
