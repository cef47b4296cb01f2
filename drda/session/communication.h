#pragma once

#include "drda/session/crypto.h"
#include "drda/session/server_profile.h"
#include "framework/connection/credential_key.h"
#include "support/crypto/memory_buffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

class BaseConnection;
class DrdaNetReadBuffer;
class DrdaNetWriteBuffer;
class DrdaSocket;
enum class NumberOrder : std::uint8_t;

/// The numbers' byte order that a type definition name stands for.
NumberOrder numberOrderOfTypeDefinition(std::u16string_view name);

/// The DRDA security mechanisms.
enum class SecurityMechanism : std::uint16_t {
    UserIdPassword = 3,
    UserIdOnly = 4,
    EncryptedPassword = 7,
    EncryptedUserIdPassword = 9,
    EncryptedUserIdNewPassword = 10,
    Kerberos = 11,
    EncryptedUserIdPasswordData = 13,
};

/// Whether `preferAes` may choose AES for the mechanism.
constexpr bool mayPreferAes(SecurityMechanism mechanism) {
    return mechanism == SecurityMechanism::EncryptedPassword ||
           mechanism == SecurityMechanism::EncryptedUserIdPassword ||
           mechanism == SecurityMechanism::EncryptedUserIdNewPassword;
}

/// The security manager level from which a server takes the encryption algorithm, and AES among them.
inline constexpr std::uint16_t aesSecurityManagerLevel = 9;

/// Whether the engine can log on with the mechanism: one of those above.
constexpr bool isKnownMechanism(SecurityMechanism mechanism) {
    switch (mechanism) {
    case SecurityMechanism::UserIdPassword:
    case SecurityMechanism::UserIdOnly:
    case SecurityMechanism::EncryptedPassword:
    case SecurityMechanism::EncryptedUserIdPassword:
    case SecurityMechanism::EncryptedUserIdNewPassword:
    case SecurityMechanism::Kerberos:
    case SecurityMechanism::EncryptedUserIdPasswordData:
        return true;
    default:
        return false;
    }
}

/// Whether the mechanism needs the key agreement.
constexpr bool needsKeyAgreement(SecurityMechanism mechanism) {
    switch (mechanism) {
    case SecurityMechanism::EncryptedPassword:
    case SecurityMechanism::EncryptedUserIdPassword:
    case SecurityMechanism::EncryptedUserIdNewPassword:
    case SecurityMechanism::EncryptedUserIdPasswordData:
        return true;
    default:
        return false;
    }
}

/// What the engine asks of the connection that owns a session. The engine includes no driver class.
class DrdaSessionOwner {
public:
    virtual BaseConnection* baseConnection() = 0;
    virtual Status getUserName(ZoMemoryBuffer& clear) const = 0;
    virtual Status getPassword(ZoMemoryBuffer& clear) const = 0;
    virtual Status encryptCredential(ZoMemoryBuffer& buffer, std::u16string_view text) const = 0;
    virtual std::u16string applicationName() const { return {}; }
    virtual std::u16string programId() const { return {}; }
    virtual std::u16string gssLibrary() const { return {}; }
    /// Every commit or rollback that the server reports.
    virtual void onUnitOfWorkEnded(bool rolledBack) = 0;

protected:
    ~DrdaSessionOwner() = default;
};

/// How a query meets rows that another transaction is changing, as SQLATTR asks for it.
enum class ConcurrentAccess : std::uint8_t {
    ServerDefault = 0,
    WaitForOutcome = 1,
    UseCurrentlyCommitted = 2,
};

/// The protocol state of one connection: where the server is, who logs on and how, what the server said about itself,
/// the cipher agreed on, and the socket with the connection's buffers. It owns none of the four.
class DrdaCommunication {
public:
    DrdaCommunication(DrdaSocket& socket, DrdaNetReadBuffer& readBuffer, DrdaNetWriteBuffer& writeBuffer,
                      DrdaSessionOwner* owner = nullptr);
    DrdaCommunication(const DrdaCommunication&) = delete;
    DrdaCommunication& operator=(const DrdaCommunication&) = delete;
    ~DrdaCommunication();

    /// Back to the state of a new connection; options stay.
    void reset();

    /// The server type from the class name.
    void identifyServer();
    /// The level code and capabilities, and the numbers' byte order of the type definition.
    void configureServerFeatures();
    /// 1 once: when an AES logon that `preferAes` chose failed its key agreement; DES is then used.
    bool fallBackToDes();

    Status setUserId(std::u16string_view text);
    Status setPassword(std::u16string_view text);
    Status getUserId(ZoMemoryBuffer& clear) const;
    Status getPassword(ZoMemoryBuffer& clear) const;
    bool hasUserId() const;
    bool hasPassword() const;
    /// Keeps a secret in `buffer`: with an owner under the owner's key, without one under this communication's own
    /// letters, which `revealProtectedText` reads and no other communication can. The own letters are drawn from the
    /// system's random source at the first secret; without it nothing is kept and the call fails.
    Status storeProtectedText(ZoMemoryBuffer& buffer, std::u16string_view text);
    Status revealProtectedText(ZoMemoryBuffer& clear, const ZoMemoryBuffer& buffer) const;

    DrdaSocket& socket;
    DrdaNetReadBuffer& readBuffer;
    DrdaNetWriteBuffer& writeBuffer;
    DrdaSessionOwner* owner;

    // The connection's settings.
    std::u16string host;
    std::u16string port;
    std::u16string databaseName;
    std::u16string packageName;
    std::u16string collection;
    /// The collection of the server packages through which statements run.
    std::u16string packageCollection;
    SecurityMechanism securityMechanism = SecurityMechanism::UserIdPassword;
    EncryptionAlgorithm encryptionAlgorithm = EncryptionAlgorithm::Des;
    bool preferAes = false;
    bool upperCaseUserId = true;
    bool autocommit = true;
    bool dataEncryption = false;
    ProfileOptions profileOptions;
    std::uint16_t requestedSqlamLevel = 0;
    std::uint16_t requestedCmntcpipLevel = 8;
    std::uint32_t queryBlockSize = 0x7FFF;
    std::uint16_t charsetForCcsid37 = 37;
    std::uint16_t charsetFor65535 = 65535;
    /// Bit 0: result columns of CCSID 65535 are text in `charsetFor65535`; bit 1: parameters are.
    std::uint16_t charsetFor65535Mode = 0;
    bool charsetFor65535Columns() const { return (charsetFor65535Mode & 0x1) != 0; }
    bool charsetFor65535Parameters() const { return (charsetFor65535Mode & 0x2) != 0; }
    std::uint16_t tokenCcsid = 1252;
    /// Kept only for the servers that take the clause: cleared when the server's features are configured otherwise.
    ConcurrentAccess concurrentAccessMode = ConcurrentAccess::ServerDefault;
    /// The same for the Hostra edition from version 10 on.
    ConcurrentAccess concurrentAccessMode2 = ConcurrentAccess::ServerDefault;

    // What the server said.
    std::u16string serverExternalName;
    std::u16string productId;
    std::u16string serverName;
    std::u16string serverClassName;
    std::u16string serverReleaseLevel;
    std::u16string typeDefinitionName;
    std::u16string kerberosPrincipal;
    std::u16string interruptHost;
    std::u16string interruptPort;
    std::vector<std::byte> interruptToken;
    ServerProfile profile;
    bool featuresConfigured = false;
    /// A logon has completed on this connection; a link failure is then reported as such.
    bool connectCompleted = false;
    bool bigEndianNumbers = false;
    bool keyExchangeOk = false;

    std::uint16_t agentLevel = 0;
    std::uint16_t secmgrLevel = 9;
    std::uint16_t syncptmgrLevel = 0;
    std::uint16_t cmntcpipLevel = 0;
    std::uint16_t sqlamLevel = 0;
    std::uint16_t rdbLevel = 0;
    std::uint16_t rsyncmgrLevel = 0;

    std::uint16_t parameterCcsid = 500;
    std::uint16_t serverSingleByteCcsid = 0;
    std::uint16_t serverDoubleByteCcsid = 0;
    std::uint16_t serverMixedCcsid = 0;
    std::uint16_t serverXmlCcsid = 0;
    std::uint16_t singleByteCcsid = 1252;
    std::uint16_t doubleByteCcsid = 1200;
    std::uint16_t mixedCcsid = 1208;
    std::uint16_t alternateSingleByteCcsid = 1252;
    std::uint16_t xmlCcsid = 1208;
    std::uint16_t mixedForm = 3;

    /// Free package section numbers; the last is taken first.
    std::vector<std::uint16_t> freeSections;

    std::unique_ptr<DrdaCrypto> crypto;

private:
    KeyLetters ownLetters_;
    bool ownLettersDrawn_ = false;
    ZoMemoryBuffer userId_;
    ZoMemoryBuffer password_;
};

} // namespace vantorel
