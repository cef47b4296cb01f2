/*
 * Converts text in one call and answers how far it got in both the source and the target. The
 * public functions differ mainly in the encodings, the form and the terminator that they hand to
 * one shared worker, and those with UTF-16 on one side turn a byte length back into code units
 * afterwards. The worker converts, terminates the output, and works out the consumed length only
 * when the text did not go through whole. That step decodes the start of the source again with the
 * source's own converter, so it changes that converter's to-Unicode state.
 */
#include "support/codepage/conversions.h"

#include "support/codepage/ascii_copy.h"
#include "support/codepage/transcoder.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The bytes at the start of the source that decode to so many code units.
std::size_t sourceBytesOf(std::size_t units, ByteView source, const TextEncoding& from) {
    if (from.converter == nullptr) {
        return units * sizeof(char16_t);
    }
    // With "a" and a four-byte emoji in UTF-8 and 3 units wanted, an ASCII run of 1 lets decoding
    // start at byte 1. The emoji adds 2 units, which makes 3, and the answer is 5 bytes.
    std::size_t decoded = countAscii(source, units, from, {});
    if (decoded == units) {
        return units;
    }
    UConverter* converter = from.converter->handle();
    // The converter may still hold state from the conversion itself, which would distort this
    // second decoding.
    ucnv_resetToUnicode(converter);
    const std::string_view text = charsOf(source);
    const char* read = text.data() + decoded;
    UErrorCode error = U_ZERO_ERROR;
    while (decoded < units && U_SUCCESS(error)) {
        const UChar32 character = ucnv_getNextUChar(converter, &read, text.data() + text.size(), &error);
        decoded += U16_LENGTH(character);
    }
    return static_cast<std::size_t>(read - text.data());
}

ZoConvertReturn resultOf(TranscodeStatus status, const Transcoder& transcoder) {
    return status == TranscodeStatus::TargetFull ? ZoConvertReturn::Truncated : mapICUreturn(transcoder.error());
}

/// Lengths are in bytes. The stream form's terminator has at least `shortestTerminator` bytes.
ZoConvertResult convertText(Transcoder& transcoder, ByteSpan target, ByteView source, ConversionForm form,
                            std::size_t shortestTerminator = 1) {
    const bool counting = form == ConversionForm::Counting;
    // Only the stream form rejects an empty target. The counting form can be called with one to
    // learn the length alone.
    if (!counting && target.empty()) {
        return {ZoConvertReturn::Failed};
    }
    const std::size_t terminator = transcoder.to().sizes().minimum;
    // For a target of 10 bytes and a terminator of 2, the counting form converts into 8 bytes and
    // the stream form into all 10. The `min` keeps the subtraction from wrapping when the target
    // is smaller than the terminator.
    const std::size_t capacity = target.size() - (counting ? std::min(terminator, target.size()) : 0);
    ByteSpan room = target.first(capacity);
    ByteView rest = source;
    const TranscodeStatus status = transcoder.convert(rest, room, TextPiece::Last, TextCut::AtCharacter);

    ZoConvertResult result{resultOf(status, transcoder), capacity - room.size(), source.size()};
    // This must come before `written` grows by the missing length. With 10 one-byte characters and
    // a counting target of 4, `written` is 3 here and the terminator goes to index 3; afterwards
    // it is 10, which lies outside the target.
    writeTerminator(target.subspan(result.written), counting ? terminator : std::max(terminator, shortestTerminator));
    if (status == TranscodeStatus::Done) {
        return result;
    }
    const std::size_t deliveredUnits = transcoder.deliveredUnits();
    if (counting && status == TranscodeStatus::TargetFull) {
        if (const std::optional<std::size_t> missing = transcoder.measure(rest)) {
            result.written += *missing;
        } else {
            // The rest could not be measured, so the error replaces the truncation and `written`
            // stays at what the target holds.
            result.code = mapICUreturn(transcoder.error());
        }
    }
    result.consumed = sourceBytesOf(deliveredUnits, source, transcoder.from());
    return result;
}

ZoConvertResult convertText(std::span<char> target, std::string_view source, IcuConverter& from, IcuConverter& to,
                            ConversionForm form, std::size_t shortestTerminator = 1) {
    Transcoder transcoder(from, to);
    return convertText(transcoder, std::as_writable_bytes(target), bytesOf(source), form, shortestTerminator);
}

} // namespace

ZoConvertResult wnAnsiToUTF8(std::span<char> target, std::string_view source, IcuConverter& from, IcuConverter& utf8,
                             ConversionForm form) {
    return convertText(target, source, from, utf8, form);
}

ZoConvertResult wnUTF8ToAnsi(std::span<char> target, std::string_view source, IcuConverter& to, IcuConverter& utf8,
                             ConversionForm form) {
    // The signature names the target's converter first, but `convertText` takes the source's
    // first.
    return convertText(target, source, utf8, to, form);
}

ZoConvertResult wnCpgToCpg(std::span<char> target, std::string_view source, IcuConverter& from, IcuConverter& to,
                           ConversionForm form) {
    return convertText(target, source, from, to, form, sizeof(char16_t));
}

ZoConvertResult wnCpgToCpg2(std::span<char> target, std::string_view source, IcuConverter& from, IcuConverter& to) {
    // Built here and not by the other overload, because `wipe` has to run on the same object after
    // the conversion.
    Transcoder transcoder(from, to);
    const ZoConvertResult result = convertText(transcoder, std::as_writable_bytes(target), bytesOf(source),
                                               ConversionForm::Stream, sizeof(char16_t));
    transcoder.wipe();
    return result;
}

ZoConvertResult wnUCS2ToAnsi(std::span<char> target, std::u16string_view source, IcuConverter& to, ConversionForm form,
                             Utf16Order order) {
    Transcoder transcoder(order, to);
    ZoConvertResult result = convertText(transcoder, std::as_writable_bytes(target), bytesOf(source), form);
    // The source was passed as bytes, so `consumed` comes back in bytes; `written` already counts
    // elements of the target.
    result.consumed /= sizeof(char16_t);
    return result;
}

ZoConvertResult wnAnsiToUCS2(std::span<char16_t> target, std::string_view source, IcuConverter& from,
                             ConversionForm form, Utf16Order order) {
    Transcoder transcoder(from, order);
    ZoConvertResult result = convertText(transcoder, std::as_writable_bytes(target), bytesOf(source), form);
    result.written /= sizeof(char16_t);
    return result;
}

} // namespace vantorel
