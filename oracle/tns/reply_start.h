#pragma once

#include "oracle/tns/net_buffer.h"
#include "oracle/tns/status.h"

namespace vantorel {

/// The TNS side of one request and its reply, shared by the attach and the TTC dispatcher: it sends the request,
/// awaits the reply's first packet and answers what TNS may put in front of it. Every failure is recorded on the
/// link; a lost line or a malformed packet also leaves the session not connected.
class TnsReplyStart {
public:
    /// `chunkedTexts`: the server sends REFUSE texts as chunked strings.
    TnsReplyStart(TTCNetReadBuffer& reader, TTCNetWriteBuffer& writer, bool chunkedTexts = false)
        : reader_(reader), writer_(writer), link_(reader.link()), chunkedTexts_(chunkedTexts) {}

    /// Sends the packet in the write buffer, or with `rawBlock` the block of sealed packets it holds.
    TTCStatus send(bool rawBlock = false);

    /// Reads the first packet of the reply. A REFUSE is recorded with its text and gives `Error`; a MARKER is answered
    /// and the reply that follows the reset takes the place of the interrupted one; empty DATA packets are passed over.
    /// While a break is pending and no time-out is in force, each wait is the link's interrupt time-out. With
    /// `alreadyRead` the packet in the buffer is taken as the first one.
    TTCStatus receiveFirstPacket(bool alreadyRead = false);

    /// Reads the ACCEPT in the buffer: the SDU (within 512 and 16384) becomes the session's, and when it changed both
    /// buffers get areas of the new size. Fails with `Error` when that memory is missing; the SDU stays changed.
    TTCStatus readAccept();

    /// Completes the break/reset exchange for the MARKER in the buffer: restarts the cipher streams, sends a reset
    /// MARKER, awaits the server's reset and reads the first packet of the reply that follows it.
    TTCStatus answerMarker();

private:
    TTCStatus readPacketOrFail();
    TTCStatus readRefuse();
    TTCStatus readMarkerValue(std::uint8_t& kind, std::uint8_t& value);

    TTCNetReadBuffer& reader_;
    TTCNetWriteBuffer& writer_;
    TnsLink& link_;
    bool chunkedTexts_;
};

/// The text that a REFUSE carries, as the error shows it: the catalog's text for the server error named by "(ERR=n)"
/// when it lies from 12500 to 12526, the catalog's format filled with any other number, else the data as it came.
/// Answers the message whose text it is, or 0 for the data itself.
std::int32_t refuseMessage(std::string_view data, std::int32_t& serverError);

} // namespace vantorel
