#pragma once

#include "oracle/tns/attach.h"
#include "oracle/tns/link.h"
#include "support/base/status.h"
#include "support/crypto/memory_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// How the logon proves who the user is.
enum class AuthenticationMethod : std::int32_t {
    EncryptedPassword = 1,
    Client = 3, ///< the operating system's user
    Kerberos = 4,
    KerberosWithPassword = 5,
    Ntlm = 6, ///< the mechanism "NTS" of the native services
};

/// True for the methods that run a token exchange in the native network services.
constexpr bool usesSecurityToken(AuthenticationMethod method) {
    return static_cast<std::int32_t>(method) > static_cast<std::int32_t>(AuthenticationMethod::Client);
}

/// The encryption or integrity algorithms that the client offers, in preference order. Id 0 stands for no
/// algorithm: a list that starts or ends with it accepts a server that chooses none.
struct TTCAlgorithmList {
    static constexpr std::size_t maxEncryption = 11;
    static constexpr std::size_t maxIntegrity = 3;

    std::vector<std::uint8_t> ids;

    bool empty() const { return ids.empty(); }
    /// The server must choose one of the algorithms.
    bool required() const { return !ids.empty() && ids.front() != 0 && ids.back() != 0; }
    bool offers(std::uint8_t id) const;
};

/// An algorithm by the name that the settings give it (case counts), with the id that the negotiation offers.
struct TTCAlgorithmName {
    std::u16string_view name;
    std::uint8_t id;
};

/// The encryption algorithms by name, in the order in which they are offered when the settings name none.
inline constexpr std::array<TTCAlgorithmName, 10> encryptionAlgorithmNames{{
    {u"AES256", static_cast<std::uint8_t>(TnsEncryption::Aes256)},
    {u"RC4_256", static_cast<std::uint8_t>(TnsEncryption::Rc4_256)},
    {u"AES192", static_cast<std::uint8_t>(TnsEncryption::Aes192)},
    {u"3DES168", static_cast<std::uint8_t>(TnsEncryption::Des3_168)},
    {u"AES128", static_cast<std::uint8_t>(TnsEncryption::Aes128)},
    {u"RC4_128", static_cast<std::uint8_t>(TnsEncryption::Rc4_128)},
    {u"3DES112", static_cast<std::uint8_t>(TnsEncryption::Des3_112)},
    {u"RC4_56", static_cast<std::uint8_t>(TnsEncryption::Rc4_56)},
    {u"DES", static_cast<std::uint8_t>(TnsEncryption::Des)},
    {u"RC4_40", static_cast<std::uint8_t>(TnsEncryption::Rc4_40)},
}};

/// The integrity algorithms by name, in the same way.
inline constexpr std::array<TTCAlgorithmName, 2> integrityAlgorithmNames{{
    {u"SHA1", static_cast<std::uint8_t>(TnsIntegrity::Sha1)},
    {u"MD5", static_cast<std::uint8_t>(TnsIntegrity::Md5)},
}};

/// The protocol level that the session speaks with the server: it decides the data-type table and the password proof.
enum class WireProtocolVersion : std::int32_t { Level8 = 8, Level10 = 10, Level11 = 11 };

/// What the engine takes from the connection for attach and logon, and what it leaves there for the connection and
/// the statements. The connection fills the settings before the attach.
struct TTCConnData {
    /// The default lists: a Kerberos or NTS logon offers the services with no algorithm, the others none.
    void initSecurityServices();

    /// The user name and password as clear text, decrypted with the credential key.
    Status getUserName(ZoMemoryBuffer& clear) const;
    Status getPassword(ZoMemoryBuffer& clear) const;

    // Settings.
    TnsConnectSettings connect;
    /// Encrypted under `credentialKey`.
    ZoMemoryBuffer userName;
    ZoMemoryBuffer password;
    MemoryBufferKey credentialKey{};
    /// The user name was given in double quotes and goes to the server in them.
    bool userNameQuoted = false;
    AuthenticationMethod authenticationMethod = AuthenticationMethod::EncryptedPassword;
    TTCAlgorithmList encryptionTypes;
    TTCAlgorithmList integrityTypes;
    /// The GSS-API library; empty for the system's.
    std::u16string gssClient;
    /// Appends the Kerberos exchange to the trace file.
    bool kerberosTracing = false;
    /// For the Kerberos layer: the credential cache, the checksum switch, and whether the NTS user name keeps its
    /// domain.
    std::u16string credentialsCacheFile;
    bool kerberosChecksum = false;
    bool includeDomainInCredentials = false;
    /// The code page override or the connection's code page; -1 takes the server's character set.
    std::int32_t clientCodePage = 4;
    /// The application's code page and the bytes of its longest character: with the override -1, statement texts go
    /// in it as the application wrote them.
    std::int32_t applicationCodePage = 0;
    std::uint32_t applicationMaxBytesPerCharacter = 1;
    /// The level that the option asks for: 11 unless it says 10 or 8. The logon lowers it to what the server speaks.
    WireProtocolVersion wireProtocolVersion = WireProtocolVersion::Level11;
    std::int32_t wireProtocolMode = 1;
    std::uint32_t tempLobThreshold = 4000;
    /// The values of the logon's key/value pairs; an empty one takes the default, which is then stored here.
    std::u16string clientHostName;
    std::u16string programId;
    std::u16string applicationName;
    /// The client's offset from UTC, sent in the data-type negotiation.
    std::int8_t clientTimeZoneHours = 0;
    std::int8_t clientTimeZoneMinutes = 0;

    // Results.
    std::int16_t serverCharsetId = 0;
    std::int32_t serverCodePage = 0;
    std::uint32_t serverWidthClass = 1;
    std::int16_t nationalCharsetId = 0;
    std::int32_t nationalCodePage = 0;
    /// 81000 until the version query has answered.
    std::int32_t serverVersion = 81000;
};

} // namespace vantorel
