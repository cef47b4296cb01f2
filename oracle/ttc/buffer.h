#pragma once

#include "oracle/tns/net_buffer.h"
#include "oracle/ttc/message_types.h"
#include "oracle/ttc/server_values.h"
#include "oracle/ttc/session.h"

#include <cstdint>

namespace vantorel {

class TnsReplyStart;

/// The ROWID of the last row that a call touched, as the status record gives it.
struct TTCRowid {
    std::uint32_t objectNumber = 0;
    std::uint16_t fileNumber = 0;
    std::uint8_t extra = 0;
    std::uint32_t blockNumber = 0;
    std::uint16_t slotNumber = 0;
};

/// What a call wants of its status record or return parameters; each output is filled only when given.
struct TTCReplyOutputs {
    std::uint32_t* rowCount = nullptr;
    TTCRowid* rowid = nullptr;
    std::int16_t* cursor = nullptr;
};

/// The pair of packet buffers of the session or of one statement, and the one dispatcher through which every call
/// goes. One exchange runs at a time on a session: the caller builds the request (`startCall`, then the arguments),
/// calls `exchange`, reads the body that the expectation hands back and only then starts another call on the session
/// or any of its statements. Every failure is recorded on the session's error handler.
class TTCBuffer {
public:
    explicit TTCBuffer(TTCSession& session) : readBuffer(session), writeBuffer(session), session_(&session) {}
    TTCBuffer(const TTCBuffer&) = delete;
    TTCBuffer& operator=(const TTCBuffer&) = delete;
    virtual ~TTCBuffer() = default;

    TTCSession& session() const { return *session_; }

    /// Starts a function call in the write buffer: data flags 0, then 3, the code and 0. Clears both sticky statuses.
    /// An answer to a break that the session still owes is read first.
    TTCStatus startCall(TTCFunction function);
    /// Reads the server's answer to a break that reached it after this buffer's call had completed. Nothing here.
    virtual TTCStatus answerOwedBreak() { return TTCStatus::Ok; }

    /// Sends the request and reads the reply up to the body that the expectation names. The read position is then at
    /// its first byte, or the call has ended. Answers `Ok`, `NoData` for Oracle error 1403 unless `noDataIsError`,
    /// `Error` for a server error, a REFUSE or an unexpected packet, or the transport's or format's status; all are
    /// recorded. With `alreadyRead` the first reply packet is in the read buffer already and nothing is sent.
    /// On a session that is not connected it answers `NotConnected` without touching the socket.
    TTCStatus exchange(TTCExpectation expect, const TTCReplyOutputs& outputs = {}, bool alreadyRead = false);
    /// The type byte of the message that the last `exchange` stopped behind (0 before any): the body that the caller
    /// reads next is of this type.
    std::uint8_t lastMessageType() const { return lastMessageType_; }

    /// Reads a status record whose type byte has been read: `Ok`, `NoData`, `Error` for the server's error (recorded
    /// with its number and text), or a decoder's failure, reported.
    TTCStatus readStatus(const TTCReplyOutputs& outputs = {});
    /// The head of a return-parameter message; with `cursor` the third number is the cursor. A decoder's failure is
    /// left to the caller to report.
    TTCStatus readReturnNumbers(std::int16_t* cursor);
    /// A notification piggybacked on a reply, whose type byte has been read; read and dropped. A kind that must not
    /// come is recorded as a protocol error; a decoder's failure is left to the caller to report.
    TTCStatus readPiggyback();
    /// What follows the numbers of a return-parameter message, skipped: on servers that send more than the numbers,
    /// a counted block, the key/value pairs and, with `returnTrailer`, the trailer.
    TTCStatus skipReturnParameterTail();
    /// The break/reset exchange for the MARKER in the read buffer.
    TTCStatus answerMarker();

    /// Records a status on the session's handler and answers the record. For `BreakReceived` it first answers the
    /// MARKER and reads the status record that follows it, and records `Ok` instead.
    TTCError& recordError(TTCStatus status, std::int32_t nativeError = 0);
    /// For a caller whose encoder or decoder failed: `BreakReceived` answers the MARKER and reads the status record
    /// that must follow it, whose result it answers (a reply without one is a protocol error); any other status is
    /// recorded, unless it is `Error`, which has been. A lost line, a protocol error and a malformed number close the
    /// line; a time-out on a socket that has closed records the lost connection too.
    TTCStatus reportStatus(TTCStatus status, std::int32_t nativeError = 0);

    TTCNetReadBuffer readBuffer;
    TTCNetWriteBuffer writeBuffer;

    /// The server sends REFUSE texts and warnings as chunked strings (set by the protocol negotiation).
    bool chunkedTexts = false;
    /// A status record with Oracle error 1403 counts as an error, not as no data.
    bool noDataIsError = false;
    /// The write buffer holds a block of complete, sealed packets, which go out unchanged.
    bool sendRawBlock = false;
    /// Return parameters end with a counted block (on servers from version 102000 on).
    bool returnTrailer = false;
    /// Receives the server's time zone and edition name; may be null.
    TTCServerValues* serverValues = nullptr;

private:
    TTCStatus readConnectReply(TnsReplyStart& start);
    TTCStatus dispatchPacket(TTCExpectation expect, const TTCReplyOutputs& outputs);
    TTCStatus dispatchMessage(TTCExpectation expect, std::uint8_t received, const TTCReplyOutputs& outputs);
    TTCStatus dispatchToStatus(std::uint8_t expected, std::uint8_t received, const TTCReplyOutputs& outputs);
    TTCStatus dispatchDescribe(std::uint8_t received, const TTCReplyOutputs& outputs);
    TTCStatus dispatchBody(TTCExpectation expect, std::uint8_t received, const TTCReplyOutputs& outputs);
    TTCStatus readReturnParameters(TTCExpectation expect, const TTCReplyOutputs& outputs);
    TTCStatus readKeyValuePairs(const TTCReplyOutputs& outputs);
    TTCStatus skipReturnParameters();
    TTCStatus readWarning();
    TTCStatus readStatusOrFail(std::uint8_t received, const TTCReplyOutputs& outputs);
    /// Leaves a decoder's failure unrecorded, as the read buffer's sticky status.
    TTCStatus readStatusRecord(const TTCReplyOutputs& outputs);
    TTCStatus readNextType(std::uint8_t& received);
    TTCStatus skipTrailer();
    TTCStatus convertEditionName(ByteView name);
    TTCStatus unexpected();

    TTCSession* session_;
    std::uint8_t lastMessageType_ = 0;
};

} // namespace vantorel
