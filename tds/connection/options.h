#pragma once

// The options that the SQL Server driver reads itself at every connect, and the table of connection attributes that
// drives SQLBrowseConnect. The framework reads its own options (time-outs, encryption, pooling, failover, bulk load)
// before these.

#include "framework/connection/connection.h"
#include "tds/packet/channel.h"
#include "tds/types/engine_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

/// How the logon proves who the user is.
enum class AuthenticationMethod : std::uint8_t {
    Password = 1,
    Kerberos = 4,
    Ntlm = 9,
    /// NTLM with the second mode flag of the negotiation.
    NtlmV2 = 10,
};

/// What becomes of character data on its way between server and application.
enum class CodePageChoice : std::int32_t {
    NoTranslation = -1,
    /// By the code page of the server's collation.
    ServerCodePage = 0,
    /// The data is UTF-16.
    Utf16 = 1014,
};

/// The values of the option OutOfBandBehavior, before the logon reduces them.
enum class OutOfBandBehavior : std::uint8_t { None = 0, Urgent1 = 1, Urgent2 = 2, Urgent3 = 3, Urgent4 = 4 };

/// The SQL type as which xml columns are described.
enum class XmlDescribeType : std::int16_t { LongVarBinary = SQL_LONGVARBINARY, WLongVarChar = SQL_WLONGVARCHAR };

/// What the SQL Server options leave for the connection, the logon and the statements.
struct SswpOptions {
    static constexpr std::uint32_t largestPacketSize = 0xFFFF;
    static constexpr std::int32_t defaultSendBufferSize = 65536;
    static constexpr std::int32_t defaultLongDataCacheBytes = 2 * 1024 * 1024;
    static constexpr std::int32_t defaultFetchRowsetSize = 50;

    // Where to connect.
    /// Text, converted when the socket is opened. A comma in the host text replaces it.
    std::u16string port = u"1433";
    /// Empty when none is given. A named instance stays in it, behind a backslash.
    std::u16string host;
    /// Nothing: the login's default database.
    std::optional<std::u16string> database;

    // What LOGIN7 carries.
    std::optional<std::u16string> language;
    std::u16string applicationName;
    std::u16string workstationId;
    /// Requested TDS version, and where WireProtocolMode was given (nothing when it was not).
    TdsVersion requestedVersion = TdsVersion::Tds74;
    std::optional<OptionSource> wireProtocolModeSource;
    /// 0 leaves the choice to the server.
    std::uint32_t packetSize = largestPacketSize;
    AuthenticationMethod authenticationMethod = AuthenticationMethod::Password;
    /// Empty when none is given.
    std::u16string domain;
    /// Empty: the system's GSS-API library.
    std::u16string gssClient;
    /// Empty when none is given: the Kerberos service name is built from the host alone, and the socket is opened
    /// without a service suffix.
    std::u16string serverPrincipalName;
    /// Accepted and kept; it has no effect.
    std::u16string sericePrincipalName;
    std::u16string trustedConnection;

    // Session settings.
    bool ansiNpw = true;
    bool quotedIdentifiers = false;
    bool snapshotSerializable = false;
    bool useLegacyTransactionManager = false;
    /// The user name is asked of the server once and then kept.
    bool cacheUserName = false;
    bool needLongDataLength = true;

    // Buffers and the line.
    std::int32_t driverSendBufferSize = defaultSendBufferSize;
    std::int32_t driverReadBufferSize = TdsPacketSettings::defaultReadBufferSize;
    std::int32_t socketReadSize = TdsPacketSettings::defaultSocketReadSize;
    /// 0: a cancel waits for its acknowledgement without a limit.
    std::uint16_t enableCancelTimeout = 0;
    OutOfBandBehavior outOfBandBehavior = OutOfBandBehavior::Urgent3;

    // Data and descriptions.
    CodePageChoice codePage = CodePageChoice::ServerCodePage;
    /// Off: long values stay in the reply and are read in column order.
    bool longDataCache = true;
    std::int32_t longDataCacheBytes = defaultLongDataCacheBytes;
    std::uint16_t octetSizeCalculation = 0;
    bool supportNumericPrecisionGreaterThan38 = false;
    bool legacySmallDateTime = false;
    bool padVarbinary = false;
    bool fetchTswtzAsTimestamp = false;
    bool fetchTwfsAsTime = true;
    bool bindCharAsVarchar = true;
    bool sendTimestampEscapeAsString = true;
    XmlDescribeType xmlDescribeType = XmlDescribeType::WLongVarChar;
    bool dataTypeCompatibility = true;
    bool unicodeStringParameterBehavior = false;
    std::int32_t udtTypeBehavior = 1;

    // Statements and cursors.
    bool alwaysReportTriggerResults = false;
    bool processResultsOnClose = true;
    bool cancelOnStatementClose = false;
    bool maxRowsLimitsUpdates = false;
    /// 0 to 3.
    std::int32_t enableScrollableCursors = 1;
    std::int32_t fetchRowsetSize = defaultFetchRowsetSize;
    bool catalogIncludesSynonyms = false;

    bool scrollableCursors() const { return enableScrollableCursors != 0; }
};

/// Reads the driver's options in their order. A value that must be a number and is not, or an unknown
/// AuthenticationMethod, fails the reading; a value that is changed posts a warning and the reading goes on.
/// Also sets the framework's transport buffer sizes where they are still 0.
Status readSswpOptions(BaseConnection& connection, ZoValueParserW* parser, SswpOptions& options);

/// The options that the engine and the packet layer read, from the driver's and the framework's options.
/// The negotiated TDS version in `packet` stays as it is.
void applyEngineOptions(const BaseConnection& connection, const SswpOptions& options, TdsEngineOptions& engine,
                        TdsPacketSettings& packet);

/// The attributes that SQLBrowseConnect asks for and the connect dialog completes, in the driver's order.
std::span<const ConnectOptionInfo> sswpConnectOptions();

/// The keyword that names a server, for AlternateServers; its text may carry the port or the instance.
std::span<const std::u16string_view> sswpHostKeywords();
std::span<const std::u16string_view> sswpHostKeywordsShort();
std::span<const std::u16string_view> sswpDefaultHost();

} // namespace vantorel
