#include "support/stream/binary_converters.h"

#include "support/errors/errors.h"
#include "support/text/hex.h"

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

constexpr std::size_t stagingSize = 16384;

/// UTF-16 digits pass through an aligned buffer, so many bytes of the value at a time.
constexpr std::size_t wideStep = 256;
using WideDigits = std::array<char16_t, 2 * wideStep>;

std::size_t digitSize(BinaryType type) {
    return type == BinaryType::WideHex ? sizeof(char16_t) : sizeof(char);
}

/// What one byte of the value takes on the application's side.
std::size_t bytesPerByte(BinaryType type) {
    return type == BinaryType::Bytes ? 1 : 2 * digitSize(type);
}

/// The room holds the digits of all the data.
void writeDigits(BinaryType type, ByteView data, ByteSpan room) {
    if (type == BinaryType::Hex) {
        hexify({reinterpret_cast<char*>(room.data()), room.size()}, data);
        return;
    }
    WideDigits digits;
    while (!data.empty()) {
        const ByteView step = data.first(std::min(data.size(), wideStep));
        ByteView text = bytesOf(digits.data(), wideHexify(digits, step));
        moveBytes(text, room);
        data = data.subspan(step.size());
    }
}

Status readWideDigits(ByteView text, ByteSpan room) {
    WideDigits digits;
    while (!text.empty()) {
        const std::size_t count = std::min(text.size() / sizeof(char16_t), digits.size());
        ByteSpan storage = std::as_writable_bytes(std::span(digits));
        moveBytes(text, storage);
        RETURN_IF_FAILED(wideDehexify(room, {digits.data(), count}));
        room = room.subspan(count / 2);
    }
    return Status::Ok;
}

/// The text is whole pairs of digits, and the room holds their bytes.
Status readDigits(BinaryType type, ByteView text, ByteSpan& room) {
    if (failed(type == BinaryType::Hex ? dehexify(room, charsOf(text)) : readWideDigits(text, room))) {
        flagInvalidCharacterValue();
        return Status::Failed;
    }
    room = room.subspan(text.size() / bytesPerByte(type));
    return Status::Ok;
}

} // namespace

ZoBinaryConverter::ZoBinaryConverter() : StreamConverter(ConverterKind::Binary, stagingSize) {}

Status ZoBinaryConverter::reset(SourceHandle source, SinkHandle sink, BinaryType type, bool terminate) {
    attach(std::move(source), std::move(sink));
    binaryType_ = type;
    terminate_ = terminate;
    const bool isText = type != BinaryType::Bytes;
    return start(!isText, {.reserve = terminate && isText ? digitSize(type) : 0, .unit = bytesPerByte(type)});
}

void ZoBinaryConverter::calculateSinkBytes(StreamLength byteCount, StreamLength /*charCount*/) {
    setExpectedSinkBytes(byteCount, bytesPerByte(binaryType_));
}

TranscodeStatus ZoBinaryConverter::transform(ByteView& piece, ByteSpan& room, TextPiece /*position*/) {
    const std::size_t width = bytesPerByte(binaryType_);
    while (tornDigits_.drainInto(room)) {
        const std::size_t count = std::min(piece.size(), room.size() / width);
        writeDigits(binaryType_, piece.first(count), room);
        piece = piece.subspan(count);
        room = room.subspan(count * width);
        if (piece.empty()) {
            return TranscodeStatus::Done;
        }
        if (room.empty()) {
            break;
        }
        writeDigits(binaryType_, piece.first(1), tornDigits_.storage());
        tornDigits_.setSize(width);
        piece = piece.subspan(1);
    }
    return TranscodeStatus::TargetFull;
}

std::size_t ZoBinaryConverter::terminatorWidth() const {
    if (!terminate_) {
        return 0;
    }
    if (direct()) {
        return binaryType_ == BinaryType::Bytes ? 0 : digitSize(binaryType_);
    }
    return sizeof(char16_t);
}

Status ZoBinaryConverter::spoolInto(ZoDataSink& spool) {
    return drainInto(spool, true);
}

Status ZoBinaryConverter::continueFrom(SourceHandle spooled, std::uint64_t byteCount) {
    RETURN_IF_FAILED(reset(std::move(spooled), *sink(), binaryType_, terminate_));
    calculateSinkBytes(byteCount, std::nullopt);
    return Status::Ok;
}

ZoBinaryConverterInput::ZoBinaryConverterInput() : StreamConverter(ConverterKind::BinaryInput, stagingSize) {}

Status ZoBinaryConverterInput::reset(SourceHandle source, SinkHandle sink, BinaryType type) {
    attach(std::move(source), std::move(sink));
    binaryType_ = type;
    return start(type == BinaryType::Bytes, {});
}

TranscodeStatus ZoBinaryConverterInput::transform(ByteView& piece, ByteSpan& room, TextPiece position) {
    const std::size_t width = bytesPerByte(binaryType_);
    while (pendingCount_ + piece.size() >= width) {
        if (room.empty()) {
            return TranscodeStatus::TargetFull;
        }
        ByteView text;
        if (pendingCount_ > 0) {
            ByteSpan missing = ByteSpan(pendingBytes_).first(width).subspan(std::exchange(pendingCount_, 0));
            moveBytes(piece, missing);
            text = ByteView(pendingBytes_).first(width);
        } else {
            text = piece.first(std::min(piece.size() / width, room.size()) * width);
            piece = piece.subspan(text.size());
        }
        if (failed(readDigits(binaryType_, text, room))) {
            return TranscodeStatus::Failed;
        }
    }
    copyBytes(&pendingBytes_[pendingCount_], piece);
    pendingCount_ = position == TextPiece::Last ? 0 : pendingCount_ + piece.size();
    piece = {};
    return TranscodeStatus::Done;
}

} // namespace vantorel
