/*
 * Runs TLS sessions over a TCP connection, with OpenSSL reached through the mappers of
 * `TlsContext`. A session is not given the socket: `flushRecords` carries its pending output to
 * `sendRecords`, and `fetchRecords` feeds it what `receiveRecords` delivers, so a subclass can
 * change how records travel. Setup has a fixed order: `initSSL` binds the libraries and makes the
 * context, then `openSSL` loads the stores, runs the handshake and checks the host name, and only
 * after that does the session go into `session_`. Reads, writes and closing share `sessionLock_`,
 * which a read gives up while it waits for input.
 */
#include "support/tls/ssl_sock.h"

#include "support/base/scope_exit.h"
#include "support/errors/errors.h"
#include "support/net/socket_io.h"
#include "support/tls/messages.h"
#include "support/tls/tls_context.h"
#include "support/tls/tls_session.h"

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

constexpr std::string_view openedHostPlaceholder = "#SERVERNAME#";
// These reasons are fallbacks: they are posted only when the library has left no error text of its
// own.
constexpr std::string_view unexpectedEnd = "[EOF observed which violates protocol]";
constexpr std::string_view socketFailure = "[Underlying BIO reported an I/O error]";
constexpr std::string_view unknownFailure = "[Unknown SSL Error]";

/// A failure that is posted only while the transport posts errors.
template <typename... Params>
Status failIfPosting(const ZoSock& transport, SqlState state, TlsMessage message, const Params&... parameters) {
    // With posting off the caller still gets `Failed`, just without a diagnostic.
    return transport.postErrors() ? fail(state, message, parameters...) : Status::Failed;
}

// The messages from `IssuerUnavailable` on must follow OpenSSL's codes without a gap, because the
// distance from the first code is added to the message number. An expired certificate has code 10
// and the range starts at 2, so it posts the message 8 places after `IssuerUnavailable`. Codes
// outside the range go into the text of a general message, except for the application's own
// verification code.
void postVerificationFailure(long code) {
    constexpr long first = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
    if (code >= first && code <= X509_V_ERR_KEYUSAGE_NO_CERTSIGN) {
        const auto place = static_cast<std::int32_t>(code - first);
        addError(MessageId(MessageId(TlsMessage::IssuerUnavailable).number() + place));
    } else if (code == X509_V_ERR_APPLICATION_VERIFICATION) {
        addError(TlsMessage::ApplicationVerification);
    } else {
        addError(TlsMessage::CertificateRejected) << code;
    }
}

// `Ok` means that the socket did its part and the library itself refused, so there is no transport
// reason to name. A timeout gets the same text as any other socket error.
std::string_view reasonFor(ZoNetStatus transfer) {
    if (transfer == ZoNetStatus::Ok) {
        return unknownFailure;
    }
    return transfer == ZoNetStatus::ConnectionLost ? unexpectedEnd : socketFailure;
}

} // namespace

ZoSSLSock::ZoSSLSock() : ZoSSLSock(ZoProtocolType::Tls) {}

// The context object exists from the start, since the setters below store file names and passwords
// in it before any library is bound.
ZoSSLSock::ZoSSLSock(ZoProtocolType protocol) : ZoTCPIP(protocol), context_(std::make_unique<TlsContext>()) {}

// No session exists yet: until `startSSL` has succeeded, reads and writes end in `loseConnection`.
ZoSSLSock::ZoSSLSock(ZoTCPIP&& plain)
    : ZoTCPIP(ZoProtocolType::Tls, std::move(plain)), context_(std::make_unique<TlsContext>()) {}

// Defined here because the header only declares `TlsContext` and `TlsSession`, and `unique_ptr`
// needs the complete types to delete them.
ZoSSLSock::~ZoSSLSock() = default;

// The file is only noted here. It is read in `loadStores`, so a wrong path or password shows up
// when the session is opened.
Status ZoSSLSock::setTrustStore(std::string_view file, std::string_view password) {
    context_->files().trustStore = file;
    return context_->files().trustStorePassword.initialize(password);
}

Status ZoSSLSock::setKeyStore(std::string_view file, std::string_view password, std::string_view keyPassword) {
    TlsFiles& files = context_->files();
    files.keyStore = file;
    RETURN_IF_FAILED(files.keyStorePassword.initialize(password));
    return files.keyPassword.initialize(keyPassword);
}

void ZoSSLSock::setSSLLibName(std::string_view name) {
    if (!name.empty()) {
        context_->files().sslLibName = name;
    }
}

void ZoSSLSock::setCryptoLibName(std::string_view name) {
    if (!name.empty()) {
        context_->files().cryptoLibName = name;
    }
}

// Protocol, options, mode and cipher list are read from the settings at this moment. A later
// change takes effect only with the context that the next full call makes.
Status ZoSSLSock::initSSL(bool bindOnly) {
    // Posted even when the transport posts no errors, unlike the failures below.
    if (failed(context_->bindLibraries(settings_.seed))) {
        return fail(SqlState::UnableToConnect, TlsMessage::LibraryUnavailable);
    }
    if (bindOnly) {
        return Status::Ok;
    }
    if (!context_->create(settings_)) {
        return failIfPosting(*this, SqlState::UnableToConnect, TlsMessage::ProtocolUnavailable);
    }
    if (!settings_.cipherList.empty() && !context_->setCipherList(settings_.cipherList)) {
        return failIfPosting(*this, SqlState::UnableToConnect, TlsMessage::CipherListRejected);
    }
    return Status::Ok;
}

Status ZoSSLSock::openSSL() {
    return establishSession(HighestVersion::Any);
}

Status ZoSSLSock::establishSession(HighestVersion highest) {
    // The old session goes first, so that a failed attempt leaves none behind for a read or write
    // to use.
    freeSession();
    // The handle is null if `initSSL` has only bound the libraries or could not make a context.
    if (context_->handle() == nullptr) {
        return failIfPosting(*this, SqlState::UnableToConnect, TlsMessage::ProtocolUnavailable);
    }
    RETURN_IF_FAILED(loadStores());
    auto session = ramMake<TlsSession>(*context_);
    if (!session || !session->open(context_->handle())) {
        return failOutOfMemory();
    }
    // Must come before the handshake, whose first message already offers the versions.
    if (highest == HighestVersion::Tls12) {
        session->limitToTls12();
    }
    RETURN_IF_FAILED(runHandshake(*session));
    // The handshake has checked where the certificate comes from, but not whom it was issued to.
    if (validatesServer()) {
        RETURN_IF_FAILED(checkPeerCertificateHostName(*session));
    }
    // Until here the session was local to this call, so it needed no lock, and every failure above
    // freed it on return. Other threads see it only once it is fully checked.
    const std::lock_guard guard(sessionLock_);
    session_ = std::move(session);
    return Status::Ok;
}

Status ZoSSLSock::loadStores() {
    const TlsFiles& files = context_->files();
    // A key store is optional and is loaded whether or not the server gets validated.
    if (!files.keyStore.empty() && !context_->loadKeyStore()) {
        return failIfPosting(*this, SqlState::InvalidAuthorization, TlsMessage::KeyStoreUnusable, files.keyStore);
    }
    // Without validation the trust store is not read at all, and the context keeps the
    // `SSL_VERIFY_NONE` that `create` gave it.
    if (!validatesServer()) {
        return Status::Ok;
    }
    // Validation without a trust store is refused instead of being skipped, and the failure is
    // posted in any case.
    if (files.trustStore.empty()) {
        return fail(SqlState::InvalidAuthorization, TlsMessage::TrustStoreUnusable);
    }
    return context_->loadTrustStore()
               ? Status::Ok
               : failIfPosting(*this, SqlState::InvalidAuthorization, TlsMessage::TrustStoreUnusable);
}

Status ZoSSLSock::runHandshake(TlsSession& session) {
    // Each wait for the server lasts at most the shorter of the two limits. With 30 s for the
    // handshake and 10 s for ordinary reads it is 10 s; without a limit for reads it is 30 s.
    const auto limit =
        std::min(settings_.handshakeTimeout, waitLimitFor(ReadWait::Ordinary).value_or(settings_.handshakeTimeout));
    for (;;) {
        // Each round lets the library advance, sends what it produced and only then waits, because
        // the server may need those records before it can answer.
        const TlsStep step = session.connect();
        if (step != TlsStep::Done && step != TlsStep::NeedsInput) {
            {
                // What is pending is the alert that tells the server why.
                const PrivateErrorList unreported;
                ignoreOutcome(flushRecords(session));
            }
            return reportFailedHandshake(session,
                                         step == TlsStep::PeerClosed ? ZoNetStatus::ConnectionLost : ZoNetStatus::Ok);
        }
        ZoNetStatus transfer = flushRecords(session);
        if (!failed(transfer) && step == TlsStep::NeedsInput) {
            transfer = fetchRecords(session, limit, nullptr);
        }
        if (failed(transfer)) {
            return reportFailedHandshake(session, transfer);
        }
        // Checked only after the flush: the step that completes the handshake can leave a last
        // message that the server still needs.
        if (step == TlsStep::Done) {
            return Status::Ok;
        }
    }
}

Status ZoSSLSock::reportFailedHandshake(const TlsSession& session, ZoNetStatus transfer) const {
    // Called ahead of the `postErrors` check, so the library's texts are taken out even when
    // nothing gets posted.
    const std::string libraryErrors = context_->crypto().takeErrorTexts();
    if (!postErrors()) {
        return Status::Failed;
    }
    if (transfer == ZoNetStatus::TimedOut) {
        return fail(SqlState::UnableToConnect, TlsMessage::HandshakeTimedOut);
    }
    // The certificate problem is posted in addition to the general failure below, and ahead of it.
    if (validatesServer() && session.verificationResult() != X509_V_OK) {
        postVerificationFailure(session.verificationResult());
    }
    // The state without its id: a refused handshake is no reason for the connect loop to try again.
    addError(TlsMessage::HandshakeFailed).setSqlState(u"08001")
        << (libraryErrors.empty() ? reasonFor(transfer) : libraryErrors);
    return Status::Failed;
}

Status ZoSSLSock::checkPeerCertificateHostName(const TlsSession& session) const {
    // Two choices are made apart: which name to expect, and how to compare it. For the opened host
    // db1, no configured name expects db1 by the usual rule with wildcards; the placeholder
    // expects db1 too, but literally; a configured name of sql expects sql literally, whatever the
    // host.
    const bool namesHost = certificateHostName_.empty() || certificateHostName_ == openedHostPlaceholder;
    const std::string& expected = namesHost ? serverHostName() : certificateHostName_;
    if (certificateHostName_.empty() ? session.certificateFitsHost(expected) : session.certificateHoldsName(expected)) {
        return Status::Ok;
    }
    return fail(SqlState::InvalidAuthorization, TlsMessage::WrongHostName, expected);
}

Status ZoSSLSock::startSSL() {
    // Every early return below closes the connection; only full success dismisses this.
    ScopeExit drop([this] { reset(); });
    RETURN_IF_FAILED(initSSL(false));
    RETURN_IF_FAILED(openSSL());
    drop.dismiss();
    return Status::Ok;
}

ZoNetStatus ZoSSLSock::openPipe(const PipeAddress& address) {
    freeSession();
    ScopeExit drop([this] { reset(); });
    // The libraries and the context come before the connection, so a bad setup fails without
    // reaching the network. `openSSL` needs both, and `||` stops at the first failure.
    if (failed(initSSL(false)) || failed(ZoTCPIP::openPipe(address)) || failed(openSSL())) {
        return ZoNetStatus::Error;
    }
    drop.dismiss();
    return ZoNetStatus::Ok;
}

// The alert is a courtesy, which is worth no wait for a peer that no longer reads, nor for a send that waits for one.
void ZoSSLSock::sendClosingAlert() {
    // If another thread holds the lock, the alert is left out rather than waited for.
    const std::unique_lock guard(sessionLock_, std::try_to_lock);
    if (guard.owns_lock() && session_ && connected() &&
        pollSocket(socketDescriptor(), POLLOUT, SocketDeadline(std::chrono::milliseconds::zero())) == 0) {
        const PrivateErrorList unreported;
        // This only queues the alert in the session; the flush sends it.
        session_->shutdown();
        ignoreOutcome(flushRecords(*session_));
    }
}

// Ends TLS but does not reset the TCP connection, which `closePipe` does as well.
void ZoSSLSock::closeSSL() {
    sendClosingAlert();
    freeSession();
}

void ZoSSLSock::freeSession() {
    const std::lock_guard guard(sessionLock_);
    session_.reset();
}

std::string ZoSSLSock::abandonSession() {
    const std::lock_guard guard(sessionLock_);
    // The member is empty at once, while the local keeps the session alive until its unread input
    // has been copied into the string.
    const std::unique_ptr<TlsSession> session = std::move(session_);
    return session ? std::string(charsOf(session->unreadInput())) : std::string();
}

ZoNetStatus ZoSSLSock::closePipe() {
    sendClosingAlert();
    reset();
    return ZoNetStatus::Ok;
}

// Can be called while another thread is inside a read or write. If a read is waiting, this call
// only sets `closeRequested_` and shuts the socket down. The reading thread's receive then ends,
// it takes the lock back in `fetchRecords`, finds the request and runs `closeTransport` itself.
void ZoSSLSock::reset() {
    std::unique_lock guard(sessionLock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        // Another thread holds the session, in a send that may wait for a peer that no longer reads.
        shutdownSocket();
        // The shutdown makes the blocked send return, so the lock comes free.
        guard.lock();
    }
    if (awaitingInput_) {
        // Another thread waits for records, into the session's buffer: it is woken, and closes the transport itself.
        closeRequested_ = true;
        shutdownSocket();
        return;
    }
    closeTransport();
}

void ZoSSLSock::closeTransport() {
    // The qualified call matters: a plain `reset()` would come back to `ZoSSLSock::reset`, which
    // wants the lock that is already held.
    ZoTCPIP::reset();
    session_.reset();
    // Cleared so that the next connection does not start with an old request to close.
    closeRequested_ = false;
}

ZoNetStatus ZoSSLSock::sendRecords(ByteView records) {
    return sendAll(records, false);
}

ZoNetStatus ZoSSLSock::receiveRecords(ByteSpan buffer, std::size_t& received, WaitLimit limit) {
    // `KeepSocket` because a read waits here without the lock. The socket may be closed only after
    // `fetchRecords` has the lock again.
    return receiveSome(buffer, received, limit, AtPeerClose::KeepSocket);
}

ZoNetStatus ZoSSLSock::flushRecords(TlsSession& session) {
    const ByteView records = session.pendingOutput();
    if (records.empty()) {
        return ZoNetStatus::Ok;
    }
    // The view points into the session's output, so that may be dropped only after the send. It is
    // dropped after a failed send too, so no record goes out twice.
    const ScopeExit drop([&session] { session.dropOutput(); });
    return sendRecords(records);
}

// Waits for input and hands it to the session. Without `releaseMeanwhile` the lock is left as it
// is, for a handshake on an unshared session or for a write; otherwise the caller must hold that
// lock, and gets it back held.
ZoNetStatus ZoSSLSock::fetchRecords(TlsSession& session, WaitLimit limit,
                                    std::unique_lock<std::mutex>* releaseMeanwhile) {
    const ByteSpan buffer = session.receiveBuffer();
    std::size_t received = 0;
    ZoNetStatus transfer = ZoNetStatus::Ok;
    if (releaseMeanwhile == nullptr) {
        transfer = receiveRecords(buffer, received, limit);
    } else {
        // Set before the unlock and cleared after the lock is back, so a thread that takes the
        // lock meanwhile always sees that the session's buffer is in use.
        awaitingInput_ = true;
        releaseMeanwhile->unlock();
        transfer = receiveRecords(buffer, received, limit);
        releaseMeanwhile->lock();
        awaitingInput_ = false;
        if (closeRequested_) {
            // Another thread closed the transport meanwhile; what it left, and whatever came, goes now.
            closeTransport();
            // `session` refers to a freed object from here on, so nothing below may run.
            return loseConnection();
        }
    }
    if (transfer == ZoNetStatus::ConnectionLost) {
        // The receive has left the socket open for this thread to close.
        ZoTCPIP::reset();
    }
    RETURN_IF_FAILED(transfer);
    if (!session.addInput(buffer.first(received))) {
        ramAddMemoryError();
        return ZoNetStatus::Error;
    }
    return ZoNetStatus::Ok;
}

ZoNetStatus ZoSSLSock::failSession(std::string_view reason) {
    // The session object stays, but the `connected()` checks turn away later reads and writes.
    setConnected(false);
    const std::string libraryErrors = context_->crypto().takeErrorTexts();
    ignoreOutcome(failIfPosting(*this, SqlState::LinkFailure, TlsMessage::TransferFailed,
                                libraryErrors.empty() ? reason : libraryErrors));
    return ZoNetStatus::Error;
}

ZoNetStatus ZoSSLSock::writePipe(ByteView data, PipeWriteOptions options) {
    const std::lock_guard guard(sessionLock_);
    if (!session_ || !connected()) {
        return loseConnection();
    }
    // Logged before encryption, so the log shows the data and not the records.
    logSending(data, options);
    return writeSSL(data);
}

ZoNetStatus ZoSSLSock::writeSSL(ByteView data) {
    while (!data.empty()) {
        std::size_t written = 0;
        // A write may take only part of the data. What it has not taken is offered again in the
        // next round, after any input it needed has been fetched.
        const TlsStep step = session_->write(data, written);
        ZoNetStatus transfer = flushRecords(*session_);
        // Only a renegotiation makes a write need input, and that input cannot be taken from a read that waits for it.
        const bool fetches = step == TlsStep::NeedsInput && !awaitingInput_;
        if (fetches && !failed(transfer)) {
            transfer = fetchRecords(*session_, settings_.handshakeTimeout, nullptr);
        }
        // `NeedsInput` passes only if the input could be fetched here. While a read is waiting, it
        // ends the connection as any step other than `Done` does.
        if (failed(transfer) || (step != TlsStep::Done && !fetches)) {
            return failSession(reasonFor(transfer));
        }
        data = data.subspan(written);
    }
    return ZoNetStatus::Ok;
}

ZoNetStatus ZoSSLSock::readPipe(ByteSpan buffer, std::size_t& received, ReadWait wait) {
    const ZoNetStatus status = finishRead(readSSL(buffer, received, waitLimitFor(wait)), wait);
    if (!failed(status) && isLogging()) {
        logReceived(buffer.first(received), 0);
    }
    return status;
}

ZoNetStatus ZoSSLSock::readSSL(ByteSpan buffer, std::size_t& received, WaitLimit limit) {
    received = 0;
    std::unique_lock guard(sessionLock_);
    if (!session_ || !connected()) {
        return loseConnection();
    }
    // The first successful read ends the loop, so `received` can be less than the buffer holds. An
    // empty buffer gives `Ok` with nothing received.
    while (!buffer.empty()) {
        const TlsStep step = session_->read(buffer, received);
        if (step == TlsStep::Done) [[likely]] {
            // Whatever answer the library may have queued leaves with the next write or wait.
            break;
        }
        if (step != TlsStep::NeedsInput) {
            return failSession(step == TlsStep::PeerClosed ? reasonFor(loseConnection()) : unknownFailure);
        }
        // Sent before the wait, because the peer may hold its data back until it has this answer.
        ZoNetStatus transfer = flushRecords(*session_);
        if (!failed(transfer)) {
            // Passing the guard lets other threads write or close while this one waits.
            transfer = fetchRecords(*session_, limit, &guard);
            // Without a session the transport was closed while the read waited, and it has said so.
            if (transfer == ZoNetStatus::TimedOut || !session_) {
                return transfer;
            }
        }
        if (failed(transfer)) {
            return failSession(reasonFor(transfer));
        }
    }
    return ZoNetStatus::Ok;
}

} // namespace vantorel
