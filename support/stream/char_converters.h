#pragma once

#include "support/codepage/transcoder.h"
#include "support/stream/stream_converter.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// What the converters of text share. Text whose code page stays is copied unchecked.
///
/// A terminated buffer is filled up to its terminator, in whole code units of the target: a piece may end inside a
/// character or a surrogate pair, whose rest begins the next piece. The pieces always join.
class TextStreamConverter : public StreamConverter {
public:
    /// ICU converters come from the cache and follow its settings; without one they are the object's own and follow
    /// the report mode. The cache may change in the middle of a value, and must outlive `prepareToCache`.
    void setHandleCache(ZoICUHandleCache* cache) { transcoder_.setHandleCache(cache); }
    void setReportMode(ReportCodePageErrors mode) { transcoder_.setReportMode(mode); }

    /// Starts the value that the constructor was given, if any.
    Status init() override;
    Status prepareToCache() override;

protected:
    TextStreamConverter(ConverterKind kind, ZoICUHandleCache* cache, ReportCodePageErrors mode);

    void setPages(std::int32_t fromPage, std::int32_t toPage, bool terminate);
    /// Starts the attached value.
    Status startText();

    [[nodiscard]] std::int32_t toPage() const { return toPage_; }
    [[nodiscard]] bool terminates() const { return terminate_; }
    /// Only for text that changes its code page.
    [[nodiscard]] CharSizes sourceSizes() const { return transcoder_.from().sizes(); }
    /// Zeros for an unterminated copy of anything but UTF-16, which has no need to know.
    [[nodiscard]] CharSizes targetSizes() const { return targetSizes_; }

private:
    TranscodeStatus transform(ByteView& piece, ByteSpan& room, TextPiece position) override;
    void resetTransform() override;
    void finishingLastArea(ByteView output, bool more) override;
    std::size_t terminatorWidth() const override { return terminate_ ? targetSizes_.minimum : 0; }
    Status finishCall(Status outcome) override;

    Status openConverters();
    [[nodiscard]] bool endsInLeadSurrogate(ByteView output) const;

    std::int32_t fromPage_ = 0;
    std::int32_t toPage_ = 0;
    bool terminate_ = false;
    CharSizes targetSizes_;
    /// The value filled its buffer and ended in half a surrogate pair.
    bool endsInHalfPair_ = false;
    CodePageTranscoder transcoder_;
};

/// Delivers text in another code page.
class ZoCharConverter final : public TextStreamConverter {
public:
    explicit ZoCharConverter(ZoICUHandleCache* cache = nullptr,
                             ReportCodePageErrors mode = ReportCodePageErrors::Ignore);
    ZoCharConverter(SourceHandle source, SinkHandle sink, std::int32_t fromPage, std::int32_t toPage, bool terminate,
                    ReportCodePageErrors mode);

    using TextStreamConverter::calculateSinkBytes;
    using TextStreamConverter::reset;

    Status init() override;

    /// Starts a new value. With `terminate` the sink's last area gets a terminator of the target's width.
    Status reset(SourceHandle source, SinkHandle sink, std::int32_t fromPage, std::int32_t toPage, bool terminate);

    /// Reads the first piece of a value that changes its code page.
    Status preFetch();

    /// The length is known for a copy, and otherwise when the characters can be counted and have a fixed width in the
    /// target.
    void calculateSinkBytes(StreamLength byteCount, StreamLength charCount) override;

private:
    Status spoolInto(ZoDataSink& spool) override;
    Status continueFrom(SourceHandle spooled, std::uint64_t byteCount) override;
};

/// Takes text in one code page and passes it on in another, without a terminator.
class ZoCharConverterInput final : public TextStreamConverter {
public:
    explicit ZoCharConverterInput(ZoICUHandleCache* cache = nullptr,
                                  ReportCodePageErrors mode = ReportCodePageErrors::Ignore);
    ZoCharConverterInput(SourceHandle source, SinkHandle sink, std::int32_t fromPage, std::int32_t toPage,
                         ReportCodePageErrors mode);

    using TextStreamConverter::reset;

    /// Starts a new value.
    Status reset(SourceHandle source, SinkHandle sink, std::int32_t fromPage, std::int32_t toPage);
};

/// Delivers text that is in memory, and in the right code page already, to a memory sink.
class ZoSimpleCharConverter final : public TextStreamConverter {
public:
    explicit ZoSimpleCharConverter(ZoICUHandleCache* cache = nullptr,
                                   ReportCodePageErrors mode = ReportCodePageErrors::Ignore);

    using TextStreamConverter::calculateSinkBytes;

    /// Starts a new value. The text must stay valid until it has been delivered.
    Status reset(ByteView text, SinkHandle sink, std::int32_t codePage, bool terminate);
    /// Fails: the value cannot be started again.
    Status reset() override { return failUnsupported(); }

    void calculateSinkBytes(StreamLength byteCount, StreamLength charCount) override;
};

} // namespace vantorel
