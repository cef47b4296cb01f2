#include "framework/connect/common_options.h"
#include "framework/connect/messages.h"
#include "framework/connection/option_lists.h"
#include "support/text/characters.h"
#include "support/tls/messages.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

constexpr std::string_view protocolNames[] = {"SSLV2", "SSLV3", "TLSV1", "TLSV1.1", "TLSV1.2"};
/// The OpenSSL option that disables each of them.
constexpr std::uint32_t disablingOptions[] = {0x01000000, 0x02000000, 0x04000000, 0x10000000, 0x08000000};
constexpr std::uint32_t disableTls13 = 0x20000000;
constexpr std::uint32_t allButSslV2 = 0b11110;

EncryptionMethod readEncryptionMethod(OptionReader& reader) {
    const std::uint16_t supported = reader.connection().driver.encryptionMethods;
    const std::uint16_t method = reader.number<std::uint16_t>({u"EM", u"EncryptionMethod"}).value_or(0);
    if (method != 0 && (method >= std::numeric_limits<std::uint16_t>::digits || (supported >> method & 1) == 0)) {
        reader.refuse(ConnectMessage::UnsupportedEncryptionMethod, formatSupportedValueList(supported));
    }
    return EncryptionMethod{method};
}

bool negotiatesProtocol(EncryptionMethod method) {
    return method == EncryptionMethod::Tls || method == EncryptionMethod::TlsIfOffered ||
           method == EncryptionMethod::TlsForLogin;
}

/// Posts nothing: the caller has a message that names the option.
std::optional<std::string> toSqlText(const BaseConnection& connection, const OptionValue& value) {
    const ErrorMark mark;
    std::string text;
    const Status outcome = connection.newSqlTextFromUtf16(value.text, text);
    mark.removeSince();
    return succeeded(outcome) ? std::optional(text) : std::nullopt;
}

std::uint32_t optionsDisablingUnlisted(OptionReader& reader, const OptionValue& versions) {
    std::optional<std::string> text = toSqlText(reader.connection(), versions);
    if (!text) {
        reader.refuse(ConnectMessage::UnknownProtocolVersion, versions.text);
        return 0;
    }
    strUpper(std::span(*text));
    const NameList list = parseNameList(*text, protocolNames, allButSslV2);
    if (list.unknown) {
        reader.refuse(ConnectMessage::UnknownProtocolVersion, *list.unknown);
    }
    // The list has no name for TLS 1.3, and a list that is given allows only what it names.
    std::uint32_t options = text->empty() ? 0 : disableTls13;
    for (std::size_t index = 0; index < std::size(disablingOptions); ++index) {
        if ((list.listed >> index & 1) == 0) {
            options |= disablingOptions[index];
        }
    }
    return options;
}

void readProtocolOptions(OptionReader& reader, SecurityOptions& security) {
    security.encryptionMethod = readEncryptionMethod(reader);
    security.openSslOptions = reader.number<std::uint32_t>({u"OSO", u"OpenSSLOptions"}).value_or(0);
    security.openSslMode = reader.number<std::uint16_t>({u"OSM", u"OpenSSLMode"}).value_or(0);
    const OptionValue versions = reader.find({u"CPV", u"CryptoProtocolVersion"});
    if (negotiatesProtocol(security.encryptionMethod)) {
        security.openSslOptions |= optionsDisablingUnlisted(reader, versions);
    }
    const OptionValue ciphers = reader.find({u"CL", u"CipherList"});
    if (security.encryptionMethod != EncryptionMethod::None && !ciphers.text.empty()) {
        const std::optional<std::string> text = toSqlText(reader.connection(), ciphers);
        if (!text) {
            reader.refuse(TlsMessage::CipherListRejected);
        }
        security.cipherList = text.value_or("");
    }
}

void readSeedOptions(OptionReader& reader, SecurityOptions& security) {
    security.prngSeedFile = reader.sqlText({u"PSF", u"PRNGSeedFile"});
    security.prngMaxBytes = reader.number<std::int32_t>({u"PMB", u"PRNGMaxBytes"}).value_or(0);
    const char16_t source = reader.firstCharacter({u"PSS", u"PRNGSeedSource"});
    security.prngSeedSource = static_cast<std::uint16_t>(std::clamp(source, u'0', u'2') - u'0');
    security.seedBeforeConnect = reader.number<std::uint16_t>({u"SBC", u"SeedBeforeConnect"}).value_or(0) != 0;
}

void readCertificateOptions(OptionReader& reader, SecurityOptions& security) {
    security.trustStore = reader.sqlText({u"TS", u"TrustStore"});
    security.trustStorePassword = reader.secretSqlText(u"TSP", u"TrustStorePassword");
    security.keyStore = reader.sqlText({u"KS", u"KeyStore"});
    security.keyStorePassword = reader.secretSqlText(u"KSP", u"KeyStorePassword");
    security.keyPassword = reader.secretSqlText(u"KP", u"KeyPassword");
    security.hostNameInCertificate = reader.sqlText({u"HNIC", u"HostNameInCertificate"});
    security.validateServerCertificate =
        reader.number<std::uint16_t>({u"VSC", u"ValidateServerCertificate"}).value_or(1);
    security.sslLibName = reader.sqlText({u"SLN", u"SSLLibName"});
    security.cryptoLibName = reader.sqlText({u"CLN", u"CryptoLibName"});
}

} // namespace

void readSecurityOptions(OptionReader& reader) {
    SecurityOptions& security = reader.connection().options.security;
    security = {};
    readProtocolOptions(reader, security);
    readSeedOptions(reader, security);
    readCertificateOptions(reader, security);
}

} // namespace vantorel
