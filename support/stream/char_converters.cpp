/*
 * Converts text between code pages, or copies it when both pages are equal, and works out how many
 * bytes the sink will get. A value needs its source, sink and pages in place before startText,
 * which opens the transcoder, notes the sizes of the target's characters and hands the reserve and
 * unit to the base class. From then on the overrides handle the pieces: transform converts,
 * finishingLastArea looks at the end of the output, and finishCall settles the status. The classes
 * at the end differ in how they start a value and in whether they read ahead, append a terminator
 * or predict a length.
 */
#include "support/stream/char_converters.h"

#include "support/codepage/code_pages.h"
#include "support/text/stepping.h"

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

constexpr std::size_t stagingSize = 4096;

} // namespace

TextStreamConverter::TextStreamConverter(ConverterKind kind, ZoICUHandleCache* cache, ReportCodePageErrors mode)
    : StreamConverter(kind, stagingSize), transcoder_(mode) {
    setHandleCache(cache);
}

Status TextStreamConverter::init() {
    // Without a sink no value was given to the constructor, so there is nothing to start until a
    // reset.
    return sink() != nullptr ? startText() : Status::Ok;
}

Status TextStreamConverter::prepareToCache() {
    transcoder_.close();
    return StreamConverter::prepareToCache();
}

void TextStreamConverter::setPages(std::int32_t fromPage, std::int32_t toPage, bool terminate) {
    fromPage_ = fromPage;
    toPage_ = toPage;
    terminate_ = terminate;
}

Status TextStreamConverter::startText() {
    // This comes first because it sets targetSizes_, from which the reserve and the unit below are
    // taken.
    RETURN_IF_FAILED(openConverters());
    const bool copy = fromPage_ == toPage_;
    const std::size_t width = targetSizes_.minimum;
    // With a terminator and a target whose smallest character takes 2 bytes, 2 bytes are reserved
    // and output moves in units of 2. An unterminated copy reserves nothing and uses a unit of 1,
    // since targetSizes_ may be all zeros then.
    return start(copy, {.reserve = terminate_ ? width : 0, .unit = copy && !terminate_ ? 1 : width});
}

Status TextStreamConverter::openConverters() {
    // Cleared first, so that neither the early return nor a failed open leaves the sizes of an
    // earlier value behind.
    targetSizes_ = {};
    const bool copy = fromPage_ == toPage_;
    if (copy && !terminate_ && !isUtf16CodePage(toPage_)) {
        transcoder_.close();
        return Status::Ok;
    }
    // A copy needs only the target's converter, to know the width of its terminator and where its characters end.
    RETURN_IF_FAILED(transcoder_.open(copy ? codePageUtf16Le : fromPage_, toPage_));
    targetSizes_ = transcoder_.to().sizes();
    return Status::Ok;
}

TranscodeStatus TextStreamConverter::transform(ByteView& piece, ByteSpan& room, TextPiece position) {
    const TranscodeStatus status = transcoder_.convert(piece, room, position);
    if (failed(status)) {
        // The error is posted for its diagnostics only; the failure itself reaches the caller
        // through the returned status, so the outcome of posting is dropped.
        ignoreOutcome(checkICUreturn(transcoder_.error()));
    }
    return status;
}

void TextStreamConverter::resetTransform() {
    transcoder_.reset();
    // The converter is absent after openConverters closed the transcoder for a plain copy. Where
    // there is one, its substitution mark must be cleared, or a character replaced in the last
    // value would be reported for the new one.
    if (IcuConverter* converter = transcoder_.to().converter) {
        converter->reset();
        converter->substitution().substituted = false;
    }
    endsInHalfPair_ = false;
}

// An application reads a piece that was cut as a buffer full up to its terminator, so no piece holds back the end of
// a character: the next piece begins with the rest of it, a surrogate pair's trail included. Only a value that ends
// in half a pair is wrong.
void TextStreamConverter::finishingLastArea(ByteView output, bool more) {
    // The half pair is only noted here, because this method returns no status; finishCall turns
    // the note into an error. While more is true the trail can still arrive in the next piece, and
    // a copy is exempt because its text is not checked.
    if (terminate_ && !more && isUtf16CodePage(toPage_) && !copies() && isAreaFull() && endsInLeadSurrogate(output)) {
        endsInHalfPair_ = true;
    }
}

bool TextStreamConverter::endsInLeadSurrogate(ByteView output) const {
    if (output.size() < sizeof(char16_t)) {
        return false;
    }
    const std::byte* unit = output.last(sizeof(char16_t)).data();
    // The byte order decides which unit is seen: the bytes D8 3D are the lead surrogate D83D in
    // big-endian text, but the ordinary unit 3DD8 in little-endian text.
    return isLeadSurrogate(toPage_ == codePageUtf16Be ? loadBigEndian<char16_t>(unit)
                                                      : loadLittleEndian<char16_t>(unit));
}

Status TextStreamConverter::finishCall(Status outcome) {
    transcoder_.reportSubstitution();
    // An earlier failure is passed on unchanged; the half pair replaces only a success.
    return endsInHalfPair_ && succeeded(outcome) ? checkICUreturn(U_TRUNCATED_CHAR_FOUND) : outcome;
}

ZoCharConverter::ZoCharConverter(ZoICUHandleCache* cache, ReportCodePageErrors mode)
    : TextStreamConverter(ConverterKind::Char, cache, mode) {}

ZoCharConverter::ZoCharConverter(SourceHandle source, SinkHandle sink, std::int32_t fromPage, std::int32_t toPage,
                                 bool terminate, ReportCodePageErrors mode)
    : ZoCharConverter(nullptr, mode) {
    attach(std::move(source), std::move(sink));
    setPages(fromPage, toPage, terminate);
}

Status ZoCharConverter::init() {
    RETURN_IF_FAILED(TextStreamConverter::init());
    return source() != nullptr ? preFetch() : Status::Ok;
}

Status ZoCharConverter::reset(SourceHandle source, SinkHandle sink, std::int32_t fromPage, std::int32_t toPage,
                              bool terminate) {
    attach(std::move(source), std::move(sink));
    setPages(fromPage, toPage, terminate);
    RETURN_IF_FAILED(startText());
    return preFetch();
}

Status ZoCharConverter::preFetch() {
    // A copy is left unread, so that its source is first touched by the conversion itself.
    return copies() ? Status::Ok : readAhead();
}

void ZoCharConverter::calculateSinkBytes(StreamLength byteCount, StreamLength charCount) {
    if (copies() && byteCount) {
        setExpectedSinkBytes(byteCount);
        return;
    }
    // A character count from the caller wins over one derived from bytes. For example, 10 bytes
    // from a source with fixed 1-byte characters give 10 characters, and a fixed 2-byte target
    // then expects 20 bytes.
    if (!charCount && byteCount && sourceSizes().isFixed()) {
        charCount = *byteCount / sourceSizes().minimum;
    }
    if (targetSizes().isFixed()) {
        setExpectedSinkBytes(charCount, targetSizes().minimum);
    } else {
        setExpectedSinkBytes(std::nullopt);
    }
}

Status ZoCharConverter::spoolInto(ZoDataSink& spool) {
    return drainInto(spool, copies());
}

Status ZoCharConverter::continueFrom(SourceHandle spooled, std::uint64_t byteCount) {
    // The spooled bytes are in the target's page already, so passing that page twice makes the
    // second pass a copy. The sink goes in as borrowed, which lets attach keep the handle it
    // holds. The length must be set afterwards, because attach clears it.
    RETURN_IF_FAILED(reset(std::move(spooled), *sink(), toPage(), toPage(), terminates()));
    setExpectedSinkBytes(byteCount);
    return Status::Ok;
}

ZoCharConverterInput::ZoCharConverterInput(ZoICUHandleCache* cache, ReportCodePageErrors mode)
    : TextStreamConverter(ConverterKind::CharInput, cache, mode) {}

ZoCharConverterInput::ZoCharConverterInput(SourceHandle source, SinkHandle sink, std::int32_t fromPage,
                                           std::int32_t toPage, ReportCodePageErrors mode)
    : ZoCharConverterInput(nullptr, mode) {
    attach(std::move(source), std::move(sink));
    setPages(fromPage, toPage, false);
}

Status ZoCharConverterInput::reset(SourceHandle source, SinkHandle sink, std::int32_t fromPage, std::int32_t toPage) {
    attach(std::move(source), std::move(sink));
    setPages(fromPage, toPage, false);
    return startText();
}

ZoSimpleCharConverter::ZoSimpleCharConverter(ZoICUHandleCache* cache, ReportCodePageErrors mode)
    : TextStreamConverter(ConverterKind::SimpleChar, cache, mode) {}

Status ZoSimpleCharConverter::reset(ByteView text, SinkHandle sink, std::int32_t codePage, bool terminate) {
    attach({}, std::move(sink));
    setPages(codePage, codePage, terminate);
    RETURN_IF_FAILED(startText());
    // The text stands in for a source, which attach left empty.
    setOnlyPiece(text);
    return Status::Ok;
}

void ZoSimpleCharConverter::calculateSinkBytes(StreamLength byteCount, StreamLength /*charCount*/) {
    // Both pages are equal, so output is as long as input; the terminator is not counted.
    setExpectedSinkBytes(byteCount);
}

} // namespace vantorel
