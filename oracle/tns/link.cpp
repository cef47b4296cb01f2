/*
 * Sorts the negotiated algorithms by kind and size, and keeps the failure and time-out state of a
 * session's line. Losing the line clears the connected flag and closes the transport, but keeps
 * the socket object. After a break, one fixed end time bounds the later reads, so pauses in the
 * reply cannot extend the recovery.
 */
#include "oracle/tns/link.h"

#include "framework/connect/socket.h"

namespace vantorel {

bool isStreamCipher(TnsEncryption encryption) {
    switch (encryption) {
    case TnsEncryption::Rc4_40:
    case TnsEncryption::Rc4_56:
    case TnsEncryption::Rc4_128:
    case TnsEncryption::Rc4_256:
        return true;
    default:
        return false;
    }
}

bool isDesFamily(TnsEncryption encryption) {
    return encryption == TnsEncryption::Des || encryption == TnsEncryption::Des3_112 ||
           encryption == TnsEncryption::Des3_168;
}

std::size_t cipherBlockSize(TnsEncryption encryption) {
    switch (encryption) {
    case TnsEncryption::Des:
    case TnsEncryption::Des3_112:
    case TnsEncryption::Des3_168:
        return 8;
    case TnsEncryption::Aes128:
    case TnsEncryption::Aes192:
    case TnsEncryption::Aes256:
        return 16;
    default:
        return 0;
    }
}

std::size_t digestSize(TnsIntegrity integrity) {
    switch (integrity) {
    case TnsIntegrity::None:
        return 0;
    case TnsIntegrity::Md5:
        return 16;
    default:
        return 20;
    }
}

TnsLink::TnsLink() = default;
TnsLink::~TnsLink() = default;

TTCStatus TnsLink::fail(TTCStatus status, std::int32_t message) {
    recordFailure({.status = status, .message = message});
    return status;
}

TTCStatus TnsLink::protocolError(std::int32_t message) {
    // The line is closed before the failure is recorded, so the link already reads as not
    // connected when the record is made.
    breakLine();
    return fail(TTCStatus::ProtocolError, message);
}

void TnsLink::startRecoveryClock(std::chrono::milliseconds waitInForce) {
    if (recoveryEnd_) {
        return;
    }
    const std::chrono::milliseconds bound =
        waitInForce.count() != 0 ? waitInForce
                                 : std::chrono::milliseconds(std::chrono::seconds(interruptTimeoutSeconds));
    // Without any time-out the user has asked for no limit.
    if (bound.count() != 0) {
        recoveryEnd_ = std::chrono::steady_clock::now() + bound;
    }
}

std::chrono::milliseconds TnsLink::recoveryWait(std::chrono::milliseconds callerLimit) const {
    if (!recoveryEnd_) {
        return callerLimit;
    }
    // Rounds up, so 1.2 ms left becomes 2 ms. With 5000 ms left, a caller limit of 2000 gives 2000
    // and a limit of 0 gives 5000. An overdue clock gives 1, because 0 would mean waiting without
    // a limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*recoveryEnd_ - std::chrono::steady_clock::now());
    const std::chrono::milliseconds wait = std::max(left, std::chrono::milliseconds(1));
    return callerLimit.count() != 0 ? std::min(callerLimit, wait) : wait;
}

void TnsLink::breakLine() {
    connected = false;
    if (socket && socket->transport() != nullptr) {
        ignoreOutcome(socket->transport()->closePipe());
    }
}

} // namespace vantorel
