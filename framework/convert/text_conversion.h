#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

class ZoICUHandleCache;

// Code pages are IANA numbers; a negative one names a code page that is not based on ASCII. A cache serves one thread
// at a time. These functions post no warning for a cut: their callers decide what it means.

struct ConvertedText {
    /// In bytes, without a terminator.
    std::size_t length = 0;
    bool truncated = false;
};

/// Which length a conversion reports for a text that it had to cut.
enum class ReportedLength : bool { Written, Whole };

/// Whether a text counts as cut when it has lost nothing but blanks.
enum class CutBlanks : bool { Count, Ignore };

/// Writes as many whole characters as fit, and a terminator of the code page's width.
Status convertTextTerminated(ZoICUHandleCache& cache, std::int32_t sourceCodePage, ByteView source,
                             std::int32_t targetCodePage, ByteSpan target, ReportedLength reported,
                             ConvertedText& result);

/// Fills a field, without a terminator. Text that is already in the field's code page is cut at the byte, any other
/// after its last whole character.
Status convertTextFixed(ZoICUHandleCache& cache, std::int32_t sourceCodePage, ByteView source,
                        std::int32_t targetCodePage, ByteSpan target, CutBlanks blanks, ConvertedText& result);

/// Copies a text that is all ASCII and fits, and answers its new length; none for any other text, and the target may
/// then be partly written.
using AsciiCopy = std::optional<std::size_t> (*)(ByteView source, ByteSpan target);

/// The copy of ASCII between two code pages, for a caller that uses it for many values; none where ASCII needs a
/// converter.
AsciiCopy asciiCopyBetween(std::int32_t sourceCodePage, std::int32_t targetCodePage);

/// Converts a text that is all ASCII and fits, and answers its new length. None for any other text, and for code pages
/// in which ASCII needs a converter; the target may then be partly written.
std::optional<std::size_t> copyIfAscii(std::int32_t sourceCodePage, ByteView source, std::int32_t targetCodePage,
                                       ByteSpan target);

/// Takes the beginning of a character off the end of a text that was cut at a byte.
Status cutToWholeCharacters(ZoICUHandleCache& cache, std::int32_t codePage, ByteView& text);

/// The bytes that a text can need in another code page, apart from the shift sequences of a stateful one.
std::size_t largestConvertedSize(ZoICUHandleCache& cache, std::int32_t sourceCodePage, std::size_t sourceSize,
                                 std::int32_t targetCodePage);

/// A copy of the whole text in another code page.
Status newTextFromUtf16(ZoICUHandleCache& cache, std::u16string_view text, std::int32_t targetCodePage,
                        std::string& converted);

/// A UTF-16 copy of the whole text.
Status newUtf16FromText(ZoICUHandleCache& cache, std::int32_t sourceCodePage, ByteView text, std::u16string& converted);

/// The UTF-16 code units that the text has.
Status countTextCharacters(ZoICUHandleCache& cache, ByteView text, std::int32_t codePage, std::size_t& count);

} // namespace vantorel
