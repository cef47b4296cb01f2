#include "oracle/cursor/messages.h"
#include "oracle/cursor/statement.h"
#include "oracle/ttc/messages.h"
#include "support/codepage/code_pages.h"
#include "support/text/stepping.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

// The LOB call (function 0x60) and the operations built on it, with the varying-width character form in which older
// servers exchange the data of some character LOBs.

namespace vantorel {

namespace {

enum class LobMessage : std::int32_t {
    NoLobHandle = 11602,
    LobCallFailed = 11606,
};

enum class LobOperation : std::uint32_t {
    GetLength = 0x1,
    Read = 0x2,
    Write = 0x40,
    OpenFile = 0x100,
    CreateTemporary = 0x110,
    FreeTemporary = 0x111,
    CloseFile = 0x200,
    Append = 0x20000,
};

constexpr std::int32_t versionWithNewLobCall = 100000;
constexpr std::int32_t versionWithLobPadding = 102000;
constexpr std::int32_t versionWithFileAmount = 90000;
constexpr std::int32_t versionWithLocatorCodePage = 101010;
constexpr std::int32_t versionsWithoutVaryingWidth[] = {81600, 81700};
constexpr std::size_t lobPadding = 6;
constexpr std::uint32_t openFileAmount = 11;
constexpr std::uint32_t temporaryAmount = 10;
constexpr std::int32_t temporaryClobLength = 10;
constexpr std::int32_t temporaryClobOffset = 112;
constexpr std::int32_t temporaryBlobOffset = 113;
constexpr std::uint32_t temporaryBlobCharset = 1;
constexpr std::uint8_t lobDataMessage = 14;
constexpr std::uint8_t chunkedMarker = 0xFE;
constexpr std::size_t longestChunk = 255;
constexpr std::size_t locatorFormByte = 6;
constexpr std::size_t locatorOrderByte = 7;
constexpr std::uint8_t locatorUtf16Bit = 0x80;
constexpr std::uint8_t locatorLittleEndianBit = 0x40;
constexpr std::uint16_t bigEndianSession = 1;

bool isUtf16Page(std::int32_t codePage) {
    return codePage == codePageUtf16Be || codePage == codePageUtf16Le;
}

bool isHighSurrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}

bool isLowSurrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

/// Writes the chunks of one chunk sequence, 255 bytes at a time, as the data is produced.
class ChunkWriter {
public:
    explicit ChunkWriter(TTCNetWriteBuffer& out) : out_(out) {}

    void put(std::uint8_t byte) {
        chunk_[used_++] = std::byte{byte};
        if (used_ == chunk_.size()) {
            flush();
        }
    }
    void put(ByteView bytes) {
        while (!bytes.empty()) {
            const std::size_t part = std::min(chunk_.size() - used_, bytes.size());
            copyBytes(chunk_.data() + used_, bytes.first(part));
            used_ += part;
            bytes = bytes.subspan(part);
            if (used_ == chunk_.size()) {
                flush();
            }
        }
    }
    /// The last short chunk and the end of the sequence.
    void finish() {
        flush();
        ignoreOutcome(out_.putUb1(0));
    }

private:
    void flush() {
        if (used_ != 0) {
            ignoreOutcome(out_.putUb1(static_cast<std::uint8_t>(used_)));
            ignoreOutcome(out_.putBytes(ByteView(chunk_).first(used_)));
            used_ = 0;
        }
    }

    TTCNetWriteBuffer& out_;
    std::array<std::byte, longestChunk> chunk_{};
    std::size_t used_ = 0;
};

/// One character in the varying-width form: 0 alone, a small one behind the length 1, any other UTF-16 unit behind
/// the length 2.
void putVaryingUnit(ChunkWriter& chunks, std::uint32_t unit, std::uint32_t smallLimit) {
    if (unit == 0) {
        chunks.put(0);
    } else if (unit < smallLimit) {
        chunks.put(1);
        chunks.put(static_cast<std::uint8_t>(unit));
    } else {
        chunks.put(2);
        chunks.put(static_cast<std::uint8_t>(unit >> 8));
        chunks.put(static_cast<std::uint8_t>(unit));
    }
}

/// The code point of the UTF-8 sequence at the front of `text`, which it drops; none for a sequence cut off at the
/// end. A byte that starts no valid sequence stands for U+FFFD.
std::optional<std::uint32_t> nextUtf8(ByteView& text) {
    constexpr std::uint32_t replacement = 0xFFFD;
    const auto lead = std::to_integer<std::uint32_t>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead >= 0xF5) {
        text = text.subspan(1);
        return replacement;
    }
    if (text.size() < length) {
        text = {};
        return std::nullopt;
    }
    std::uint32_t point = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (std::size_t at = 1; at < length; ++at) {
        const auto next = std::to_integer<std::uint32_t>(text[at]);
        if ((next & 0xC0) != 0x80) {
            text = text.subspan(1);
            return replacement;
        }
        point = (point << 6) | (next & 0x3F);
    }
    text = text.subspan(length);
    return point;
}

/// Puts UTF-8 data into the varying-width form; a character above U+FFFF goes as its surrogate pair.
void putVaryingFromUtf8(ChunkWriter& chunks, ByteView text) {
    constexpr std::uint32_t smallLimit = 0x80;
    constexpr std::uint32_t supplementary = 0x10000;
    while (!text.empty()) {
        const std::optional<std::uint32_t> point = nextUtf8(text);
        if (!point) {
            break;
        }
        if (*point >= supplementary) {
            const std::uint32_t offset = *point - supplementary;
            putVaryingUnit(chunks, 0xD800 + (offset >> 10), smallLimit);
            putVaryingUnit(chunks, 0xDC00 + (offset & 0x3FF), smallLimit);
        } else {
            putVaryingUnit(chunks, *point, smallLimit);
        }
    }
}

/// The bytes of the UTF-8 sequence that `lead` starts; 1 for a byte that starts none.
std::size_t utf8SequenceLength(std::byte lead) {
    const auto value = std::to_integer<std::uint32_t>(lead);
    return value >= 0xF0 && value < 0xF5   ? 4
           : value >= 0xE0 && value < 0xF0 ? 3
           : value >= 0xC2 && value < 0xE0 ? 2
                                           : 1;
}

bool isContinuationByte(std::byte value) {
    return (std::to_integer<std::uint32_t>(value) & 0xC0) == 0x80;
}

/// One piece of UTF-8 data for the varying-width form, cut at character boundaries: the character that the bytes
/// held from the last piece begin, completed from the front of this one; the whole characters after it; and the
/// first bytes of a character that this piece ends inside, which are held for the next.
struct Utf8Piece {
    std::array<std::byte, 4> joined{};
    std::size_t joinedLength = 0;
    ByteView whole;
    std::array<std::byte, 3> held{};
    std::uint8_t heldCount = 0;

    /// The bytes that go with this call.
    std::size_t sentBytes() const { return joinedLength + whole.size(); }
};

Utf8Piece splitUtf8(const std::byte* heldBytes, std::size_t heldCount, ByteView data) {
    Utf8Piece piece;
    ByteView rest = data;
    if (heldCount != 0) {
        const std::size_t needed = utf8SequenceLength(heldBytes[0]) - heldCount;
        std::size_t taken = 0;
        while (taken < needed && taken < rest.size() && isContinuationByte(rest[taken])) {
            ++taken;
        }
        if (taken == rest.size() && taken < needed) {
            // Still not whole: all of it waits for the next piece.
            std::copy_n(heldBytes, heldCount, piece.held.begin());
            std::copy_n(rest.begin(), taken, piece.held.begin() + static_cast<std::ptrdiff_t>(heldCount));
            piece.heldCount = static_cast<std::uint8_t>(heldCount + taken);
            return piece;
        }
        // A sequence that the next byte breaks goes as it stands, and stands for U+FFFD.
        std::copy_n(heldBytes, heldCount, piece.joined.begin());
        std::copy_n(rest.begin(), taken, piece.joined.begin() + static_cast<std::ptrdiff_t>(heldCount));
        piece.joinedLength = heldCount + taken;
        rest = rest.subspan(taken);
    }
    // The last character is held when its sequence runs past the end of the data.
    const std::size_t lookBack = std::min<std::size_t>(rest.size(), 3);
    for (std::size_t back = 1; back <= lookBack; ++back) {
        const std::size_t at = rest.size() - back;
        if (isContinuationByte(rest[at])) {
            continue;
        }
        if (utf8SequenceLength(rest[at]) > back) {
            std::copy_n(rest.begin() + static_cast<std::ptrdiff_t>(at), back, piece.held.begin());
            piece.heldCount = static_cast<std::uint8_t>(back);
            rest = rest.first(at);
        }
        break;
    }
    piece.whole = rest;
    return piece;
}

/// The UTF-16 units of the joined character of a piece: two for one above U+FFFF.
std::uint32_t joinedUnits(const Utf8Piece& piece) {
    if (piece.joinedLength == 0) {
        return 0;
    }
    return piece.joinedLength == 4 && utf8SequenceLength(piece.joined[0]) == 4 ? 2 : 1;
}

/// Puts UTF-16 data into the varying-width form, unit by unit; a single odd byte at the end is dropped.
void putVaryingFromUtf16(ChunkWriter& chunks, ByteView text, bool bigEndian) {
    constexpr std::uint32_t smallLimit = 0x100;
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
        const auto first = std::to_integer<std::uint32_t>(text[at]);
        const auto second = std::to_integer<std::uint32_t>(text[at + 1]);
        putVaryingUnit(chunks, bigEndian ? (first << 8) | second : (second << 8) | first, smallLimit);
    }
}

/// Stores characters read in the varying-width form into the caller's buffer: as UTF-8, where a surrogate pair
/// becomes one four-byte sequence, or as UTF-16 units. A character that does not fit whole is dropped, and so is
/// every one after it.
class VaryingWidthStore {
public:
    VaryingWidthStore(std::byte* buffer, std::size_t capacity, std::int32_t codePage)
        : buffer_(buffer), capacity_(capacity), utf8_(codePage == codePageUtf8),
          bigEndian_(codePage == codePageUtf16Be) {}

    void add(std::uint32_t unit) {
        if (!utf8_) {
            putUnit(unit);
            return;
        }
        if (pendingHigh_ != 0) {
            const std::uint32_t high = pendingHigh_;
            pendingHigh_ = 0;
            if (isLowSurrogate(unit)) {
                putPoint(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            putPoint(high);
        }
        if (isHighSurrogate(unit)) {
            pendingHigh_ = unit;
            return;
        }
        putPoint(unit);
    }

    /// A high surrogate that nothing followed is stored on its own, unless `keepHigh` takes it (it ended the data
    /// with room to spare, so its low half may open the next read).
    std::size_t finish(std::uint16_t* keepHigh = nullptr) {
        if (pendingHigh_ != 0) {
            if (keepHigh != nullptr && utf8_ && !full_) {
                *keepHigh = static_cast<std::uint16_t>(pendingHigh_);
            } else {
                putPoint(pendingHigh_);
            }
            pendingHigh_ = 0;
        }
        return stored_;
    }

private:
    void putUnit(std::uint32_t unit) {
        if (full_ || capacity_ - stored_ < 2) {
            full_ = true;
            return;
        }
        buffer_[stored_ + (bigEndian_ ? 0 : 1)] = std::byte{static_cast<std::uint8_t>(unit >> 8)};
        buffer_[stored_ + (bigEndian_ ? 1 : 0)] = std::byte{static_cast<std::uint8_t>(unit)};
        stored_ += 2;
    }

    void putPoint(std::uint32_t point) {
        std::array<std::uint8_t, 4> bytes{};
        std::size_t length = 0;
        if (point < 0x80) {
            bytes = {static_cast<std::uint8_t>(point)};
            length = 1;
        } else if (point < 0x800) {
            bytes = {static_cast<std::uint8_t>(0xC0 | (point >> 6)), static_cast<std::uint8_t>(0x80 | (point & 0x3F))};
            length = 2;
        } else if (point < 0x10000) {
            bytes = {static_cast<std::uint8_t>(0xE0 | (point >> 12)),
                     static_cast<std::uint8_t>(0x80 | ((point >> 6) & 0x3F)),
                     static_cast<std::uint8_t>(0x80 | (point & 0x3F))};
            length = 3;
        } else {
            bytes = {static_cast<std::uint8_t>(0xF0 | (point >> 18)),
                     static_cast<std::uint8_t>(0x80 | ((point >> 12) & 0x3F)),
                     static_cast<std::uint8_t>(0x80 | ((point >> 6) & 0x3F)),
                     static_cast<std::uint8_t>(0x80 | (point & 0x3F))};
            length = 4;
        }
        if (full_ || capacity_ - stored_ < length) {
            full_ = true;
            return;
        }
        for (std::size_t at = 0; at < length; ++at) {
            buffer_[stored_++] = std::byte{bytes[at]};
        }
    }

    std::byte* buffer_;
    std::size_t capacity_;
    bool utf8_;
    bool bigEndian_;
    bool full_ = false;
    std::size_t stored_ = 0;
    /// A high surrogate that waits for its low half; 0 for none.
    std::uint32_t pendingHigh_ = 0;
};

/// Reads the bytes of LOB data as they arrive: one chunk behind its length, or a sequence of chunks started by 0xFE
/// and ended by a length of 0.
class ChunkReader {
public:
    explicit ChunkReader(TTCNetReadBuffer& in) : in_(in) {}

    TTCStatus start() {
        std::uint8_t length = 0;
        RETURN_IF_FAILED(in_.getUb1(length));
        sequence_ = length == chunkedMarker;
        left_ = sequence_ ? 0 : length;
        ended_ = !sequence_ && length == 0;
        return TTCStatus::Ok;
    }

    /// The bytes that remain in the current chunk, after moving to the next one; 0 at the end of the data.
    TTCStatus available(std::size_t& count) {
        while (left_ == 0 && !ended_) {
            if (!sequence_) {
                ended_ = true;
                break;
            }
            std::uint8_t length = 0;
            RETURN_IF_FAILED(in_.getUb1(length));
            left_ = length;
            ended_ = length == 0;
        }
        count = left_;
        return TTCStatus::Ok;
    }

    TTCStatus read(ByteSpan target) {
        left_ -= target.size();
        return in_.getBytes(target);
    }
    TTCStatus skip(std::size_t count) {
        left_ -= count;
        return in_.skip(count);
    }
    /// The next byte of the data; `ended` at its end.
    TTCStatus next(std::uint8_t& byte, bool& ended) {
        std::size_t count = 0;
        RETURN_IF_FAILED(available(count));
        ended = count == 0;
        if (ended) {
            return TTCStatus::Ok;
        }
        --left_;
        return in_.getUb1(byte);
    }

private:
    TTCNetReadBuffer& in_;
    bool sequence_ = false;
    bool ended_ = false;
    std::size_t left_ = 0;
};

} // namespace

/// One LOB call: its arguments, the request and the reply.
class TTCLobCall {
public:
    TTCLobCall(TTCStmt& statement, TTCLob& lob, LobLocator& locator, LobOperation operation)
        : statement_(statement), lob_(lob), locator_(locator), operation_(operation) {}

    TTCStatus run();

    // Arguments.
    std::optional<std::uint32_t> amount;    ///< travels in the call and comes back
    std::optional<std::uint32_t> lobAmount; ///< the amount in LOB units that a read asks for
    bool flagWanted = false;
    std::optional<std::uint32_t> charsetId;
    std::int32_t sourceOffset = 0;
    std::int32_t destinationOffset = 0;
    std::int32_t destinationLength = 0;
    /// Write and append: the data, in `dataCodePage`; varying-width UTF-8 data goes as `utf8`, cut at characters.
    ByteView data;
    std::optional<Utf8Piece> utf8;
    std::int32_t dataCodePage = 0;
    /// Read: where the data goes, its capacity, and the code page wanted of varying-width data.
    std::byte* readBuffer = nullptr;
    std::size_t readCapacity = 0;
    std::int32_t wantedCodePage = 0;
    /// Read: a high surrogate held from the read before, which this read's first unit may complete.
    std::uint16_t heldHighSurrogate = 0;

    // Results.
    std::size_t bytesRead = 0;
    /// Read: a high surrogate that ended this read's data, for the read after it.
    std::uint16_t endingHighSurrogate = 0;

private:
    TTCStatus writeRequest(std::size_t locatorLength);
    void writeData();
    TTCStatus readData();
    TTCStatus readReturnParameters(std::size_t locatorLength);
    TTCStatus readEnd();
    TTCStatus failCall(TTCStatus status);

    TTCStmt& statement_;
    TTCLob& lob_;
    LobLocator& locator_;
    LobOperation operation_;
};

TTCStatus TTCLobCall::writeRequest(std::size_t locatorLength) {
    TTCNetWriteBuffer& out = statement_.writeBuffer;
    const std::int32_t version = statement_.session().serverVersion;
    const bool newCall = version >= versionWithNewLobCall;
    ignoreOutcome(statement_.startCall(TTCFunction::LobOperation));
    ignoreOutcome(out.putOptVarSb4(static_cast<std::int32_t>(locatorLength)));
    ignoreOutcome(out.putUb1(0));
    ignoreOutcome(out.putVarSb4(destinationLength));
    if (!newCall) {
        ignoreOutcome(out.putVarSb4(sourceOffset));
        ignoreOutcome(out.putVarSb4(destinationOffset));
    } else {
        ignoreOutcome(out.putFill(0, 2));
    }
    ignoreOutcome(out.putUb1(charsetId ? 1 : 0));
    ignoreOutcome(out.putUb1(!newCall && amount ? 1 : 0));
    ignoreOutcome(out.putUb1(flagWanted ? 1 : 0));
    ignoreOutcome(out.putVarUb4(static_cast<std::uint32_t>(operation_)));
    ignoreOutcome(out.putOptVarSb4(1));
    if (newCall) {
        ignoreOutcome(out.putVarSb4(sourceOffset));
        ignoreOutcome(out.putVarSb4(destinationOffset));
        ignoreOutcome(out.putUb1(amount ? 1 : 0));
        if (version >= versionWithLobPadding) {
            ignoreOutcome(out.putFill(0, lobPadding));
        }
    }
    ignoreOutcome(out.putBytes(ByteView(locator_).first(locatorLength)));
    if (charsetId) {
        ignoreOutcome(out.putVarUb4(*charsetId));
    }
    const std::uint32_t sentAmount = lobAmount.value_or(amount.value_or(0));
    if (!newCall) {
        if (amount) {
            ignoreOutcome(out.putVarUb4(sentAmount));
            ignoreOutcome(out.putVarUb4(0));
        }
    } else {
        ignoreOutcome(out.putVarUb4(0));
        if (amount) {
            ignoreOutcome(out.putVarUb4(sentAmount));
        }
    }
    if (operation_ == LobOperation::Write || operation_ == LobOperation::Append) {
        writeData();
    }
    return out.status();
}

// The data goes as one chunk sequence, built as it is written, so that a LOB of any size takes no more memory
// than one chunk.
void TTCLobCall::writeData() {
    TTCNetWriteBuffer& out = statement_.writeBuffer;
    ignoreOutcome(out.putUb1(lobDataMessage));
    ignoreOutcome(out.putUb1(chunkedMarker));
    ChunkWriter chunks(out);
    if (lob_.needsVaryingWidth != 1) {
        chunks.put(data);
    } else if (dataCodePage == codePageUtf8) {
        if (utf8) {
            putVaryingFromUtf8(chunks, ByteView(utf8->joined).first(utf8->joinedLength));
            putVaryingFromUtf8(chunks, utf8->whole);
        } else {
            putVaryingFromUtf8(chunks, data);
        }
    } else {
        putVaryingFromUtf16(chunks, data, dataCodePage == codePageUtf16Be);
    }
    chunks.finish();
}

TTCStatus TTCLobCall::readData() {
    TTCNetReadBuffer& in = statement_.readBuffer;
    ChunkReader chunks(in);
    RETURN_IF_FAILED(chunks.start());
    if (lob_.needsVaryingWidth != 1) {
        for (;;) {
            std::size_t count = 0;
            RETURN_IF_FAILED(chunks.available(count));
            if (count == 0) {
                return TTCStatus::Ok;
            }
            const std::size_t kept = std::min(count, readCapacity - bytesRead);
            RETURN_IF_FAILED(chunks.read(ByteSpan(readBuffer + bytesRead, kept)));
            bytesRead += kept;
            RETURN_IF_FAILED(chunks.skip(count - kept));
        }
    }
    VaryingWidthStore store(readBuffer, readCapacity, wantedCodePage);
    if (heldHighSurrogate != 0) {
        store.add(heldHighSurrogate);
    }
    for (;;) {
        std::uint8_t length = 0;
        bool ended = false;
        RETURN_IF_FAILED(chunks.next(length, ended));
        if (ended) {
            break;
        }
        if (length > 2) {
            return in.setStatus(TTCStatus::ProtocolError);
        }
        std::uint32_t unit = 0;
        for (std::uint8_t at = 0; at < length; ++at) {
            std::uint8_t byte = 0;
            RETURN_IF_FAILED(chunks.next(byte, ended));
            if (ended) {
                return in.setStatus(TTCStatus::ProtocolError);
            }
            unit = (unit << 8) | byte;
        }
        store.add(unit);
    }
    bytesRead = store.finish(&endingHighSurrogate);
    return TTCStatus::Ok;
}

TTCStatus TTCLobCall::readReturnParameters(std::size_t locatorLength) {
    TTCNetReadBuffer& in = statement_.readBuffer;
    ignoreOutcome(in.getBytes(ByteSpan(locator_).first(locatorLength)));
    if (charsetId) {
        ignoreOutcome(in.skipVarUb2());
    }
    if (amount) {
        std::uint32_t returned = 0;
        ignoreOutcome(in.getVarUb4(returned));
        if (operation_ == LobOperation::Read) {
            lobAmount = returned;
        } else {
            amount = returned;
        }
    }
    if (flagWanted) {
        ignoreOutcome(in.skipVarSb2());
    }
    return in.status();
}

TTCStatus TTCLobCall::readEnd() {
    TTCNetReadBuffer& in = statement_.readBuffer;
    std::uint8_t type = 0;
    RETURN_IF_FAILED(in.getUb1(type));
    if (type == static_cast<std::uint8_t>(TTCMessageType::Notification)) {
        RETURN_IF_FAILED(statement_.readPiggyback());
        RETURN_IF_FAILED(in.getUb1(type));
    }
    if (type != static_cast<std::uint8_t>(TTCMessageType::Status)) {
        return in.setStatus(TTCStatus::ProtocolError);
    }
    const TTCStatus status = statement_.readStatus();
    if (status == TTCStatus::NoData) {
        statement_.resultOpen = false;
    }
    return status;
}

// A failed call carries message 11606 on top of the transport's record.
TTCStatus TTCLobCall::failCall(TTCStatus status) {
    statement_.session().record(static_cast<std::int32_t>(LobMessage::LobCallFailed)).messageNumber =
        static_cast<std::int32_t>(LobMessage::LobCallFailed);
    return status;
}

TTCStatus TTCLobCall::run() {
    const std::size_t locatorLength = loadBigEndian<std::uint16_t>(locator_.data()) + std::size_t{2};
    if (locatorLength > locator_.size()) {
        // The locator is read from, and returned into, the caller's buffer only: nothing is sent.
        statement_.session().record(TTCStatus::ProtocolError).messageNumber =
            static_cast<std::int32_t>(TTCMessage::ProtocolError);
        return TTCStatus::ProtocolError;
    }
    if (const TTCStatus written = writeRequest(locatorLength); written != TTCStatus::Ok) {
        return failCall(statement_.reportStatus(written));
    }
    const bool timed = statement_.timeouts != nullptr && statement_.timeouts->querySeconds != 0;
    if (timed) {
        statement_.useQueryTimeout();
    }
    const bool reading = operation_ == LobOperation::Read;
    TTCStatus status = statement_.sendAndRead(reading ? expectLobData : expectReturnParameters);
    if (!failed(status)) {
        TTCNetReadBuffer& in = statement_.readBuffer;
        std::uint8_t type = static_cast<std::uint8_t>(TTCMessageType::ReturnParameters);
        if (reading) {
            ignoreOutcome(readData());
            ignoreOutcome(in.getUb1(type));
        }
        if (in.status() == TTCStatus::Ok && type != static_cast<std::uint8_t>(TTCMessageType::ReturnParameters)) {
            ignoreOutcome(in.setStatus(TTCStatus::ProtocolError));
        }
        if (in.status() == TTCStatus::Ok) {
            ignoreOutcome(readReturnParameters(locatorLength));
        }
        status = in.status() == TTCStatus::Ok ? readEnd() : in.status();
        if (failed(status) && status == in.status()) {
            status = statement_.reportStatus(status);
        }
    }
    if (timed) {
        statement_.useConnectionTimeout();
    }
    return failed(status) ? failCall(status) : status;
}

namespace {

/// A LOB call on a statement with a handle, or the record of a missing one.
TTCStatus withLob(TTCStmt& statement, TTCLob* lob) {
    if (lob == nullptr) {
        statement.session().record(TTCStatus::Error).messageNumber = static_cast<std::int32_t>(LobMessage::NoLobHandle);
        return TTCStatus::Error;
    }
    return TTCStatus::Ok;
}

/// Whether writes of this LOB go out whole characters at a time: UTF-8 data in the varying-width form.
bool cutsAtCharacters(const TTCLob& lob) {
    return lob.needsVaryingWidth == 1 && lob.dataCodePage == codePageUtf8;
}

/// Runs a write or append whose data is cut at characters (or nothing when not one character is whole yet) and
/// holds the bytes of the character that it ended inside; `nextOffset` is where a write that continues this one
/// starts, 0 for an append.
TTCStatus runHoldingCutCharacter(TTCLob& lob, TTCLobCall& call, std::uint64_t nextOffset) {
    TTCLob::HeldCharacters& held = lob.held;
    held.writeByteCount = 0;
    const TTCStatus status = call.utf8 && call.utf8->sentBytes() == 0 ? TTCStatus::Ok : call.run();
    if (call.utf8 && !failed(status)) {
        held.writeBytes = call.utf8->held;
        held.writeByteCount = call.utf8->heldCount;
        held.writeOffset = nextOffset;
    }
    return status;
}

/// Bytes held from an earlier call that the caller's data no longer continues are lost: the caller hears of it.
TTCStatus refuseCutCharacter(TTCStmt& statement, TTCLob& lob) {
    lob.held.writeByteCount = 0;
    statement.session().record(TTCStatus::Error).messageNumber =
        static_cast<std::int32_t>(CursorMessage::LobCharacterCut);
    return TTCStatus::Error;
}

/// Amounts travel as 32-bit numbers.
bool fitsAmount(std::uint64_t value) {
    return value <= std::numeric_limits<std::uint32_t>::max();
}

bool usesUtf16Units(const TTCLob& lob) {
    return isUtf16Page(lob.dataCodePage);
}

/// The UTF-16 units of the whole UTF-8 characters in the data: a character above U+FFFF travels as its surrogate
/// pair and counts twice.
std::uint32_t utf8Units(ByteView data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    std::size_t units = zoUTF8CharLen(text);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        constexpr std::uint8_t fourByteLead = 0xF0;
        constexpr std::size_t fourBytes = 4;
        if (lead >= fourByteLead && at + fourBytes <= text.size()) {
            ++units;
            at += fourBytes - 1;
        }
    }
    return static_cast<std::uint32_t>(units);
}

} // namespace

TTCStatus TTCStmt::getLobLength(TTCLob* lob, LobLocator& locator, std::uint64_t& length) {
    RETURN_IF_FAILED(withLob(*this, lob));
    length = 0;
    TTCLobCall call(*this, *lob, locator, LobOperation::GetLength);
    call.amount = 0;
    const TTCStatus status = call.run();
    if (!failed(status)) {
        length = call.amount.value_or(0);
    }
    return status;
}

TTCStatus TTCStmt::readLob(TTCLob* lob, LobLocator& locator, std::size_t& bytes, std::uint64_t& amount,
                           std::uint64_t offset, std::byte* buffer, std::int32_t codePage) {
    RETURN_IF_FAILED(withLob(*this, lob));
    if (!fitsAmount(amount) || !fitsAmount(offset) || (buffer == nullptr && bytes != 0)) {
        return fail(TTCStatus::BadArgument);
    }
    TTCLobCall call(*this, *lob, locator, LobOperation::Read);
    call.amount = static_cast<std::uint32_t>(amount);
    call.lobAmount = static_cast<std::uint32_t>(amount);
    call.sourceOffset = static_cast<std::int32_t>(offset);
    if (lob->charsetId != 0) {
        call.charsetId = lob->charsetId;
    }
    call.readBuffer = buffer;
    call.readCapacity = bytes;
    call.wantedCodePage = codePage;
    // A pair that the last read cut in two comes together only in the read that continues it.
    TTCLob::HeldCharacters& held = lob->held;
    if (held.readHighSurrogate != 0 && held.readOffset == offset) {
        call.heldHighSurrogate = held.readHighSurrogate;
    }
    held.readHighSurrogate = 0;
    const TTCStatus status = call.run();
    bytes = call.bytesRead;
    if (!failed(status)) {
        amount = call.lobAmount.value_or(0);
        held.readHighSurrogate = call.endingHighSurrogate;
        held.readOffset = offset + amount;
    }
    return status;
}

TTCStatus TTCStmt::writeLob(TTCLob* lob, LobLocator& locator, std::uint64_t offset, ByteView data) {
    RETURN_IF_FAILED(withLob(*this, lob));
    if (data.empty()) {
        return TTCStatus::Ok;
    }
    if (!fitsAmount(data.size()) || !fitsAmount(offset)) {
        return fail(TTCStatus::BadArgument);
    }
    TTCLobCall call(*this, *lob, locator, LobOperation::Write);
    call.amount = static_cast<std::uint32_t>(usesUtf16Units(*lob) ? data.size() / 2 : data.size());
    call.sourceOffset = static_cast<std::int32_t>(offset);
    call.data = data;
    call.dataCodePage = lob->dataCodePage;
    std::uint64_t nextOffset = 0;
    if (cutsAtCharacters(*lob)) {
        // The bytes held from the write before belong in front of this one only when it continues that one, at the
        // offset where the whole characters written end; there the completed character is written.
        const TTCLob::HeldCharacters& held = lob->held;
        if (held.writeByteCount != 0 && held.writeOffset != offset) {
            return refuseCutCharacter(*this, *lob);
        }
        call.utf8 = splitUtf8(held.writeBytes.data(), held.writeByteCount, data);
        call.amount = static_cast<std::uint32_t>(call.utf8->sentBytes());
        // The offset counts the characters' UTF-16 units, as the varying-width form carries them.
        nextOffset = offset + joinedUnits(*call.utf8) + utf8Units(call.utf8->whole);
    }
    const TTCStatus status = runHoldingCutCharacter(*lob, call, nextOffset);
    return status == TTCStatus::NoData ? TTCStatus::Ok : status;
}

TTCStatus TTCStmt::appendLob(TTCLob* lob, LobLocator& locator, ByteView data) {
    RETURN_IF_FAILED(withLob(*this, lob));
    if (data.empty()) {
        return TTCStatus::Ok;
    }
    if (!fitsAmount(data.size())) {
        return fail(TTCStatus::BadArgument);
    }
    TTCLobCall call(*this, *lob, locator, LobOperation::Append);
    if (usesUtf16Units(*lob)) {
        call.amount = static_cast<std::uint32_t>(data.size() / 2);
    } else if (lob->dataCodePage == codePageUtf8) {
        call.amount = utf8Units(data);
    } else {
        call.amount = static_cast<std::uint32_t>(data.size());
    }
    call.data = data;
    call.dataCodePage = lob->dataCodePage;
    if (cutsAtCharacters(*lob)) {
        if (lob->held.writeByteCount != 0 && lob->held.writeOffset != 0) {
            // Held by a write, which only the write that continues it completes.
            return refuseCutCharacter(*this, *lob);
        }
        call.utf8 = splitUtf8(lob->held.writeBytes.data(), lob->held.writeByteCount, data);
        call.amount = joinedUnits(*call.utf8) + utf8Units(call.utf8->whole);
    }
    const TTCStatus status = runHoldingCutCharacter(*lob, call, 0);
    return status == TTCStatus::NoData ? TTCStatus::Ok : status;
}

TTCStatus TTCStmt::endLobWrites(TTCLob* lob) {
    RETURN_IF_FAILED(withLob(*this, lob));
    return lob->held.writeByteCount == 0 ? TTCStatus::Ok : refuseCutCharacter(*this, *lob);
}

TTCStatus TTCStmt::openFileLob(TTCLob* lob, LobLocator& locator) {
    RETURN_IF_FAILED(withLob(*this, lob));
    TTCLobCall call(*this, *lob, locator, LobOperation::OpenFile);
    call.amount = session().serverVersion >= versionWithFileAmount ? openFileAmount : 0;
    call.flagWanted = true;
    return call.run();
}

TTCStatus TTCStmt::closeFileLob(TTCLob* lob, LobLocator& locator) {
    RETURN_IF_FAILED(withLob(*this, lob));
    return TTCLobCall(*this, *lob, locator, LobOperation::CloseFile).run();
}

TTCStatus TTCStmt::freeTemporaryLob(TTCLob* lob, LobLocator& locator) {
    RETURN_IF_FAILED(withLob(*this, lob));
    return TTCLobCall(*this, *lob, locator, LobOperation::FreeTemporary).run();
}

TTCStatus TTCStmt::createTemporaryLob(TTCLob* lob, LobLocator& locator, std::uint8_t charsetForm) {
    RETURN_IF_FAILED(withLob(*this, lob));
    constexpr std::uint8_t nationalForm = 2;
    TTCLobCall call(*this, *lob, locator, LobOperation::CreateTemporary);
    const bool clob = lob->lobType == OracleType::Clob;
    std::int32_t codePage = 0;
    if (clob) {
        call.destinationLength = temporaryClobLength;
        call.sourceOffset = charsetForm;
        call.destinationOffset = temporaryClobOffset;
        call.charsetId = lob->charsetId;
        const TTCConnData* data = server_->connectionData();
        codePage = charsetForm == nationalForm && data != nullptr ? data->nationalCodePage : server_->sessionCodePage;
    } else {
        call.destinationOffset = temporaryBlobOffset;
        call.charsetId = temporaryBlobCharset;
    }
    call.amount = temporaryAmount;
    call.flagWanted = true;
    const TTCStatus status = call.run();
    if (failed(status)) {
        return status;
    }
    const std::int32_t version = session().serverVersion;
    const bool utf16Locator = (std::to_integer<std::uint8_t>(locator[locatorFormByte]) & locatorUtf16Bit) != 0;
    const bool varyingVersion =
        version < versionWithLocatorCodePage &&
        std::find(std::begin(versionsWithoutVaryingWidth), std::end(versionsWithoutVaryingWidth), version) ==
            std::end(versionsWithoutVaryingWidth);
    lob->needsVaryingWidth = varyingVersion && utf16Locator ? 1 : 0;
    lob->charsetForm = charsetForm;
    if (!utf16Locator) {
        lob->dataCodePage = codePage;
    } else if (lob->needsVaryingWidth == 1) {
        lob->dataCodePage = codePageUtf16Le;
    } else if (version < versionWithLocatorCodePage) {
        lob->dataCodePage = server_->byteOrder == bigEndianSession ? codePageUtf16Be : codePageUtf16Le;
    } else {
        lob->dataCodePage = (std::to_integer<std::uint8_t>(locator[locatorOrderByte]) & locatorLittleEndianBit) != 0
                                ? codePageUtf16Le
                                : codePageUtf16Be;
    }
    return status;
}

} // namespace vantorel
