#include "oracle/logon/logon.h"

#include "framework/diag/errors.h"
#include "oracle/logon/messages.h"
#include "oracle/logon/password_verifier.h"
#include "oracle/logon/session_keys.h"
#include "oracle/tns/messages.h"
#include "support/base/scope_exit.h"
#include "support/codepage/character_converter.h"
#include "support/os/process.h"

#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace vantorel {

namespace {

constexpr std::string_view defaultProgramName = "KORVA ODBC Oracle";
constexpr std::size_t longestServerSessionKey = 96;
constexpr std::int32_t oracleNotAvailable = 1034;
constexpr std::int32_t authenticationPasswordMode = 0x101;

/// A logon warning keeps at most this much of its text; a length beyond the longest is not a warning's.
constexpr std::size_t longestKeptWarning = 4096;
constexpr std::int32_t longestWarningLength = 0xFFFF;

constexpr std::string_view keySessionKey = "AUTH_SESSKEY";
constexpr std::string_view keyVerifierData = "AUTH_VFR_DATA";

} // namespace

TTCStatus TTCLogon::sessionText(std::u16string_view text, std::string& converted) {
    converted.clear();
    if (text.empty()) {
        return TTCStatus::Ok;
    }
    CharacterConverter* converter = server_.writeBuffer.converter();
    const std::int32_t codePage = std::abs(server_.sessionCodePage);
    converted.resize(4 * text.size() + 4);
    std::size_t written = 0;
    if (converter == nullptr || failed(converter->wnUCS2ToAnsi(converted, text, written, codePage))) {
        converted.clear();
        return server_.reportStatus(TTCStatus::Error);
    }
    converted.resize(written);
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::clearUserName(std::string& name) {
    name.clear();
    if (data_.userName.empty()) {
        return TTCStatus::Ok;
    }
    ZoMemoryBuffer clear;
    if (failed(data_.getUserName(clear))) {
        return server_.reportStatus(TTCStatus::Error);
    }
    RETURN_IF_FAILED(sessionText(clear.text(), name));
    if (data_.userNameQuoted) {
        name.insert(name.begin(), '"');
        name.push_back('"');
    }
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::writeAuthPair(std::string_view key, std::string_view value, std::int32_t flags) {
    if (value.empty()) {
        return TTCStatus::Ok;
    }
    TTCNetWriteBuffer& out = server_.writeBuffer;
    ignoreOutcome(out.putVarSb4(static_cast<std::int32_t>(key.size())));
    ignoreOutcome(out.putChunkedString(key));
    ignoreOutcome(out.putVarSb4(static_cast<std::int32_t>(value.size())));
    ignoreOutcome(out.putChunkedString(value));
    return out.putVarSb4(flags);
}

TTCStatus TTCLogon::sendAuthRequest(TTCFunction function) {
    std::string user;
    RETURN_IF_FAILED(clearUserName(user));
    if (data_.authenticationMethod == AuthenticationMethod::KerberosWithPassword && user.empty()) {
        return sessionError(static_cast<std::int32_t>(LogonMessage::KerberosNeedsUserName));
    }
    if (data_.clientHostName.empty()) {
        std::array<char16_t, 1025> machine{};
        if (succeeded(bosGetFullMachineName(machine))) {
            data_.clientHostName = std::u16string_view(machine.data());
        }
    }
    if (data_.programId.empty()) {
        const std::string pid = std::to_string(::getpid()) + ":" + std::to_string(::gettid());
        data_.programId.assign(pid.begin(), pid.end());
    }
    if (data_.applicationName.empty()) {
        data_.applicationName.assign(defaultProgramName.begin(), defaultProgramName.end());
    }
    constexpr std::size_t longestMachine = 1024;
    constexpr std::size_t longestProgramId = 128;
    constexpr std::size_t longestProgramName = 260;
    std::string machine;
    std::string pid;
    std::string program;
    RETURN_IF_FAILED(sessionText(std::u16string_view(data_.clientHostName).substr(0, longestMachine), machine));
    RETURN_IF_FAILED(sessionText(std::u16string_view(data_.programId).substr(0, longestProgramId), pid));
    RETURN_IF_FAILED(sessionText(std::u16string_view(data_.applicationName).substr(0, longestProgramName), program));
    const std::string_view terminal = data_.connect.machineName;

    TTCNetWriteBuffer& out = server_.writeBuffer;
    ignoreOutcome(server_.startCall(function));
    if (function == TTCFunction::AuthenticateRequest && data_.userName.empty()) {
        return sessionError(static_cast<std::int32_t>(TnsMessage::ConnectDataUnavailable));
    }
    const std::string_view values[] = {program, terminal, machine, pid};
    const auto pairs = static_cast<std::int32_t>(
        std::count_if(std::begin(values), std::end(values), [](std::string_view v) { return !v.empty(); }));
    ignoreOutcome(out.putOptVarSb4(static_cast<std::int32_t>(user.size())));
    ignoreOutcome(out.putVarSb4(1));
    ignoreOutcome(out.putUb1(1));
    ignoreOutcome(out.putVarSb4(pairs));
    ignoreOutcome(out.putVarSb4(1));
    ignoreOutcome(out.putString(user, server_.chunkedTexts));
    ignoreOutcome(writeAuthPair("AUTH_PROGRAM_NM", program, 0));
    ignoreOutcome(writeAuthPair("AUTH_TERMINAL", terminal, 0));
    ignoreOutcome(writeAuthPair("AUTH_MACHINE", machine, 0));
    ignoreOutcome(writeAuthPair("AUTH_PID", pid, 0));
    return out.status();
}

TTCStatus TTCLogon::sendAuthPassword() {
    std::string user;
    RETURN_IF_FAILED(clearUserName(user));
    if (user.empty()) {
        return sessionError(static_cast<std::int32_t>(TnsMessage::ConnectDataUnavailable));
    }
    TTCNetWriteBuffer& out = server_.writeBuffer;
    ignoreOutcome(server_.startCall(TTCFunction::AuthenticatePassword));
    const auto pairs = static_cast<std::int32_t>(!server_.passwordData.empty() + !server_.sessionKeyData.empty());
    ignoreOutcome(out.putOptVarSb4(static_cast<std::int32_t>(user.size())));
    ignoreOutcome(out.putVarSb4(authenticationPasswordMode));
    ignoreOutcome(out.putUb1(1));
    ignoreOutcome(out.putVarSb4(pairs));
    ignoreOutcome(out.putVarSb4(1));
    ignoreOutcome(out.putString(user, server_.chunkedTexts));
    ignoreOutcome(writeAuthPair("AUTH_PASSWORD", server_.passwordData, 0));
    ignoreOutcome(writeAuthPair("AUTH_SESSKEY", server_.sessionKeyData, 1));
    return out.status();
}

TTCStatus TTCLogon::authenticate() {
    const AuthenticationMethod method = data_.authenticationMethod;
    const bool twoCalls =
        kind_ == LogonKind::User && method != AuthenticationMethod::Client && method != AuthenticationMethod::Kerberos;
    TTCNetWriteBuffer& out = server_.writeBuffer;
    const ScopeExit wipe([&out] { out.wipe(); });
    // The first reply carries the server's session key and verifier data, the second call the password and the
    // client's session key: the packet log shows only their sizes.
    const ScopeExit unmark([this] {
        server_.secretReplies = false;
        server_.secretRequests = false;
    });
    if (twoCalls) {
        if (const TTCStatus built = sendAuthRequest(TTCFunction::AuthenticateRequest); failed(built)) {
            out.wipe();
            return built == out.status() ? server_.reportStatus(built) : built;
        }
        server_.secretReplies = true;
        const TTCStatus exchanged = server_.exchange(expectReturnParameters);
        out.wipe();
        if (failed(exchanged)) {
            const TTCError* latest =
                server_.errorHandler() != nullptr ? server_.errorHandler()->getLatestError() : nullptr;
            if (latest != nullptr && latest->status == oracleNotAvailable) {
                server_.markLatestAsConnectFailure();
            }
            return exchanged;
        }
        RETURN_IF_FAILED(readAuthChallenge());
        server_.secretReplies = false;
        server_.secretRequests = true;
        if (const TTCStatus built = sendAuthPassword(); failed(built)) {
            out.wipe();
            return built == out.status() ? server_.reportStatus(built) : built;
        }
    } else if (kind_ == LogonKind::External || method == AuthenticationMethod::Kerberos) {
        if (const TTCStatus built = sendAuthRequest(TTCFunction::AuthenticatePassword); failed(built)) {
            out.wipe();
            return built == out.status() ? server_.reportStatus(built) : built;
        }
    } else {
        server_.record(TTCStatus::BadArgument).messageNumber =
            static_cast<std::int32_t>(LogonMessage::LogonKindNotSupported);
        return TTCStatus::Error;
    }
    const TTCStatus exchanged = server_.exchange(expectReturnParameters);
    out.wipe();
    if (failed(exchanged)) {
        return exchanged;
    }
    return readFinalReply();
}

TTCStatus TTCLogon::readFinalReply() {
    TTCNetReadBuffer& in = server_.readBuffer;
    // The dispatcher stops behind the type byte of a warning or of the return parameters.
    std::uint8_t type = server_.lastMessageType();
    if (type == messageTypeByte(TTCMessageType::Warning)) {
        std::int32_t number = 0;
        std::int32_t length = 0;
        ignoreOutcome(in.getVarSb4(number));
        ignoreOutcome(in.getVarSb4(length));
        ignoreOutcome(in.skipVarSb4());
        RETURN_IF_FAILED(readFailure());
        if (length < 0 || length > longestWarningLength) {
            return protocolError();
        }
        if (length > 0) {
            // Read across packets: a text that ends in the next packet is still one warning. Only its start is kept.
            const std::size_t size = static_cast<std::size_t>(length);
            std::string text(std::min(size, longestKeptWarning), '\0');
            ignoreOutcome(in.getBytes(writableBytesOf(text.data(), text.size())));
            ignoreOutcome(in.skip(size - text.size()));
            RETURN_IF_FAILED(readFailure());
            postWarningText8(Error::GeneralWarning, number, ZoSubString(text.data(), text.size()));
        }
        ignoreOutcome(in.getUb1(type));
        RETURN_IF_FAILED(readFailure());
    }
    if (type != messageTypeByte(TTCMessageType::ReturnParameters)) {
        return protocolError();
    }
    server_.writeBuffer.wipe();
    std::int32_t pairs = 0;
    ignoreOutcome(in.getVarSb4(pairs));
    for (std::int32_t index = 0; index < pairs && in.status() == TTCStatus::Ok; ++index) {
        std::int16_t keyLength = 0;
        std::int16_t valueLength = 0;
        ignoreOutcome(in.getVarSb2(keyLength));
        if (keyLength > 0) {
            ignoreOutcome(in.skipChunked());
        }
        ignoreOutcome(in.getVarSb2(valueLength));
        if (valueLength > 0) {
            ignoreOutcome(in.skipChunked());
        }
        ignoreOutcome(in.skipVarSb4());
    }
    ignoreOutcome(in.getUb1(type));
    RETURN_IF_FAILED(readFailure());
    if (type == messageTypeByte(TTCMessageType::Notification)) {
        RETURN_IF_FAILED(server_.readPiggyback());
        ignoreOutcome(in.getUb1(type));
        RETURN_IF_FAILED(readFailure());
    }
    if (type != messageTypeByte(TTCMessageType::Status)) {
        return protocolError();
    }
    return server_.readStatus();
}

TTCStatus TTCLogon::readAuthChallenge() {
    RETURN_IF_FAILED(readChallengePairs());
    TTCNetReadBuffer& in = server_.readBuffer;
    std::uint8_t type = 0;
    ignoreOutcome(in.getUb1(type));
    RETURN_IF_FAILED(readFailure());
    if (type != messageTypeByte(TTCMessageType::Status)) {
        return protocolError();
    }
    RETURN_IF_FAILED(server_.readStatus());
    if (!sessionKeyReceived_) {
        return protocolError();
    }
    return provePassword();
}

TTCStatus TTCLogon::readChallengePairs() {
    TTCNetReadBuffer& in = server_.readBuffer;
    const bool converted = server_.chunkedTexts;
    std::uint16_t pairs = 0;
    ignoreOutcome(in.getVarUb2(pairs));
    serverSessionKey_.clear();
    verifierData_.clear();
    verifierDataReceived_ = false;
    sessionKeyReceived_ = false;
    constexpr std::size_t longestKey = std::max(keySessionKey.size(), keyVerifierData.size());
    for (std::uint16_t index = 0; index < pairs && in.status() == TTCStatus::Ok; ++index) {
        std::uint16_t keyLength = 0;
        ignoreOutcome(in.getVarUb2(keyLength, converted));
        RETURN_IF_FAILED(readFailure());
        if (keyLength != keySessionKey.size() && keyLength != keyVerifierData.size()) {
            ignoreOutcome(converted ? in.skip(keyLength) : in.skipChunked());
            skipChallengeValue();
            continue;
        }
        std::array<std::byte, longestKey> keyBytes{};
        std::size_t stored = keyLength;
        if (converted) {
            ignoreOutcome(in.getBytes(ByteSpan(keyBytes).first(keyLength)));
        } else {
            ignoreOutcome(in.getChunked(keyBytes, stored));
        }
        RETURN_IF_FAILED(readFailure());
        const std::string_view key = charsOf(ByteView(keyBytes).first(stored));
        if (key == keySessionKey) {
            RETURN_IF_FAILED(readSessionKeyValue());
        } else if (key == keyVerifierData) {
            readVerifierData();
        } else {
            skipChallengeValue();
        }
    }
    return readFailure();
}

void TTCLogon::skipChallengeValue() {
    TTCNetReadBuffer& in = server_.readBuffer;
    const bool converted = server_.chunkedTexts;
    std::uint16_t length = 0;
    ignoreOutcome(in.getVarUb2(length, converted));
    if (length != 0) {
        ignoreOutcome(converted ? in.skip(length) : in.skipChunked());
    }
    ignoreOutcome(in.skipVarSb4());
}

TTCStatus TTCLogon::readSessionKeyValue() {
    TTCNetReadBuffer& in = server_.readBuffer;
    std::uint16_t length = 0;
    ignoreOutcome(in.getVarUb2(length));
    if (server_.chunkedTexts) {
        // A value in several chunks announces its length in characters of the session's character set. The byte
        // that tells may open the next packet.
        ByteView rest;
        ignoreOutcome(in.peekRest(rest));
        RETURN_IF_FAILED(readFailure());
        if (rest[0] == std::byte{ttcChunkedMarker}) {
            length = static_cast<std::uint16_t>(length / std::max<std::size_t>(in.maxCharSize(), 1));
        } else {
            length = std::to_integer<std::uint16_t>(rest[0]);
        }
    }
    RETURN_IF_FAILED(readFailure());
    if (length > longestServerSessionKey) {
        return protocolError();
    }
    std::array<std::byte, longestServerSessionKey> value{};
    std::size_t stored = 0;
    ignoreOutcome(in.getChunked(ByteSpan(value).first(length), stored));
    ignoreOutcome(in.skipVarSb4());
    RETURN_IF_FAILED(readFailure());
    serverSessionKey_.assign(charsOf(ByteView(value).first(stored)));
    sessionKeyReceived_ = true;
    return TTCStatus::Ok;
}

void TTCLogon::readVerifierData() {
    TTCNetReadBuffer& in = server_.readBuffer;
    const bool converted = server_.chunkedTexts;
    std::uint16_t length = 0;
    ignoreOutcome(in.getVarUb2(length, converted));
    if (length != 0) {
        std::string value(length, '\0');
        std::size_t stored = length;
        if (converted) {
            ignoreOutcome(in.getBytes(writableBytesOf(value.data(), value.size())));
        } else {
            ignoreOutcome(in.getChunked(writableBytesOf(value.data(), value.size()), stored));
        }
        value.resize(stored);
        verifierData_ = std::move(value);
    }
    ignoreOutcome(in.getVarSb4(verifierType_));
    verifierDataReceived_ = in.status() == TTCStatus::Ok;
}

TTCStatus TTCLogon::provePassword() {
    // The password, in the clear for as long as the proof takes.
    ZoMemoryBuffer userName;
    ZoMemoryBuffer password;
    if (failed(data_.getUserName(userName)) || failed(data_.getPassword(password))) {
        return server_.reportStatus(TTCStatus::Error);
    }
    std::string passwordText;
    const ScopeExit wipePassword([&passwordText] { ramWipe(passwordText.data(), passwordText.size()); });
    RETURN_IF_FAILED(sessionText(password.text(), passwordText));
    const ByteView passwordBytes = bytesOf(std::string_view(passwordText));
    server_.sessionKeyData.clear();

    std::u16string upperUser(userName.text());
    for (char16_t& unit : upperUser) {
        unit = static_cast<char16_t>(u_toupper(unit));
    }
    const ScopeExit wipeUser([&upperUser] { ramWipe(upperUser.data(), upperUser.size() * sizeof(char16_t)); });
    const WireProtocolVersion wire = data_.wireProtocolVersion;
    if (wire == WireProtocolVersion::Level8) {
        return proveLegacy(userName.text(), password.text(), passwordBytes, serverSessionKey_);
    }
    // A 10.2 server negotiates level 11 but sends no verifier data: its session key is the level-10 one.
    if (!verifierDataReceived_) {
        return proveVersion10(upperUser, password.text(), passwordBytes, serverSessionKey_);
    }
    SessionKeyAnswer answer;
    if (failed(concatKeys(verifierType_, verifierData_, upperUser, password.text(), passwordBytes, serverSessionKey_,
                          answer))) {
        server_.breakLine();
        return TTCStatus::Error;
    }
    server_.sessionKeyData = std::move(answer.sessionKey);
    server_.passwordData = std::move(answer.password);
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::proveLegacy(std::u16string_view user, std::u16string_view, ByteView passwordBytes,
                                std::string_view serverKey) {
    const bool fold = server_.clientCharsetId > 798;
    // The legacy verifier hashes the password's bytes, each as the unit of the same value.
    std::u16string widened(passwordBytes.size(), u'\0');
    std::transform(passwordBytes.begin(), passwordBytes.end(), widened.begin(),
                   [](std::byte b) { return static_cast<char16_t>(std::to_integer<std::uint8_t>(b)); });
    const ScopeExit wipe([&widened] { ramWipe(widened.data(), widened.size() * sizeof(char16_t)); });
    const PasswordVerifier verifier = passwordHash(user, widened, fold);
    const SecretBytes sessionKey = decryptSessionKey(verifier, serverKey);
    if (sessionKey.empty()) {
        return protocolError();
    }
    server_.passwordData = encryptPassword(passwordBytes, sessionKey, PasswordPadding::ToBlock);
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::proveVersion10(std::u16string_view user, std::u16string_view password, ByteView passwordBytes,
                                   std::string_view serverKey) {
    const bool fold = server_.clientCharsetId > 798;
    const PasswordVerifier verifier = passwordHash(user, password, fold);
    const SecretBytes sessionKey = decryptSessionKey(verifier, serverKey);
    if (sessionKey.empty()) {
        return protocolError();
    }
    server_.passwordData = encryptPassword(passwordBytes, sessionKey, PasswordPadding::AlwaysSome);
    return TTCStatus::Ok;
}

} // namespace vantorel
