/*
 * Sends requests and attentions over a connection's transport and marks the line broken when it
 * fails. A request is bracketed by openRequest and closeRequest or dropRequest; an attention asked
 * for in between is only noted, and closeRequest sends it. sendLock_ keeps those steps apart from
 * a cancelling thread. A failure sets broken_, which later sends and reads meet in requireIntact.
 */
#include "tds/packet/channel.h"

#include "framework/diag/errors.h"
#include "support/net/tcpip.h"
#include "tds/packet/packet_header.h"

#include <utility>

namespace vantorel {
namespace {

/// The transport posts every failure but a time-out.
Status reportSend(ZoNetStatus status) {
    if (status == ZoNetStatus::TimedOut) {
        return fail(Error::Timeout);
    }
    return failed(status) ? Status::Failed : Status::Ok;
}

} // namespace

Status failWithTdsText(std::u16string_view text) {
    postError(Error::General).appendText(text);
    return Status::Failed;
}

Status TdsChannel::sendAttention() {
    const std::lock_guard guard(sendLock_);
    // A broken channel falls through even while a request is open, so that the caller gets the
    // link failure and not a deferral.
    if (requestOpen_ && !broken_) {
        attentionDeferred_ = true;
        return Status::Ok;
    }
    return sendAttentionLocked();
}

// The caller must hold sendLock_, which cannot be locked twice by one thread.
Status TdsChannel::sendAttentionLocked() {
    if (broken_) {
        return fail(Error::LinkFailure);
    }
    // The flag goes first: the reading thread may see the acknowledgement before the send returns.
    if (attentionPending_.exchange(true)) {
        return Status::Ok;
    }
    TdsPacketHeader attention{.type = TdsPacketType::Attention, .status = TdsPacketStatus::EndOfMessage};
    attention.setLength(tdsHeaderSize);
    const ZoNetStatus status =
        transport().writePipe(bytesOf(&attention, sizeof attention), {.urgent = settings.urgentAttention});
    if (failed(status)) {
        // Only the owning thread may close the transport; it does so when it next uses the channel.
        broken_ = true;
        // No acknowledgement will come for it, so no reader may wait for one.
        attentionPending_ = false;
    }
    return reportSend(status);
}

Status TdsChannel::protocolError(std::u16string_view text) {
    shutDown();
    return failWithTdsText(text);
}

void TdsChannel::restart() {
    const std::lock_guard guard(sendLock_);
    attentionPending_ = false;
    broken_ = false;
    attentionPrecedesRequest_ = false;
    requestOpen_ = false;
    attentionDeferred_ = false;
}

void TdsChannel::openRequest() {
    const std::lock_guard guard(sendLock_);
    requestOpen_ = true;
    attentionDeferred_ = false;
    // Read under the lock, so that an attention counts either as sent before this request or as
    // deferred to its end.
    attentionPrecedesRequest_ = attentionPending_;
}

Status TdsChannel::closeRequest() {
    std::unique_lock guard(sendLock_);
    requestOpen_ = false;
    const Status status = std::exchange(attentionDeferred_, false) ? sendAttentionLocked() : Status::Ok;
    // lose calls into the connection, which must not happen with sendLock_ held.
    guard.unlock();
    return failed(status) ? lose() : Status::Ok;
}

void TdsChannel::dropRequest() {
    const std::lock_guard guard(sendLock_);
    requestOpen_ = false;
    attentionDeferred_ = false;
}

Status TdsChannel::send(ByteView packets, bool secret) {
    RETURN_IF_FAILED(requireIntact());
    return failed(reportSend(transport().writePipe(packets, {.secret = secret}))) ? lose() : Status::Ok;
}

Status TdsChannel::requireIntact() {
    if (!broken_) {
        return Status::Ok;
    }
    shutDown();
    return fail(Error::LinkFailure);
}

void TdsChannel::shutDown() {
    broken_ = true;
    attentionPending_ = false;
    const PrivateErrorList ignored;
    ignoreOutcome(transport().closePipe());
}

Status TdsChannel::lose() {
    // broken_ is set first, so that anything dropInternalStatement tries to send is refused by
    // requireIntact.
    shutDown();
    dropInternalStatement();
    return Status::Failed;
}

} // namespace vantorel
