/*
 * Moves bytes between the connection's read buffers and one transport, and keeps replies from
 * reaching the wrong buffer. The transport comes from open, openPlain or adoptTransport and must
 * exist before connect; an adopted one goes before the connection's own. A read that finds nothing
 * yet records its buffer in pendingReader_, and the next write, or read by another buffer, first
 * has that buffer take its reply. If that fails, linkBroken_ refuses further traffic until
 * connect, close, reset or adoptTransport clears it.
 */
#include "drda/session/socket.h"

#include "drda/session/messages.h"
#include "drda/wire/read_buffer.h"
#include "framework/diag/errors.h"
#include "support/text/decimal.h"

#include <chrono>

namespace vantorel {

DrdaSocket::DrdaSocket(BaseConnection* connection) : connection_(connection) {}

DrdaSocket::~DrdaSocket() {
    if (ZoTCPIP* line = transport(); line != nullptr) {
        ignoreOutcome(line->closePipe());
    }
}

Status DrdaSocket::open() {
    if (baseSocket_ == nullptr) {
        baseSocket_ = std::make_unique<BaseSocket>(connection_);
    }
    // Without this, transport() would go on returning the adopted transport instead of the one
    // created next.
    adopted_.reset();
    return baseSocket_->createTransport();
}

Status DrdaSocket::openPlain() {
    if (baseSocket_ == nullptr) {
        baseSocket_ = std::make_unique<BaseSocket>(connection_);
    }
    adopted_.reset();
    return baseSocket_->createTcpTransport();
}

void DrdaSocket::adoptTransport(std::unique_ptr<ZoTCPIP> transport) {
    // Destroys a transport adopted earlier. The pending reply and the broken link belonged to the
    // old line, so they are forgotten with it.
    adopted_ = std::move(transport);
    pendingReader_ = nullptr;
    linkBroken_ = false;
}

ZoTCPIP* DrdaSocket::transport() const {
    if (adopted_ != nullptr) {
        return adopted_.get();
    }
    return baseSocket_ != nullptr ? baseSocket_->transport() : nullptr;
}

// Reaches only the transport in use now; nothing is remembered for a later one, so it has to be
// called after the transport is made.
void DrdaSocket::setTimeout(std::uint32_t seconds) {
    if (ZoTCPIP* line = transport(); line != nullptr) {
        line->setIoTimeout(std::chrono::seconds(seconds));
    }
}

Status DrdaSocket::connect(std::u16string_view host, std::u16string_view port) {
    ZoTCPIP* line = transport();
    if (line == nullptr) {
        return fail(SqlState::UnableToConnect, DrdaSessionMessage::LinkBroken);
    }
    line->tcpSettings().lingerMode = lingerMode;
    pendingReader_ = nullptr;
    linkBroken_ = false;
    if (adopted_ != nullptr) {
        // The transport takes the port as a number; a port that is no number counts as none.
        std::uint16_t number = 0;
        {
            // The inner block ends this list before the pipe is opened, so it covers the
            // conversion alone and not what openPipe reports.
            const PrivateErrorList unreported;
            ignoreOutcome(convert(port, &number));
        }
        const PipeAddress address{.port = number, .hostW = host};
        return failed(adopted_->openPipe(address)) ? Status::Failed : Status::Ok;
    }
    // baseSocket_ cannot be null here: a transport was found and none is adopted.
    return failed(baseSocket_->openHostPortW(host, port)) ? Status::Failed : Status::Ok;
}

void DrdaSocket::close() {
    pendingReader_ = nullptr;
    linkBroken_ = false;
    if (ZoTCPIP* line = transport(); line != nullptr) {
        ignoreOutcome(line->closePipe());
    }
}

void DrdaSocket::reset() {
    pendingReader_ = nullptr;
    linkBroken_ = false;
    if (ZoTCPIP* line = transport(); line != nullptr) {
        line->reset();
    }
}

void DrdaSocket::abandon() {
    // linkBroken_ is left as it is, unlike in close and reset, so that after a failed drain later
    // reads and writes still fail.
    pendingReader_ = nullptr;
    if (ZoTCPIP* line = transport(); line != nullptr) {
        ignoreOutcome(line->closePipe());
        line->reset();
    }
}

bool DrdaSocket::connected() const {
    const ZoTCPIP* line = transport();
    return line != nullptr && line->connected();
}

LineRead DrdaSocket::drainPendingReply(DrdaNetReadBuffer& caller, ReplyWait wait) {
    if (linkBroken_) {
        ignoreOutcome(fail(SqlState::LinkFailure, DrdaSessionMessage::LinkBroken));
        return LineRead::Failed;
    }
    // A buffer that comes for its own reply goes straight to the line. This also lets the pending
    // buffer read through this socket while it is being drained, without draining itself again.
    if (pendingReader_ == nullptr || pendingReader_ == &caller) {
        return LineRead::Arrived;
    }
    // The reference is taken first because a successful read by that buffer clears pendingReader_
    // before markReplyReceived is called.
    DrdaNetReadBuffer& pending = *pendingReader_;
    bool nothing = false;
    if (failed(pending.receiveReply(wait, &nothing))) {
        linkBroken_ = true;
        pendingReader_ = nullptr;
        abandon();
        return LineRead::Failed;
    }
    if (nothing) {
        // The buffer stays pending, and the caller has to come again before it can read its own
        // data.
        return LineRead::NothingArrived;
    }
    pending.markReplyReceived();
    pendingReader_ = nullptr;
    return LineRead::Arrived;
}

Status DrdaSocket::write(ByteView data, bool secret) {
    ZoTCPIP* line = transport();
    if (linkBroken_) {
        return fail(SqlState::LinkFailure, DrdaSessionMessage::LinkBroken);
    }
    if (pendingReader_ != nullptr) {
        DrdaNetReadBuffer& pending = *pendingReader_;
        bool nothing = false;
        // Waits in full, whatever wait the buffer polled with, since the new request may go out
        // only once the old reply is off the line.
        if (failed(pending.receiveReply(ReplyWait::Full, &nothing))) {
            linkBroken_ = true;
            pendingReader_ = nullptr;
            abandon();
            return Status::Failed;
        }
        pending.markReplyReceived();
        pendingReader_ = nullptr;
    }
    if (line == nullptr) {
        return fail(SqlState::LinkFailure, DrdaSessionMessage::LinkBroken);
    }
    switch (line->writePipe(data, {.secret = secret})) {
    case ZoNetStatus::Ok:
        return Status::Ok;
    case ZoNetStatus::TimedOut:
        return fail(Error::Timeout);
    default:
        return Status::Failed;
    }
}

LineRead DrdaSocket::read(DrdaNetReadBuffer& reader, ByteSpan buffer, std::size_t& received, ReplyWait wait) {
    if (const LineRead drained = drainPendingReply(reader, wait); drained != LineRead::Arrived) {
        return drained;
    }
    ZoTCPIP* line = transport();
    if (line == nullptr) {
        ignoreOutcome(fail(SqlState::LinkFailure, DrdaSessionMessage::LinkBroken));
        return LineRead::Failed;
    }
    // Set only once the drain is through; the returns above leave the caller's value untouched.
    received = 0;
    switch (line->readPipe(buffer, received, wait == ReplyWait::Poll ? ReadWait::Short : ReadWait::Ordinary)) {
    case ZoNetStatus::Ok:
        if (pendingReader_ == &reader) {
            pendingReader_ = nullptr;
        }
        return LineRead::Arrived;
    case ZoNetStatus::NothingArrived:
        // The pointer is not owned: the buffer has to live until its reply arrives or the socket
        // forgets it.
        pendingReader_ = &reader;
        return LineRead::NothingArrived;
    case ZoNetStatus::TimedOut:
        ignoreOutcome(fail(Error::Timeout));
        return LineRead::Failed;
    default:
        return LineRead::Failed;
    }
}

} // namespace vantorel
