/*
 * Receives a DRDA reply from the line, strips its DSS framing and hands out its objects and
 * values. receiveReply alternates takeFrame, which consumes headers and segment data as a small
 * state machine over expect_, with receiveMore, which fetches more bytes, until a DSS without the
 * chained flag ends the reply. The data of all its DSSs lies end to end in store_, with the bounds
 * of each in dss_. Parsing then goes through readObjectHeader, enterObject and the read methods,
 * which move store_.position and do not pass boundary(). A violation of the format ends in
 * protocolError, which also gives up the line.
 */
#include "drda/wire/read_buffer.h"

#include "drda/types/value_codecs.h"
#include "drda/wire/ebcdic.h"
#include "drda/wire/messages.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace vantorel {
namespace {

// The room offered behind the bytes already held for an ordinary receive.
constexpr std::size_t receiveSize = 32768;
/// A segment with at least this much data still to come is received straight into the store.
constexpr std::size_t directReceiveLeast = 4096;
// A multiple of 8 and of 16, so for such block sizes each piece that is handed to the cipher
// consists of whole blocks.
constexpr std::size_t decryptPiece = 65536;
constexpr std::size_t largestCipherBlock = 16;
// The top bit of a length field is a mark, not part of the length: 0x8010 means 16 bytes with the
// mark set.
constexpr std::uint16_t lengthMask = 0x7FFF;
constexpr std::uint8_t tokenSeparator = 0xFF;
constexpr std::uint8_t separatorStandIn = 0x0B;

} // namespace

DrdaNetReadBuffer::DrdaNetReadBuffer() = default;
DrdaNetReadBuffer::~DrdaNetReadBuffer() {
    // A borrower that outlives the buffer keeps its own copy, and never reaches back into it.
    recallLoan();
}

// Rounds a size up to 32768 and adds one unit more: 1 gives 65536 and 32769 gives 98304. A given
// cache size is the limit unless 64 such pages of the query block are more. With both sizes absent
// the limit stays as it was.
void DrdaNetReadBuffer::setStoreSizes(std::int64_t cacheSize, std::uint32_t queryBlockSize) {
    recallLoan();
    constexpr std::uint64_t unit = 32768;
    const auto pageFor = [](std::uint64_t size) { return (size + unit - 1) / unit * unit + unit; };
    if (cacheSize > 0) {
        const std::uint64_t page = pageFor(static_cast<std::uint64_t>(cacheSize));
        store_.setMemoryLimit(static_cast<std::size_t>(std::max(page, 64 * pageFor(queryBlockSize))));
    } else if (queryBlockSize > 0) {
        store_.setMemoryLimit(static_cast<std::size_t>(DrdaPagedBuffer::pagesInMemory * pageFor(queryBlockSize)));
    }
}

// Forgets the reply held, but not the bytes in incoming_, which may already belong to the next
// one. The number order and the CCSIDs stay too.
void DrdaNetReadBuffer::clear() {
    recallLoan();
    store_.clear();
    ciphertext_.clear();
    dss_.clear();
    current_ = 0;
    entered_.clear();
    receiving_ = false;
    replyReceived_ = false;
    expect_ = Expect::DssHeader;
    streaming_ = false;
}

// Undoes a number order that setReplyNumberOrder put in force for one reply; without a saved order
// the present one is kept.
void DrdaNetReadBuffer::prepareForNewReply() {
    if (savedNumberOrder_) {
        numberOrder = *savedNumberOrder_;
        savedNumberOrder_.reset();
    }
    sqlamLevel = defaultSqlamLevel;
}

void DrdaNetReadBuffer::setReplyNumberOrder(NumberOrder order) {
    // Only the first change is saved. If the session is big-endian and a reply switches to
    // little-endian and then switches again, the saved order is still the session's.
    if (!savedNumberOrder_) {
        savedNumberOrder_ = numberOrder;
    }
    numberOrder = order;
}

void DrdaNetReadBuffer::setSessionNumberOrder(NumberOrder order) {
    numberOrder = order;
    // With the saved order gone, prepareForNewReply will not replace the new session order by an
    // older one.
    savedNumberOrder_.reset();
}

void DrdaNetReadBuffer::restoreCcsids() {
    singleByteCcsid = defaultSingleByteCcsid;
    mixedCcsid = defaultMixedCcsid;
    doubleByteCcsid = defaultDoubleByteCcsid;
}

// Bytes waiting in incoming_ are dropped with the line, since without a known frame position they
// could be taken for a header.
void DrdaNetReadBuffer::abandonReply() {
    receiving_ = false;
    expect_ = Expect::DssHeader;
    incomingStart_ = 0;
    incomingEnd_ = 0;
    if (line() != nullptr) {
        line()->abandon();
    }
}

DrdaNetReadBuffer::SetAside::SetAside() = default;
DrdaNetReadBuffer::SetAside::~SetAside() = default;

Status DrdaNetReadBuffer::setAside(std::unique_ptr<SetAside>& reply) {
    // The caller's pointer is empty until the copy is complete, so a failure does not leave a
    // partial reply in it.
    reply.reset();
    std::unique_ptr<SetAside> kept;
    RETURN_IF_FAILED(catchOutOfMemory([&] {
        kept = std::make_unique<SetAside>();
        kept->dss_ = dss_;
        kept->entered_ = entered_;
    }));
    // The whole store goes aside, so that the bounds of its DSS stay as they are.
    kept->store_.setMemoryLimit(store_.memoryLimit());
    // Copying reads the store through map, which leaves the memory block in place, so views lent
    // by viewHeld stay good. The append moves the copy's position to its end, which is why the
    // position is set afterwards.
    RETURN_IF_FAILED(kept->store_.appendFrom(store_, 0, store_.size()));
    kept->store_.position = store_.position;
    kept->current_ = current_;
    kept->numberOrder_ = numberOrder;
    kept->savedNumberOrder_ = savedNumberOrder_;
    kept->sqlamLevel_ = sqlamLevel;
    kept->singleByteCcsid_ = singleByteCcsid;
    kept->mixedCcsid_ = mixedCcsid;
    kept->doubleByteCcsid_ = doubleByteCcsid;
    reply = std::move(kept);
    return Status::Ok;
}

// Puts a reply from setAside back at the same offsets, so its DSS bounds and entered objects fit
// again. The lists are moved out of `reply`, which therefore can be taken back once only.
Status DrdaNetReadBuffer::takeBack(SetAside& reply) {
    recallLoan();
    store_.clear();
    ciphertext_.clear();
    RETURN_IF_FAILED(store_.appendFrom(reply.store_, 0, reply.store_.size()));
    store_.position = reply.store_.position;
    dss_ = std::move(reply.dss_);
    current_ = reply.current_;
    entered_ = std::move(reply.entered_);
    numberOrder = reply.numberOrder_;
    savedNumberOrder_ = reply.savedNumberOrder_;
    sqlamLevel = reply.sqlamLevel_;
    singleByteCcsid = reply.singleByteCcsid_;
    mixedCcsid = reply.mixedCcsid_;
    doubleByteCcsid = reply.doubleByteCcsid_;
    // The next receiveReply must not return this reply as one newly received.
    replyReceived_ = false;
    return Status::Ok;
}

// Common exit for malformed input. The line is given up before the error is posted, because the
// place where the next reply starts is no longer known.
Status DrdaNetReadBuffer::protocolError() {
    abandonReply();
    return fail(SqlState::LinkFailure, DrdaWireMessage::MalformedReply);
}

// Leaves incoming_ alone: a receive for the previous reply may have fetched the start of this one.
void DrdaNetReadBuffer::startReply() {
    recallLoan();
    store_.clear();
    ciphertext_.clear();
    dss_.clear();
    current_ = 0;
    entered_.clear();
    restoreCcsids();
    expect_ = Expect::DssHeader;
    streaming_ = false;
    receiving_ = true;
}

Status DrdaNetReadBuffer::receiveReply(ReplyWait wait, bool* noData) {
    if (noData != nullptr) {
        *noData = false;
    }
    // A reply already received is handed out once, without touching the line.
    if (replyReceived_) {
        replyReceived_ = false;
        return Status::Ok;
    }
    if (!receiving_) {
        startReply();
    }
    while (true) {
        // Frames are taken before anything is received, since the bytes waiting may complete the
        // reply and a receive could then wait for data that does not come.
        RETURN_IF_FAILED(takeFrame());
        if (!receiving_) {
            // Appending has moved the position to the end of the store; parsing starts from the
            // front.
            store_.position = 0;
            return Status::Ok;
        }
        bool nothing = false;
        RETURN_IF_FAILED(receiveMore(wait, nothing));
        if (nothing) {
            if (noData != nullptr) {
                *noData = true;
            }
            // receiving_ stays set, so the next call goes on with this reply where it stopped.
            return Status::Ok;
        }
    }
}

// Fetches bytes once, either into incoming_ behind those still waiting or directly into the store.
// It does not interpret them; takeFrame does that on the next round.
Status DrdaNetReadBuffer::receiveMore(ReplyWait wait, bool& nothing) {
    if (line() == nullptr || !line()->connected()) {
        receiving_ = false;
        return fail(SqlState::LinkFailure, DrdaWireMessage::NotConnected);
    }
    // The rest of a long segment is read where the store keeps it rather than copied there.
    if (expect_ == Expect::SegmentData && incomingStart_ == incomingEnd_ && segmentLeft_ >= directReceiveLeast &&
        !building_.encrypted) {
        return receiveIntoStore(wait, nothing);
    }
    // The bytes not yet taken move to the front; the buffer keeps its size, so that no receive fills it first.
    if (incomingStart_ != 0) {
        std::memmove(incoming_.data(), incoming_.data() + incomingStart_, incomingEnd_ - incomingStart_);
        incomingEnd_ -= incomingStart_;
        incomingStart_ = 0;
    }
    const std::size_t held = incomingEnd_;
    // Without room for the rest of the reply, what is left of it on the line cannot be read: the line goes, so that
    // the next request cannot take this reply's remains for its own.
    if (incoming_.size() < held + receiveSize &&
        failed(catchOutOfMemory([&] { incoming_.resize(held + receiveSize); }))) {
        abandonReply();
        return Status::Failed;
    }
    // Behind a long segment the next header is read alone, so that the data behind it is not taken with it.
    const std::size_t header = headerSize();
    // If 2 bytes of a 6-byte header are held after a long segment, 4 are asked for. Otherwise a
    // full receiveSize is offered.
    const std::size_t wanted = streaming_ && header > held ? header - held : receiveSize;
    std::size_t received = 0;
    const LineRead result = line()->read(*this, ByteSpan(incoming_).subspan(held, wanted), received, wait);
    if (result == LineRead::Arrived) {
        incomingEnd_ = held + std::min(received, wanted);
    }
    return finishReceive(result, nothing);
}

// Reads the rest of a plain segment into the tail of the store. This needs incoming_ to be empty,
// as waiting bytes would belong in front of what arrives.
Status DrdaNetReadBuffer::receiveIntoStore(ReplyWait wait, bool& nothing) {
    // The store may move its bytes to make room.
    recallLoan();
    // The segment's data and the header behind it, and nothing beyond: the bytes of the next reply stay on the line.
    const std::size_t header = headerBehindSegment();
    ByteSpan room;
    // incoming_ must hold a whole header before the copy below. After a failure here the segment's
    // rest is still on the line, so the line goes.
    if (failed(catchOutOfMemory([&] { incoming_.resize(std::max(incoming_.size(), header)); })) ||
        failed(store_.tailRoom(segmentLeft_ + header, room))) {
        abandonReply();
        return Status::Failed;
    }
    std::size_t received = 0;
    const LineRead result = line()->read(*this, room, received, wait);
    if (result == LineRead::Arrived) {
        received = std::min(received, room.size());
        // With 5000 bytes left in the segment and 5003 arrived, 5000 are committed and 3 go to
        // incoming_ as the start of the next header. The store may give less room than asked; then
        // the segment goes on with the next receive.
        const std::size_t data = std::min(received, segmentLeft_);
        // What arrived of the header goes where headers are read.
        std::copy_n(room.begin() + static_cast<std::ptrdiff_t>(data), received - data, incoming_.begin());
        incomingStart_ = 0;
        incomingEnd_ = received - data;
        store_.commitTail(data);
        segmentLeft_ -= data;
    }
    return finishReceive(result, nothing);
}

// Turns the outcome of a read into the state of the reply. That nothing arrived is no failure:
// `nothing` is set and the frame state is kept.
Status DrdaNetReadBuffer::finishReceive(LineRead result, bool& nothing) {
    switch (result) {
    case LineRead::Arrived:
        return Status::Ok;
    case LineRead::NothingArrived:
        nothing = true;
        return Status::Ok;
    case LineRead::Failed:
        break;
    }
    // What arrived of this reply cannot be followed any further.
    receiving_ = false;
    incomingStart_ = 0;
    incomingEnd_ = 0;
    expect_ = Expect::DssHeader;
    streaming_ = false;
    return Status::Failed;
}

std::size_t DrdaNetReadBuffer::headerBehindSegment() const {
    // As the frame goes on once the segment's data is taken: within its DSS, to the next DSS of the chain, or to the
    // end of the reply.
    if (segmentContinued_) {
        return dss::continuationHeaderSize;
    }
    return (building_.flags & chained) != 0 ? dss::headerSize : 0;
}

// The bytes that must be waiting before takeFrame can go on; 0 within segment data, where any
// number is of use.
std::size_t DrdaNetReadBuffer::headerSize() const {
    switch (expect_) {
    case Expect::DssHeader:
        return dss::headerSize;
    case Expect::ContinuationHeader:
        return dss::continuationHeaderSize;
    case Expect::SegmentData:
        break;
    }
    return 0;
}

// Consumes the waiting bytes as far as they go. It returns Ok both when the reply is complete,
// with receiving_ false, and when more bytes are needed, with expect_ telling what comes next.
Status DrdaNetReadBuffer::takeFrame() {
    // The store grows: its bytes may move.
    recallLoan();
    while (receiving_) {
        const ByteView waiting = ByteView(incoming_).subspan(incomingStart_, incomingEnd_ - incomingStart_);
        switch (expect_) {
        case Expect::DssHeader: {
            if (waiting.size() < dss::headerSize) {
                return Status::Ok;
            }
            // Bytes 0 and 1 are the length with its continuation mark, byte 2 the magic, byte 3
            // the format and bytes 4 and 5 the correlation id. A length shorter than the header
            // itself would wrap the subtraction below, so it is refused.
            const std::uint16_t length = loadBigEndian<std::uint16_t>(waiting.data());
            const auto format = std::to_integer<std::uint8_t>(waiting[3]);
            if (std::to_integer<std::uint8_t>(waiting[2]) != dss::magic || (length & lengthMask) < dss::headerSize) {
                return protocolError();
            }
            // The format byte splits in two: 0x43 gives the flags 0x40 and the type 3. Start and
            // end are both the present end of the store; finishDss sets the real end.
            building_ = {store_.size(), store_.size(), static_cast<std::uint8_t>(format & 0xF0),
                         loadBigEndian<std::uint16_t>(waiting.data() + 4),
                         (format & 0x0F) == static_cast<std::uint8_t>(DssType::EncryptedObject)};
            segmentLeft_ = (length & lengthMask) - dss::headerSize;
            segmentContinued_ = (length & dss::continuationBit) != 0;
            streaming_ = segmentLeft_ >= directReceiveLeast;
            incomingStart_ += dss::headerSize;
            expect_ = Expect::SegmentData;
            break;
        }
        case Expect::ContinuationHeader: {
            if (waiting.size() < dss::continuationHeaderSize) {
                return Status::Ok;
            }
            const std::uint16_t length = loadBigEndian<std::uint16_t>(waiting.data());
            if ((length & lengthMask) < dss::continuationHeaderSize) {
                return protocolError();
            }
            // A continuation belongs to the same DSS, so building_ stays and only the segment's
            // length and mark are renewed.
            segmentLeft_ = (length & lengthMask) - dss::continuationHeaderSize;
            segmentContinued_ = (length & dss::continuationBit) != 0;
            streaming_ = segmentLeft_ >= directReceiveLeast;
            incomingStart_ += dss::continuationHeaderSize;
            expect_ = Expect::SegmentData;
            break;
        }
        case Expect::SegmentData: {
            // A segment without data passes through here with a piece of 0 and ends at once. If
            // data is still due, all waiting bytes have been taken, which lets receiveMore choose
            // the direct receive.
            const std::size_t piece = std::min(segmentLeft_, waiting.size());
            // Ciphertext is collected apart, because it can be decrypted only once the whole DSS
            // is there.
            DrdaPagedBuffer& target = building_.encrypted ? ciphertext_ : store_;
            RETURN_IF_FAILED(target.append(waiting.first(piece)));
            incomingStart_ += piece;
            segmentLeft_ -= piece;
            if (segmentLeft_ != 0) {
                return Status::Ok;
            }
            if (segmentContinued_) {
                expect_ = Expect::ContinuationHeader;
                break;
            }
            RETURN_IF_FAILED(finishDss());
            expect_ = Expect::DssHeader;
            if ((building_.flags & chained) == 0) {
                // A DSS without the chained flag is the last of the reply; bytes behind it stay in
                // incoming_ for the next one.
                receiving_ = false;
            }
            break;
        }
        }
    }
    return Status::Ok;
}

// The end is taken after decryption, which appends the plaintext and cuts its pad, so dss_ holds
// the bounds of the plain data.
Status DrdaNetReadBuffer::finishDss() {
    if (building_.encrypted) {
        RETURN_IF_FAILED(decryptDss(building_));
    }
    building_.end = store_.size();
    dss_.push_back(building_);
    return Status::Ok;
}

Status DrdaNetReadBuffer::decryptDss(ReplyDss& dss) {
    // Block encryption with a pad gives at least one block and whole blocks only, so any other
    // length is malformed, as is an encrypted DSS without a cipher.
    if (cipher_ == nullptr || ciphertext_.size() == 0 || ciphertext_.size() % cipher_->blockSize() != 0) {
        return protocolError();
    }
    RETURN_IF_FAILED(cipher_->startDecryption());
    std::vector<std::byte> piece;
    std::vector<std::byte> plain;
    for (std::uint64_t at = 0; at < ciphertext_.size();) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(decryptPiece, ciphertext_.size() - at));
        piece.resize(count);
        RETURN_IF_FAILED(ciphertext_.readAt(at, piece));
        RETURN_IF_FAILED(cipher_->decryptMore(piece, plain));
        RETURN_IF_FAILED(store_.append(plain));
        at += count;
    }
    // The next encrypted DSS must start with an empty ciphertext_, since its length is checked as
    // a whole.
    ciphertext_.clear();
    // Only the pad goes: every object of the plaintext is parsed.
    std::array<std::byte, largestCipherBlock> tail{};
    const std::size_t block = cipher_->blockSize();
    // The plaintext of this DSS must hold a full block, or the tail read would reach into the data
    // of the DSS before it.
    if (block > tail.size() || store_.size() - dss.start < block ||
        failed(store_.readAt(store_.size() - block, ByteSpan(tail).first(block)))) {
        return protocolError();
    }
    // The last byte tells the length of the pad, and each pad byte must repeat it. With 8-byte
    // blocks, a tail ending in 03 03 03 loses 3 bytes; a pad of 8 drops a whole block.
    const auto pad = std::to_integer<std::uint8_t>(tail[block - 1]);
    if (pad == 0 || pad > block ||
        !std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(block - pad),
                     tail.begin() + static_cast<std::ptrdiff_t>(block),
                     [pad](std::byte byte) { return std::to_integer<std::uint8_t>(byte) == pad; })) {
        return protocolError();
    }
    return store_.truncate(store_.size() - pad);
}

bool DrdaNetReadBuffer::atEnd() const {
    return store_.position >= store_.size();
}

// Moves to the next DSS and forgets the objects entered in the last one. current_ counts from 1,
// with 0 for none yet, so the DSS being read is dss_[current_ - 1].
Status DrdaNetReadBuffer::nextSegment() {
    if (current_ >= dss_.size()) {
        return protocolError();
    }
    const std::uint16_t previousId = current_ != 0 ? dss_[current_ - 1].correlationId : 0;
    ++current_;
    const ReplyDss& dss = dss_[current_ - 1];
    // CCSIDs that were changed while parsing hold for the DSSs of one correlation id; another id
    // starts from the defaults again.
    if (current_ == 1 || dss.correlationId != previousId) {
        restoreCcsids();
    }
    store_.position = dss.start;
    entered_.clear();
    return Status::Ok;
}

// Gives the code point first and the length field second, though they lie in the opposite order.
// The length is raw, marks included, and the position does not move.
std::optional<std::pair<std::uint16_t, std::uint16_t>> DrdaNetReadBuffer::peekNextDssObject() {
    if (current_ >= dss_.size()) {
        return std::nullopt;
    }
    const ReplyDss& next = dss_[current_];
    std::array<std::byte, dss::objectHeaderSize> bytes;
    if (next.end - next.start < bytes.size() || failed(store_.readAt(next.start, bytes))) {
        return std::nullopt;
    }
    return std::pair{loadBigEndian<std::uint16_t>(bytes.data() + 2), loadBigEndian<std::uint16_t>(bytes.data())};
}

// The end of the innermost entered object, or of the DSS outside any object. Before the first DSS
// it is 0, so nothing is available.
std::uint64_t DrdaNetReadBuffer::boundary() const {
    std::uint64_t end = current_ != 0 ? dss_[current_ - 1].end : 0;
    if (!entered_.empty()) {
        end = std::min(end, entered_.back());
    }
    return end;
}

std::uint64_t DrdaNetReadBuffer::available() const {
    const std::uint64_t end = boundary();
    return end > store_.position ? end - store_.position : 0;
}

// From here until the position reaches its end, reads are confined to this object. Objects are
// entered from the outside in, as boundary() looks at the last one.
void DrdaNetReadBuffer::enterObject(const DrdaObjectHeader& header) {
    entered_.push_back(header.end);
}

void DrdaNetReadBuffer::leaveFinishedObjects() {
    // Several objects can end at the same offset: if an inner and an outer one both end at 100,
    // both go at position 100.
    while (!entered_.empty() && store_.position >= entered_.back()) {
        entered_.pop_back();
    }
}

// Steps out of finished objects, on to the next DSS if need be, and parses the header there. The
// position then stands at the object's data. The object is not entered; the caller decides that
// with enterObject.
Status DrdaNetReadBuffer::readObjectHeader(DrdaObjectHeader& header) {
    leaveFinishedObjects();
    // A loop, so that a DSS without data is passed over. When no DSS is left, nextSegment reports
    // the malformed reply.
    while (current_ == 0 || (entered_.empty() && store_.position >= dss_[current_ - 1].end)) {
        RETURN_IF_FAILED(nextSegment());
    }
    const std::uint64_t limit = boundary();
    if (limit - store_.position < dss::objectHeaderSize) {
        return protocolError();
    }
    std::array<std::byte, dss::objectHeaderSize> bytes;
    RETURN_IF_FAILED(store_.readAt(store_.position, bytes));
    const std::uint16_t length = loadBigEndian<std::uint16_t>(bytes.data());
    header = {};
    header.codePoint = loadBigEndian<std::uint16_t>(bytes.data() + 2);
    header.start = store_.position;
    header.correlationId = dss_[current_ - 1].correlationId;
    header.dataStart = header.start + dss::objectHeaderSize;

    // A streamed object has no length of its own and takes all that its surroundings still hold.
    if (length == dss::streamedLength) {
        header.streamed = true;
        header.extended = true;
        header.end = limit;
    } else if ((length & dss::extendedLengthMark) == dss::extendedLengthMark) {
        // The length field here tells the size of a further length field behind the code point,
        // which is eight bytes or else four.
        const std::size_t fieldSize = (length & lengthMask) - dss::objectHeaderSize == 8 ? 8 : 4;
        if (limit - header.dataStart < fieldSize) {
            return protocolError();
        }
        std::array<std::byte, 8> field{};
        RETURN_IF_FAILED(store_.readAt(header.dataStart, ByteSpan(field).first(fieldSize)));
        const std::uint64_t extended =
            fieldSize == 8 ? loadBigEndian<std::uint64_t>(field.data()) : loadBigEndian<std::uint32_t>(field.data());
        header.dataStart += fieldSize;
        header.extended = true;
        // The extended length counts the data alone, not the header. It is compared with what is
        // left, so that a huge value cannot overflow the sum below.
        if (extended > limit - header.dataStart) {
            return protocolError();
        }
        header.end = header.dataStart + extended;
    } else {
        if ((length & dss::continuationBit) != 0 || length < dss::objectHeaderSize || length > limit - header.start) {
            return protocolError();
        }
        // An ordinary length counts its own header: an object at 100 with length 10 ends at 110.
        header.end = header.start + length;
    }
    store_.position = header.dataStart;
    return Status::Ok;
}

// Moves forward only and within the present boundary; going back or past the end counts as a
// malformed reply.
Status DrdaNetReadBuffer::skipTo(std::uint64_t position) {
    if (position < store_.position || position > boundary()) {
        return protocolError();
    }
    store_.position = position;
    return Status::Ok;
}

// A shortage is more than a failed read: it abandons the reply and the line. Callers that merely
// want to know ask available().
Status DrdaNetReadBuffer::require(std::uint64_t count) {
    return available() >= count ? Status::Ok : protocolError();
}

Status DrdaNetReadBuffer::readBytes(ByteSpan out) {
    RETURN_IF_FAILED(require(out.size()));
    RETURN_IF_FAILED(store_.readAt(store_.position, out));
    store_.position += out.size();
    return Status::Ok;
}

Status DrdaNetReadBuffer::skipBytes(std::uint64_t count) {
    RETURN_IF_FAILED(require(count));
    store_.position += count;
    return Status::Ok;
}

// Gives the bytes in place where the store holds them together, and otherwise gathers them in
// scratch_. Either way they last only until the next view or change of the store, so callers
// convert or copy them at once.
Status DrdaNetReadBuffer::view(std::size_t count, ByteView& bytes) {
    RETURN_IF_FAILED(require(count));
    const ByteView window = store_.map(store_.position);
    if (window.size() >= count) {
        bytes = window.first(count);
    } else {
        scratch_.resize(count);
        RETURN_IF_FAILED(store_.readAt(store_.position, scratch_));
        bytes = ByteView(scratch_).first(count);
    }
    store_.position += count;
    return Status::Ok;
}

// Lends bytes in the store's memory block that stay put until replyChanging is called. False means
// that nothing was read and the position has not moved, so the caller can read a copy instead.
bool DrdaNetReadBuffer::viewHeld(std::size_t count, DrdaReplyBorrower& borrower, ByteView& bytes) {
    // Bytes moved to the spill file are read through a window that the next read replaces: they are not held.
    if (available() < count || store_.position < store_.memoryStart()) {
        return false;
    }
    const ByteView window = store_.map(store_.position);
    if (window.size() < count) {
        return false;
    }
    // There is one borrower at a time. The same one may collect many views under one loan, while a
    // new one first ends the loan of the other.
    if (borrower_ != &borrower) {
        recallLoan();
        borrower_ = &borrower;
    }
    bytes = window.first(count);
    store_.position += count;
    return true;
}

void DrdaNetReadBuffer::recallLoan() {
    // borrower_ is emptied before the call, so a borrower that gets back here from replyChanging
    // is not called again.
    if (DrdaReplyBorrower* const borrower = std::exchange(borrower_, nullptr); borrower != nullptr) {
        borrower->replyChanging();
    }
}

Status DrdaNetReadBuffer::readByte(std::uint8_t& value) {
    std::byte byte;
    RETURN_IF_FAILED(readBytes(ByteSpan(&byte, 1)));
    value = std::to_integer<std::uint8_t>(byte);
    return Status::Ok;
}

// This and the next three read fields that are big-endian whatever numberOrder says; the readNum
// methods follow numberOrder.
Status DrdaNetReadBuffer::readUShort(std::uint16_t& value) {
    std::array<std::byte, 2> bytes;
    RETURN_IF_FAILED(readBytes(bytes));
    value = loadBigEndian<std::uint16_t>(bytes.data());
    return Status::Ok;
}

Status DrdaNetReadBuffer::readShort(std::int16_t& value) {
    std::uint16_t bits;
    RETURN_IF_FAILED(readUShort(bits));
    value = static_cast<std::int16_t>(bits);
    return Status::Ok;
}

Status DrdaNetReadBuffer::readInt(std::int32_t& value) {
    std::array<std::byte, 4> bytes;
    RETURN_IF_FAILED(readBytes(bytes));
    value = static_cast<std::int32_t>(loadBigEndian<std::uint32_t>(bytes.data()));
    return Status::Ok;
}

Status DrdaNetReadBuffer::readLong(std::int64_t& value) {
    std::array<std::byte, 8> bytes;
    RETURN_IF_FAILED(readBytes(bytes));
    value = static_cast<std::int64_t>(loadBigEndian<std::uint64_t>(bytes.data()));
    return Status::Ok;
}

// Leaves the bytes with the most significant first: those of a little-endian server are turned
// round, others stay as they came.
Status DrdaNetReadBuffer::readReversedBytes(ByteSpan out) {
    RETURN_IF_FAILED(readBytes(out));
    if (numberOrder == NumberOrder::LittleEndian) {
        std::reverse(out.begin(), out.end());
    }
    return Status::Ok;
}

// The bytes 01 00 give 256 in big-endian order and 1 in little-endian order.
Status DrdaNetReadBuffer::readNumShort(std::int16_t& value) {
    std::array<std::byte, 2> bytes;
    RETURN_IF_FAILED(readBytes(bytes));
    value = static_cast<std::int16_t>(numberOrder == NumberOrder::BigEndian
                                          ? loadBigEndian<std::uint16_t>(bytes.data())
                                          : loadLittleEndian<std::uint16_t>(bytes.data()));
    return Status::Ok;
}

Status DrdaNetReadBuffer::readNumInt(std::int32_t& value) {
    std::array<std::byte, 4> bytes;
    RETURN_IF_FAILED(readBytes(bytes));
    value = static_cast<std::int32_t>(numberOrder == NumberOrder::BigEndian
                                          ? loadBigEndian<std::uint32_t>(bytes.data())
                                          : loadLittleEndian<std::uint32_t>(bytes.data()));
    return Status::Ok;
}

Status DrdaNetReadBuffer::readNumLong(std::int64_t& value) {
    std::array<std::byte, 8> bytes;
    RETURN_IF_FAILED(readBytes(bytes));
    value = static_cast<std::int64_t>(numberOrder == NumberOrder::BigEndian
                                          ? loadBigEndian<std::uint64_t>(bytes.data())
                                          : loadLittleEndian<std::uint64_t>(bytes.data()));
    return Status::Ok;
}

Status DrdaNetReadBuffer::readNumFloat(float& value) {
    std::int32_t bits = 0;
    RETURN_IF_FAILED(readNumInt(bits));
    // The byte order is settled by readNumInt; what remains is whether the bits are a base-16 or
    // an IEEE number.
    value = hexadecimalFloats ? drdaHexFloatToFloat(static_cast<std::uint32_t>(bits))
                              : std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    return Status::Ok;
}

Status DrdaNetReadBuffer::readNumDouble(double& value) {
    std::int64_t bits = 0;
    RETURN_IF_FAILED(readNumLong(bits));
    value = hexadecimalFloats ? drdaHexDoubleToDouble(static_cast<std::uint64_t>(bits))
                              : std::bit_cast<double>(static_cast<std::uint64_t>(bits));
    return Status::Ok;
}

Status DrdaNetReadBuffer::readText(std::uint16_t sourceCcsid, std::uint16_t targetCcsid, std::size_t byteCount,
                                   std::string& out) {
    ByteView bytes;
    RETURN_IF_FAILED(view(byteCount, bytes));
    return text().transcode(bytes, sourceCcsid, targetCcsid, out);
}

Status DrdaNetReadBuffer::readText(std::uint16_t sourceCcsid, std::uint16_t targetCcsid, std::size_t byteCount,
                                   std::span<char> out, std::size_t& length, bool wipe) {
    ByteView bytes;
    RETURN_IF_FAILED(view(byteCount, bytes));
    std::string converted;
    RETURN_IF_FAILED(text().transcode(bytes, sourceCcsid, targetCcsid, converted, wipe));
    // Only whole characters are kept, in whatever code page the text is.
    const std::size_t fits = text().wholeCharacterPrefix(bytesOf(std::string_view(converted)), targetCcsid, out.size());
    std::copy_n(converted.begin(), fits, out.begin());
    if (fits < out.size()) {
        out[fits] = '\0';
    }
    length = fits;
    if (wipe) {
        std::fill(converted.begin(), converted.end(), '\0');
    }
    return Status::Ok;
}

Status DrdaNetReadBuffer::readTextAsUtf16(std::uint16_t sourceCcsid, std::size_t byteCount, std::u16string& out) {
    ByteView bytes;
    RETURN_IF_FAILED(view(byteCount, bytes));
    return text().decode(bytes, sourceCcsid, out);
}

// Reads two texts, each behind a two-byte length, and joins them with the mixed one in front. A
// length of 0 is followed directly by the next field. Without a mixed CCSID the first text is
// taken as UTF-8.
Status DrdaNetReadBuffer::readMixedSingleText(std::uint16_t targetCcsid, std::string& out) {
    out.clear();
    std::uint16_t mixedLength = 0;
    RETURN_IF_FAILED(readUShort(mixedLength));
    std::string mixed;
    if (mixedLength != 0) {
        RETURN_IF_FAILED(readText(mixedCcsid != 0 ? mixedCcsid : utf8Ccsid, targetCcsid, mixedLength, mixed));
    }
    std::uint16_t singleLength = 0;
    RETURN_IF_FAILED(readUShort(singleLength));
    if (singleLength != 0) {
        RETURN_IF_FAILED(readText(singleByteCcsid, targetCcsid, singleLength, out));
    }
    if (mixedLength != 0) {
        out = std::move(mixed) + out;
    }
    return Status::Ok;
}

// Reads the mixed text if there is one and otherwise the single-byte text, keeping the 0xFF
// separators between tokens through the conversion.
Status DrdaNetReadBuffer::readMessageTokens(std::size_t mixedLength, std::size_t singleLength,
                                            std::uint16_t targetCcsid, std::string& out) {
    const std::size_t count = mixedLength != 0 ? mixedLength : singleLength;
    ByteView bytes;
    RETURN_IF_FAILED(view(count, bytes));
    // The view is read-only, so the separators are replaced in a copy.
    std::vector<std::byte> tokens(bytes.begin(), bytes.end());
    for (std::byte& byte : tokens) {
        if (std::to_integer<std::uint8_t>(byte) == tokenSeparator) {
            // 0xFF does not occur in UTF-8 and would not come through as itself. 0x0B is the
            // vertical tab in ASCII and in EBCDIC alike, so it does: 41 FF 42 is converted as 41
            // 0B 42 and ends as 41 FF 42.
            byte = std::byte{separatorStandIn};
        }
    }
    const std::uint16_t source = mixedLength != 0 ? (mixedCcsid != 0 ? mixedCcsid : utf8Ccsid) : singleByteCcsid;
    RETURN_IF_FAILED(text().transcode(tokens, source, targetCcsid, out, true));
    std::fill(tokens.begin(), tokens.end(), std::byte{0});
    if (mixedLength != 0) {
        // In the layout that readMixedSingleText reads, the length of the single-byte text stands
        // here; it is passed over so that the position is behind both texts.
        RETURN_IF_FAILED(skipBytes(2));
    }
    for (char& unit : out) {
        if (static_cast<std::uint8_t>(unit) == separatorStandIn) {
            unit = static_cast<char>(tokenSeparator);
        }
    }
    return Status::Ok;
}

// Works from the header's offsets and not from the position, which stays where it is. The object
// may thus have been passed already, as long as the store still holds the same reply.
Status DrdaNetReadBuffer::copyObjectData(const DrdaObjectHeader& header, DrdaPagedBuffer& target) {
    if (header.dataStart > header.end || header.end > store_.size()) {
        return protocolError();
    }
    return target.appendFrom(store_, header.dataStart, header.end - header.dataStart);
}

} // namespace vantorel
