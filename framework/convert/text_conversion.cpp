/*
 * Converts text between code pages, into a caller's buffer or a new string, and offers cheaper
 * copies for text that is all ASCII. Text that stays in its code page is copied as bytes; other
 * text goes through one TextConversion. That object is opened by `fill` and then carries the
 * unread source from call to call, so that a later step can go on, measure the rest or search it
 * for blanks; `finish` comes last, after success. The converting functions do not try the ASCII
 * copies themselves: a caller tries one first and, when it answers none, converts the text from
 * its start.
 */
#include "framework/convert/text_conversion.h"

#include "framework/convert/code_units.h"
#include "support/codepage/lead_bytes.h"
#include "support/codepage/transcoder.h"
#include "support/errors/errors.h"
#include "support/text/stepping.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vantorel {
namespace {

// The OR of ASCII units never exceeds this, while a single larger unit sets a higher bit that the
// OR keeps. One comparison thus judges a whole run.
constexpr unsigned lastAscii = 0x7F;

/// The number by which the converters know a code page.
std::int32_t converterPageOf(std::int32_t codePage) {
    // Pages that differ only in sign, such as -2028 and 2028, become equal here, and so do plain
    // UTF-16 and its little-endian form. Callers compare the results to find out whether text can
    // be copied instead of converted.
    return codePage == codePageUtf16 ? codePageUtf16Le : std::abs(codePage);
}

/// The code pages of which it is known, without asking ICU, that ASCII is a part of them.
bool containsAscii(std::int32_t codePage) {
    constexpr std::int32_t lastIsoPage = 13;
    constexpr std::int32_t firstWindowsPage = 2250;
    constexpr std::int32_t lastWindowsPage = 2258;
    // Leaving a page out costs speed but not correctness, because callers then turn to a
    // converter. Adding one that encodes ASCII differently would corrupt text.
    return codePage == codePageUtf8 || (codePage >= codePageAscii && codePage <= lastIsoPage) ||
           (codePage >= firstWindowsPage && codePage <= lastWindowsPage);
}

/// Copies a run of units as if they were ASCII, and answers all their bits. Its fixed length and its local arrays let
/// the compiler move them at once.
template <typename From, typename To, std::size_t count>
From copyRun(ByteView source, ByteSpan target, std::size_t start) {
    // `start` counts units, not bytes, so one index serves both sides: unit 4 of a char16_t source
    // lies at byte 8, its single-byte copy at byte 4.
    const auto units = loadUnaligned<std::array<From, count>>(source.data() + start * sizeof(From));
    std::array<To, count> copies;
    From bits = 0;
    for (std::size_t index = 0; index < count; ++index) {
        bits |= units[index];
        // Narrowing cuts off the high bits of a unit above 0xFF. The returned bits still show
        // them, and the caller then disowns the copy.
        copies[index] = static_cast<To>(units[index]);
    }
    storeUnaligned(target.data() + start * sizeof(To), copies);
    return bits;
}

// Checks and copies in the same pass, so part of the target may be overwritten before a unit turns
// out not to be ASCII.
template <typename From, typename To>
std::optional<std::size_t> copyAsciiUnits(ByteView source, ByteSpan target) {
    constexpr std::size_t runLength = 16;
    const std::size_t count = source.size() / sizeof(From);
    // Both refusals come before the first write: a target that is too small, and a source that
    // ends in half a unit.
    if (count > target.size() / sizeof(To) || source.size() % sizeof(From) != 0) {
        return std::nullopt;
    }
    From bits = 0;
    if (count < runLength) {
        for (std::size_t index = 0; index < count; ++index) {
            bits |= copyRun<From, To, 1>(source, target, index);
        }
    } else {
        // The last run overlaps the one before it.
        for (std::size_t start = 0; start < count && bits <= lastAscii; start += runLength) {
            // With 20 units the runs start at 0 and at min(16, 4) = 4. Units 4 to 15 are copied
            // twice with the same result, and nothing beyond the end is touched.
            bits |= copyRun<From, To, runLength>(source, target, std::min(start, count - runLength));
        }
    }
    // The answer is in bytes of the target: 20 single bytes widened to char16_t give 40. An empty
    // source gives 0, which is not the same as none.
    return bits <= lastAscii ? std::optional(count * sizeof(To)) : std::nullopt;
}

/// Tells whether all bytes are ASCII, a word at a time; words at the end overlap the ones before them.
bool holdsOnlyAscii(const std::byte* bytes, std::size_t count) {
    constexpr std::uint64_t highBits = 0x8080808080808080;
    std::uint64_t bits = 0;
    if (count >= sizeof(std::uint64_t)) {
        // The comparison is strict, so that the last word is left to the load after the loop: 20
        // bytes are read at 0, 8 and 12, and 8 bytes only at 0.
        for (std::size_t at = 0; at + sizeof(std::uint64_t) < count; at += sizeof(std::uint64_t)) {
            bits |= loadUnaligned<std::uint64_t>(bytes + at);
        }
        bits |= loadUnaligned<std::uint64_t>(bytes + count - sizeof(std::uint64_t));
    } else if (count >= sizeof(std::uint32_t)) {
        bits =
            loadUnaligned<std::uint32_t>(bytes) | loadUnaligned<std::uint32_t>(bytes + count - sizeof(std::uint32_t));
    } else if (count >= sizeof(std::uint16_t)) {
        // Three bytes are read as the pairs at 0 and 1.
        bits =
            loadUnaligned<std::uint16_t>(bytes) | loadUnaligned<std::uint16_t>(bytes + count - sizeof(std::uint16_t));
    } else if (count != 0) {
        bits = std::to_integer<std::uint8_t>(bytes[0]);
    }
    return (bits & highBits) == 0;
}

/// Copies a text of one to four words of this size, which it reads once: the words at its two ends and, beyond two
/// words, the two next to them, all of which may overlap. Nothing is written unless all of them are ASCII.
template <typename Word>
bool copyShortAscii(const std::byte* source, std::size_t count, std::byte* target) {
    // For a 32-bit word the cast keeps the lower half of the mask, 0x80808080.
    constexpr auto highBits = static_cast<Word>(0x8080808080808080);
    // Needs at least one word of text, or the subtraction wraps around. With more than four words
    // a gap in the middle would be neither checked nor copied.
    const std::size_t last = count - sizeof(Word);
    const auto first = loadUnaligned<Word>(source);
    const auto end = loadUnaligned<Word>(source + last);
    if (count <= 2 * sizeof(Word)) {
        if (((first | end) & highBits) != 0) {
            return false;
        }
        storeUnaligned(target, first);
        storeUnaligned(target + last, end);
        return true;
    }
    const auto second = loadUnaligned<Word>(source + sizeof(Word));
    // For 20 bytes in words of 8 the loads are at 0, 8, 4 and 12, which together cover bytes 0 to
    // 19.
    const auto beforeEnd = loadUnaligned<Word>(source + last - sizeof(Word));
    if (((first | second | beforeEnd | end) & highBits) != 0) {
        return false;
    }
    storeUnaligned(target, first);
    storeUnaligned(target + sizeof(Word), second);
    storeUnaligned(target + last - sizeof(Word), beforeEnd);
    storeUnaligned(target + last, end);
    return true;
}

/// ASCII in single bytes is copied as it is, and only once it is known to be ASCII, so that a text that is not leaves
/// the target to the conversion untouched. The short texts of most columns take one read and no call.
std::optional<std::size_t> copyAsciiBytes(ByteView source, ByteSpan target) {
    const std::size_t count = source.size();
    if (count > target.size()) {
        return std::nullopt;
    }
    // This takes 4 to 32 bytes, with the word chosen so that the text has one to four of them: 8
    // bytes from a length of 8 on, otherwise 4. Shorter and longer texts are scanned first and
    // copied afterwards.
    if (count >= sizeof(std::uint32_t) && count <= 4 * sizeof(std::uint64_t)) {
        const bool copied = count >= sizeof(std::uint64_t)
                                ? copyShortAscii<std::uint64_t>(source.data(), count, target.data())
                                : copyShortAscii<std::uint32_t>(source.data(), count, target.data());
        return copied ? std::optional(count) : std::nullopt;
    }
    if (!holdsOnlyAscii(source.data(), count)) {
        return std::nullopt;
    }
    copyBytes(target.data(), source);
    return count;
}

/// The conversion of one whole text.
class TextConversion {
public:
    // Keeps only a view of the source, whose bytes must stay in place until the conversion is
    // over.
    TextConversion(ZoICUHandleCache& cache, ByteView source) : transcoder_(cache), rest_(source) {}

    /// Converts as many whole characters as fit. The result counts also after a failure.
    Status fill(std::int32_t sourceCodePage, std::int32_t targetCodePage, ByteSpan target, ConvertedText& result) {
        // No other method may be called before the transcoder is open. If opening fails, `result`
        // keeps the value it came with.
        RETURN_IF_FAILED(transcoder_.open(converterPageOf(sourceCodePage), converterPageOf(targetCodePage)));
        return fillNext(target, result);
    }

    // Goes on where the last call stopped. The transcoder shrinks `room` as it writes, so the
    // length is what `room` has lost.
    Status fillNext(ByteSpan target, ConvertedText& result) {
        ByteSpan room = target;
        const TranscodeStatus status = transcoder_.convert(rest_, room, TextPiece::Last, TextCut::AtCharacter);
        // Set before the failure is acted on, so that bytes written ahead of an error are still
        // counted.
        result = {target.size() - room.size(), status == TranscodeStatus::TargetFull};
        return failed(status) ? failure() : Status::Ok;
    }

    /// Adds the bytes of all that did not fit.
    Status measureRest(std::size_t& length) {
        // Starts at the unread text, so it has to follow a fill: 6 bytes written and 4 measured
        // make 10. A failure adds nothing.
        const std::optional<std::size_t> size = transcoder_.measure(rest_);
        length += size.value_or(0);
        return size ? Status::Ok : failure();
    }

    /// Clears the flag when all that did not fit is blank.
    Status forgiveBlanks(std::int32_t targetCodePage, bool& truncated) {
        std::array<std::byte, 256> scratch;
        // The piece starts out as truncated only to enter the loop. The first piece with anything
        // but blanks ends the search and leaves the caller's flag set; the flag is cleared only
        // when the text has been read to its end.
        for (ConvertedText piece{.truncated = true}; piece.truncated;) {
            RETURN_IF_FAILED(fillNext(scratch, piece));
            if (!isAllBlanks(targetCodePage, ByteView(scratch).first(piece.length))) {
                return Status::Ok;
            }
        }
        truncated = false;
        return Status::Ok;
    }

    // Called once for each text, not for each piece. A substitution is reported but does not make
    // the conversion fail.
    Status finish() {
        transcoder_.reportSubstitution();
        return Status::Ok;
    }

private:
    // The outcome of checkICUreturn is dropped because the answer is Failed in any case.
    Status failure() const {
        ignoreOutcome(checkICUreturn(transcoder_.error()));
        return Status::Failed;
    }

    CodePageTranscoder transcoder_;
    // The source that is still to be converted; each conversion moves its beginning forward.
    ByteView rest_;
};

/// Fills the room before a terminator, and tells how much of it was used.
Status fillBeforeTerminator(ZoICUHandleCache& cache, std::int32_t sourceCodePage, ByteView source,
                            std::int32_t targetCodePage, ByteSpan room, ReportedLength reported, ConvertedText& result,
                            std::size_t& written) {
    if (converterPageOf(sourceCodePage) == converterPageOf(targetCodePage)) {
        ByteView kept = source.first(std::min(source.size(), room.size()));
        if (kept.size() < source.size()) {
            // Needed only after a cut by size, which can fall inside a character. Text that fits
            // is copied unchanged, whatever its end looks like.
            RETURN_IF_FAILED(cutToWholeCharacters(cache, sourceCodePage, kept));
        }
        copyBytes(room.data(), kept);
        written = kept.size();
        // `written` places the terminator while the length is for the caller, and they can differ:
        // 10 single bytes in a room of 4, reported as Whole, give 4 written and a length of 10.
        result = {reported == ReportedLength::Whole ? source.size() : written, written < source.size()};
        return Status::Ok;
    }
    TextConversion conversion(cache, source);
    const Status status = conversion.fill(sourceCodePage, targetCodePage, room, result);
    // Taken before the rest is added to the length and before a failure returns, because the
    // terminator must follow the bytes that are really in the room.
    written = result.length;
    RETURN_IF_FAILED(status);
    if (result.truncated && reported == ReportedLength::Whole) {
        RETURN_IF_FAILED(conversion.measureRest(result.length));
    }
    return conversion.finish();
}

// Grows the string round by round until the text is used up. `source` must not be a view of
// `converted`, which is cleared before anything is read.
template <typename String>
Status convertToString(ZoICUHandleCache& cache, std::int32_t sourceCodePage, ByteView source,
                       std::int32_t targetCodePage, String& converted) {
    constexpr std::size_t unitSize = sizeof(typename String::value_type);
    converted.clear();
    TextConversion conversion(cache, source);
    ConvertedText piece;
    // A target without room opens the transcoder and shows whether there is anything to write; if
    // not, the string stays empty.
    RETURN_IF_FAILED(conversion.fill(sourceCodePage, targetCodePage, {}, piece));
    while (piece.truncated) {
        constexpr std::size_t spareUnits = 128;
        const std::size_t used = converted.size();
        // Makes room for one unit per source byte and 128 more, so 10 bytes get 138 units. The
        // spare units let even a tiny text make progress in each round.
        converted.resize(used + source.size() + spareUnits);
        const Status status = conversion.fillNext(std::as_writable_bytes(std::span(converted).subspan(used)), piece);
        // The length is in bytes and the string counts units. It is cut back before the status
        // returns, so that a failure leaves an empty string and not half a text.
        converted.resize(failed(status) ? 0 : used + piece.length / unitSize);
        RETURN_IF_FAILED(status);
    }
    return conversion.finish();
}

} // namespace

// Depends on the two pages alone, so one answer serves a whole column. Big-endian UTF-16 gets
// none, because copyAsciiUnits handles units in native order.
AsciiCopy asciiCopyBetween(std::int32_t sourceCodePage, std::int32_t targetCodePage) {
    if (containsAscii(sourceCodePage)) {
        if (targetCodePage == codePageUtf16Le) {
            return copyAsciiUnits<std::uint8_t, char16_t>;
        }
        if (containsAscii(targetCodePage)) {
            return copyAsciiBytes;
        }
    } else if (sourceCodePage == codePageUtf16Le && containsAscii(targetCodePage)) {
        return copyAsciiUnits<char16_t, std::uint8_t>;
    }
    return nullptr;
}

// None can mean that the pair has no such copy or that this text does not qualify; the caller
// converts in both cases.
std::optional<std::size_t> copyIfAscii(std::int32_t sourceCodePage, ByteView source, std::int32_t targetCodePage,
                                       ByteSpan target) {
    const AsciiCopy copy = asciiCopyBetween(sourceCodePage, targetCodePage);
    return copy != nullptr ? copy(source, target) : std::nullopt;
}

Status cutToWholeCharacters(ZoICUHandleCache& cache, std::int32_t codePage, ByteView& text) {
    codePage = converterPageOf(codePage);
    // Half a unit goes first, as the checks below read whole units: 7 bytes of UTF-16 become 6,
    // and then 4 if the last unit is a lead surrogate.
    text = text.first(text.size() - text.size() % codeUnitSize(codePage));
    if (text.empty()) {
        return Status::Ok;
    }
    if (isUtf16CodePage(codePage)) {
        const auto load = codePage == codePageUtf16Be ? loadBigEndian<char16_t> : loadLittleEndian<char16_t>;
        if (isLeadSurrogate(load(text.last(sizeof(char16_t)).data()))) {
            text = text.first(text.size() - sizeof(char16_t));
        }
    } else if (codePage == codePageUtf8) {
        text = text.first(getCountOfUTF8Bytes(text));
    } else if (codeUnitSize(codePage) == 1 && !containsAscii(codePage)) {
        // With UTF-8 handled above, the pages that containsAscii knows are taken to have one byte
        // per character and need no cut. For others the converter has to find the character
        // boundaries.
        const ConverterLease converter = cache.getHandleForKey(codePage);
        if (!converter) {
            return Status::Failed;
        }
        text = text.first(getCountOfBytes(*converter, text));
    }
    return Status::Ok;
}

std::size_t largestConvertedSize(ZoICUHandleCache& cache, std::int32_t sourceCodePage, std::size_t sourceSize,
                                 std::int32_t targetCodePage) {
    // Rounds up, so that 5 bytes count as 3 units. In other code pages each byte counts as a unit.
    const std::size_t units = isUtf16CodePage(sourceCodePage) ? (sourceSize + 1) / sizeof(char16_t) : sourceSize;
    const std::size_t perUnit = cache.getCharSizes(converterPageOf(targetCodePage)).maximum;
    // The limit keeps the product from overflowing: it stays at least `perUnit` below PTRDIFF_MAX.
    // With a maximum of 3, 10 bytes of UTF-16 give 5 * 3 = 15.
    return std::min(units, PTRDIFF_MAX / perUnit - 1) * perUnit;
}

Status convertTextTerminated(ZoICUHandleCache& cache, std::int32_t sourceCodePage, ByteView source,
                             std::int32_t targetCodePage, ByteSpan target, ReportedLength reported,
                             ConvertedText& result) {
    const std::size_t terminatorSize = codeUnitSize(targetCodePage);
    // A target smaller than the terminator leaves an empty room instead of a size that wraps
    // around.
    const ByteSpan room = target.first(target.size() - std::min(target.size(), terminatorSize));
    std::size_t written = 0;
    result = {};
    const Status status =
        fillBeforeTerminator(cache, sourceCodePage, source, targetCodePage, room, reported, result, written);
    // Done before the status is returned, so the target is terminated after a failure too.
    writeTerminator(target.subspan(written), terminatorSize);
    // A terminator that does not fit counts as a cut, even when the text is empty.
    result.truncated |= target.size() < terminatorSize;
    return status;
}

Status convertTextFixed(ZoICUHandleCache& cache, std::int32_t sourceCodePage, ByteView source,
                        std::int32_t targetCodePage, ByteSpan target, CutBlanks blanks, ConvertedText& result) {
    if (converterPageOf(sourceCodePage) == converterPageOf(targetCodePage)) {
        const std::size_t wholeUnits = target.size() - target.size() % codeUnitSize(targetCodePage);
        // Text that fits is taken whole; otherwise the cut falls on a unit, so a field of 5 bytes
        // takes 4 of UTF-16. Nothing here pads the field beyond the length.
        const std::size_t length = source.size() <= target.size() ? source.size() : wholeUnits;
        const ByteView lost = source.subspan(length);
        copyBytes(target.data(), source.first(length));
        result = {length, blanks == CutBlanks::Ignore ? !isAllBlanks(sourceCodePage, lost) : !lost.empty()};
        return Status::Ok;
    }
    TextConversion conversion(cache, source);
    RETURN_IF_FAILED(conversion.fill(sourceCodePage, targetCodePage, target, result));
    if (result.truncated && blanks == CutBlanks::Ignore) {
        // The lost text is converted piece by piece just to be looked at, so its blanks are judged
        // in the target's code page.
        RETURN_IF_FAILED(conversion.forgiveBlanks(targetCodePage, result.truncated));
    }
    return conversion.finish();
}

Status newTextFromUtf16(ZoICUHandleCache& cache, std::u16string_view text, std::int32_t targetCodePage,
                        std::string& converted) {
    // The string's own bytes are passed as little-endian, which must be the native order of the
    // platform.
    return convertToString(cache, codePageUtf16Le, bytesOf(text), targetCodePage, converted);
}

Status newUtf16FromText(ZoICUHandleCache& cache, std::int32_t sourceCodePage, ByteView text,
                        std::u16string& converted) {
    return convertToString(cache, sourceCodePage, text, codePageUtf16Le, converted);
}

Status countTextCharacters(ZoICUHandleCache& cache, ByteView text, std::int32_t codePage, std::size_t& count) {
    ConvertedText measured;
    // With an empty target nothing is written and the whole length is measured. The truncated flag
    // is then set every time and means nothing here.
    if (failed(convertTextTerminated(cache, codePage, text, codePageUtf16Le, {}, ReportedLength::Whole, measured))) {
        lastError().appendText(" Unable to count the number of characters.");
        return Status::Failed;
    }
    count = measured.length / sizeof(char16_t);
    return Status::Ok;
}

} // namespace vantorel
