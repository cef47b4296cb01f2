/*
 * Keeps the state that converters share: the source and sink handles, the spool and the count of
 * bytes still expected. Attaching a value replaces the handles and clears the flags and the count,
 * which setExpectedSinkBytes then fills and countSinkBytes runs down.
 */
#include "support/stream/data_stream.h"

#include "support/errors/errors.h"
#include "support/text/messages.h"

#include <limits>

namespace vantorel {
namespace {

template <typename Object>
void replaceHandle(StreamHandle<Object>& held, StreamHandle<Object> offered) {
    // A borrowed handle to the object already held is ignored, since taking it would give up a
    // handle that may own the object.
    if (!offered.isBorrowed() || offered.get() != held.get()) {
        held = std::move(offered);
    }
}

} // namespace

void ZoDataConverter::calculateSinkBytes(StreamLength /*byteCount*/, StreamLength /*charCount*/) {}

Status ZoDataConverter::prepareToCache() {
    detach();
    return Status::Ok;
}

void ZoDataConverter::detach() {
    attach({}, {});
}

void ZoDataConverter::attach(SourceHandle source, SinkHandle sink) {
    const bool keepsSource = source.get() == source_.get();
    replaceHandle(source_, std::move(source));
    // The spool goes only after the old source was replaced, because that source may read from it.
    if (!keepsSource) {
        spool_.reset();
    }
    replaceHandle(sink_, std::move(sink));
    direct_ = false;
    userFlag_ = false;
    expectedSinkBytes_.reset();
}

void ZoDataConverter::setExpectedSinkBytes(StreamLength count, std::size_t bytesEach) {
    constexpr std::uint64_t largest = std::numeric_limits<std::int32_t>::max();
    expectedSinkBytes_.reset();
    // Dividing the limit avoids overflow in the product. With 2 bytes each, 1073741823 is the
    // largest count accepted; bytesEach must not be zero.
    if (count && *count <= largest / bytesEach) {
        expectedSinkBytes_ = static_cast<std::size_t>(*count) * bytesEach;
    }
}

void ZoDataConverter::countSinkBytes(std::size_t count, bool more) {
    // If more follows, something must remain: of 10 expected bytes, receiving 10 leaves 0 at the
    // end, but makes the count unknown when more is true.
    if (expectedSinkBytes_ && (more ? *expectedSinkBytes_ > count : *expectedSinkBytes_ >= count)) {
        *expectedSinkBytes_ -= count;
    } else {
        expectedSinkBytes_.reset();
    }
}

Status ZoDataConverter::spoolInto(ZoDataSink& /*spool*/) {
    return failUnsupported();
}

Status ZoDataConverter::continueFrom(SourceHandle /*spooled*/, std::uint64_t /*byteCount*/) {
    return failUnsupported();
}

Status ZoDataConverter::failUnsupported() {
    return fail(SqlState::General, TextMessage::ConversionFailed);
}

} // namespace vantorel
