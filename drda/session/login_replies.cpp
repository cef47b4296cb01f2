/*
 * Reads the objects of the server's logon replies and records what they say in the communication
 * and in the read and write buffers. Control enters at processReplyObject, which picks a reader by
 * code point, goes into container objects and leaves unknown ones to the base class. The order of
 * objects matters: manager levels can change the security mechanism and decide how an interrupt
 * address is laid out, and the server's key needs a crypto object already in place. Refusals
 * become posted messages with a failed status, while two replies make the request log on again
 * from within the handling.
 */
#include "drda/session/login_request.h"

#include "drda/session/messages.h"
#include "drda/session/socket.h"
#include "drda/wire/ebcdic.h"
#include "support/errors/errors.h"
#include "support/os/process.h"
#include "support/text/copy.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

// What the server says of itself during the logon, kept in the communication.

namespace vantorel {
namespace {

constexpr std::uint32_t retryDelayMilliseconds = 3000;
/// Bytes per character of mixed text in UTF-8, for the parameter encoder.
constexpr std::uint16_t utf8MixedForm = 3;
/// At these levels and below the server takes only a clear user id and password.
constexpr std::uint16_t clearTextSecurityManager = 5;

/// The message of a code that has one of its own in a run of codes.
DrdaSessionMessage messageInRun(DrdaSessionMessage first, SecurityCheckCode firstCode, SecurityCheckCode code) {
    // Keeps the distance from the start of the run: a code two after firstCode gives the message
    // two after first. The message enumerators must therefore follow the order of the codes
    // without gaps.
    return static_cast<DrdaSessionMessage>(static_cast<std::int32_t>(first) + static_cast<std::int32_t>(code) -
                                           static_cast<std::int32_t>(firstCode));
}

// Reads up to count digits and stops early at a non-digit or at the end of the text, so short or
// odd texts give a smaller number or 0 instead of an error. With "V07R05M00", position 1 and count
// 2 give 7. Counts above 4 could overflow the 16-bit result.
std::uint16_t decimalAt(std::u16string_view text, std::size_t at, std::size_t count) {
    std::uint16_t value = 0;
    for (std::size_t index = at; index < at + count && index < text.size(); ++index) {
        if (text[index] < u'0' || text[index] > u'9') {
            break;
        }
        value = static_cast<std::uint16_t>(value * 10 + (text[index] - u'0'));
    }
    return value;
}

// Gives the text that refuseMechanism puts in its message. The algorithm shows only in the two
// names that have an AES form.
const char* mechanismName(SecurityMechanism mechanism, EncryptionAlgorithm algorithm) {
    const bool aes = algorithm == EncryptionAlgorithm::Aes;
    switch (mechanism) {
    case SecurityMechanism::EncryptedPassword:
        return aes ? "Encrypt Password (AES)" : "Encrypt Password";
    case SecurityMechanism::EncryptedUserIdPassword:
        return aes ? "Encrypt UserId and Password (AES)" : "Encrypt UserId and Password";
    case SecurityMechanism::EncryptedUserIdPasswordData:
        return "Encrypted UserId, Password, and Data";
    default:
        return "Unknown";
    }
}

} // namespace

Status DrdaLoginRequest::readText(const DrdaObjectHeader& header, std::u16string& field) {
    return readBuffer.readTextAsUtf16(ddmNameCcsid, static_cast<std::size_t>(header.dataLength()), field);
}

// Names the mechanism that the communication holds at the time of the call, so call it before
// changing securityMechanism, or the message names the wrong one.
Status DrdaLoginRequest::refuseMechanism() {
    return fail(DrdaSessionMessage::MechanismRefused,
                mechanismName(communication.securityMechanism, communication.encryptionAlgorithm));
}

// Splits the CCSIDs by direction: what the server names governs reading, while mixed and XML text
// is written in UTF-8 whatever the server named. The double-byte CCSID for writing is settled
// after the walk.
Status DrdaLoginRequest::readTypeDefinitionOverrides(const DrdaObjectHeader& header) {
    const Status walked = walkParameters(header, [&](const DrdaObjectHeader& parameter) -> Status {
        // A CCSID is a 16-bit number; a parameter of another length is passed over without an
        // error.
        if (parameter.dataLength() == 2) {
            std::uint16_t ccsid = 0;
            RETURN_IF_FAILED(readBuffer.readUShort(ccsid));
            switch (static_cast<CodePoint>(parameter.codePoint)) {
            case CodePoint::CCSIDSBC:
                communication.serverSingleByteCcsid = ccsid;
                readBuffer.singleByteCcsid = readBuffer.defaultSingleByteCcsid = ccsid;
                break;
            case CodePoint::CCSIDDBC:
                communication.serverDoubleByteCcsid = ccsid;
                readBuffer.doubleByteCcsid = readBuffer.defaultDoubleByteCcsid = ccsid;
                break;
            case CodePoint::CCSIDMBC:
                communication.serverMixedCcsid = ccsid;
                readBuffer.mixedCcsid = readBuffer.defaultMixedCcsid = ccsid;
                writeBuffer.mixedCcsid = communication.mixedCcsid = utf8Ccsid;
                communication.mixedForm = utf8MixedForm;
                break;
            case CodePoint::CCSIDXML:
                communication.serverXmlCcsid = ccsid;
                readBuffer.xmlCcsid = ccsid;
                writeBuffer.xmlCcsid = communication.xmlCcsid = utf8Ccsid;
                break;
            default:
                break;
            }
        }
        return Status::Ok;
    });
    RETURN_IF_FAILED(walked);
    // This choice rests on the profile as it stands now and is made even when the server sent no
    // double-byte CCSID. The write buffer is set after both branches, so it takes the value of
    // whichever one ran.
    if (communication.profile.isMidra()) {
        useMidraDoubleByteCcsids();
    } else {
        communication.doubleByteCcsid = utf16Ccsid;
    }
    writeBuffer.doubleByteCcsid = communication.doubleByteCcsid;
    return Status::Ok;
}

// Walks pairs of a 16-bit manager code point and a 16-bit level, so 28 bytes hold seven pairs.
// Managers that are not listed are passed over.
Status DrdaLoginRequest::readManagerLevels(const DrdaObjectHeader& header) {
    // The loop reads four bytes at a time and checks the end only between pairs, so a partial pair
    // would carry it past the object.
    if (header.dataLength() % 4 != 0) {
        return readBuffer.protocolError();
    }
    while (readBuffer.position() < header.end) {
        std::uint16_t manager = 0;
        std::uint16_t level = 0;
        RETURN_IF_FAILED(readBuffer.readUShort(manager));
        RETURN_IF_FAILED(readBuffer.readUShort(level));
        switch (static_cast<CodePoint>(manager)) {
        case CodePoint::AGENT:
            communication.agentLevel = level;
            break;
        case CodePoint::SECMGR:
            communication.secmgrLevel = level;
            // A server at level 5 or below gets a clear user id and password, unless key agreement
            // or Kerberos was asked for, which ends the logon. Above that, AES still needs
            // aesSecurityManagerLevel. This may change securityMechanism, which
            // readSecurityMechanisms and readSecurityToken consult afterwards.
            if (level <= clearTextSecurityManager) {
                const SecurityMechanism mechanism = communication.securityMechanism;
                if (needsKeyAgreement(mechanism) || mechanism == SecurityMechanism::Kerberos) {
                    // Falling back to a clear password is not what was asked for.
                    return refuseMechanism();
                }
                communication.securityMechanism = SecurityMechanism::UserIdPassword;
            } else if (level < aesSecurityManagerLevel &&
                       communication.encryptionAlgorithm == EncryptionAlgorithm::Aes) {
                return fail(DrdaSessionMessage::AlgorithmNeedsLevel, "AES");
            }
            break;
        case CodePoint::CMNTCPIP:
            communication.cmntcpipLevel = level;
            break;
        case CodePoint::SYNCPTMGR:
            communication.syncptmgrLevel = level;
            break;
        case CodePoint::RSYNCMGR:
            communication.rsyncmgrLevel = level;
            break;
        case CodePoint::SQLAM:
            communication.sqlamLevel = level;
            // The read buffer keeps a current, a default and an override level; all three start
            // from the server's level.
            readBuffer.sqlamLevel = readBuffer.defaultSqlamLevel = readBuffer.overrideSqlamLevel = level;
            break;
        case CodePoint::RDB:
            communication.rdbLevel = level;
            break;
        default:
            break;
        }
    }
    return Status::Ok;
}

// Looks for the mechanism in use among the 16-bit values the server offers. The first match skips
// the rest of the list; a list without it, or an empty one, is a refusal. No other mechanism from
// the list is tried.
Status DrdaLoginRequest::readSecurityMechanisms(const DrdaObjectHeader& header) {
    while (readBuffer.position() + 2 <= header.end) {
        std::uint16_t offered = 0;
        RETURN_IF_FAILED(readBuffer.readUShort(offered));
        if (offered == static_cast<std::uint16_t>(communication.securityMechanism)) {
            return readBuffer.skipTo(header.end);
        }
    }
    return refuseMechanism();
}

// The token is the server's public value, of use only when a key agreement is under way; otherwise
// it is skipped. Success here gives the crypto object its shared secret.
Status DrdaLoginRequest::readSecurityToken(const DrdaObjectHeader& header) {
    if (!needsKeyAgreement(communication.securityMechanism) || communication.crypto == nullptr) {
        return skip(header);
    }
    ByteView value;
    RETURN_IF_FAILED(readBuffer.view(static_cast<std::size_t>(header.dataLength()), value));
    // setServerPublicValue posts no message of its own, so the refusal posted here is what tells
    // the user.
    if (failed(communication.crypto->setServerPublicValue(value))) {
        return refuseMechanism();
    }
    return Status::Ok;
}

// Takes a 16-byte address when the CMNTCPIP level is above 7 and a 4-byte one otherwise, followed
// by a 16-bit port. The manager levels must have been read before, or the port would be taken from
// the wrong place.
Status DrdaLoginRequest::readInterruptAddress(const DrdaObjectHeader& header) {
    const bool wide = communication.cmntcpipLevel > 7;
    std::array<std::uint8_t, 16> address{};
    RETURN_IF_FAILED(readBuffer.readBytes(std::as_writable_bytes(std::span(address)).first(wide ? 16 : 4)));
    std::uint16_t port = 0;
    RETURN_IF_FAILED(readBuffer.readUShort(port));
    char text[64];
    constexpr std::array<std::uint8_t, 12> mappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (!wide) {
        std::snprintf(text, sizeof text, "%i.%i.%i.%i", address[0], address[1], address[2], address[3]);
    } else if (std::equal(mappedPrefix.begin(), mappedPrefix.end(), address.begin())) {
        std::snprintf(text, sizeof text, "%i.%i.%i.%i", address[12], address[13], address[14], address[15]);
    } else {
        // Writes all eight groups in full without shortening zeros: 32 digits and 7 colons make 39
        // characters, which fit the 64-byte buffer.
        std::snprintf(text, sizeof text, "%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x",
                      address[0], address[1], address[2], address[3], address[4], address[5], address[6], address[7],
                      address[8], address[9], address[10], address[11], address[12], address[13], address[14],
                      address[15]);
    }
    communication.interruptHost = widenBytes(text);
    communication.interruptPort = widenBytes(std::to_string(port));
    return readBuffer.skipTo(header.end);
}

// Here the port comes first, then four bytes that are passed over, then the host name as text. It
// fills the same two fields as readInterruptAddress, so the later of the two objects wins.
Status DrdaLoginRequest::readInterruptHost(const DrdaObjectHeader&) {
    std::uint16_t port = 0;
    RETURN_IF_FAILED(readBuffer.readUShort(port));
    RETURN_IF_FAILED(readBuffer.skipBytes(4));
    communication.interruptPort = widenBytes(std::to_string(port));
    return readBuffer.readTextAsUtf16(ddmNameCcsid, static_cast<std::size_t>(readBuffer.available()),
                                      communication.interruptHost);
}

// Turns a code other than Accepted into a message, a new logon or both. The two runs of
// consecutive codes are handled first by arithmetic, and the switch takes those outside them. A
// failed status ends up in errorSeen through the caller.
Status DrdaLoginRequest::handleSecurityCheckCode(SecurityCheckCode code) {
    using enum SecurityCheckCode;
    const auto refused = [](DrdaSessionMessage message) { return fail(SqlState::InvalidAuthorization, message); };
    if (code >= MechanismNotSupported && code <= LocalSecurityServiceFailed) {
        return refused(messageInRun(DrdaSessionMessage::SecurityCheckFirst, MechanismNotSupported, code));
    }
    if (code >= PasswordExpired && code <= UserIdInvalid) {
        return refused(messageInRun(DrdaSessionMessage::SecurityPasswordExpired, PasswordExpired, code));
    }
    switch (code) {
    case KeyRefused:
        // The logon is refused either way; keyExchangeOk is cleared in addition only when AES was
        // both preferred and in use.
        if (communication.preferAes && communication.encryptionAlgorithm == EncryptionAlgorithm::Aes) {
            communication.keyExchangeOk = false;
        }
        return refused(DrdaSessionMessage::SecurityKeyRefused);
    case RetryAsked: {
        bossleep(retryDelayMilliseconds);
        // Remembered before the new logon because isRelogin is set to true below. Only a logon
        // that was not itself a repeat adds the retry message, so nested attempts do not each post
        // one.
        const bool wasRelogin = isRelogin;
        const Status status = relogin();
        if (failed(status) && !wasRelogin) {
            // ignoreOutcome drops the status of posting, so the method still returns the one from
            // relogin.
            ignoreOutcome(refused(DrdaSessionMessage::SecurityRetryFailed));
        }
        isRelogin = true;
        loggedOnAgain_ = succeeded(status);
        return status;
    }
    case TokenInvalid:
        return refused(DrdaSessionMessage::SecurityCheckFailed);
    case UserIdRevoked:
    case NewPasswordInvalid:
        return refused(DrdaSessionMessage::SecurityUserRevoked);
    case KeyExpired:
        // Posts an error but returns Ok, so errorSeen stays false and reading of the reply goes
        // on. The cleared keyExchangeOk is what records that the key has expired.
        communication.keyExchangeOk = false;
        postMessage(ErrorType::Error, DrdaSessionMessage::SecurityKeyExpired, {})
            .setSqlState(SqlState::InvalidAuthorization);
        return Status::Ok;
    default:
        // A refusal that is not listed is still a refusal.
        return fail(SqlState::InvalidAuthorization, DrdaSessionMessage::SecurityCheckUnknown,
                    communication.databaseName);
    }
}

// Handles one object of a reply. Each case has to consume its object, by reading it, skipping it
// or descending into it, so that the next header is read from the right place.
Status DrdaLoginRequest::processReplyObject(const DrdaObjectHeader& header) {
    switch (static_cast<CodePoint>(header.codePoint)) {
    case CodePoint::TYPDEFNAM:
        // The rest of the reply (its SQLCA) is already in the order that the name gives.
        return DrdaRequest::processReplyObject(header);
    // These objects are containers: what they hold is handled as objects of its own by the other
    // cases.
    case CodePoint::SECCHKRM:
    case CodePoint::EXCSATRD:
    case CodePoint::ACCSECRD:
    case CodePoint::ACCRDBRM:
        return descend();
    case CodePoint::TYPDEFOVR:
        return readTypeDefinitionOverrides(header);
    case CodePoint::PRDID:
        RETURN_IF_FAILED(readText(header, communication.productId));
        // In a product id such as SQL11055, positions 3 and 4 give version 11 and positions 5 to 7
        // give release 55.
        communication.profile.version = decimalAt(communication.productId, 3, 2);
        communication.profile.release = decimalAt(communication.productId, 5, 3);
        return Status::Ok;
    case CodePoint::SRVCLSNM:
        return readText(header, communication.serverClassName);
    case CodePoint::SRVRLSLV:
        RETURN_IF_FAILED(readText(header, communication.serverReleaseLevel));
        // A release level that starts with V marks a Midra server and replaces the version and
        // release held so far. "V07R05M00" gives version 7 from positions 1 and 2, and release 50,
        // ten times the 5 at positions 4 and 5.
        if (!communication.serverReleaseLevel.empty() && communication.serverReleaseLevel.front() == u'V') {
            communication.profile.serverType = ServerProfile::midraType;
            communication.profile.version = decimalAt(communication.serverReleaseLevel, 1, 2);
            communication.profile.release =
                static_cast<std::uint16_t>(10 * decimalAt(communication.serverReleaseLevel, 4, 2));
        }
        return Status::Ok;
    case CodePoint::EXTNAM:
        return readText(header, communication.serverExternalName);
    case CodePoint::SRVNAM:
        return readText(header, communication.serverName);
    // Known objects whose content the logon does not use; they are passed over without reaching
    // the base class.
    case CodePoint::USRID:
    case CodePoint::PKGDFTCST:
    case CodePoint::CRRTKN:
    case CodePoint::SRVLST:
    case CodePoint::ENCALG:
        return skip(header);
    case CodePoint::SECMEC:
        return readSecurityMechanisms(header);
    case CodePoint::SECCHKCD: {
        std::uint8_t code = 0;
        RETURN_IF_FAILED(readBuffer.readByte(code));
        // The object is finished before the code is handled, since handling it may run a whole new
        // logon.
        RETURN_IF_FAILED(skip(header));
        if (static_cast<SecurityCheckCode>(code) == SecurityCheckCode::Accepted) {
            return Status::Ok;
        }
        // A code that is accepted, or a repeated logon that succeeded, lets the logon go on.
        const Status status = handleSecurityCheckCode(static_cast<SecurityCheckCode>(code));
        errorSeen = failed(status);
        return status;
    }
    case CodePoint::SECTKN:
        return readSecurityToken(header);
    case CodePoint::INTERRUPT_ADDRESS:
        return readInterruptAddress(header);
    case CodePoint::INTERRUPT_UNAVAILABLE:
        // An interrupt address already received still counts: the warning and the loss of
        // interrupt support come only when no host is known.
        if (communication.interruptHost.empty()) {
            warn(DrdaSessionMessage::NoInterruptAddress);
            communication.profile.interruptSupported = false;
        }
        return skip(header);
    case CodePoint::MGRLVLLS:
        return readManagerLevels(header);
    case CodePoint::INTERRUPT_HOST:
        return readInterruptHost(header);
    case CodePoint::KERSECPPL:
        return readText(header, communication.kerberosPrincipal);
    case CodePoint::RDBINTTKN: {
        // Sized to the object first, because readBytes fills the buffer it is given; an empty
        // object leaves an empty token.
        communication.interruptToken.resize(static_cast<std::size_t>(header.dataLength()));
        return readBuffer.readBytes(communication.interruptToken);
    }
    // Answers this reply with a new logon whose status becomes the result. As with RetryAsked,
    // only a logon that was not itself a repeat posts the extra message, here with the database
    // name.
    case CodePoint::RDBACCRM: {
        RETURN_IF_FAILED(skip(header));
        const bool wasRelogin = isRelogin;
        const Status status = relogin();
        if (failed(status) && !wasRelogin) {
            ignoreOutcome(fail(DrdaSessionMessage::DatabaseNotAccessed, communication.databaseName));
        }
        isRelogin = true;
        return status;
    }
    default:
        return DrdaRequest::processReplyObject(header);
    }
}

} // namespace vantorel
