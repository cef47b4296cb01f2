#pragma once

#include "drda/wire/code_points.h"
#include "drda/wire/frame.h"
#include "drda/wire/net_buffer.h"
#include "drda/wire/paged_buffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// One DDM object of a reply. Its data lies from `dataStart` to `end`, wholly inside the DSS that holds it.
struct DrdaObjectHeader {
    std::uint16_t codePoint = 0;
    std::uint64_t start = 0;
    std::uint64_t dataStart = 0;
    std::uint64_t end = 0;
    /// The header had an extended length (LL 0x8008 and the like).
    bool extended = false;
    /// The header had LL 0x8004: the data runs to the end of its DSS.
    bool streamed = false;
    std::uint16_t correlationId = 0;

    std::uint64_t dataLength() const { return end - dataStart; }
    bool is(CodePoint other) const { return codePoint == codePointValue(other); }
};

/// One who reads a reply's bytes where the reply buffer holds them (`DrdaNetReadBuffer::viewHeld`). It is told
/// before those bytes move or go, and copies then what it still needs; the call cannot fail.
class DrdaReplyBorrower {
public:
    virtual void replyChanging() = 0;

protected:
    ~DrdaReplyBorrower() = default;
};

/// Receives one reply chain and serves it object by object.
///
/// The frame is taken apart as the bytes arrive: the contents of each DSS go into the store without their DSS and
/// continuation headers, an encrypted DSS deciphered and without its pad, so every object lies in one piece. Every
/// length from the server is checked before it is used: a frame or an object that does not fit what holds it is a
/// protocol error (message 1202), which breaks the line. A read that runs past the current object or DSS is one too.
class DrdaNetReadBuffer : public DrdaNetBuffer {
public:
    DrdaNetReadBuffer();
    ~DrdaNetReadBuffer();

    /// The store pages of a statement's reply buffer, from the query block size; a positive cache size sets the
    /// memory kept before the store spills to a file.
    void setStoreSizes(std::int64_t cacheSize, std::uint32_t queryBlockSize);

    /// Receives one reply chain. In a poll that finds nothing, `noData` is set and the call succeeds; the next call
    /// goes on where this one stopped, also in the middle of a chain.
    Status receiveReply(ReplyWait wait, bool* noData = nullptr);
    /// The socket received this buffer's reply while finishing it for another: the next `receiveReply` returns at once.
    void markReplyReceived() { replyReceived_ = true; }
    bool receiving() const { return receiving_; }
    /// Bytes of a further reply have arrived already.
    bool replyWaiting() const { return incomingStart_ < incomingEnd_; }
    /// Empties the buffer for a new exchange; bytes already received for the next reply stay.
    void clear();

    /// The cipher of encrypted object DSS (not owned); without one such a DSS is a protocol error.
    void setCipher(DssCipher* cipher) { cipher_ = cipher; }

    /// The numeric order and SQLAM level of a new exchange: those before a type definition of the last reply.
    void prepareForNewReply();
    /// A TYPDEFNAM of the reply: the order in force changes, and the one before comes back for the next request.
    void setReplyNumberOrder(NumberOrder order);
    /// The order in force becomes the one of every following exchange too.
    void setSessionNumberOrder(NumberOrder order);

    std::uint16_t defaultSqlamLevel = 0;
    std::uint16_t sqlamLevel = 0;
    std::uint16_t overrideSqlamLevel = 0;
    /// Restored into the CCSIDs in force at each reply and each change of correlation id.
    std::uint16_t defaultSingleByteCcsid = windowsLatinCcsid;
    std::uint16_t defaultMixedCcsid = 0;
    std::uint16_t defaultDoubleByteCcsid = 0;

    // Parsing.

    /// Whether objects remain in the chain.
    bool atEnd() const;
    std::uint64_t position() const { return store_.position; }
    /// Moves into the next DSS of the chain.
    Status nextSegment();
    /// Reads the header of the next object, stepping into the next DSS at the end of one.
    Status readObjectHeader(DrdaObjectHeader& header);
    /// The code point and length of the first object of the next DSS, without moving; nothing when no DSS follows or
    /// it holds no whole object header.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> peekNextDssObject();
    /// Positions past the objects that the reply loop has entered stop the reads inside them.
    void enterObject(const DrdaObjectHeader& header);
    /// Leaves every entered object that ends at or before the position.
    void leaveFinishedObjects();
    Status skipTo(std::uint64_t position);
    Status skipObject(const DrdaObjectHeader& header) { return skipTo(header.end); }
    /// Bytes left before the end of the innermost object entered, or of the DSS.
    std::uint64_t available() const;

    Status readByte(std::uint8_t& value);
    Status readShort(std::int16_t& value);
    Status readUShort(std::uint16_t& value);
    Status readInt(std::int32_t& value);
    Status readLong(std::int64_t& value);
    /// Without an output the bytes are skipped.
    Status readBytes(ByteSpan out);
    Status skipBytes(std::uint64_t count);
    /// In the numeric byte order in force.
    Status readNumShort(std::int16_t& value);
    Status readNumInt(std::int32_t& value);
    Status readNumLong(std::int64_t& value);
    /// In the numeric byte order, and converted to IEEE when the server's floats are hexadecimal.
    Status readNumFloat(float& value);
    Status readNumDouble(double& value);
    /// Reads the bytes and reverses them under the little-endian order.
    Status readReversedBytes(ByteSpan out);
    /// The next bytes in one piece, valid until the next read.
    Status view(std::size_t count, ByteView& bytes);
    /// The next bytes, read where the reply is held, when they lie there in one piece; false, with nothing read,
    /// when they do not. The view stays valid until the borrower is told that the reply changes: it is the one
    /// borrower now, the one before is told at once. A borrower that is going away calls `stopLending`.
    bool viewHeld(std::size_t count, DrdaReplyBorrower& borrower, ByteView& bytes);
    void stopLending(const DrdaReplyBorrower& borrower) {
        if (borrower_ == &borrower) {
            borrower_ = nullptr;
        }
    }

    // Text (the whole string is always consumed; only whole characters that fit are stored).

    /// Converts into `out` and terminates the text when there is room; `length` is the bytes stored.
    Status readText(std::uint16_t sourceCcsid, std::uint16_t targetCcsid, std::size_t byteCount, std::span<char> out,
                    std::size_t& length, bool wipe = false);
    Status readText(std::uint16_t sourceCcsid, std::uint16_t targetCcsid, std::size_t byteCount, std::string& out);
    Status readTextAsUtf16(std::uint16_t sourceCcsid, std::size_t byteCount, std::u16string& out);
    Status readDbcsText(std::uint16_t targetCcsid, std::size_t byteCount, std::string& out) {
        return readText(doubleByteCcsid, targetCcsid, byteCount, out);
    }
    /// A mixed and a single-byte string, each behind its 2-byte length; the one that is not empty.
    Status readMixedSingleText(std::uint16_t targetCcsid, std::string& out);
    /// Message tokens, whose separator bytes 0xFF survive the conversion.
    Status readMessageTokens(std::size_t mixedLength, std::size_t singleLength, std::uint16_t targetCcsid,
                             std::string& out);

    /// Appends the data of an object to another store.
    Status copyObjectData(const DrdaObjectHeader& header, DrdaPagedBuffer& target);

    /// For a reply that cannot be followed: posts message 1202 and breaks the line.
    Status protocolError();

    /// The unread rest of a reply, set aside while further exchanges use the buffer, and its reading state.
    class SetAside;
    /// Copies the reply, read up to where it stands, aside; the buffer itself goes on unchanged.
    Status setAside(std::unique_ptr<SetAside>& reply);
    /// The reply set aside comes back in place of what the buffer holds, to be read on where it stood.
    Status takeBack(SetAside& reply);

private:
    /// Drops what arrived of the reply and breaks the line.
    void abandonReply();

    struct ReplyDss {
        std::uint64_t start;
        std::uint64_t end;
        std::uint8_t flags;
        std::uint16_t correlationId;
        bool encrypted;
    };

public:
    class SetAside {
    public:
        SetAside();
        ~SetAside();

    private:
        friend class DrdaNetReadBuffer;
        DrdaPagedBuffer store_;
        std::vector<ReplyDss> dss_;
        std::size_t current_ = 0;
        std::vector<std::uint64_t> entered_;
        NumberOrder numberOrder_ = NumberOrder::BigEndian;
        std::optional<NumberOrder> savedNumberOrder_;
        std::uint16_t sqlamLevel_ = 0;
        std::uint16_t singleByteCcsid_ = 0;
        std::uint16_t mixedCcsid_ = 0;
        std::uint16_t doubleByteCcsid_ = 0;
    };

private:
    enum class Expect { DssHeader, ContinuationHeader, SegmentData };

    Status receiveMore(ReplyWait wait, bool& nothing);
    /// Receives the rest of the segment, and the header behind it, in place at the end of the store.
    Status receiveIntoStore(ReplyWait wait, bool& nothing);
    Status finishReceive(LineRead result, bool& nothing);
    /// The size of the header that the frame expects next; 0 inside a segment.
    std::size_t headerSize() const;
    /// The size of the header that follows the segment being received; 0 at the end of the reply.
    std::size_t headerBehindSegment() const;
    Status takeFrame();
    Status finishDss();
    Status decryptDss(ReplyDss& dss);
    void startReply();
    std::uint64_t boundary() const;
    Status require(std::uint64_t count);
    void restoreCcsids();
    /// Tells the borrower, before the store changes.
    void recallLoan();

    DrdaPagedBuffer store_;
    DrdaPagedBuffer ciphertext_;
    std::vector<ReplyDss> dss_;
    std::size_t current_ = 0; ///< the DSS being parsed, from 1; 0 before the first
    std::vector<std::uint64_t> entered_;
    std::vector<std::byte> scratch_;
    DrdaReplyBorrower* borrower_ = nullptr;
    DssCipher* cipher_ = nullptr;

    // The receiving side.
    /// Received bytes not yet taken lie from `incomingStart_` to `incomingEnd_`.
    std::vector<std::byte> incoming_;
    std::size_t incomingStart_ = 0;
    std::size_t incomingEnd_ = 0;
    Expect expect_ = Expect::DssHeader;
    std::size_t segmentLeft_ = 0;
    bool segmentContinued_ = false;
    /// The segment is long: its data is received into the store, and the header behind it alone.
    bool streaming_ = false;
    bool receiving_ = false;
    bool replyReceived_ = false;
    ReplyDss building_{};

    std::optional<NumberOrder> savedNumberOrder_;
};

} // namespace vantorel
