#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the connection, its options and the session set-up.
enum class NrqConnectionMessage : std::int32_t {
    ConnectInfoMissing = 6013,
    /// Posted, and told on standard error, where the dialog that must ask for what is missing cannot be loaded.
    ConnectDialogNotLoaded = 7452,
    NoDatabaseName = 8304,
    PackageSectionsFewer = 8364,
    SessionSettingFailed = 8366,
    NameTooLong = 8367,
    DynamicSectionsCapped = 8368,
    PackagesCreated = 8369,
    QueryTimeoutUnsupported = 8377,
    ProtocolVersionRefused = 8378,
    PackageNamePrefixLength = 8391,
    TcpipLevelRefused = 8392,
    EncryptionNeedsPassword = 20159,
    XmlDescribeTypeRefused = 20160,
};

/// The texts of SQLGetTypeInfo's CREATE_PARAMS column.
enum class NrqCreateParams : std::int32_t {
    None = 0,
    Length = 20108,
    PrecisionScale = 20111,
};

} // namespace vantorel
