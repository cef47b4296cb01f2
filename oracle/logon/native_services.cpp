#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "oracle/logon/logon.h"
#include "oracle/logon/messages.h"
#include "oracle/tns/messages.h"
#include "support/auth/gs_services.h"
#include "support/auth/ntlm_domain.h"
#include "support/base/scope_exit.h"
#include "support/crypto/random.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vantorel {

namespace {

enum class ServiceType : std::uint16_t { Authentication = 1, Encryption = 2, Integrity = 3, Supervisor = 4 };

// The service errors that have a message of their own.
enum class ServiceError : std::uint32_t {
    Authentication = 12645,
    Encryption = 12650,
    Checksum = 12656,
    Integrity = 12660,
};

constexpr std::uint8_t magic[] = {0xDE, 0xAD, 0xBE, 0xEF};
constexpr std::uint8_t clientVersion[] = {0x0A, 0x20, 0x00, 0x00};
constexpr std::uint8_t versionSubPacket[] = {0x00, 0x04, 0x00, 0x05, 0x0A, 0x20, 0x00, 0x00};
constexpr std::size_t headerSize = 13;
constexpr std::size_t supervisorSize = 50;
constexpr std::size_t passwordAuthenticationSize = 28;
constexpr std::size_t ntsAuthenticationSize = 40;
constexpr std::size_t kerberosAuthenticationSize = 46;
constexpr std::size_t listServiceSize = 20;
constexpr std::string_view ntsName = "NTS";
constexpr std::string_view kerberosName = "KERBEROS5";
constexpr std::size_t supervisorAnswerSize = 32;
constexpr std::size_t tokenHeaderSize = 17;
constexpr std::size_t longestToken = 65535;
constexpr std::size_t tokenPacketOverhead = 30;
constexpr std::size_t longestPacketLength = 0xFFFF;
constexpr std::uint16_t keyAgreementOverhead = 25;
constexpr std::uint16_t keyAgreementWithTokenOverhead = 62;
constexpr std::size_t principalCharacters = 256;
constexpr std::size_t oracleErrorDigits = 5;

// The authentication sub-packets that a Kerberos or NTS logon appends to its key agreement.
constexpr std::uint8_t authenticationBlock[] = {
    0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x05, 0x0A, 0x20, 0x00, 0x00, 0x00, 0x04, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00,
};

constexpr std::uint8_t ntsAuthenticationPacket[] = {
    0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00,
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x09, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x14, 0x00,
    0x01, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
};

constexpr std::uint8_t tokenBlock[] = {
    0x0A, 0x20, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x03, 0x00, 0x02, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x01,
};

constexpr std::uint8_t closingPacket[] = {
    0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x1A, 0x0A, 0x20, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0xFF,
};

constexpr std::string_view kerberosTraceFile = "/tmp/KerberosTracing.txt";

bool isNts(AuthenticationMethod method) {
    return method == AuthenticationMethod::Ntlm;
}

std::size_t authenticationSize(AuthenticationMethod method) {
    if (!usesSecurityToken(method)) {
        return passwordAuthenticationSize;
    }
    return isNts(method) ? ntsAuthenticationSize : kerberosAuthenticationSize;
}

std::int32_t mechanismFailure(AuthenticationMethod method) {
    return static_cast<std::int32_t>(isNts(method) ? LogonMessage::NtsFailed : LogonMessage::KerberosFailed);
}

// Appends to the shared trace file, which is only ever a regular file of this user: a name that another user planted
// as a link, a FIFO or a file gets nothing, and a FIFO without a reader does not hold up the logon.
void appendKerberosTrace(std::string_view text) {
    const int descriptor = ::open(std::string(kerberosTraceFile).c_str(),
                                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
        ignoreOutcome(::write(descriptor, text.data(), text.size()));
    }
    ::close(descriptor);
}

std::string narrowed(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char16_t unit : text) {
        out.push_back(static_cast<char>(unit));
    }
    return out;
}

bool contains(ByteView area, std::string_view name) {
    const ByteView needle = bytesOf(name);
    return std::search(area.begin(), area.end(), needle.begin(), needle.end()) != area.end();
}

} // namespace

std::size_t berLength(ByteView buffer, std::size_t& length) {
    length = 0;
    if (buffer.empty()) {
        return 0;
    }
    const auto byteAt = [buffer](std::size_t index) { return static_cast<std::size_t>(buffer[index]); };
    const std::size_t first = byteAt(0);
    if (first < 0x80) {
        length = first;
        return 1;
    }
    if (first == 0x81 && buffer.size() >= 2) {
        length = byteAt(1);
        return 2;
    }
    if (first == 0x82 && buffer.size() >= 3) {
        length = byteAt(1) << 8 | byteAt(2);
        return 3;
    }
    return 0;
}

std::size_t berTagLength(ByteView buffer, std::size_t& length) {
    length = 0;
    if (buffer.empty()) {
        return 0;
    }
    const std::size_t used = berLength(buffer.subspan(1), length);
    return used == 0 ? 0 : used + 1;
}

std::size_t berElementSize(ByteView buffer) {
    std::size_t length = 0;
    const std::size_t used = berTagLength(buffer, length);
    return used != 0 && length <= buffer.size() - used ? used + length : 0;
}

std::size_t berLengthValueSize(ByteView buffer) {
    std::size_t length = 0;
    const std::size_t used = berLength(buffer, length);
    return used != 0 && length <= buffer.size() - used ? used + length : 0;
}

bool TTCLogon::needsNativeServices() const {
    return usesSecurityToken(data_.authenticationMethod) || !data_.encryptionTypes.empty() ||
           !data_.integrityTypes.empty();
}

void TTCLogon::putLiteral(std::initializer_list<std::uint8_t> bytes) {
    ignoreOutcome(server_.writeBuffer.putBytes(bytesOf(std::data(bytes), bytes.size())));
}

void TTCLogon::startMessage() {
    server_.writeBuffer.startMessage(TnsPacketType::Data);
    server_.readBuffer.resetForReply();
}

TTCStatus TTCLogon::protocolError() {
    return server_.protocolError();
}

TTCStatus TTCLogon::sessionError(std::int32_t message) {
    server_.record(TTCStatus::Error).messageNumber = message;
    return TTCStatus::Error;
}

TTCStatus TTCLogon::readFailure() {
    const TTCStatus status = server_.readBuffer.status();
    return failed(status) ? server_.reportStatus(status) : TTCStatus::Ok;
}

TTCStatus TTCLogon::generalError(std::int32_t message, std::int32_t parameter) {
    ignoreOutcome(fail(Error::General, MessageId(message), parameter));
    server_.breakLine();
    return TTCStatus::Error;
}

void TTCLogon::writeAnnouncement() {
    TTCNetWriteBuffer& out = server_.writeBuffer;
    const AuthenticationMethod method = data_.authenticationMethod;
    const TTCAlgorithmList& encryption = data_.encryptionTypes;
    const TTCAlgorithmList& integrity = data_.integrityTypes;
    const std::size_t total = headerSize + supervisorSize + authenticationSize(method) +
                              (encryption.empty() ? 0 : listServiceSize + encryption.ids.size()) +
                              (integrity.empty() ? 0 : listServiceSize + integrity.ids.size());
    const auto services = static_cast<std::uint16_t>(2 + !encryption.empty() + !integrity.empty());

    ignoreOutcome(out.putBytes(bytesOf(magic, sizeof magic)));
    ignoreOutcome(out.putUb2(static_cast<std::uint16_t>(total)));
    ignoreOutcome(out.putBytes(bytesOf(clientVersion, sizeof clientVersion)));
    ignoreOutcome(out.putUb2(services));
    ignoreOutcome(out.putUb1(0));

    // The supervisor, with a client id that is fresh for each logon.
    putLiteral({0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00});
    ignoreOutcome(out.putBytes(bytesOf(versionSubPacket, sizeof versionSubPacket)));
    putLiteral({0x00, 0x08, 0x00, 0x01});
    std::array<std::uint8_t, 8> clientId{};
    ignoreOutcome(secureRandom(writableBytesOf(clientId.data() + 2, clientId.size() - 2)));
    clientId[2] &= 0x0F;
    ignoreOutcome(out.putBytes(bytesOf(clientId.data(), clientId.size())));
    putLiteral({0x00, 0x12, 0x00, 0x01, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x03, 0x00,
                0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03});

    // Authentication.
    putLiteral(
        {0x00, 0x01, 0x00, static_cast<std::uint8_t>(usesSecurityToken(method) ? 5 : 3), 0x00, 0x00, 0x00, 0x00});
    ignoreOutcome(out.putBytes(bytesOf(versionSubPacket, sizeof versionSubPacket)));
    putLiteral({0x00, 0x02, 0x00, 0x03, 0xE0, 0xE1, 0x00, 0x02, 0x00, 0x06, 0xFC, 0xFF});
    if (usesSecurityToken(method)) {
        const std::string_view name = isNts(method) ? ntsName : kerberosName;
        putLiteral({0x00, 0x01, 0x00, 0x02, 0x01});
        ignoreOutcome(out.putUb2(static_cast<std::uint16_t>(name.size())));
        ignoreOutcome(out.putUb2(0));
        ignoreOutcome(out.putBytes(bytesOf(name)));
    }

    // The algorithm lists.
    const auto putList = [&out](std::uint8_t type, const TTCAlgorithmList& list) {
        if (list.empty()) {
            return;
        }
        ignoreOutcome(out.putUb2(type));
        ignoreOutcome(out.putUb2(2));
        ignoreOutcome(out.putUb4(0));
        ignoreOutcome(out.putBytes(bytesOf(versionSubPacket, sizeof versionSubPacket)));
        ignoreOutcome(out.putUb2(static_cast<std::uint16_t>(list.ids.size())));
        ignoreOutcome(out.putUb2(1));
        ignoreOutcome(out.putBytes(bytesOf(list.ids.data(), list.ids.size())));
    };
    putList(static_cast<std::uint8_t>(ServiceType::Encryption), encryption);
    putList(static_cast<std::uint8_t>(ServiceType::Integrity), integrity);
}

TTCStatus TTCLogon::negotiateServices() {
    startMessage();
    writeAnnouncement();
    if (failed(server_.writeBuffer.status())) {
        return server_.reportStatus(server_.writeBuffer.status());
    }
    if (failed(server_.exchange(expectNativeServices))) {
        server_.markLatestAsConnectFailure();
        server_.breakLine();
        return TTCStatus::Error;
    }
    const AuthenticationMethod method = data_.authenticationMethod;
    if (usesSecurityToken(method) && !contains(server_.readBuffer.packet(), isNts(method) ? ntsName : kerberosName)) {
        server_.breakLine();
        return sessionError(mechanismFailure(method));
    }
    TTCServiceChoice choice;
    RETURN_IF_FAILED(readServiceChoices(choice));
    RETURN_IF_FAILED(checkChoices(choice));

    // The key agreement reads the rest of the same reply.
    server_.writeBuffer.startMessage(TnsPacketType::Data);
    if (choice.encryption != 0 || choice.integrity != 0) {
        RETURN_IF_FAILED(agreeKeys(choice));
    } else if (usesSecurityToken(method)) {
        if (isNts(method)) {
            ignoreOutcome(
                server_.writeBuffer.putBytes(bytesOf(ntsAuthenticationPacket, sizeof ntsAuthenticationPacket)));
        } else {
            ignoreOutcome(server_.writeBuffer.putBytes(bytesOf(magic, sizeof magic)));
            ignoreOutcome(
                server_.writeBuffer.putUb2(static_cast<std::uint16_t>(headerSize + sizeof authenticationBlock)));
            ignoreOutcome(server_.writeBuffer.putBytes(bytesOf(clientVersion, sizeof clientVersion)));
            putLiteral({0x00, 0x01, 0x00});
            ignoreOutcome(server_.writeBuffer.putBytes(bytesOf(authenticationBlock, sizeof authenticationBlock)));
        }
    }
    if (usesSecurityToken(method)) {
        return exchangeTokens();
    }
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::readServiceError(std::uint32_t code) {
    server_.breakLine();
    switch (static_cast<ServiceError>(code)) {
    case ServiceError::Authentication:
        return sessionError(static_cast<std::int32_t>(LogonMessage::AuthenticationServiceFailed));
    case ServiceError::Encryption:
        return sessionError(static_cast<std::int32_t>(LogonMessage::EncryptionServiceFailed));
    case ServiceError::Checksum:
        return sessionError(static_cast<std::int32_t>(TnsMessage::TransformCheckFailed));
    case ServiceError::Integrity:
        return sessionError(static_cast<std::int32_t>(LogonMessage::IntegrityServiceFailed));
    }
    std::string text = std::to_string(code);
    if (text.size() < oracleErrorDigits) {
        text.insert(0, oracleErrorDigits - text.size(), '0');
    }
    const std::string oracleText = "ORA-" + text;
    postErrorText8(Error::General, static_cast<std::int32_t>(code), ZoSubString(oracleText.data(), oracleText.size()));
    return TTCStatus::Error;
}

TTCStatus TTCLogon::readServiceChoices(TTCServiceChoice& choice) {
    TTCNetReadBuffer& in = server_.readBuffer;
    std::uint16_t length = 0;
    std::uint32_t version = 0;
    std::uint16_t services = 0;
    ignoreOutcome(in.skip(sizeof magic - 1));
    ignoreOutcome(in.getUb2(length));
    ignoreOutcome(in.getUb4(version));
    ignoreOutcome(in.getUb2(services));
    ignoreOutcome(in.skip(1));
    RETURN_IF_FAILED(readFailure());
    for (std::uint16_t index = 0; index < services; ++index) {
        std::uint16_t type = 0;
        std::uint16_t count = 0;
        std::uint32_t error = 0;
        ignoreOutcome(in.getUb2(type));
        ignoreOutcome(in.getUb2(count));
        ignoreOutcome(in.getUb4(error));
        RETURN_IF_FAILED(readFailure());
        if (error != 0) {
            return readServiceError(error);
        }
        switch (static_cast<ServiceType>(type)) {
        case ServiceType::Authentication:
            RETURN_IF_FAILED(readAuthenticationChoice(count, choice));
            break;
        case ServiceType::Encryption:
            RETURN_IF_FAILED(readAlgorithmChoice(LogonMessage::EncryptionChoiceMalformed, count, choice.encryption));
            break;
        case ServiceType::Integrity:
            RETURN_IF_FAILED(readAlgorithmChoice(LogonMessage::IntegrityChoiceMalformed, count, choice.integrity));
            break;
        case ServiceType::Supervisor:
            ignoreOutcome(in.skip(supervisorAnswerSize));
            break;
        default:
            return generalError(static_cast<std::int32_t>(LogonMessage::UnknownService), type);
        }
        RETURN_IF_FAILED(readFailure());
    }
    return TTCStatus::Ok;
}

// The server declines authentication with 2 sub-packets and accepts a mechanism with 7, which name it.
TTCStatus TTCLogon::readAuthenticationChoice(std::uint16_t count, TTCServiceChoice& choice) {
    constexpr std::uint16_t declined = 2;
    constexpr std::uint16_t accepted = 7;
    constexpr std::size_t declinedRest = 14;
    constexpr std::size_t aheadOfName = 23;
    constexpr std::size_t behindName = 24;
    TTCNetReadBuffer& in = server_.readBuffer;
    const AuthenticationMethod method = data_.authenticationMethod;
    if (count == declined) {
        if (usesSecurityToken(method)) {
            server_.breakLine();
            return sessionError(mechanismFailure(method));
        }
        ignoreOutcome(in.skip(declinedRest));
        return readFailure();
    }
    if (count != accepted || !usesSecurityToken(method)) {
        return protocolError();
    }
    const std::string_view expected = isNts(method) ? ntsName : kerberosName;
    std::array<std::byte, kerberosName.size()> name{};
    ignoreOutcome(in.skip(aheadOfName));
    ignoreOutcome(in.getBytes(ByteSpan(name).first(expected.size())));
    RETURN_IF_FAILED(readFailure());
    if (charsOf(ByteView(name).first(expected.size())) != expected) {
        server_.breakLine();
        return sessionError(mechanismFailure(method));
    }
    choice.authenticationAccepted = true;
    ignoreOutcome(in.skip(behindName));
    return readFailure();
}

// The version sub-packet, then, when the server chose, the one-byte id of its choice.
TTCStatus TTCLogon::readAlgorithmChoice(LogonMessage malformed, std::uint16_t count, std::uint8_t& chosen) {
    TTCNetReadBuffer& in = server_.readBuffer;
    ignoreOutcome(in.skip(sizeof versionSubPacket));
    if (count <= 1) {
        return TTCStatus::Ok;
    }
    std::uint16_t valueLength = 0;
    ignoreOutcome(in.getUb2(valueLength));
    RETURN_IF_FAILED(readFailure());
    if (valueLength != 1) {
        return generalError(static_cast<std::int32_t>(malformed), valueLength);
    }
    ignoreOutcome(in.skip(2));
    ignoreOutcome(in.getUb1(chosen));
    return readFailure();
}

TTCStatus TTCLogon::checkChoices(const TTCServiceChoice& choice) {
    const AuthenticationMethod method = data_.authenticationMethod;
    if (usesSecurityToken(method) && !choice.authenticationAccepted) {
        return generalError(mechanismFailure(method), 0);
    }
    // Only what was offered may be chosen; 0 means that nothing was.
    if (choice.encryption != 0 && !data_.encryptionTypes.offers(choice.encryption)) {
        return generalError(static_cast<std::int32_t>(LogonMessage::EncryptionNotOffered), choice.encryption);
    }
    if (choice.integrity != 0 && !data_.integrityTypes.offers(choice.integrity)) {
        return generalError(static_cast<std::int32_t>(LogonMessage::IntegrityNotOffered), choice.integrity);
    }
    if (data_.encryptionTypes.required() && choice.encryption == 0) {
        return generalError(static_cast<std::int32_t>(LogonMessage::EncryptionNotChosen), 0);
    }
    if (data_.integrityTypes.required() && choice.integrity == 0) {
        return generalError(static_cast<std::int32_t>(LogonMessage::IntegrityNotChosen), 0);
    }
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::readAgreementOffer(SecretBytes& generator, SecretBytes& prime, SecretBytes& serverPublic) {
    TTCNetReadBuffer& in = server_.readBuffer;
    ignoreOutcome(in.skip(12));
    SecretBytes* values[] = {&generator, &prime, &serverPublic, &server_.serverKeyMaterial};
    for (std::size_t index = 0; index < std::size(values); ++index) {
        std::uint16_t length = 0;
        ignoreOutcome(in.getUb2(length));
        ignoreOutcome(in.skip(2));
        RETURN_IF_FAILED(readFailure());
        const bool keyMaterial = index == std::size(values) - 1;
        const std::size_t longest = keyMaterial ? longestKeyMaterial : longestAgreementValue;
        if (length == 0 || length > longest) {
            return keyMaterial
                       ? generalError(static_cast<std::int32_t>(LogonMessage::KeyMaterialLength), length)
                       : generalError(static_cast<std::int32_t>(LogonMessage::KeyAgreementValueLength), 8 * length);
        }
        values[index]->assign(length, std::byte{0});
        ignoreOutcome(in.getBytes(*values[index]));
        RETURN_IF_FAILED(readFailure());
    }
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::agreeKeys(const TTCServiceChoice& choice) {
    SecretBytes generator;
    SecretBytes prime;
    SecretBytes serverPublic;
    RETURN_IF_FAILED(readAgreementOffer(generator, prime, serverPublic));
    AgreementResult agreed;
    if (failed(agreeSharedSecret({generator, prime, serverPublic}, agreed))) {
        server_.breakLine();
        return TTCStatus::Error;
    }
    server_.sharedSecret = agreed.sharedSecret;

    const AuthenticationMethod method = data_.authenticationMethod;
    const std::size_t n = agreed.clientPublic.size();
    TTCNetWriteBuffer& out = server_.writeBuffer;
    ignoreOutcome(out.putBytes(bytesOf(magic, sizeof magic)));
    ignoreOutcome(out.putUb2(static_cast<std::uint16_t>(
        n + (usesSecurityToken(method) ? keyAgreementWithTokenOverhead : keyAgreementOverhead))));
    ignoreOutcome(out.putBytes(bytesOf(clientVersion, sizeof clientVersion)));
    ignoreOutcome(out.putUb2(usesSecurityToken(method) ? 2 : 1));
    putLiteral({0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
    ignoreOutcome(out.putUb2(static_cast<std::uint16_t>(n)));
    ignoreOutcome(out.putUb2(1));
    ignoreOutcome(out.putBytes(agreed.clientPublic));
    if (usesSecurityToken(method)) {
        ignoreOutcome(out.putBytes(bytesOf(authenticationBlock, sizeof authenticationBlock)));
    } else {
        const TTCStatus sent = out.status() == TTCStatus::Ok ? out.sendPacket() : out.status();
        if (failed(sent)) {
            server_.recordError(sent);
            server_.markLatestAsConnectFailure();
            server_.breakLine();
            return TTCStatus::Error;
        }
    }

    ServiceKeys& keys = server_.serviceKeys;
    const ByteView secret = server_.sharedSecret;
    const ByteView material = server_.serverKeyMaterial;
    if (choice.encryption != 0 &&
        failed(keys.createCiphers(static_cast<TnsEncryption>(choice.encryption), secret, material))) {
        server_.breakLine();
        return TTCStatus::Error;
    }
    if (choice.integrity != 0 &&
        failed(keys.createIntegrity(static_cast<TnsIntegrity>(choice.integrity), secret, material))) {
        server_.breakLine();
        return TTCStatus::Error;
    }
    encryptionChosen_ = choice.encryption != 0;
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::readPrincipalName(std::u16string& name) {
    TTCNetReadBuffer& in = server_.readBuffer;
    std::uint8_t firstLength = 0;
    std::uint8_t secondLength = 0;
    std::array<std::byte, 255> first{};
    std::array<std::byte, 255> second{};
    ignoreOutcome(in.skip(21));
    ignoreOutcome(in.getUb1(firstLength));
    ignoreOutcome(in.skip(2));
    ignoreOutcome(in.getBytes(ByteSpan(first).first(firstLength)));
    ignoreOutcome(in.skip(1));
    ignoreOutcome(in.getUb1(secondLength));
    ignoreOutcome(in.skip(2));
    ignoreOutcome(in.getBytes(ByteSpan(second).first(secondLength)));
    RETURN_IF_FAILED(readFailure());
    std::string principal;
    if (!isNts(data_.authenticationMethod)) {
        principal.append(charsOf(ByteView(first).first(firstLength)));
        principal.push_back('/');
    }
    principal.append(charsOf(ByteView(second).first(secondLength)));
    if (principal.size() > principalCharacters) {
        return protocolError();
    }
    // The names are ASCII; each byte stands for one unit.
    name.assign(principal.begin(), principal.end());
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::getFirstToken(std::u16string_view principal, SecretBytes& token) {
    token.assign(longestToken, std::byte{0});
    SecurityStep step;
    if (isNts(data_.authenticationMethod)) {
        ZoMemoryBuffer user;
        ZoMemoryBuffer password;
        if (failed(data_.getUserName(user)) || failed(data_.getPassword(password))) {
            return TTCStatus::Error;
        }
        std::u16string_view name = user.text();
        std::u16string domain;
        if (const std::size_t slash = name.find(u'\\'); slash != std::u16string_view::npos) {
            domain = name.substr(0, slash);
            name.remove_prefix(slash + 1);
        } else {
            domain.assign(data_.connect.machineName.begin(), data_.connect.machineName.end());
        }
        ZoMemoryBuffer account;
        if (failed(account.len(name.size()))) {
            return TTCStatus::Error;
        }
        std::copy(name.begin(), name.end(), account.writableText().begin());
        const std::u16string workstation(data_.connect.machineName.begin(), data_.connect.machineName.end());
        auto ntlm = ramMake<ZoNTLMDomain>();
        if (!ntlm || failed(ntlm->initialize(account, password, domain, workstation, true)) ||
            failed(ntlm->getSecurityToken({}, token, step))) {
            return TTCStatus::Error;
        }
    } else {
        auto kerberos = ramMake<ZoGSServices>();
        if (!kerberos || failed(kerberos->setGSSClient(data_.gssClient)) ||
            failed(kerberos->setServicePrincipalName(principal)) ||
            failed(kerberos->getSecurityToken({}, token, step))) {
            return TTCStatus::Error;
        }
    }
    token.resize(step.outputLength);
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::sendToken(ByteView token) {
    const AuthenticationMethod method = data_.authenticationMethod;
    if (token.size() < tokenHeaderSize || token.size() + tokenPacketOverhead > longestPacketLength) {
        return sessionError(mechanismFailure(method));
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* addresses = nullptr;
    const std::string& machine = data_.connect.machineName;
    if (const int resolved = ::getaddrinfo(machine.c_str(), nullptr, &hints, &addresses); resolved != 0) {
        ignoreOutcome(fail(Error::General, MessageId(LogonMessage::MachineNameNotResolved), machine, resolved));
        return TTCStatus::Error;
    }
    std::array<std::byte, 4> address{};
    std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(addresses->ai_addr)->sin_addr, address.size());
    ::freeaddrinfo(addresses);

    // The packet log shows only the size of the packets that carry the token.
    server_.secretRequests = true;
    const ScopeExit unmark([this] { server_.secretRequests = false; });
    TTCNetWriteBuffer& out = server_.writeBuffer;
    startMessage();
    ignoreOutcome(out.putBytes(bytesOf(magic, sizeof magic)));
    ignoreOutcome(out.putUb2(static_cast<std::uint16_t>(token.size() + tokenPacketOverhead)));
    ignoreOutcome(out.putBytes(bytesOf(tokenBlock, sizeof tokenBlock)));
    ignoreOutcome(out.putBytes(address));
    ignoreOutcome(out.putUb2(static_cast<std::uint16_t>(token.size() - tokenHeaderSize)));
    ignoreOutcome(out.putUb2(1));
    ignoreOutcome(out.putBytes(token.subspan(tokenHeaderSize)));
    if (failed(out.status())) {
        return server_.reportStatus(out.status());
    }
    if (failed(server_.exchange(expectNativeServices))) {
        server_.markLatestAsConnectFailure();
        server_.breakLine();
        return TTCStatus::Error;
    }
    TTCNetReadBuffer& in = server_.readBuffer;
    std::uint8_t errorFlags = 0;
    ignoreOutcome(in.skip(11));
    ignoreOutcome(in.getUb1(errorFlags));
    RETURN_IF_FAILED(readFailure());
    if (errorFlags != 0) {
        std::uint16_t code = 0;
        ignoreOutcome(in.skip(6));
        ignoreOutcome(in.getUb2(code));
        RETURN_IF_FAILED(readFailure());
        server_.breakLine();
        switch (static_cast<ServiceErrorCode>(code)) {
        case ServiceErrorCode::CredentialsExpired:
            return sessionError(static_cast<std::int32_t>(LogonMessage::ServiceCredentialsExpired));
        case ServiceErrorCode::NoCredentials:
            return sessionError(static_cast<std::int32_t>(LogonMessage::ServiceCredentialsMissing));
        default:
            break;
        }
        return sessionError(static_cast<std::int32_t>(LogonMessage::ServiceAuthenticationRefused));
    }
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::sendClosingPacket() {
    startMessage();
    ignoreOutcome(server_.writeBuffer.putBytes(bytesOf(closingPacket, sizeof closingPacket)));
    const TTCStatus status =
        failed(server_.writeBuffer.status()) ? server_.writeBuffer.status() : server_.writeBuffer.sendPacket();
    if (failed(status)) {
        server_.recordError(status);
        server_.markLatestAsConnectFailure();
        server_.breakLine();
        return TTCStatus::Error;
    }
    if (!server_.connected) {
        server_.record(TTCStatus::NotConnected).connectFailure = true;
        return TTCStatus::Error;
    }
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::exchangeTokens() {
    // The packet built so far (the key agreement or the fixed authentication packet) asks for the principal.
    if (failed(server_.writeBuffer.status())) {
        return server_.reportStatus(server_.writeBuffer.status());
    }
    if (failed(server_.exchange(expectNativeServices))) {
        server_.markLatestAsConnectFailure();
        server_.breakLine();
        return TTCStatus::Error;
    }
    std::u16string principal;
    RETURN_IF_FAILED(readPrincipalName(principal));
    if (data_.kerberosTracing) {
        appendKerberosTrace("MIT Kerberos (" + narrowed(data_.gssClient) + ")\n");
        appendKerberosTrace("Service Principal: " + narrowed(principal) + " (" + std::to_string(principal.size()) +
                            ")\n");
    }
    SecretBytes token;
    if (failed(getFirstToken(principal, token))) {
        server_.breakLine();
        return sessionError(mechanismFailure(data_.authenticationMethod));
    }
    RETURN_IF_FAILED(sendToken(token));
    return sendClosingPacket();
}

} // namespace vantorel
