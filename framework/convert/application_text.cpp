/*
 * Turns SQL values into text in an application's buffer: character data, hexadecimal digits,
 * numbers, dates and GUIDs. A delivery formats or converts into the room that TextBuffer leaves
 * beside the terminator; finish then writes the terminator, stores the full length and warns of a
 * cut. PiecewiseValue carries the state between calls for one long value: its offset says where to
 * go on, and consumed records how much a cut piece took. Text that cannot be converted straight
 * into the buffer is converted into a cache in that object, from which later pieces are cut.
 */
#include "framework/convert/application_text.h"

#include "framework/convert/ascii_text.h"
#include "framework/convert/conversion_errors.h"
#include "framework/convert/data_types.h"
#include "framework/convert/datetime_conversion.h"
#include "framework/convert/datetime_parser.h"
#include "framework/convert/guid_text.h"
#include "framework/convert/number_text.h"
#include "framework/convert/numeric_conversion.h"
#include "framework/convert/text_conversion.h"
#include "framework/diag/out_string.h"
#include "support/text/hex.h"

#include <cstdlib>

namespace vantorel {
namespace {

/// The application's buffer, seen as room for whole code units and a terminator.
class TextBuffer {
public:
    TextBuffer(const SqlToCPlan& plan, const BaseOutString& output) : TextBuffer(plan, output, output.bytes()) {}

    // The usable part leaves out the terminator and is rounded down to whole code units, which
    // needs a unit size that is a power of two. With 11 bytes of room, a terminator of 2 and units
    // of 2, that is (11 - 2) & ~1 = 8. Room smaller than the terminator gives 0, because the inner
    // minimum keeps the subtraction from wrapping round.
    TextBuffer(const SqlToCPlan& plan, const BaseOutString& output, ByteSpan room)
        : plan_(plan), output_(output), room_(room),
          usable_((room.size() - std::min<std::size_t>(room.size(), plan.terminatorSize)) &
                  ~(plan.unitSize - std::size_t{1})) {}

    std::size_t capacity() const { return room_.size(); }
    std::size_t usable() const { return usable_; }

    // The target never covers the terminator's bytes, so a conversion that fills it completely
    // still leaves finish its room.
    ValueTarget target(std::size_t limit = SIZE_MAX) const {
        return ValueTarget::text(room_.first(std::min(usable_, limit)), plan_.codePage);
    }

    // `written` is what lies in the buffer, while `length` is what the application is told, which
    // for a cut value is the larger, full length. Both count bytes.
    void finish(std::size_t written, std::size_t length, bool isCut) const {
        // The end is clamped because the room can be smaller than the terminator: with 1 byte of
        // room and a terminator of 2, a single zero byte is written.
        const std::size_t end = std::min(written + plan_.terminatorSize, room_.size());
        for (std::size_t index = written; index < end; ++index) {
            room_[index] = std::byte{0};
        }
        output_.setLength(length);
        // A null buffer is a question for the length, so nothing was lost and no warning is due.
        if (isCut && output_.buffer() != nullptr) {
            warn(Error::DataTruncated);
        }
    }

    /// For a text that filled the buffer if it was too long.
    void finish(std::size_t length) const { finish(std::min(length, usable_), length, length > usable_); }

private:
    // Both are held by reference, so a TextBuffer must not outlive the plan and the output it was
    // made from.
    const SqlToCPlan& plan_;
    const BaseOutString& output_;
    ByteSpan room_;
    std::size_t usable_;
};

/// Stands in for the buffer of an application that only wants to know the length of a formatted value.
using SpareBuffer = std::array<std::byte, 512>;

// The result points into `spare` when the application gave no buffer, so the caller has to keep
// `spare` alive as long as the result. The length still goes to the real output.
TextBuffer bufferOrSpare(const SqlToCPlan& plan, const BaseOutString& output, SpareBuffer& spare) {
    return {plan, output, output.buffer() != nullptr ? output.bytes() : ByteSpan(spare)};
}

// Truncation is silent here because the callers compare the returned length with the usable room
// and leave the warning to TextBuffer::finish.
ConversionRules textRules(const SqlToCPlan& plan) {
    // The only trailing zeros that a number's fraction can have are those that pad it to the scale.
    return {.direction = ConversionDirection::ToApplication,
            .truncation = TruncationMode::Silent,
            .scale = plan.column.scale,
            .padToScale = !plan.context.settings->trimTrailingZeros};
}

// An offset past the end yields an empty rest; without the minimum, subspan would be undefined
// there.
ByteView restOf(ByteView whole, const PiecewiseValue& piece) {
    return whole.subspan(std::min(piece.offset, whole.size()));
}

bool isNumberOrText(ValueKind kind) {
    return isNumberKind(kind) || kind == ValueKind::Text;
}

/// The digits of a decimal column, in a code page in which they are ASCII bytes, need none of the steps of the general
/// conversion, which gives the same text. False leaves the value to it, which also reports what did not fit.
bool formatsDigitsInPlace(const SqlToCPlan& plan, const ValueSource& value, const TextBuffer& buffer,
                          std::size_t& length) {
    // Units wider than a byte would still have to be widened, and a negative code page marks one
    // whose bytes for ASCII characters differ, so both need the general way.
    if (value.kind != ValueKind::DigitRecord || plan.unitSize != 1 || plan.codePage < 0) {
        return false;
    }
    const ConversionRules rules = textRules(plan);
    const std::optional<NumberText> text = formatDecimalText(
        readDigitRecord(value.data), rules.padToScale ? rules.scale : 0, asciiRoomOf(buffer.target()));
    if (!text) {
        return false;
    }
    // For a cut number this is the length it would have needed, which is more than the room, so
    // that the caller's comparison recognises the cut.
    length = text->truncated() ? text->needed : text->written;
    return true;
}

/// The exponent form gives up digits from its middle, so no later piece could continue it: the value ends with it.
void finishNumber(const TextBuffer& buffer, std::size_t length, PiecewiseValue& piece) {
    constexpr std::size_t beyondAnyNumberText = 1 << 20;
    buffer.finish(length);
    // The length is tested first because only a cut text has filled the room. Behind a shorter one
    // lie leftover bytes, which could contain an E by chance.
    if (length > buffer.usable() && charsOf(buffer.target().room()).find('E') != std::string_view::npos) {
        piece.consumed = beyondAnyNumberText;
    }
}

Status convertIntoCache(const SqlToCPlan& plan, const ValueSource& value, std::size_t room, PiecewiseValue& piece) {
    // Cleared before the work and set again only after it, so that a failure on the way cannot
    // leave half-converted text that a later call takes for a finished one.
    piece.convertedCodePage.reset();
    // Only the shift sequences of a stateful code page can make a second round necessary.
    for (ConvertedText converted{.truncated = true}; converted.truncated; room *= 2) {
        // The buffer only grows, and one kept from an earlier round is used in its whole size.
        // Clearing it first means that growth has no old contents to carry over.
        if (piece.convertedText.size() < room) {
            piece.convertedText.clear();
            piece.convertedText.resize(room);
        }
        RETURN_IF_FAILED(convertTextFixed(*plan.context.converters, value.codePage, value.bytes(), plan.codePage,
                                          piece.convertedText, CutBlanks::Count, converted));
        // The buffer is usually larger than the text in it, so the length has to be kept apart.
        piece.convertedSize = converted.length;
    }
    piece.convertedCodePage = plan.codePage;
    return Status::Ok;
}

// Tries the cheapest way first: a plain copy of ASCII, then a conversion straight into the buffer,
// then one into the cache. Once the cache holds the text in the plan's code page, all three are
// skipped and the next piece comes from there.
Status deliverConvertedText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                            PiecewiseValue& piece) {
    if (piece.convertedCodePage != plan.codePage) {
        const TextBuffer buffer(plan, output);
        const ByteSpan room = buffer.target().room();
        // Writing directly suits just the first piece, since the offset counts bytes of converted
        // text and cannot be applied to the source. A buffer with no room beyond the terminator
        // goes to the cache as well, where the whole length becomes known.
        const bool goesDirect = piece.offset == 0 && buffer.capacity() > plan.terminatorSize;
        if (const auto length =
                goesDirect ? copyIfAscii(value.codePage, value.bytes(), plan.codePage, room) : std::nullopt) {
            buffer.finish(*length);
            return Status::Ok;
        }

        ZoICUHandleCache& cache = *plan.context.converters;
        const std::size_t needed = largestConvertedSize(cache, value.codePage, value.size, plan.codePage);
        // The estimate is for the worst case and is compared with the room without the terminator.
        // If it is 30 bytes and the room 20, the text goes to the cache even though it might have
        // fitted.
        if (goesDirect && needed <= room.size()) {
            ConvertedText converted;
            RETURN_IF_FAILED(convertTextFixed(cache, value.codePage, value.bytes(), plan.codePage, room,
                                              CutBlanks::Count, converted));
            // A result that is cut despite the estimate is dropped, and the cache conversion below
            // starts again from the source.
            if (!converted.truncated) {
                buffer.finish(converted.length);
                return Status::Ok;
            }
        }
        // The extra byte keeps the room above zero for an empty estimate; doubling 0 would never
        // make it grow.
        RETURN_IF_FAILED(convertIntoCache(plan, value, needed + 1, piece));
    }
    deliverPiece(plan, ByteView(piece.convertedText).first(piece.convertedSize), output, piece);
    return Status::Ok;
}

} // namespace

void deliverPiece(const SqlToCPlan& plan, ByteView whole, const BaseOutString& output, PiecewiseValue& piece) {
    const ByteView rest = restOf(whole, piece);
    const ByteSpan room = output.bytes();
    const TextBuffer buffer(plan, output, room);
    // With a rest of 10 bytes, a terminator of 1 and a room of 10, 11 > 10 makes this a cut: 9
    // bytes are written, 10 are reported, and consumed becomes 9.
    const bool isCut = rest.size() + plan.terminatorSize > room.size();
    const std::size_t written = isCut ? std::min(buffer.usable(), rest.size()) : rest.size();
    copyBytes(room.data(), rest.first(written));
    buffer.finish(written, rest.size(), isCut);
    if (isCut) {
        piece.consumed = written;
    }
}

Status deliverText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                   PiecewiseValue& piece) {
    if (value.kind != ValueKind::Text && value.kind != ValueKind::Bytes) {
        return refuseDelivery(plan, value, output, piece);
    }
    // The sign of the value's code page is ignored: -500 matches a plan with 500, and the bytes
    // are copied unchanged. A negative code page in the plan matches nothing and leads to a
    // conversion.
    if (std::abs(value.codePage) != plan.codePage) {
        return deliverConvertedText(plan, value, output, piece);
    }
    deliverPiece(plan, value.bytes(), output, piece);
    return Status::Ok;
}

// Offset and consumed count bytes of the source here, not digits, and a byte is never split
// between two pieces. In a one-byte code page with 9 usable bytes, a rest of 10 gives 9 / 2 = 4
// bytes as 8 digits; 20 is reported and consumed becomes 4.
Status deliverHexText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                      PiecewiseValue& piece) {
    const ByteView rest = restOf(value.bytes(), piece);
    const TextBuffer buffer(plan, output);
    const std::span<char> digits = asciiRoomOf(buffer.target());
    const std::size_t count = std::min(rest.size(), digits.size() / 2);
    std::size_t written = 0;
    // The digits are first written as ASCII at the front of the target and then brought into its
    // code page in place, which turns their count into a length in bytes.
    RETURN_IF_FAILED(encodeAsciiInPlace(plan.context, buffer.target(), hexify(digits, rest.first(count)), written));
    buffer.finish(written, rest.size() * 2 * plan.unitSize, count < rest.size());
    if (count < rest.size()) {
        piece.consumed = count;
    }
    return Status::Ok;
}

Status deliverExactText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                        PiecewiseValue& piece) {
    if (!isNumberOrText(value.kind)) {
        return refuseDelivery(plan, value, output, piece);
    }
    SpareBuffer spare;
    const TextBuffer buffer = bufferOrSpare(plan, output, spare);
    std::size_t length = 0;
    if (!formatsDigitsInPlace(plan, value, buffer, length)) {
        RETURN_IF_FAILED(convertNumericValue(plan.context, value, buffer.target(), textRules(plan), length));
    }
    finishNumber(buffer, length, piece);
    return Status::Ok;
}

Status deliverFloatText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                        PiecewiseValue& piece) {
    if (!isNumberOrText(value.kind)) {
        return refuseDelivery(plan, value, output, piece);
    }
    const ConversionSettings& settings = *plan.context.settings;
    const std::size_t width = plan.column.sqlType == SQL_REAL ? realDisplayWidth : settings.doubleDisplayWidth;
    // The display width limits the text even when the buffer is larger. It counts characters, so
    // it is scaled to bytes.
    const std::size_t limit = width * plan.unitSize;
    SpareBuffer spare;
    const TextBuffer buffer = bufferOrSpare(plan, output, spare);
    std::size_t length = 0;
    RETURN_IF_FAILED(convertNumericValue(plan.context, value, buffer.target(limit), textRules(plan), length));
    // Digits given up to the display width are no truncation, but those given up to a small buffer
    // are. With a limit of 24 and a length of 30, a buffer of 100 usable bytes reports 24 without
    // a warning, while one of 10 reports 30 and warns.
    finishNumber(buffer, limit <= buffer.usable() ? std::min(length, limit) : length, piece);
    return Status::Ok;
}

Status deliverDateTimeText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                           PiecewiseValue& piece) {
    if (!isNumberOrText(value.kind) && !isDateTimeKind(value.kind)) {
        return refuseDelivery(plan, value, output, piece);
    }
    const ValueKind columnKind = sqlTypeProperties(plan.column.sqlType).signedKind;
    const std::size_t shortest = columnKind == ValueKind::Date   ? dateTextLength
                                 : columnKind == ValueKind::Time ? timeTextLength
                                                                 : timestampTextLength;
    SpareBuffer spare;
    const TextBuffer buffer = bufferOrSpare(plan, output, spare);
    // A buffer too small for the shortest form of the column's type fails the call instead of
    // receiving a cut text. This comes before the branch for text values, so it holds for them
    // too. The spare buffer lets a question for the length pass.
    if (buffer.usable() < shortest * plan.unitSize) {
        return failValueDoesNotFit();
    }
    if (value.kind == ValueKind::Text) {
        return deliverText(plan, value, output, piece);
    }

    const ConversionRules rules = textRules(plan);
    std::size_t length = 0;
    ValueSource source = value;
    // The timestamp is the largest of the three ODBC date and time structures, so this has room
    // for a date or a time as well.
    SQL_TIMESTAMP_STRUCT structure;
    // A value of another kind, such as a number, first becomes the column's own structure, so that
    // the text takes the column's form. Timestamps, and times with a fraction for a time column,
    // are formatted as they are.
    if (value.kind != columnKind && value.kind != ValueKind::Timestamp &&
        !(value.kind == ValueKind::TimeWithFraction && columnKind == ValueKind::Time)) {
        RETURN_IF_FAILED(
            convertDateTimeValue(plan.context, value, {columnKind, &structure, sizeof structure}, rules, length));
        source = {columnKind, &structure};
    }
    RETURN_IF_FAILED(convertDateTimeValue(plan.context, source, buffer.target(), rules, length));
    buffer.finish(length);
    return Status::Ok;
}

Status deliverGuidText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                       PiecewiseValue& piece) {
    if (value.kind != ValueKind::Guid) {
        return (value.kind == ValueKind::Text ? deliverText : refuseDelivery)(plan, value, output, piece);
    }
    SpareBuffer spare;
    const TextBuffer buffer = bufferOrSpare(plan, output, spare);
    // This has to come before storeAscii, which would shorten the text to the target and report
    // only the shortened length.
    if (buffer.usable() < guidTextLength * plan.unitSize) {
        // Half a GUID is of no use, so even the warning of an ODBC 2 application fails the call.
        ignoreOutcome(reportCutValue(*plan.context.settings));
        return Status::Failed;
    }
    const auto text = formatGuidText(loadUnaligned<SQLGUID>(value.data));
    std::size_t length = 0;
    RETURN_IF_FAILED(storeAscii(plan.context, {text.data(), guidTextLength}, buffer.target(), length));
    buffer.finish(length);
    return Status::Ok;
}

} // namespace vantorel
