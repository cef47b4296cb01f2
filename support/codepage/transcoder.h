#pragma once

#include "support/base/bytes.h"
#include "support/codepage/carried_bytes.h"
#include "support/codepage/conversion_status.h"
#include "support/codepage/handle_cache.h"
#include "support/codepage/icu_converter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantorel {

/// How one side of a conversion is encoded: by an ICU converter, or as UTF-16, which needs none.
struct TextEncoding {
    TextEncoding(Utf16Order utf16Order = Utf16Order::Native) : order(utf16Order) {}
    TextEncoding(IcuConverter& icuConverter) : converter(&icuConverter) {}

    [[nodiscard]] CharSizes sizes() const { return converter != nullptr ? converter->sizes() : utf16CharSizes; }

    IcuConverter* converter = nullptr;
    Utf16Order order = Utf16Order::Native;
};

enum class [[nodiscard]] TranscodeStatus{
    Done,       ///< the source is used up and all output that it settles has been written
    TargetFull, ///< there is more output: call again with more room and the rest of the source, even if that is empty
    Failed,
};

[[nodiscard]] constexpr bool failed(TranscodeStatus status) {
    return status == TranscodeStatus::Failed;
}

/// Whether the text ends with a piece.
enum class TextPiece : bool { More, Last };

/// Where a full target ends.
enum class TextCut : bool { AtByte, AtCharacter };

/// Converts a text from one encoding to another, in pieces of any size and alignment on both sides. The output joins
/// to what ICU makes of the whole text, except that UTF-16 passes to UTF-16 unchecked. It allocates nothing, posts
/// nothing, is cheap to make on the stack, and moves ASCII without ICU where both sides agree on it.
class Transcoder {
public:
    Transcoder() {}
    Transcoder(TextEncoding from, TextEncoding to) : from_(from), to_(to) {}
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    /// Starts a new text. The converters may be in any state.
    void reset();
    void reset(TextEncoding from, TextEncoding to);

    /// Drops what it reads from the front of `source` and what it fills from the front of `target`; the bytes behind
    /// the output are untouched. An incomplete character at the end of a piece waits for the next one. Once the last
    /// piece is `Done`, a stateful target has been closed and a new text may follow. A failure stays until `reset`.
    TranscodeStatus convert(ByteView& source, ByteSpan& target, TextPiece piece, TextCut cut = TextCut::AtByte);

    /// Converts all that is left of a text into nowhere, and answers the bytes that it makes; none after a failure.
    [[nodiscard]] std::optional<std::size_t> measure(ByteView rest);

    /// Why it failed, for `checkICUreturn`.
    [[nodiscard]] UErrorCode error() const { return error_; }

    [[nodiscard]] const TextEncoding& from() const { return from_; }
    [[nodiscard]] const TextEncoding& to() const { return to_; }

    /// What has left the source and not reached a target: UTF-16 code units, and behind them finished output bytes.
    [[nodiscard]] std::size_t pendingUnits() const { return pivotEnd_ - pivotBegin_; }
    [[nodiscard]] std::size_t pendingBytes() const { return carried_.size(); }

    /// The UTF-16 code units of the text whose output has been written in full.
    [[nodiscard]] std::size_t deliveredUnits() const { return encodedUnits_ - (carried_.empty() ? 0 : carriedUnits_); }

    /// Clears the copies of the text that the object holds, and resets it.
    void wipe();

private:
    static constexpr std::size_t pivotUnits = 2000;
    /// Room for a character with every escape sequence that can precede it.
    static constexpr std::size_t longestOutput = 128;

    bool deliverCarried(ByteSpan& target, TextCut cut);
    bool copyAscii(ByteView& source, ByteSpan& target);
    bool isBetweenCharacters();
    void decode(ByteView& source, bool last);
    void decodeUtf16(ByteView& source, bool last);
    void decodeWithIcu(ByteView& source, bool last);
    void encode(std::size_t available, ByteSpan& target);
    std::size_t encodeUnits(std::size_t count, ByteSpan target, bool flush);
    void closeTarget();

    TextEncoding from_;
    TextEncoding to_;
    UErrorCode error_ = U_ZERO_ERROR;
    /// Whether ICU has seen some of this text in that direction and has not been flushed since.
    bool decoderOpen_ = false;
    bool encoderOpen_ = false;
    bool decoderHoldsOutput_ = false;
    /// The first half of a UTF-16 code unit that the end of a piece tore.
    std::optional<std::byte> oddByte_;
    std::size_t pivotBegin_ = 0;
    std::size_t pivotEnd_ = 0;
    std::size_t encodedUnits_ = 0;
    std::size_t carriedUnits_ = 0;
    CarriedBytes<longestOutput> carried_;
    std::array<char16_t, pivotUnits> pivot_;
};

/// A transcoder between two code pages, with the converters that they need: none for the UTF-16 code pages.
class CodePageTranscoder : public Transcoder {
public:
    /// The converters come from the cache and follow its settings.
    explicit CodePageTranscoder(ZoICUHandleCache& cache) : cache_(&cache) {}
    /// The converters are the object's own.
    explicit CodePageTranscoder(ReportCodePageErrors mode = ReportCodePageErrors::Ignore) : reportMode_(mode) {}

    /// Starts a new text, keeping the converters whose code page stays. Fails after a diagnostic.
    Status open(std::int32_t fromPage, std::int32_t toPage);

    /// Gives the converters back. The next text needs `open`.
    void close();

    /// The converters in use will go to the new cache too. Null for none.
    void setHandleCache(ZoICUHandleCache* cache);
    /// The mode of the object's own converters.
    void setReportMode(ReportCodePageErrors mode);

    /// Posts the warning for the substitutions since the last report, if there were any.
    void reportSubstitution();

private:
    Status prepare(ConverterLease& lease, std::int32_t codePage, TextEncoding& encoding);

    ZoICUHandleCache* cache_ = nullptr;
    ReportCodePageErrors reportMode_ = ReportCodePageErrors::Ignore;
    ConverterLease toUnicodeConverter_;
    ConverterLease fromUnicodeConverter_;
};

/// Writes up to `width` zero bytes, as far as the room goes.
inline void writeTerminator(ByteSpan room, std::size_t width) {
    std::fill_n(room.begin(), std::min(width, room.size()), std::byte{0});
}

} // namespace vantorel
