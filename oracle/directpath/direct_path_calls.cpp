/*
 * Builds the request bytes of the prepare, stream and end calls in the shared write buffer,
 * exchanges each one, and carries what the replies say back into the cursor record. Prepare comes
 * first: it fills the columns, the cursor number and the agreed stream level that later calls
 * send. Puts go unchecked one by one; each call tests the buffer's status once before its
 * exchange. The caller must keep the call buffer and cursor record alive, since the load holds
 * references to both.
 */
#include "oracle/directpath/direct_path_load.h"

#include "oracle/directpath/messages.h"
#include "support/errors/catalog.h"

#include <algorithm>
#include <array>
#include <string>

// The three calls of a direct-path load and the capacity of a stream call. The stream and end calls name a cursor
// output, which makes the dispatcher read their return parameters whole: numbers, skipped bytes, pairs and trailer.

namespace vantorel {

namespace {

// The value goes out as the last byte of a name entry and tells the server what the name stands
// for.
enum class NameKind : std::uint8_t { Table = 1, Schema = 3, Column = 4 };

constexpr std::array<std::uint8_t, 2> prepareFixed = {0x01, 0x01};
constexpr std::array<std::uint8_t, 9> prepareOptions = {0x01, 0x01, 0x10, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 9> prepareNewOptions = {0x01, 0x01, 0x19, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 20> prepareTail = {0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                                      0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 18> prepareNewTail = {0x02, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0x00, 0x00, 0x00,
                                                         0x00, 0x00, 0x01, 0x01, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<std::uint8_t, 4> callTail = {0x00, 0x00, 0x00, 0x01};
constexpr std::uint8_t present = 1;
/// The stream length always takes three value bytes, whatever its value.
constexpr std::uint8_t streamLengthBytes = 3;
constexpr std::size_t functionCallHeader = 3; // 03, the code and the sequence number

template <std::size_t size>
ByteView bytesOfArray(const std::array<std::uint8_t, size>& bytes) {
    return bytesOf(bytes.data(), bytes.size());
}

/// The bytes of the shortest var form of a number.
std::size_t varSize(std::uint32_t magnitude) {
    // One byte is counted before any value byte, so 0 takes 1 byte, 5 takes 2 and 300 (0x12C)
    // takes 3.
    std::size_t size = 1;
    for (; magnitude != 0; magnitude >>= 8) {
        ++size;
    }
    return size;
}

/// The record names the server's size in the catalog's text.
TTCStatus refuseStreamLevel(TTCSession& session, std::uint16_t serverLevel) {
    constexpr auto message = DirectPathMessage::StreamSizeTooSmall;
    TTCError& error = session.record(TTCStatus::Error);
    error.messageNumber = static_cast<std::int32_t>(message);
    std::u16string text(winGetString(MessageId(message)).view());
    const std::string number = std::to_string(serverLevel);
    if (const std::size_t at = text.find(u"%d1"); at != std::u16string::npos) {
        // The number consists of ASCII digits, so widening char by char is exact. A catalog text
        // without the placeholder is used as it stands.
        text.replace(at, 3, std::u16string(number.begin(), number.end()));
    }
    ignoreOutcome(error.setText(text));
    return TTCStatus::Error;
}

} // namespace

DirectPathLoad::DirectPathLoad(TTCBuffer& call, DirectPathCursor& cursor, Exchange exchange)
    : call_(call), cursor_(cursor), exchange_(std::move(exchange)) {}

TTCStatus DirectPathLoad::run(TTCExpectation expect, const TTCReplyOutputs& outputs) {
    return exchange_ ? exchange_(expect, outputs) : call_.exchange(expect, outputs);
}

void DirectPathLoad::putNameEntry(std::u16string_view name, std::uint8_t kind) {
    TTCNetWriteBuffer& out = call_.writeBuffer;
    ignoreOutcome(out.putVarUb4(static_cast<std::uint32_t>(name.size())));
    ignoreOutcome(out.putText(name, true));
    const std::array<std::uint8_t, 3> tail = {0x00, 0x01, kind};
    ignoreOutcome(out.putBytes(bytesOfArray(tail)));
}

TTCStatus DirectPathLoad::prepare(std::optional<std::u16string_view> schema, std::u16string_view table,
                                  std::span<const std::u16string_view> columns, std::uint32_t options,
                                  const DescribeReader& readDescribe) {
    // Both the option bit and the server version must agree. The result is used twice below, for
    // the option bytes and for the extra tail, and the two must match.
    const bool newPrepare =
        (options & bulkLoadOptionNewPrepare) != 0 && call_.session().serverVersion >= directPathNewPrepareVersion;
    TTCNetWriteBuffer& out = call_.writeBuffer;
    ignoreOutcome(call_.startCall(TTCFunction::DirectPathPrepare));
    ignoreOutcome(out.putBytes(bytesOfArray(prepareFixed)));
    ignoreOutcome(out.putUb1(present));
    // Counts the name entries that follow: the table, the schema if given, and the columns. A
    // schema with three columns gives 5.
    ignoreOutcome(out.putVarSb4(static_cast<std::int32_t>(columns.size() + (schema ? 2 : 1))));
    ignoreOutcome(out.putBytes(bytesOfArray(newPrepare ? prepareNewOptions : prepareOptions)));
    if (schema) {
        putNameEntry(*schema, static_cast<std::uint8_t>(NameKind::Schema));
    }
    putNameEntry(table, static_cast<std::uint8_t>(NameKind::Table));
    for (const std::u16string_view column : columns) {
        putNameEntry(column, static_cast<std::uint8_t>(NameKind::Column));
    }
    ignoreOutcome(out.putVarUb4(cursor_.streamLevel));
    ignoreOutcome(out.putVarUb4(cursor_.streamLevel));
    ignoreOutcome(out.putBytes(bytesOfArray(prepareTail)));
    if (newPrepare) {
        ignoreOutcome(out.putBytes(bytesOfArray(prepareNewTail)));
    }
    // Stops a request that was not written whole from being exchanged, so it has to stay after the
    // last put.
    if (const TTCStatus written = out.status(); written != TTCStatus::Ok) {
        return call_.reportStatus(written);
    }
    RETURN_IF_FAILED(run(expectReturnParameters, {}));
    return readPrepareReply(readDescribe);
}

TTCStatus DirectPathLoad::readPrepareReply(const DescribeReader& readDescribe) {
    TTCNetReadBuffer& in = call_.readBuffer;
    // A second prepare on the same load must not append to the columns of the first.
    columns_.clear();
    RETURN_IF_FAILED(readDescribe(columns_));
    std::uint32_t count = 0;
    std::uint16_t serverLevel = 0;
    ignoreOutcome(in.skipVarSb4());
    ignoreOutcome(in.getVarUb4(count));
    ignoreOutcome(in.skipVarSb4());
    ignoreOutcome(in.getVarUb2(serverLevel));
    // Starts at 2 because the count covers the number skipped before the level and the level
    // itself: a count of 5 leaves three to skip. The status test ends the loop at the first failed
    // read, however large the count.
    for (std::uint32_t index = 2; index < count && in.status() == TTCStatus::Ok; ++index) {
        ignoreOutcome(in.skipVarSb4());
    }
    std::uint8_t type = 0;
    ignoreOutcome(in.getUb1(type));
    if (type == static_cast<std::uint8_t>(TTCMessageType::Notification) && in.status() == TTCStatus::Ok) {
        ignoreOutcome(call_.readPiggyback());
        ignoreOutcome(in.getUb1(type));
    }
    // Tested before the type, so that a failed read is reported as itself and not as a protocol
    // error.
    if (const TTCStatus read = in.status(); read != TTCStatus::Ok) {
        return call_.reportStatus(read);
    }
    if (type != static_cast<std::uint8_t>(TTCMessageType::Status)) {
        return call_.reportStatus(TTCStatus::ProtocolError);
    }
    const TTCStatus status = call_.readStatus({.cursor = &cursor_.cursorId});
    // No data is not a failure here: the prepare goes on to settle the stream level.
    if (status == TTCStatus::NoData) {
        cursor_.resultOpen = false;
    } else if (status != TTCStatus::Ok) {
        return status;
    }
    // Checked only after the status record, so a server error takes precedence. A level of 199 is
    // refused and 200 accepted; on refusal the statement's own level stays unchanged.
    if (serverLevel < directPathLeastStreamLevel) {
        return refuseStreamLevel(call_.session(), serverLevel);
    }
    // The level can only fall: from 300, a server level of 250 gives 250, while 8000 leaves 300.
    cursor_.streamLevel = std::min(cursor_.streamLevel, serverLevel);
    return TTCStatus::Ok;
}

std::size_t DirectPathLoad::streamHeaderSize() const {
    // Must match what sendStream puts before the data; the 2 stands for the present byte and the
    // length's size byte. With cursor 5 and level 300 the sum is 3 + 2 + 2 + 3 + 3 + 4 = 17. The
    // cast keeps a negative cursor number from being sign-extended to four bytes.
    return functionCallHeader + varSize(static_cast<std::uint16_t>(cursor_.cursorId)) + 2 + streamLengthBytes +
           varSize(cursor_.streamLevel) + callTail.size();
}

std::size_t DirectPathLoad::streamCapacity(std::size_t bufferSize) const {
    const std::size_t packetSize = call_.writeBuffer.link().sdu;
    // At least one packet, at most what a three-byte length can express. std::clamp needs the
    // packet size not to exceed that upper bound.
    const std::size_t buffer = std::clamp(bufferSize, packetSize, directPathLargestBuffer);
    // Every packet slot keeps the room of its trailer: the write buffer's capacity is the SDU less that room.
    const std::size_t payload = call_.writeBuffer.capacity() - tnsDataPayloadOffset;
    // A partial packet is dropped: 256000 bytes at an SDU of 8192 give 31 packets.
    const std::size_t packets = buffer / packetSize;
    const std::size_t header = streamHeaderSize();
    // The sizes are unsigned, so the comparison keeps a header larger than the room from wrapping
    // to a huge capacity; the result is then 0.
    return packets * payload > header ? packets * payload - header : 0;
}

TTCStatus DirectPathLoad::sendStream(ByteView data) {
    TTCNetWriteBuffer& out = call_.writeBuffer;
    ignoreOutcome(call_.startCall(TTCFunction::DirectPathStream));
    ignoreOutcome(out.putVarSb4(cursor_.cursorId));
    ignoreOutcome(out.putUb1(present));
    ignoreOutcome(out.putUb1(streamLengthBytes));
    ignoreOutcome(out.putUb3(static_cast<std::uint32_t>(data.size())));
    ignoreOutcome(out.putVarUb4(cursor_.streamLevel));
    ignoreOutcome(out.putBytes(bytesOfArray(callTail)));
    // The packets that fill up go out sealed as they are completed; the last goes with the exchange.
    ignoreOutcome(out.putBytes(data));
    if (const TTCStatus written = out.status(); written != TTCStatus::Ok) {
        return call_.reportStatus(written);
    }
    std::uint32_t rows = 0;
    // Receives the reply's cursor number in a local, which leaves the statement's own number
    // untouched.
    std::int16_t returned = 0;
    RETURN_IF_FAILED(run(expectReturnParametersThenStatus, {.rowCount = &rows, .cursor = &returned}));
    // Reached only when the exchange succeeded, so a failed stream adds nothing to the total.
    cursor_.rowsLoaded += rows;
    return TTCStatus::Ok;
}

TTCStatus DirectPathLoad::end(EndOption option) {
    TTCNetWriteBuffer& out = call_.writeBuffer;
    ignoreOutcome(call_.startCall(TTCFunction::DirectPathFinish));
    ignoreOutcome(out.putUb1(present));
    ignoreOutcome(out.putUb1(static_cast<std::uint8_t>(option)));
    ignoreOutcome(out.putVarSb4(cursor_.cursorId));
    ignoreOutcome(out.putBytes(bytesOfArray(callTail)));
    if (const TTCStatus written = out.status(); written != TTCStatus::Ok) {
        return call_.reportStatus(written);
    }
    std::int16_t returned = 0;
    RETURN_IF_FAILED(run(expectReturnParametersThenStatus, {.cursor = &returned}));
    // Cleared only after success; a failed end leaves the number in the statement.
    cursor_.cursorId = 0;
    return TTCStatus::Ok;
}

} // namespace vantorel
