/*
 * Brings a request to the server and the reader to the first packet of the reply that a caller can
 * parse. receiveFirstPacket loops on the type of the packet in the reader: refusals end in
 * readRefuse, while markers go to answerMarker, which reads on itself, so the loop then judges the
 * new packet. Reader and writer share one link, whose breakPending, connected and sdu fields are
 * updated here as the exchange goes on. readPacketOrFail puts the time-out and the failure record
 * around each packet read.
 */
#include "oracle/tns/reply_start.h"

#include "framework/connect/socket.h"
#include "oracle/tns/messages.h"
#include "support/errors/catalog.h"

#include <charconv>
#include <string>
#include <vector>

namespace vantorel {

namespace {

constexpr std::int32_t firstListenerError = 12500;
constexpr std::int32_t lastListenerError = 12526;
// The catalog texts for the range lie at a fixed distance: 12500 to 12526 become messages 13100 to
// 13126.
constexpr std::int32_t listenerTextOffset = 600;
constexpr std::size_t refuseDataOffset = 12; // behind the two reason bytes and the length
constexpr std::size_t acceptFixedSize = 24;  // up to the connect data's length
constexpr std::size_t markerKindOffset = 8;
constexpr std::size_t markerValueOffset = 10;

std::u16string widened(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (const char c : text) {
        // Going through unsigned char keeps the byte E9 at 0x00E9; a signed char would be extended
        // to 0xFFE9.
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

// The catalog's format for a refusal by a server error outside the listener's range, filled with the number.
std::u16string formatRefuseText(std::int32_t serverError) {
    const CatalogText format = winGetString(TnsMessage::RefuseFormat);
    std::u16string text(format.view());
    const std::u16string number = widened(std::to_string(serverError));
    if (const std::size_t place = text.find(u"%d1"); place != std::u16string::npos) {
        text.replace(place, 3, number);
    } else {
        // A catalog text without the placeholder still shows the number, at its end.
        text += u" " + number;
    }
    return text;
}

} // namespace

// "(ERR=12514)" gives message 13114 with serverError 12514, and "(ERR=942)" gives RefuseFormat
// with 942. Only the first key is examined. If no number closed by a parenthesis follows it, both
// the result and serverError are 0.
std::int32_t refuseMessage(std::string_view data, std::int32_t& serverError) {
    serverError = 0;
    constexpr std::string_view errorKey = "(ERR=";
    const std::size_t key = data.find(errorKey);
    if (key == std::string_view::npos) {
        return 0;
    }
    const std::string_view rest = data.substr(key + errorKey.size());
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The test for the end of the data must come before *end is read, as a text cut off behind the
    // digits leaves end one past the last character.
    if (error != std::errc{} || end == rest.data() || end == rest.data() + rest.size() || *end != ')') {
        return 0;
    }
    serverError = number;
    if (number >= firstListenerError && number <= lastListenerError) {
        return number + listenerTextOffset;
    }
    return static_cast<std::int32_t>(TnsMessage::RefuseFormat);
}

TTCStatus TnsReplyStart::send(bool rawBlock) {
    const TTCStatus sent = rawBlock ? writer_.sendRaw() : writer_.sendPacket();
    if (sent != TTCStatus::Ok) {
        // The line is broken only for a lost connection; other failures are recorded and leave it
        // up. The caller gets the sender's own status in each case.
        if (sent == TTCStatus::ConnectionLost) {
            link_.breakLine();
        }
        ignoreOutcome(link_.fail(sent));
    }
    return sent;
}

TTCStatus TnsReplyStart::readPacketOrFail() {
    // A time-out in force already bounds the wait for the server's answer to a break: a recovery's own, or the
    // connection's. Only a wait without any limit takes the interrupt time-out, and is put back to none after it.
    BaseSocket* const socket = link_.socket.get();
    const bool interruptible =
        link_.breakPending && link_.interruptTimeoutSeconds != 0 && socket != nullptr && !socket->timeoutInForce();
    // Noted before useQueryTimeout changes the mode, so that the right one can be restored after
    // the read.
    const bool queryMode = interruptible && socket->inQueryTimeout();
    if (interruptible) {
        socket->useQueryTimeout(link_.interruptTimeoutSeconds);
    }
    const TTCStatus outcome = reader_.readPacket();
    // The read may have dropped or replaced the link's socket. The old pointer is used again only
    // if the link still holds it.
    if (interruptible && link_.socket.get() == socket) {
        if (queryMode) {
            socket->useQueryTimeout(0);
        } else {
            socket->useConnectionTimeout();
        }
    }
    // A failed transform check has been recorded with its own message.
    if (outcome != TTCStatus::Ok && outcome != TTCStatus::Error) {
        ignoreOutcome(link_.fail(outcome));
    }
    // A time-out that closed the socket leaves nothing to go on with.
    const ZoTCPIP* transport = link_.socket ? link_.socket->transport() : nullptr;
    // The caller still receives TimedOut, but the link is marked as not connected and
    // ConnectionLost is recorded after the time-out.
    if (outcome == TTCStatus::TimedOut && link_.connected && (transport == nullptr || !transport->connected())) {
        link_.connected = false;
        ignoreOutcome(link_.fail(TTCStatus::ConnectionLost));
    }
    return outcome;
}

TTCStatus TnsReplyStart::receiveFirstPacket(bool alreadyRead) {
    if (!alreadyRead) {
        RETURN_IF_FAILED(readPacketOrFail());
    }
    for (;;) {
        switch (reader_.packetType()) {
        case TnsPacketType::Refuse:
            return readRefuse();
        case TnsPacketType::Marker:
            RETURN_IF_FAILED(answerMarker());
            break;
        case TnsPacketType::Data:
            // A length equal to the payload offset means flags and no payload. Such a packet is
            // replaced by the next one, and the loop judges its type afresh.
            if (reader_.length() != tnsDataPayloadOffset) {
                return TTCStatus::Ok;
            }
            RETURN_IF_FAILED(readPacketOrFail());
            break;
        // Types not handled here, such as an ACCEPT, are left in the reader for the caller.
        default:
            return TTCStatus::Ok;
        }
    }
}

TTCStatus TnsReplyStart::readRefuse() {
    const ByteView packet = reader_.packet();
    if (packet.size() < refuseDataOffset) {
        return link_.protocolError();
    }
    // The two bytes just in front of the text, at offsets 10 and 11, hold its length.
    const std::size_t length = loadBigEndian<std::uint16_t>(packet.data() + refuseDataOffset - 2);
    std::string data;
    if (chunkedTexts_) {
        // The announced length only sizes the area: a longer chunked text is cut to it, and a
        // shorter one is taken by its stored count. The chunks may run on into further packets,
        // whereas the plain form below must lie within this one.
        std::vector<std::byte> gathered(length);
        std::size_t stored = 0;
        ignoreOutcome(reader_.setPosition(refuseDataOffset));
        if (const TTCStatus read = reader_.getChunked(gathered, stored); read != TTCStatus::Ok) {
            return link_.fail(read);
        }
        data.assign(charsOf(ByteView(gathered).first(stored)));
    } else {
        if (packet.size() - refuseDataOffset < length) {
            return link_.protocolError();
        }
        data.assign(charsOf(packet.subspan(refuseDataOffset, length)));
    }
    std::int32_t serverError = 0;
    const std::int32_t message = refuseMessage(data, serverError);
    // Stays empty for a number in the listener's range, where the message number alone selects the
    // text.
    std::u16string text;
    if (message == static_cast<std::int32_t>(TnsMessage::RefuseFormat)) {
        text = formatRefuseText(serverError);
    } else if (message == 0) {
        text = widened(data);
    }
    link_.recordFailure({.status = TTCStatus::Error, .message = message, .nativeError = serverError, .text = text});
    return TTCStatus::Error;
}

TTCStatus TnsReplyStart::readAccept() {
    const ByteView packet = reader_.packet();
    if (packet.size() < acceptFixedSize) {
        return link_.protocolError();
    }
    // Both fields are taken out before the attach calls, because packet is a view into the
    // reader's area and that area is replaced when the SDU changes.
    std::uint16_t sdu = loadBigEndian<std::uint16_t>(packet.data() + 12);
    link_.byteOrder = loadBigEndian<std::uint16_t>(packet.data() + 16);
    // The connect data that an ACCEPT may carry is of no use to the client.
    reader_.consume(packet.size() - reader_.position());
    // An offer outside the bounds is not an error but is moved to the nearer one: 100 becomes 512.
    sdu = std::clamp(sdu, tnsSmallestSdu, tnsLargestSdu);
    if (sdu == link_.sdu) {
        return TTCStatus::Ok;
    }
    link_.sdu = sdu;
    if (reader_.attach(reader_.converter(), reader_.codePage(), sdu) != TTCStatus::Ok ||
        writer_.attach(writer_.converter(), writer_.codePage(), sdu) != TTCStatus::Ok) {
        ignoreOutcome(link_.fail(TTCStatus::OutOfMemory));
        return TTCStatus::Error;
    }
    return TTCStatus::Ok;
}

// With kind 0 the value is left as the caller set it, so the caller's initial value decides. A
// marker of any other kind must be long enough to hold its value byte.
TTCStatus TnsReplyStart::readMarkerValue(std::uint8_t& kind, std::uint8_t& value) {
    const ByteView packet = reader_.packet();
    if (packet.size() <= markerKindOffset) {
        return link_.protocolError();
    }
    kind = static_cast<std::uint8_t>(packet[markerKindOffset]);
    if (kind == 0) {
        return TTCStatus::Ok;
    }
    if (packet.size() <= markerValueOffset) {
        return link_.protocolError();
    }
    value = static_cast<std::uint8_t>(packet[markerValueOffset]);
    return TTCStatus::Ok;
}

TTCStatus TnsReplyStart::answerMarker() {
    // The server answers our break: the reset and what it still owes behind it come within the recovery's limit,
    // also when they arrived together with the MARKER.
    if (link_.breakPending && link_.socket && link_.socket->transport() != nullptr) {
        link_.startRecoveryClock(link_.socket->transport()->ioTimeout());
    }
    // Restarted before anything more is sent or read, so that the reset and what follows it use
    // the fresh streams.
    link_.resetCipherStreams();
    std::uint8_t kind = 0;
    // The default of 1 makes a marker of kind 0 one that has to be answered with a reset.
    std::uint8_t value = 1;
    RETURN_IF_FAILED(readMarkerValue(kind, value));
    if (value == 0) {
        // Nothing to answer: the reply goes on in the next packet.
        RETURN_IF_FAILED(readPacketOrFail());
    } else {
        writer_.startMessage(TnsPacketType::Marker);
        ignoreOutcome(writer_.putUb1(kind));
        ignoreOutcome(writer_.putUb1(0));
        ignoreOutcome(writer_.putUb1(static_cast<std::uint8_t>(TnsMarkerValue::Reset)));
        RETURN_IF_FAILED(send());
        RETURN_IF_FAILED(readPacketOrFail());
        // If the server skips its own reset, the packet just read is already the reply. A marker
        // with another value stays in the reader, and the loop in receiveFirstPacket answers it in
        // turn.
        if (reader_.packetType() == TnsPacketType::Marker) {
            std::uint8_t serverKind = 0;
            std::uint8_t serverValue = 0;
            RETURN_IF_FAILED(readMarkerValue(serverKind, serverValue));
            if (serverValue == static_cast<std::uint8_t>(TnsMarkerValue::Reset)) {
                RETURN_IF_FAILED(readPacketOrFail());
            }
        }
    }
    // Cleared only when the exchange went through; the early returns above leave the break
    // pending.
    link_.breakPending = false;
    reader_.breakSent = false;
    return TTCStatus::Ok;
}

} // namespace vantorel
