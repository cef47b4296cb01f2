/*
 * Builds the logon commands in the write buffer; sending them is left to the callers. Each command
 * opens a DSS, opens its object, adds parameters and closes both in reverse order, and the DSS
 * flags say whether another DSS follows. The values come from the DrdaCommunication, so earlier
 * steps must have filled it: ACCSEC with a key agreement needs the crypto object that exchangeKeys
 * creates, and an encrypted SECCHK also needs the server's public bytes. The helpers at the top
 * supply the local address and the CCSIDs that EXCSAT and ACCRDB report.
 */
#include "drda/session/login_request.h"

#include "drda/session/messages.h"
#include "drda/session/socket.h"
#include "drda/wire/ebcdic.h"
#include "support/auth/security_services.h"
#include "support/errors/errors.h"
#include "support/errors/module.h"
#include "support/text/characters.h"
#include "support/text/copy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <vector>

// The four commands of the logon, as the server reads them.

namespace vantorel {
namespace {

constexpr std::u16string_view driverName = u"ODBC4NRQ";
constexpr std::u16string_view serverNameSent = u"ODBC4NRQLinux";
constexpr std::u16string_view releaseLevelSent = u"QVX00001";
constexpr std::u16string_view typeDefinitionSent = u"QTDSQLASC";
constexpr std::size_t rdbNameWidth = 18;
// Both limits count bytes after encoding, not characters; writeEncryptedToken cuts off what lies
// beyond them.
constexpr std::size_t userIdLimit = 136;
constexpr std::size_t passwordLimit = 128;
constexpr std::uint16_t agentLevelSent = 7;
constexpr std::uint16_t rdbLevelSent = 8;
constexpr std::uint16_t bindSqlamLevel = 6;
// The EBCDIC digit 1, which DDM reads as true.
constexpr std::uint8_t updatesAllowed = 0xF1;
constexpr std::size_t kerberosTokenRoom = 65535;
// Where the initial vector starts within the server's public value. DES takes 8 bytes, 12 to 19,
// and AES takes 16 bytes, 24 to 39.
constexpr std::size_t desVectorOffset = 12;
constexpr std::size_t aesVectorOffset = 24;

// CCSIDSBC has to name a single-byte set, so a mixed CCSID is replaced by its single-byte part:
// 943 and 932 both go out as 897. Others pass unchanged, and the communication keeps its own
// value.
std::uint16_t wireSingleByteCcsid(std::uint16_t ccsid) {
    switch (ccsid) {
    case 1386:
        return 1114;
    case 1363:
        return 1126;
    case 932:
    case 943:
        return 897;
    case 954:
        return 895;
    default:
        return ccsid;
    }
}

// EncryptedPassword is absent on purpose of the protocol: there only the password is enciphered
// and the user id travels as an ordinary USRID.
bool encryptsUserId(SecurityMechanism mechanism) {
    return mechanism == SecurityMechanism::EncryptedUserIdPassword ||
           mechanism == SecurityMechanism::EncryptedUserIdNewPassword ||
           mechanism == SecurityMechanism::EncryptedUserIdPasswordData;
}

/// The local address of the connection, or nothing.
struct LocalAddress {
    // Large enough for either address family; readers cast it to sockaddr_in or sockaddr_in6
    // according to `ipv6`.
    sockaddr_storage address{};
    bool ipv6 = false;
};

// On false the callers still build their text, with blanks or zeros in place of the address, so a
// missing address doesn't stop a logon.
bool localAddressOf(const DrdaSocket& socket, LocalAddress& local) {
    const ZoTCPIP* transport = socket.transport();
    if (transport == nullptr || transport->socketDescriptor() < 0) {
        return false;
    }
    socklen_t size = sizeof local.address;
    if (getsockname(transport->socketDescriptor(), reinterpret_cast<sockaddr*>(&local.address), &size) != 0) {
        return false;
    }
    local.ipv6 = local.address.ss_family == AF_INET6;
    return true;
}

} // namespace

std::u16string DrdaLoginRequest::externalName() {
    const std::u16string application =
        communication.owner != nullptr ? communication.owner->applicationName() : std::u16string();
    if (application.empty()) {
        return std::u16string(driverName);
    }
    // From here the name has fixed columns: 20 characters of application name, cut or padded, then
    // 5 fixed digits, the program id, a period and 8 places for the address.
    std::u16string name = application.substr(0, 20);
    name.append(20 - name.size(), u' ');
    name += u"06000";
    // The owner needs no second null check, since a non-empty application name can only have come
    // from one.
    const std::u16string program = communication.owner->programId();
    name += program.empty() ? u"QVX06000" : program;
    name += u".";
    LocalAddress local;
    if (localAddressOf(communication.socket, local) && !local.ipv6) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(local.address);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&ipv4.sin_addr);
        char text[16];
        // Two digits for each byte keep the width at 8: the bytes 10 and 255 become 0A and FF. The
        // blanks of the other branch fill the same 8 places.
        std::snprintf(text, sizeof text, "%2.2X%2.2X%2.2X%2.2X", bytes[0], bytes[1], bytes[2], bytes[3]);
        name += widenBytes(text);
    } else {
        name.append(8, u' ');
    }
    return name;
}

Status DrdaLoginRequest::writeExcsat(bool chainedToNext) {
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, chainedToNext ? chained : noDssFlags));
    const auto command = writeBuffer.beginObject(CodePoint::EXCSAT);
    RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::EXTNAM, externalName()));

    const auto levels = writeBuffer.beginObject(CodePoint::MGRLVLLS);
    const std::array<std::pair<CodePoint, std::uint16_t>, 5> managers = {{
        {CodePoint::AGENT, agentLevelSent},
        {CodePoint::CMNTCPIP, communication.requestedCmntcpipLevel},
        {CodePoint::SQLAM, bindLogin ? bindSqlamLevel : communication.requestedSqlamLevel},
        {CodePoint::RDB, rdbLevelSent},
        {CodePoint::SECMGR, communication.secmgrLevel},
    }};
    // The levels are bare pairs of a two-byte code point and a two-byte level, with no length of
    // their own, so five managers fill 20 bytes.
    for (const auto& [manager, level] : managers) {
        RETURN_IF_FAILED(writeBuffer.writeShort(codePointValue(manager)));
        RETURN_IF_FAILED(writeBuffer.writeShort(level));
    }
    RETURN_IF_FAILED(writeBuffer.endObject(levels));

    const std::u16string version(getFileVersionStringW());
    // Only the part before the first blank is sent. Without a blank, find returns npos and substr
    // takes the whole string.
    RETURN_IF_FAILED(
        writeBuffer.writeEbcdicObject(CodePoint::SRVCLSNM, std::u16string_view(version).substr(0, version.find(u' '))));
    RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::SRVNAM, serverNameSent));
    RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::SRVRLSLV, releaseLevelSent));
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    return writeBuffer.endDss();
}

Status DrdaLoginRequest::writeAccsec() {
    const SecurityMechanism mechanism = communication.securityMechanism;
    RETURN_IF_FAILED(
        writeBuffer.beginDss(DssType::Request, mechanism == SecurityMechanism::UserIdPassword ? chained : noDssFlags));
    const auto command = writeBuffer.beginObject(CodePoint::ACCSEC);
    RETURN_IF_FAILED(writeBuffer.writeShortObject(CodePoint::SECMEC, static_cast<std::uint16_t>(mechanism)));
    RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::RDBNAM, communication.databaseName, rdbNameWidth));
    if (needsKeyAgreement(mechanism)) {
        std::vector<std::byte> publicValue;
        RETURN_IF_FAILED(communication.crypto->getClientPublicValue(publicValue));
        RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::SECTKN, publicValue));
        // A server below this level is sent the public value without the name of an algorithm.
        if (communication.secmgrLevel >= aesSecurityManagerLevel) {
            RETURN_IF_FAILED(writeBuffer.writeShortObject(
                CodePoint::ENCALG, static_cast<std::uint16_t>(communication.encryptionAlgorithm)));
        }
    }
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    return writeBuffer.endDss();
}

Status DrdaLoginRequest::writeEncryptedToken(ByteView vector, std::u16string_view text, std::size_t limit) {
    std::string clear;
    RETURN_IF_FAILED(writeBuffer.text().encode(text, ddmNameCcsid, clear));
    // Cut after encoding, because the limit holds for the bytes that are enciphered.
    clear.resize(std::min(clear.size(), limit));
    std::vector<std::byte> sealed;
    const Status status = communication.crypto->encrypt(vector, bytesOf(std::string_view(clear)), sealed);
    // Overwritten before the status is looked at, so that a failed encryption doesn't skip it.
    std::fill(clear.begin(), clear.end(), '\0');
    RETURN_IF_FAILED(status);
    return writeBuffer.writeObject(CodePoint::SECTKN, sealed);
}

Status DrdaLoginRequest::writeSecchk() {
    const SecurityMechanism mechanism = communication.securityMechanism;
    const bool kerberos = mechanism == SecurityMechanism::Kerberos;
    // Kerberos sends its token in a second DSS that belongs to this command, hence the chaining
    // with the same correlation.
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, kerberos ? chainedSameCorrelation : noDssFlags));
    const auto command = writeBuffer.beginObject(CodePoint::SECCHK);
    RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::RDBNAM, communication.databaseName, rdbNameWidth));
    RETURN_IF_FAILED(writeBuffer.writeShortObject(CodePoint::SECMEC, static_cast<std::uint16_t>(mechanism)));

    ZoMemoryBuffer userId;
    if (!kerberos && (failed(communication.getUserId(userId)) || userId.empty())) {
        // The buffer already holds the start of SECCHK, and with UserIdPassword the chained ACCSEC
        // too. Clearing it keeps a half-built request from going out.
        writeBuffer.clear();
        return fail(DrdaSessionMessage::SecurityUserIdMissing);
    }
    // USRID carries the user id upper-cased where the connection asks for it; the server knows no other spelling.
    std::u16string sentName(userId.text());
    if (communication.upperCaseUserId) {
        strUpper(sentName);
    }
    const bool aes = communication.encryptionAlgorithm == EncryptionAlgorithm::Aes;
    // A lambda, so that the crypto object is touched only by mechanisms that have one. It returns
    // a copy, which the password step may replace and wipe.
    const auto serverVector = [&]() -> std::vector<std::byte> {
        const ByteView bytes =
            communication.crypto->serverPublicBytes(aes ? aesVectorOffset : desVectorOffset, aes ? 16 : 8);
        return {bytes.begin(), bytes.end()};
    };
    if (encryptsUserId(mechanism)) {
        // The encrypted user id and the encrypted password share the code point SECTKN, so the
        // server tells them apart by order: the user id must come first.
        RETURN_IF_FAILED(writeEncryptedToken(serverVector(), userId.text(), userIdLimit));
    } else if (!kerberos) {
        RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::USRID, sentName));
    }

    if (mechanism != SecurityMechanism::UserIdOnly && !kerberos) {
        ZoMemoryBuffer password;
        if (failed(communication.getPassword(password)) || password.empty()) {
            writeBuffer.clear();
            return fail(DrdaSessionMessage::SecurityPasswordMissing);
        }
        if (needsKeyAgreement(mechanism)) {
            std::vector<std::byte> vector = serverVector();
            // With DES and only the password encrypted, the user id itself serves as the vector.
            // It's taken from sentName, the spelling that USRID carries, so that the server can
            // derive the same 8 bytes. DBUSER, at one byte for each letter, gets two zero bytes
            // behind it; a longer name is cut.
            if (mechanism == SecurityMechanism::EncryptedPassword && !aes) {
                std::string name;
                RETURN_IF_FAILED(writeBuffer.text().encode(sentName, ddmNameCcsid, name));
                name.resize(8, '\0');
                const ByteView bytes = bytesOf(std::string_view(name));
                vector.assign(bytes.begin(), bytes.end());
                std::fill(name.begin(), name.end(), '\0');
            }
            const Status status = writeEncryptedToken(vector, password.text(), passwordLimit);
            // The status is held back so that the vector is wiped after a failure as well.
            wipeKeyMaterial(vector);
            RETURN_IF_FAILED(status);
        } else {
            RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::PASSWORD, password.text()));
        }
    }
    std::fill(sentName.begin(), sentName.end(), u'\0');
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    RETURN_IF_FAILED(writeBuffer.endDss());
    if (!kerberos) {
        return Status::Ok;
    }
    const std::u16string library =
        communication.owner != nullptr ? communication.owner->gssLibrary() : std::u16string();
    std::unique_ptr<ZoSecurityServices> service =
        ZoSecurityServices::createSecurityService(library, ZoSecurityServicesType::Kerberos);
    if (service == nullptr) {
        return Status::Failed;
    }
    // Must come before the token is requested, since the ticket is issued for this principal.
    if (!communication.kerberosPrincipal.empty()) {
        RETURN_IF_FAILED(service->setServicePrincipalName(communication.kerberosPrincipal));
    }
    std::vector<std::byte> token(kerberosTokenRoom);
    SecurityStep step;
    // The empty first argument means that no server token has arrived yet: this is the opening
    // step of the exchange.
    RETURN_IF_FAILED(service->getSecurityToken({}, token, step));
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Object, noDssFlags));
    // The buffer is sized for the largest token, so only the part that was filled is sent.
    RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::SECTKN, ByteView(token).first(step.outputLength)));
    return writeBuffer.endDss();
}

std::vector<std::byte> correlationToken(std::span<const std::uint8_t, 4> address, std::uint16_t port,
                                        std::uint16_t rdbLevel, const std::tm& clock, std::uint16_t milliseconds) {
    char text[64];
    std::vector<std::byte> token;
    // The text is formatted as ASCII and converted to EBCDIC one character at a time.
    const auto appendText = [&token](std::string_view ascii) {
        for (const char unit : ascii) {
            token.push_back(std::byte{ebcdic500FromUnicode(static_cast<unsigned char>(unit))});
        }
    };
    if (rdbLevel < 8) {
        std::snprintf(text, sizeof text, "%2.2X%2.2X%2.2X%2.2X.%2.2X%2.2X", address[0], address[1], address[2],
                      address[3], port >> 8, port & 0xFF);
        // The two parts must not start with a digit.
        for (const std::size_t at : {std::size_t{0}, std::size_t{9}}) {
            if (text[at] >= '0' && text[at] <= '9') {
                text[at] = static_cast<char>(text[at] + ('G' - '0'));
            }
        }
        appendText(text);
        // Milliseconds reach 999 and need more than a byte, so their upper part shares the first
        // byte with the month. 700 ms in December gives 2 * 16 + 12 = 44, and the last byte holds
        // the remaining 188. These six bytes are binary and bypass the EBCDIC conversion.
        const std::array<std::uint8_t, 6> stamp = {
            static_cast<std::uint8_t>((milliseconds / 256) * 16 + clock.tm_mon + 1),
            static_cast<std::uint8_t>(clock.tm_mday),
            static_cast<std::uint8_t>(clock.tm_hour),
            static_cast<std::uint8_t>(clock.tm_min),
            static_cast<std::uint8_t>(clock.tm_sec),
            static_cast<std::uint8_t>(milliseconds % 256)};
        const ByteView bytes = std::as_bytes(std::span(stamp));
        token.insert(token.end(), bytes.begin(), bytes.end());
    } else {
        // The longest result is 15 characters of address, 5 of port, 12 of time and 2 periods, 34
        // in all, well within the buffer. A tm_year of 125 is written as 25.
        std::snprintf(text, sizeof text, "%d.%d.%d.%d.%u.%2.2d%2.2d%2.2d%2.2d%2.2d%2.2d", address[0], address[1],
                      address[2], address[3], static_cast<unsigned>(port), clock.tm_year % 100, clock.tm_mon + 1,
                      clock.tm_mday, clock.tm_hour, clock.tm_min, clock.tm_sec);
        appendText(text);
    }
    return token;
}

Status DrdaLoginRequest::writeCorrelationToken() {
    LocalAddress local;
    const bool haveAddress = localAddressOf(communication.socket, local);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm clock{};
    localtime_r(&now.tv_sec, &clock);
    const auto milliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
    // This form also serves a connection without a known address and an IPv6 one at CMNTCPIP level
    // 7 or below. Both send zeros for address and port; below RDB level 8 the text then reads
    // G0000000.G000.
    if (!haveAddress || !local.ipv6 || communication.cmntcpipLevel <= 7) {
        std::array<std::uint8_t, 4> address{};
        std::uint16_t port = 0;
        if (haveAddress && !local.ipv6) {
            const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(local.address);
            std::memcpy(address.data(), &ipv4.sin_addr, 4);
            port = ntohs(ipv4.sin_port);
        }
        return writeBuffer.writeObject(CodePoint::CRRTKN,
                                       correlationToken(address, port, communication.rdbLevel, clock, milliseconds));
    }
    // Reached only with a known IPv6 address, which is what makes the cast valid.
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(local.address);
    char address[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &ipv6.sin6_addr, address, sizeof address);
    char text[96];
    std::snprintf(text, sizeof text, "%s.%u.%2.2d%2.2d%2.2d%2.2d%2.2d%2.2d", address,
                  static_cast<unsigned>(ntohs(ipv6.sin6_port)), clock.tm_year % 100, clock.tm_mon + 1, clock.tm_mday,
                  clock.tm_hour, clock.tm_min, clock.tm_sec);
    const auto start = writeBuffer.beginObject(CodePoint::CRRTKN);
    RETURN_IF_FAILED(writeBuffer.writeEbcdic(widenBytes(text)));
    return writeBuffer.endObject(start);
}

Status DrdaLoginRequest::writeAccrdb() {
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, noDssFlags));
    const auto command = writeBuffer.beginObject(CodePoint::ACCRDB);
    RETURN_IF_FAILED(writeBuffer.writeShortObject(CodePoint::RDBACCCL, codePointValue(CodePoint::SQLAM)));
    RETURN_IF_FAILED(writeCorrelationToken());
    RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::RDBNAM, communication.databaseName, rdbNameWidth));
    RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::PRDID, driverName));
    RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::TYPDEFNAM, typeDefinitionSent));

    // The replacement is stored in the communication, not just sent, so later work uses the CCSID
    // that the server was told. It must precede the list below, which reads the field.
    if (communication.profile.refusesUtf8SingleByte() && communication.singleByteCcsid == utf8Ccsid) {
        communication.singleByteCcsid = communication.alternateSingleByteCcsid;
    }
    const auto overrides = writeBuffer.beginObject(CodePoint::TYPDEFOVR);
    const std::array<std::pair<CodePoint, std::uint16_t>, 3> ccsids = {{
        {CodePoint::CCSIDSBC, wireSingleByteCcsid(communication.singleByteCcsid)},
        {CodePoint::CCSIDDBC, communication.doubleByteCcsid},
        {CodePoint::CCSIDMBC, utf8Ccsid},
    }};
    for (const auto& [parameter, ccsid] : ccsids) {
        RETURN_IF_FAILED(writeBuffer.writeShortObject(parameter, ccsid));
    }
    RETURN_IF_FAILED(writeBuffer.endObject(overrides));
    const std::byte updates{updatesAllowed};
    RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::RDBALWUPD, ByteView(&updates, 1)));
    // The period as the statements' decimal point, the double quote as their string delimiter.
    RETURN_IF_FAILED(writeBuffer.writeShortObject(CodePoint::STTDECDEL, codePointValue(CodePoint::DECDELPRD)));
    RETURN_IF_FAILED(writeBuffer.writeShortObject(CodePoint::STTSTRDEL, codePointValue(CodePoint::STRDELDQ)));
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    return writeBuffer.endDss();
}

} // namespace vantorel
