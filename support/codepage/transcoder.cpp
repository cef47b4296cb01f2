/*
 * Moves text between two encodings through a fixed pivot of UTF-16 units. Each pass of `convert`
 * first empties the carried bytes and then takes one step: it encodes waiting units, copies ASCII
 * directly, decodes more source or closes the target, until nothing is left, the target is full or
 * `error_` is set. The open flags tell whether a converter is in the middle of this text and so
 * must not be reset. `CodePageTranscoder` leases the converters and lends them to its base as
 * plain pointers, so the base has to forget them before a lease is given up.
 */
#include "support/codepage/transcoder.h"

#include "support/base/memory.h"
#include "support/codepage/ascii_copy.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/unicode_forms.h"
#include "support/text/stepping.h"

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

constexpr std::size_t unitSize = sizeof(char16_t);
constexpr char16_t replacementCharacter = 0xFFFD;

/// ICU refuses buffers whose size does not fit 31 bits.
constexpr std::size_t largestIcuBuffer = std::size_t{1} << 30;

// Takes untyped pointers because source bytes can lie at odd addresses.
void copyUnits(void* target, const void* source, std::size_t count, Utf16Order order) {
    if (order == Utf16Order::Swapped) {
        wnUCS2Swap(target, source, count);
    } else {
        copyBytes(target, bytesOf(source, count * unitSize));
    }
}

} // namespace

void Transcoder::reset() {
    error_ = U_ZERO_ERROR;
    // With both sides marked as not open, each converter is reset when this text first reaches it.
    // Nothing needs to be done to the converters here.
    decoderOpen_ = encoderOpen_ = decoderHoldsOutput_ = false;
    oddByte_.reset();
    pivotBegin_ = pivotEnd_ = encodedUnits_ = 0;
    carried_.clear();
}

void Transcoder::reset(TextEncoding from, TextEncoding to) {
    from_ = from;
    to_ = to;
    reset();
}

void Transcoder::wipe() {
    ramWipe(pivot_.data(), sizeof pivot_);
    ramWipe(carried_.storage().data(), longestOutput);
    // Converters can hold parts of the text too, such as the start of an incomplete character.
    for (IcuConverter* converter : {from_.converter, to_.converter}) {
        if (converter != nullptr) {
            converter->reset();
        }
    }
    reset();
}

TranscodeStatus Transcoder::convert(ByteView& source, ByteSpan& target, TextPiece piece, TextCut cut) {
    const bool last = piece == TextPiece::Last;
    while (U_SUCCESS(error_)) {
        // These bytes come before whatever is encoded next, and the steps below reuse `carried_`,
        // so it has to be empty first.
        if (!deliverCarried(target, cut)) {
            return TranscodeStatus::TargetFull;
        }
        // Even with an empty source there can be work: output that ICU kept because the pivot was
        // full, or, at the end of the text, a decoder to flush or an odd byte to replace.
        const bool canDecode = !source.empty() || decoderHoldsOutput_ || (last && (decoderOpen_ || oddByte_));
        std::size_t available = pendingUnits();
        // A lead surrogate at the end waits while its trail may still come, from this source or a
        // later piece. With 'A' and 0xD83D in the pivot, 1 unit is available. Once the text has
        // ended, it is encoded alone.
        if (available > 0 && isLeadSurrogate(pivot_[pivotEnd_ - 1]) && (canDecode || !last)) {
            --available;
        }
        if (available > 0) {
            encode(available, target);
        } else if (canDecode) {
            if (!copyAscii(source, target)) {
                decode(source, last);
            }
        } else if (last && encoderOpen_) {
            // Reached after the last unit has been encoded. The closing bytes land in `carried_`,
            // so another pass delivers them and then answers `Done`.
            closeTarget();
        } else {
            return TranscodeStatus::Done;
        }
    }
    return TranscodeStatus::Failed;
}

std::optional<std::size_t> Transcoder::measure(ByteView rest) {
    std::array<std::byte, pivotUnits> scratch;
    std::size_t length = 0;
    TranscodeStatus status = TranscodeStatus::TargetFull;
    while (status == TranscodeStatus::TargetFull) {
        // Each round gets the whole scratch again, and its output is counted and overwritten. The
        // transcoder itself does advance to the end of the text.
        ByteSpan room = scratch;
        status = convert(rest, room, TextPiece::Last);
        length += scratch.size() - room.size();
    }
    return failed(status) ? std::nullopt : std::optional(length);
}

bool Transcoder::deliverCarried(ByteSpan& target, TextCut cut) {
    // With `AtCharacter`, carried output that does not fit whole is not begun, and the end of the
    // target stays unused.
    return (cut == TextCut::AtByte || carried_.size() <= target.size()) && carried_.drainInto(target);
}

bool Transcoder::copyAscii(ByteView& source, ByteSpan& target) {
    const std::size_t fitting = target.size() / asciiWidth(to_);
    // Looks at a single character first, which is cheaper than asking ICU. Passing a converter by
    // while it holds part of a character would put the output out of order.
    if (countAscii(source, 1, from_, to_) == 0 || !isBetweenCharacters()) {
        return false;
    }
    // The target ends inside a character, as with 1 byte left for UTF-16. The character goes
    // through `carried_`, where the next pass applies the cut.
    if (fitting == 0) {
        ByteSpan storage = carried_.storage();
        moveAscii(source, storage, 1, from_, to_);
        carried_.setSize(asciiWidth(to_));
        carriedUnits_ = 1;
        ++encodedUnits_;
    } else {
        const std::size_t count = countAscii(source, fitting, from_, to_);
        moveAscii(source, target, count, from_, to_);
        encodedUnits_ += count;
    }
    return true;
}

bool Transcoder::isBetweenCharacters() {
    UErrorCode error = U_ZERO_ERROR;
    // A converter is asked only while it is open, as otherwise what it holds may belong to another
    // text. An ICU error answers a negative count, which also rules the shortcut out.
    return pendingUnits() == 0 && !oddByte_ && !decoderHoldsOutput_ &&
           (!decoderOpen_ || ucnv_toUCountPending(from_.converter->handle(), &error) == 0) &&
           (!encoderOpen_ || ucnv_fromUCountPending(to_.converter->handle(), &error) == 0);
}

void Transcoder::decode(ByteView& source, bool last) {
    // At most a lead surrogate is left, which moves to the front to meet its trail.
    const std::size_t kept = pendingUnits();
    if (kept > 0) {
        pivot_[0] = pivot_[pivotBegin_];
    }
    pivotBegin_ = 0;
    pivotEnd_ = kept;
    if (from_.converter != nullptr) {
        decodeWithIcu(source, last);
    } else {
        decodeUtf16(source, last);
    }
}

void Transcoder::decodeUtf16(ByteView& source, bool last) {
    // Joins the byte kept from the last piece with the first one of this piece, before the rest is
    // read as whole units.
    if (oddByte_ && !source.empty()) {
        const std::array unit{*std::exchange(oddByte_, std::nullopt), source.front()};
        copyUnits(&pivot_[pivotEnd_++], unit.data(), 1, from_.order);
        source = source.subspan(1);
    } else if (oddByte_ && last) {
        oddByte_.reset();
        // Half a unit at the end of the text cannot be completed. The replacement is stored in
        // native order, like the rest of the pivot.
        pivot_[pivotEnd_++] = replacementCharacter;
    }
    const std::size_t count = std::min(source.size() / unitSize, pivotUnits - pivotEnd_);
    copyUnits(&pivot_[pivotEnd_], source.data(), count, from_.order);
    pivotEnd_ += count;
    source = source.subspan(count * unitSize);
    // A full pivot leaves at least one whole unit, so a single byte is the odd end of the piece: 5
    // bytes give 2 units and this one.
    if (source.size() == 1) {
        oddByte_ = source.front();
        source = source.subspan(1);
    }
}

void Transcoder::decodeWithIcu(ByteView& source, bool last) {
    UConverter* converter = from_.converter->handle();
    if (!decoderOpen_) {
        ucnv_resetToUnicode(converter);
    }
    const std::string_view text = charsOf(source).substr(0, largestIcuBuffer);
    // A text longer than the buffer limit is not flushed at the cut, or ICU would take a character
    // torn there for a truncated one.
    const bool flush = last && text.size() == source.size();
    const char* read = text.data();
    UChar* write = &pivot_[pivotEnd_];
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &write, pivot_.data() + pivotUnits, &read, read + text.size(), nullptr, flush, &error);

    source = source.subspan(static_cast<std::size_t>(read - text.data()));
    pivotEnd_ = static_cast<std::size_t>(write - pivot_.data());
    // Overflow only means that the pivot is full. The decoder then stays open even after a flush,
    // since a reset would lose the output it still holds.
    decoderHoldsOutput_ = error == U_BUFFER_OVERFLOW_ERROR;
    decoderOpen_ = !flush || decoderHoldsOutput_;
    if (U_FAILURE(error) && !decoderHoldsOutput_) {
        error_ = error;
    }
}

// ICU cuts its output anywhere and keeps the rest to itself. So it writes into the target only what is sure to fit,
// and the characters near the end go through `carried_` one by one.
void Transcoder::encode(std::size_t available, ByteSpan& target) {
    const std::u16string_view units(&pivot_[pivotBegin_], available);
    const std::size_t fitting =
        to_.converter != nullptr ? to_.converter->unitsSureToFit(target.size()) : target.size() / unitSize;
    // If not all fits, the count is cut back to whole characters: 5 bytes of UTF-16 room fit 2
    // units, but with a surrogate pair from the second unit on, only the first goes.
    const std::size_t count = fitting >= available ? available : zoWholeLength(units.substr(0, fitting));
    if (count > 0) {
        target = target.subspan(encodeUnits(count, target, false));
    } else {
        // Not even one character is sure to fit. It is encoded into the carried bytes, which have
        // room for it, and may turn out short enough for the target after all.
        carriedUnits_ = zoCharSize(units);
        carried_.setSize(encodeUnits(carriedUnits_, carried_.storage(), false));
    }
}

/// Answers the bytes written.
std::size_t Transcoder::encodeUnits(std::size_t count, ByteSpan target, bool flush) {
    const UChar* const first = pivot_.data() + pivotBegin_;
    std::size_t written = count * unitSize;
    if (to_.converter == nullptr) {
        copyUnits(target.data(), first, count, to_.order);
    } else {
        UConverter* converter = to_.converter->handle();
        if (!encoderOpen_) {
            ucnv_resetFromUnicode(converter);
        }
        encoderOpen_ = !flush;
        const UChar* read = first;
        char* const start = reinterpret_cast<char*>(target.data());
        char* write = start;
        char* const limit = start + std::min(target.size(), largestIcuBuffer);
        ucnv_fromUnicode(converter, &write, limit, &read, first + count, nullptr, flush, &error_);
        if (error_ == U_BUFFER_OVERFLOW_ERROR) {
            // The converter broke its own size limit. That must not pass for a mere truncation.
            error_ = U_INTERNAL_PROGRAM_ERROR;
        }
        // After an error ICU may have stopped early, so the counts come from its pointers and not
        // from the request.
        count = static_cast<std::size_t>(read - first);
        written = static_cast<std::size_t>(write - start);
    }
    pivotBegin_ += count;
    encodedUnits_ += count;
    return written;
}

void Transcoder::closeTarget() {
    // The closing sequence stands for no unit of the text, so `deliveredUnits` must not subtract
    // any while it waits.
    carriedUnits_ = 0;
    carried_.setSize(encodeUnits(0, carried_.storage(), true));
}

Status CodePageTranscoder::open(std::int32_t fromPage, std::int32_t toPage) {
    TextEncoding source;
    TextEncoding target;
    // `prepare` can give up a converter that the base still points to. Falling back to plain
    // UTF-16 first means that a failure below leaves no dangling pointer.
    reset(source, target);
    RETURN_IF_FAILED(prepare(toUnicodeConverter_, fromPage, source));
    RETURN_IF_FAILED(prepare(fromUnicodeConverter_, toPage, target));
    reset(source, target);
    return Status::Ok;
}

void CodePageTranscoder::close() {
    reset({}, {});
    toUnicodeConverter_.reset();
    fromUnicodeConverter_.reset();
}

void CodePageTranscoder::setHandleCache(ZoICUHandleCache* cache) {
    cache_ = cache;
    toUnicodeConverter_.get_deleter().cache = cache;
    fromUnicodeConverter_.get_deleter().cache = cache;
}

void CodePageTranscoder::setReportMode(ReportCodePageErrors mode) {
    reportMode_ = mode;
    // Converters from a cache follow the mode of the cache. Without a converter the mode is just
    // stored, and `prepare` applies it.
    if (cache_ == nullptr && fromUnicodeConverter_) {
        fromUnicodeConverter_->substitution().reportMode = mode;
    }
}

void CodePageTranscoder::reportSubstitution() {
    if (fromUnicodeConverter_) {
        fromUnicodeConverter_->substitution().report();
    }
}

Status CodePageTranscoder::prepare(ConverterLease& lease, std::int32_t codePage, TextEncoding& encoding) {
    // This also drops the converter when the side changes to UTF-16, so after success an empty
    // lease means that ICU is not needed.
    if (lease && lease->codePage() != codePage) {
        lease.reset();
    }
    if (isUtf16CodePage(codePage)) {
        encoding = codePage == codePageUtf16Be ? Utf16Order::Swapped : Utf16Order::Native;
        return Status::Ok;
    }
    if (!lease) {
        lease = cache_ != nullptr ? cache_->getHandleForKey(codePage)
                                  : ConverterLease(IcuConverter::open(codePage).release());
    }
    if (!lease) {
        return Status::Failed;
    }
    // Set for a kept converter too: the mode may have changed, and a substitution in the previous
    // text must not be reported for this one.
    lease->substitution().reportMode = cache_ != nullptr ? cache_->substitutionMode() : reportMode_;
    lease->substitution().substituted = false;
    encoding = *lease;
    return Status::Ok;
}

} // namespace vantorel
