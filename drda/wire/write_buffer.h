#pragma once

#include "drda/wire/code_points.h"
#include "drda/wire/frame.h"
#include "drda/wire/net_buffer.h"
#include "drda/wire/paged_buffer.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantorel {

class DrdaNetReadBuffer;

/// Whole DSSs copied out of a chain, to be written again into a later one.
struct DrdaSavedDss {
    struct Dss {
        std::uint64_t length;
        DssType type;
        std::uint8_t flags;
    };
    std::vector<std::byte> contents;
    std::vector<Dss> dss;

    bool empty() const { return dss.empty(); }
    void clear() {
        contents.clear();
        dss.clear();
    }
};

/// Builds one request chain and sends it in one go: `beginDss`, objects and their scalars, `endDss`, and so on for
/// each DSS, then `sendRequest`. Positions count the bytes of the DSS contents; the frame itself (DSS headers, the
/// continuation headers every 32767 bytes, the lengths) is made only when the chain goes out.
///
/// The first failure (memory, a conversion, a misuse) sticks: every later write does nothing, and `sendRequest`
/// discards the chain and fails, so that no half-written request reaches the server in front of the next one.
class DrdaNetWriteBuffer : public DrdaNetBuffer {
public:
    using Position = std::uint64_t;

    DrdaNetWriteBuffer();
    ~DrdaNetWriteBuffer();

    /// Discards the chain; the next DSS has correlation id 1.
    void clear();
    bool hasFailed() const { return failed_; }
    bool empty() const { return dss_.empty(); }
    Position position() const { return store_.size(); }
    /// The correlation id that the next DSS takes, unless it continues the last one's.
    std::uint16_t nextCorrelationId() const { return nextCorrelationId_; }

    /// Reports the DSS's correlation id. A DSS after one with `sameCorrelation` keeps its id. A DSS behind one that is
    /// not `chained` fails as a malformed request: the DSS before it ended the chain.
    Status beginDss(DssType type, std::uint8_t flags, std::uint16_t* correlationId = nullptr);
    /// Begins a DSS with the correlation id that its chain assigned. An id other than the one that the flags of the
    /// DSSs before it give fails as a malformed request, and the chain cannot go out.
    Status beginDssWithId(DssType type, std::uint8_t flags, std::uint16_t correlationId);
    /// Fails as `beginDssWithId` does when the next DSS would not take `correlationId`: for a writer that is told
    /// where its part of the chain begins and writes it on its own.
    Status expectCorrelationId(std::uint16_t correlationId);
    Status endDss();
    /// Closes the DSS with another type and flags than it was begun with.
    Status endDssWithFormat(DssType type, std::uint8_t flags);

    Position beginObject(CodePoint codePoint) { return beginObject(codePointValue(codePoint)); }
    Position beginObject(std::uint16_t codePoint);
    /// For an object known to be large: the 0x8008 header. Gives the position of the 4-byte extended length.
    Position beginExtendedObject(std::uint16_t codePoint);
    /// An object of more than 0x7FFF bytes takes the extended form; its data moves 4 bytes on.
    Status endObject(Position start);
    Status endExtendedObject(Position lengthPosition);

    /// A whole object: its header and the data.
    Status writeObject(std::uint16_t codePoint, ByteView data);
    Status writeObject(CodePoint codePoint, ByteView data) { return writeObject(codePointValue(codePoint), data); }
    /// An object holding one 2-byte number.
    Status writeShortObject(std::uint16_t codePoint, std::uint16_t value);
    Status writeShortObject(CodePoint codePoint, std::uint16_t value) {
        return writeShortObject(codePointValue(codePoint), value);
    }
    /// An object holding CCSID 500 text, padded with EBCDIC blanks to `width` bytes when it is shorter.
    Status writeEbcdicObject(CodePoint codePoint, std::u16string_view text, std::size_t width = 0);

    Status writeBytes(ByteView bytes);
    Status writeByte(std::uint8_t value) { return writeBytes(bytesOf(&value, 1)); }
    Status writeRepeatedByte(std::uint8_t value, std::size_t count);
    /// Big-endian.
    Status writeShort(std::uint16_t value);
    Status writeInt(std::uint32_t value);
    Status writeLong(std::int64_t value);
    /// The FD:OCA indicator of a present value, then the number.
    Status writeNullableShort(std::uint16_t value);
    Status writeNullableInt(std::uint32_t value);
    Status writeNullableLong(std::int64_t value);
    /// In the numeric byte order in force.
    Status writeNumShort(std::uint16_t value);
    Status writeNumInt(std::uint32_t value);
    Status writeNumLong(std::uint64_t value);
    /// An IEEE single, big-endian whatever the order in force.
    Status writeFloat(std::uint32_t bits) { return writeInt(bits); }
    /// Overwrites bytes already written.
    Status writeAt(Position position, ByteView bytes);

    /// Copies the DSSs begun at or after `start` (a position that `position` gave just before a `beginDss`). Fails,
    /// leaving `saved` empty, when one is still open, the chain has failed or no DSS begins at `start`.
    Status saveDss(Position start, DrdaSavedDss& saved);
    /// Appends saved DSSs to the chain, each taking its correlation id here as `beginDss` gives it.
    Status writeSavedDss(const DrdaSavedDss& saved);

    /// Enciphers the open DSS, whose first object begins at `objectStart`, and closes it as an encrypted object DSS. A
    /// DSS of any length is enciphered whole and then cut into segments like any other.
    Status encryptObjectData(Position objectStart, DssCipher& cipher);
    Status encryptAndEndDss(DssCipher& cipher, Position objectStart, std::uint8_t flags);

    /// Sends the chain and empties the buffer. With `resetCorrelation` the next chain starts with id 1. Before it
    /// goes, the reply buffer takes back the numeric order and SQLAM level of a new exchange. A failure discards the
    /// chain, as does a chain whose last DSS is `chained` to one that does not follow. A chain that holds a secret
    /// (`secret`) shows only its size in a packet log and is wiped afterwards.
    Status sendRequest(bool resetCorrelation, DrdaNetReadBuffer* reply, bool secret = false);

    /// The chain as it would go to the server.
    std::vector<std::byte> frameChain();

    // Text, converted from UTF-16 into the CCSIDs of the wire.

    /// CCSID 500, without a length.
    Status writeEbcdic(std::u16string_view text);
    /// CCSID 500 with each substitute byte made 0.
    Status writeEbcdicName(std::u16string_view text);
    /// CCSID 500, the whole text, followed by EBCDIC blanks up to `width` bytes.
    Status writePaddedEbcdic(std::u16string_view text, std::size_t width);
    /// A field of `width` characters (two bytes each for UTF-16), cut or padded with the target's blank.
    Status writeFixedText(ByteView text, std::size_t width, std::uint16_t sourceCcsid, std::uint16_t targetCcsid);
    Status writeFixedTextW(std::u16string_view text, std::size_t width, std::uint16_t targetCcsid);
    /// The same field into a caller's bytes.
    Status fillFixedTextW(std::u16string_view text, ByteSpan field, std::uint16_t targetCcsid);
    Status fillFixedText(ByteView text, ByteSpan field, std::uint16_t sourceCcsid, std::uint16_t targetCcsid);
    /// A 2-byte length and the text; the length counts characters for UTF-16 and bytes otherwise.
    Status writeVarText(ByteView text, std::uint16_t sourceCcsid, std::uint16_t targetCcsid,
                        std::size_t* byteLength = nullptr);
    Status writeVarTextW(std::u16string_view text, std::uint16_t targetCcsid, std::size_t* byteLength = nullptr);
    Status writeDbcsVarText(std::u16string_view text, std::size_t* byteLength = nullptr) {
        return writeVarTextW(text, doubleByteCcsid, byteLength);
    }
    /// A 4-byte length and the text.
    Status writeLongText(std::u16string_view text, std::uint16_t targetCcsid, std::size_t* byteLength = nullptr);
    /// The mixed string in the mixed CCSID and an empty single one, or without a mixed CCSID an empty mixed string and
    /// the single one.
    Status writeMixedSingleText(std::u16string_view text);

private:
    struct Dss {
        Position start;
        DssType type;
        std::uint8_t flags;
        std::uint16_t correlationId;
    };

    Status failWith(Status status);
    Status requireOpenDss();
    Status writeNumber(std::uint64_t value, std::size_t size, bool bigEndian);
    Status writeLength(std::uint64_t length, std::size_t size, std::uint16_t targetCcsid);
    Position dssEnd(std::size_t index) const;
    void frameDss(std::size_t index, std::vector<std::byte>& out);

    DrdaPagedBuffer store_;
    std::vector<Dss> dss_;
    bool dssOpen_ = false;
    bool failed_ = false;
    std::uint16_t nextCorrelationId_ = 1;
};

} // namespace vantorel
