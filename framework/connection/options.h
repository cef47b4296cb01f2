#pragma once

// What the option pass of a connect leaves on the connection. The options that conversions go by are in the
// connection's `ConversionSettings`, and QueryTimeout and InterruptTimeout in its statement defaults.

#include "framework/connection/workarounds.h"
#include "support/text/string.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

enum class ThreadCapability : std::uint8_t {
    /// Each statement has a lock of its own.
    ThreadSafe = 0,
    PerConnection = 1,
    PerDriver = 2,
};

/// A driver accepts those in `DriverProperties::encryptionMethods`.
enum class EncryptionMethod : std::uint16_t {
    None = 0,
    Tls = 1,
    /// The server protocol's own encryption, over plain TCP.
    Database = 2,
    SslV3 = 3,
    SslV2 = 4,
    TlsV1 = 5,
    TlsIfOffered = 6,
    TlsForLogin = 7,
};

enum class FailoverMode : std::uint8_t { Connection = 0, ExtendedConnection = 1, Select = 2 };

enum class FailoverGranularity : std::uint8_t { NonAtomic = 0, Atomic = 1, AtomicWithPosition = 2, CountRowsOnly = 3 };

/// Where an option's value was found. Of the first three a lower one is more specific.
enum class OptionSource { ConnectionString, DataSource, DriverSection, Default, NotFound, DriverList };

struct OptionValue {
    /// Empty when the source is `NotFound`. It may be a secret.
    ZoStringWEx text;
    OptionSource source = OptionSource::NotFound;
    /// What messages call the option: the keyword as the connection string wrote it, else the long keyword.
    std::u16string keyword;

    bool found() const { return source != OptionSource::NotFound; }
};

/// One option to look up. Only the long keyword is required.
struct OptionKey {
    std::u16string_view shortKeyword;
    std::u16string_view longKeyword;
    std::optional<std::u16string_view> defaultValue;
    /// A profile file may hold the value scrambled.
    bool secret = false;
};

/// An empty text is an option that was not given.
struct SecurityOptions {
    EncryptionMethod encryptionMethod = EncryptionMethod::None;
    std::uint32_t openSslOptions = 0;
    std::uint32_t openSslMode = 0;
    std::string cipherList;
    std::string prngSeedFile;
    std::int32_t prngMaxBytes = 0;
    std::uint16_t prngSeedSource = 0;
    std::string trustStore;
    ZoStringEx trustStorePassword;
    std::string keyStore;
    ZoStringEx keyStorePassword;
    ZoStringEx keyPassword;
    std::string hostNameInCertificate;
    std::string sslLibName;
    std::string cryptoLibName;
    std::uint16_t validateServerCertificate = 1;
    bool seedBeforeConnect = false;
};

struct SocketOptions {
    std::int32_t sendBufferSize = 0;
    std::int32_t receiveBufferSize = 0;
    std::int32_t maxReadSize = 0;
    bool keepAlive = false;
    bool useBlockingConnect = false;
    std::uint16_t enablePacketLogging = 0;
    std::uint32_t packetLoggingOptions = 0;
};

/// In seconds; 0 sets no limit. The connection attributes of the same names write these too.
struct TimeoutOptions {
    static constexpr std::uint32_t defaultLogin = 15;

    std::uint32_t login = defaultLogin;
    std::uint32_t connection = 0;
    /// The option was -1: there is no limit, and the application cannot set one.
    bool loginDisabled = false;
    bool queryDisabled = false;
};

struct FailoverOptions {
    /// What is in force: a connection fresh from a pool fails over whatever was configured.
    FailoverMode mode = FailoverMode::Connection;
    FailoverMode configuredMode = FailoverMode::Connection;
    FailoverGranularity granularity = FailoverGranularity::NonAtomic;
    bool preconnect = false;
    std::uint32_t cacheSize = 10;

    bool enabled() const { return mode != FailoverMode::Connection; }
};

struct PoolingOptions {
    bool enabled = false;
    bool connectionReset = false;
    std::int32_t loadBalanceTimeout = 0;
    std::int32_t maxPoolSize = 100;
    std::int32_t minPoolSize = 0;
};

struct BulkOptions {
    bool enableBulkLoad = false;
    std::uint32_t loadOptions = 0;
    std::uint32_t batchSize = 1024;
    std::uint32_t readBufferKilobytes = 2048;
    std::uint32_t loadThreshold = 2;
    std::uint16_t protocol = 0;
    /// In bytes; a negative one is none.
    std::int32_t binaryThreshold = 32 * 1024;
    std::int32_t characterThreshold = -1;
    char fieldDelimiter = ',';
    /// 0 when it is not set.
    char recordDelimiter = 0;
};

/// How columns and parameters are described. A threshold or size of -1 is not set.
struct DescribeOptions {
    bool reportBinaryPrecision = true;
    std::uint16_t octetSizeCalculation = 0;
    std::int64_t varcharThreshold = -1;
    std::int64_t wVarcharThreshold = -1;
    std::int32_t minLongVarcharSize = -1;
    std::int32_t minWLongVarcharSize = -1;
    std::optional<std::int32_t> longDataDescriptorLimit;
};

struct CatalogOptions {
    /// The option of that name, which the drivers interpret.
    std::uint32_t catalogOptions = 0;
    bool useLongQualifiers = false;
    bool identifierNameCaseSensitive = true;
    bool metadataIdOffCaseInsensitive = false;
    std::int32_t remarksColumnSize = 0;
    std::int32_t remarksDataType = 0;
};

struct ConnectionOptions {
    /// Without a value the driver's default holds.
    std::optional<ThreadCapability> threadCapability;
    /// Off, the calls on this connection take no lock.
    bool applicationUsingThreads = true;
    Workarounds workarounds;

    bool modifySql = true;
    bool staticToKeyset = false;
    bool setUnicodeWorkarounds = false;
    bool reauthenticationEnabled = false;
    bool enableAsyncSupport = true;
    bool serverNameBehavior = false;
    bool autoTune = false;
    bool enableFallbackMapping = false;
    std::uint16_t reportCodePageConversionErrors = 0;
    std::uint16_t driverCompatibility = 0;
    std::uint8_t getDataLength = 0;
    std::uint32_t maxRowsetSize = 10000;
    /// In bytes, like the next.
    std::size_t defaultLongDataBuffLen = 1024 * 1024;
    std::size_t staticCursorLongColBuffLen = 4096;
    std::u16string initializationString;

    SecurityOptions security;
    SocketOptions socket;
    TimeoutOptions timeouts;
    FailoverOptions failover;
    PoolingOptions pooling;
    BulkOptions bulk;
    DescribeOptions describe;
    CatalogOptions catalog;
};

} // namespace vantorel
