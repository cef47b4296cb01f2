#pragma once

#include <cstdint>

namespace vantorel {

enum class LogonMessage : std::int32_t {
    LogonKindNotSupported = 10716,
    BadTransactionCode = 10717,
    ServiceAuthenticationRefused = 10730,
    MachineNameNotResolved = 10733,
    KerberosNeedsUserName = 10734,
    KerberosFailed = 10735,
    EncryptionChoiceMalformed = 10738,
    IntegrityChoiceMalformed = 10739,
    UnknownService = 10740,
    EncryptionNotChosen = 10741,
    IntegrityNotChosen = 10742,
    KeyAgreementValueLength = 10743,
    KeyMaterialLength = 10744,
    NoRandomSource = 10745,
    AgreedValueTooLong = 10746,
    EncryptionNotOffered = 10747,
    IntegrityNotOffered = 10748,
    ConnectionLostInNegotiation = 10749,
    NtsFailed = 10750,
    ServiceCredentialsExpired = 11607,
    ServiceCredentialsMissing = 11608,
    ServiceNotAvailable = 11609,
    EncryptionServiceFailed = 11610,
    IntegrityServiceFailed = 11612,
    AuthenticationServiceFailed = 11613,
};

} // namespace vantorel
