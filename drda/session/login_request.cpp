/*
 * Runs the DRDA logon and the separate conversation that interrupts a running request. A logon
 * sends EXCSAT, settles the security mechanism with ACCSEC, proves the user with SECCHK and opens
 * the database with ACCRDB, whose reply stays unprocessed in the read buffer for the caller. The
 * steps share the DrdaCommunication: reply processing and each step leave levels, keys and CCSIDs
 * there that later writers put on the wire, so their order matters. A reply may demand a fresh
 * logon, which a nested request performs on a new connection before its reply replaces the outer
 * one.
 */
#include "drda/session/login_request.h"

#include "drda/session/messages.h"
#include "drda/session/socket.h"
#include "support/errors/errors.h"

namespace vantorel {
namespace {

constexpr std::uint16_t defaultSqlamLevel = 10;
constexpr std::uint16_t midraDoubleByteCcsid = 13488;
constexpr std::uint16_t midraAnnouncedDoubleByteCcsid = 835;

} // namespace

Status DrdaLoginRequest::exchangeKeys() {
    const SecurityMechanism mechanism = communication.securityMechanism;
    // DES is raised to AES only here, after the EXCSAT exchange and before the crypto object is
    // created, because DrdaCrypto::create and the ENCALG parameter of ACCSEC both take the
    // algorithm from the communication.
    if (mayPreferAes(mechanism) && communication.encryptionAlgorithm == EncryptionAlgorithm::Des &&
        communication.secmgrLevel >= aesSecurityManagerLevel && communication.preferAes &&
        !communication.profile.isHostra()) {
        communication.encryptionAlgorithm = EncryptionAlgorithm::Aes;
    }
    while (true) {
        // The read buffer gets its cipher as a bare pointer into the crypto object, so the pointer
        // has to go whenever the object does. Otherwise a second round or a repeated logon would
        // read through a destroyed cipher.
        communication.crypto.reset();
        communication.readBuffer.setCipher(nullptr);
        if (needsKeyAgreement(mechanism)) {
            communication.crypto = DrdaCrypto::create(communication.encryptionAlgorithm);
            // Set before the request goes out and tested after the reply, so a false value found
            // below comes from this round.
            communication.keyExchangeOk = true;
            if (failed(communication.crypto->checkAvailable())) {
                // The lowered level outlives this call: writeExcsat announces secmgrLevel, so the
                // next logon on the same communication sends 7 for SECMGR.
                communication.secmgrLevel = 7;
                communication.keyExchangeOk = false;
                return Status::Failed;
            }
        }
        RETURN_IF_FAILED(writeAccsec());
        // The security token goes only as a summary line into a packet log.
        RETURN_IF_FAILED(sendAndReceive(ReplyWait::Full, nullptr, needsKeyAgreement(mechanism)));
        RETURN_IF_FAILED(processReply());
        writeBuffer.clear();
        readBuffer.clear();
        // On a fallback the next round builds a new crypto object and a new ACCSEC. The buffers
        // are already empty by now, and the error of the abandoned round is dropped so that it
        // isn't reported after a later success.
        if (communication.fallBackToDes()) {
            ZoErrorKeeper::clearLastError();
            continue;
        }
        if (!needsKeyAgreement(mechanism)) {
            return Status::Ok;
        }
        if (!communication.keyExchangeOk) {
            return Status::Failed;
        }
        if (!communication.crypto->hasSharedSecret()) {
            // No usable key came back, so no credential may go out.
            return refuseMechanism();
        }
        return Status::Ok;
    }
}

void DrdaLoginRequest::useMidraDoubleByteCcsids() {
    // writeAccrdb sends this value as CCSIDDBC, so the method must run before ACCRDB is written.
    communication.doubleByteCcsid = midraDoubleByteCcsid;
    communication.serverDoubleByteCcsid = midraAnnouncedDoubleByteCcsid;
}

Status DrdaLoginRequest::login() {
    writeBuffer.clear();
    readBuffer.clear();
    // Each logon opens a line of its own: until its server names a type definition, an SQLCA that it sends reads
    // most significant byte first, whatever the server of the last logon named.
    readBuffer.setSessionNumberOrder(NumberOrder::BigEndian);
    if (!isKnownMechanism(communication.securityMechanism)) {
        // A server may offer it, but the engine would not know what to send: nothing goes out.
        return refuseMechanism();
    }
    loggedOnAgain_ = false;
    // Zero means that no level was settled before, and the default 10 is asked for. Otherwise the
    // level must still be the same after the EXCSAT reply: a communication that enters with 7 and
    // comes out with 6 fails, while one that enters with 0 may end at any level.
    const std::uint16_t remembered = communication.requestedSqlamLevel;
    if (communication.requestedSqlamLevel == 0) {
        communication.requestedSqlamLevel = defaultSqlamLevel;
    }
    RETURN_IF_FAILED(writeExcsat(false));
    RETURN_IF_FAILED(sendAndReceive());
    RETURN_IF_FAILED(processReply());
    writeBuffer.clear();
    readBuffer.clear();
    communication.identifyServer();
    if (remembered != 0 && remembered != communication.requestedSqlamLevel) {
        return fail(DrdaSessionMessage::SqlamLevelChanged);
    }
    // With a plain user id and password no keys are needed, so ACCSEC is only written and leaves
    // in one send with SECCHK. The other mechanisms wait for the ACCSEC reply first, as encrypted
    // credentials depend on the server's public value.
    if (communication.securityMechanism == SecurityMechanism::UserIdPassword) {
        RETURN_IF_FAILED(writeAccsec());
    } else {
        RETURN_IF_FAILED(exchangeKeys());
    }
    RETURN_IF_FAILED(writeSecchk());
    RETURN_IF_FAILED(sendAndReceive(ReplyWait::Full, nullptr, true));
    RETURN_IF_FAILED(processReply());
    if (loggedOnAgain_) {
        // The repeated logon has opened the database and left its reply for the caller.
        return Status::Ok;
    }
    if (communication.profile.isMidra()) {
        useMidraDoubleByteCcsids();
    }
    writeBuffer.clear();
    readBuffer.clear();
    if (communication.securityMechanism == SecurityMechanism::EncryptedUserIdPasswordData &&
        communication.crypto != nullptr) {
        // From here on the server may encipher its reply data.
        readBuffer.setCipher(communication.crypto.get());
    }
    RETURN_IF_FAILED(writeAccrdb());
    RETURN_IF_FAILED(writeBuffer.sendRequest(true, &readBuffer));
    return readBuffer.receiveReply(ReplyWait::Full);
}

Status DrdaLoginRequest::repeatLogon(bool utf8) {
    // The nested request below carries isRelogin, so a reply that asks for yet another logon
    // during the repeat ends in failure instead of endless recursion.
    if (isRelogin) {
        return Status::Failed;
    }
    DrdaLoginRequest again(communication, &readBuffer, &writeBuffer);
    again.isRelogin = true;
    communication.socket.close();
    RETURN_IF_FAILED(communication.socket.connect(communication.host, communication.port));
    // Set before the nested login, whose ACCRDB announces this CCSID. writeAccrdb still swaps it
    // for the alternate if the server's profile refuses UTF-8 there.
    if (utf8) {
        communication.singleByteCcsid = utf8Ccsid;
    }
    const Status status = again.login();
    if (succeeded(status)) {
        replaceReply();
        continueReply = true;
    }
    return status;
}

Status DrdaLoginRequest::relogin() {
    return repeatLogon(false);
}

Status DrdaRequest::reloginWithUtf8() {
    // A request that is no logon has no repeatLogon, so it borrows a temporary one. The new ACCRDB
    // reply then moves up twice: from the nested logon to the temporary request, and from there to
    // this one.
    if (!isLoginRequest()) {
        DrdaLoginRequest again(communication, &readBuffer, &writeBuffer);
        const Status status = again.repeatLogon(true);
        if (succeeded(status)) {
            replaceReply();
        }
        return status;
    }
    // The cast relies on isLoginRequest being true only for objects of DrdaLoginRequest or a class
    // derived from it.
    return static_cast<DrdaLoginRequest&>(*this).repeatLogon(true);
}

Status DrdaCancelRequest::writeInterruptRequest(ByteView token) {
    // EXCSAT is chained, so both commands leave in one send and no reply is awaited between them.
    RETURN_IF_FAILED(writeExcsat(true));
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, noDssFlags));
    const auto command = writeBuffer.beginObject(CodePoint::INTRDBRQS);
    RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::RDBINTTKN, token));
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    return writeBuffer.endDss();
}

Status DrdaCancelRequest::sendAndReceive() {
    return DrdaRequest::sendAndReceive(ReplyWait::Full);
}

Status interruptRunningRequest(DrdaCommunication& running, std::uint32_t timeoutSeconds) {
    // The cancel runs beside the request on another thread: it only reads the running connection, and converts its
    // texts with a converter of its own.
    DrdaSocket socket(running.owner != nullptr ? running.owner->baseConnection() : nullptr);
    CharacterConverter converter;
    DrdaNetReadBuffer reader;
    DrdaNetWriteBuffer writer;
    reader.setLine(&socket);
    writer.setLine(&socket);
    reader.setConverter(&converter);
    writer.setConverter(&converter);
    // Declared last and so destroyed first, before the socket, buffers and converter it works
    // with.
    DrdaCommunication cancel(socket, reader, writer, running.owner);
    return interruptRunningRequest(running, cancel, socket, timeoutSeconds);
}

Status interruptRunningRequest(DrdaCommunication& running, DrdaCommunication& cancel, DrdaSocket& socket,
                               std::uint32_t timeoutSeconds) {
    if (!running.profile.interruptSupported) {
        return Status::Ok;
    }
    const bool ownAddress = running.interruptHost.empty();
    // Without an interrupt address of the server's the connection's own host and port serve.
    cancel.host = ownAddress ? running.host : running.interruptHost;
    cancel.port = ownAddress ? running.port : running.interruptPort;
    cancel.databaseName = running.databaseName;
    cancel.singleByteCcsid = running.singleByteCcsid;
    cancel.doubleByteCcsid = running.doubleByteCcsid;
    cancel.mixedCcsid = running.mixedCcsid;
    cancel.mixedForm = running.mixedForm;
    // The cancel never runs login, which would replace a zero level by the default, so writeExcsat
    // sends the running connection's level as it stands.
    cancel.requestedSqlamLevel = running.requestedSqlamLevel;
    // Without an owner the credentials are carried over one by one. One that can't be read is
    // passed over, but one that can't be stored ends the interrupt.
    if (running.owner == nullptr) {
        ZoMemoryBuffer clear;
        if (succeeded(running.getUserId(clear))) {
            RETURN_IF_FAILED(cancel.setUserId(clear.text()));
        }
        if (succeeded(running.getPassword(clear))) {
            RETURN_IF_FAILED(cancel.setPassword(clear.text()));
        }
    }
    RETURN_IF_FAILED(running.profile.takesInterruptInTheClear() ? socket.openPlain() : socket.open());
    // Set before connecting; with 0 the socket keeps the timeout it has.
    if (timeoutSeconds > 0) {
        socket.setTimeout(timeoutSeconds);
    }
    RETURN_IF_FAILED(socket.connect(cancel.host, cancel.port));
    DrdaCancelRequest request(cancel);
    RETURN_IF_FAILED(request.writeInterruptRequest(running.interruptToken));
    RETURN_IF_FAILED(request.sendAndReceive());
    const Status status = request.processReply();
    socket.close();
    return status;
}

Status DrdaCancelRequest::processReplyObject(const DrdaObjectHeader& header) {
    // The answer to the interrupt becomes a warning. Other objects, such as those answering the
    // chained EXCSAT, take the logon's path.
    if (header.is(CodePoint::INTRRDBRM)) {
        warn(DrdaSessionMessage::InterruptAnswered);
        return skip(header);
    }
    return DrdaLoginRequest::processReplyObject(header);
}

} // namespace vantorel
