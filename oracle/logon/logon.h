#pragma once

// The steps of one logon on an attached session. Only the session's `beginSession` uses them.

#include "oracle/logon/messages.h"
#include "oracle/logon/server.h"
#include "support/base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace vantorel {

class ProtocolAnswerReader;

/// What the server's protocol answer says of it.
struct TTCServerProtocol {
    std::uint8_t version = 0;
    std::vector<std::uint8_t> compileTime;
    std::vector<std::uint8_t> runtime;

    /// A capability that the server did not send counts as 0.
    std::uint8_t compileTimeAt(std::size_t index) const { return index < compileTime.size() ? compileTime[index] : 0; }
    std::uint8_t runtimeAt(std::size_t index) const { return index < runtime.size() ? runtime[index] : 0; }
};

/// What the server chose in the native network services.
struct TTCServiceChoice {
    std::uint8_t encryption = 0;
    std::uint8_t integrity = 0;
    bool authenticationAccepted = false;
};

/// The error codes of a native services answer that the logon tells apart.
enum class ServiceErrorCode : std::uint16_t {
    ServiceNotAvailable = 2516,
    CredentialsExpired = 12631,
    NoCredentials = 12638,
};

/// Readers of BER lengths in a security token. Each answers the number of bytes it used, or 0 when the buffer ends
/// too soon or the form is one that tokens do not use (lengths of up to two bytes only).
///
/// A length: below 0x80 the byte itself; 0x81 then one byte; 0x82 then two bytes, most significant first.
std::size_t berLength(ByteView buffer, std::size_t& length);
/// A tag byte, then a length; the bytes used include the tag.
std::size_t berTagLength(ByteView buffer, std::size_t& length);
/// A whole element, tag, length and value, when its value lies within the buffer.
std::size_t berElementSize(ByteView buffer);
/// A length and its value, when the value lies within the buffer.
std::size_t berLengthValueSize(ByteView buffer);

/// The byte with which a message of this type begins.
constexpr std::uint8_t messageTypeByte(TTCMessageType type) {
    return static_cast<std::uint8_t>(type);
}

/// The DATA packet is marked as one after which its message goes on.
bool continuesInNextPacket(ByteView packet);

class TTCLogon {
public:
    TTCLogon(TTCServer& server, LogonKind kind) : server_(server), data_(*server.connectionData()), kind_(kind) {}

    TTCStatus run();

    // The parts of the protocol answer that the logon uses, from the bytes that follow its version byte and the
    // skipped byte. Fails with `ProtocolError` for an answer that ends early.
    TTCStatus parseProtocolAnswer(ByteView rest, std::uint8_t version, TTCServerProtocol& protocol);

private:
    // Native network services.
    bool needsNativeServices() const;
    TTCStatus negotiateServices();
    void writeAnnouncement();
    TTCStatus readServiceChoices(TTCServiceChoice& choice);
    TTCStatus readAuthenticationChoice(std::uint16_t count, TTCServiceChoice& choice);
    TTCStatus readAlgorithmChoice(LogonMessage malformed, std::uint16_t count, std::uint8_t& chosen);
    TTCStatus readServiceError(std::uint32_t code);
    TTCStatus checkChoices(const TTCServiceChoice& choice);
    TTCStatus agreeKeys(const TTCServiceChoice& choice);
    TTCStatus readAgreementOffer(SecretBytes& generator, SecretBytes& prime, SecretBytes& serverPublic);
    TTCStatus exchangeTokens();
    TTCStatus readPrincipalName(std::u16string& name);
    TTCStatus getFirstToken(std::u16string_view principal, SecretBytes& token);
    TTCStatus sendToken(ByteView token);
    TTCStatus sendClosingPacket();

    // Protocol and data types.
    TTCStatus negotiateProtocol(TTCServerProtocol& protocol);
    TTCStatus readFormatBlock(ProtocolAnswerReader& answer);
    TTCStatus reportProtocolFailure(TTCStatus status);
    TTCStatus readRestOfMessage(std::vector<std::byte>& message);
    void decideCapabilities(const TTCServerProtocol& protocol);
    TTCStatus checkCryptoLibrary();
    TTCStatus negotiateDataTypes();
    TTCStatus skipDataTypeAnswer();
    TTCStatus queryVersion(bool first, const TTCServerProtocol& protocol);
    TTCStatus readCallEnd(std::int32_t version);

    // Authentication.
    TTCStatus authenticate();
    TTCStatus sendAuthRequest(TTCFunction function);
    TTCStatus readAuthChallenge();
    TTCStatus readChallengePairs();
    void skipChallengeValue();
    TTCStatus readSessionKeyValue();
    void readVerifierData();
    TTCStatus provePassword();
    TTCStatus proveLegacy(std::u16string_view user, std::u16string_view password, ByteView passwordBytes,
                          std::string_view serverKey);
    TTCStatus proveVersion10(std::u16string_view user, std::u16string_view password, ByteView passwordBytes,
                             std::string_view serverKey);
    TTCStatus sendAuthPassword();
    TTCStatus readFinalReply();
    TTCStatus writeAuthPair(std::string_view key, std::string_view value, std::int32_t flags);
    TTCStatus clearUserName(std::string& name);
    TTCStatus sessionText(std::u16string_view text, std::string& converted);

    // Failures.
    TTCStatus protocolError();
    TTCStatus sessionError(std::int32_t message);
    TTCStatus readFailure();
    TTCStatus generalError(std::int32_t message, std::int32_t parameter);

    void putLiteral(std::initializer_list<std::uint8_t> bytes);
    void startMessage();

    TTCServer& server_;
    TTCConnData& data_;
    LogonKind kind_;
    bool typeTableLong_ = true;
    bool encryptionChosen_ = false;
    // From the first logon reply.
    std::string serverSessionKey_;
    std::string verifierData_;
    std::int32_t verifierType_ = 0;
    bool verifierDataReceived_ = false;
    bool sessionKeyReceived_ = false;
};

} // namespace vantorel
