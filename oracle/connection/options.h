#pragma once

#include "framework/connection/driver_properties.h"
#include "framework/connection/options.h"
#include "oracle/logon/connection_data.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

class BaseConnection;
template <typename Char>
class BasicValueParser;

/// The execute options of a statement: commit on execute, or not.
inline constexpr std::uint32_t commitOnExecute = 32;

/// The levels of EncryptionLevel and DataIntegrityLevel, as an Oracle server names its own settings.
enum class ServiceLevel : std::uint8_t { Rejected = 0, Accepted = 1, Requested = 2, Required = 3 };

/// Bits of WireProtocolOptimizations.
enum class WireOptimization : std::uint32_t {
    /// Bits 0 to 3 go to the session, each as one of its switches.
    SessionSwitches = 0x0F,
    /// A query asks for its first rows with the execute.
    RowsWithExecute = 0x04,
    /// Statements go with the newer execute call.
    ExecuteMode2 = 0x10,
};

/// An option value and whether the connection string gave it, which decides between the address options.
struct AddressOption {
    std::u16string text;
    OptionSource source = OptionSource::NotFound;

    bool given() const { return source == OptionSource::ConnectionString; }
    bool empty() const { return text.empty(); }
    void drop() {
        text.clear();
        source = OptionSource::NotFound;
    }
};

/// What the Oracle options leave on the connection. The settings that the engine takes go straight into its
/// `TTCConnData`; these are the rest.
struct OracleOptions {
    static constexpr std::uint32_t defaultArraySize = 60000;
    static constexpr std::uint32_t largestArraySize = 3221225472U;

    // Where the server is.
    AddressOption host;
    AddressOption port;
    AddressOption sid;
    AddressOption serviceName;
    AddressOption serverName;
    /// The files of TNSNamesFile, in order; empty for the usual search.
    std::vector<std::u16string> tnsFiles;
    /// AlternateServers holds more than one character.
    bool alternateServersGiven = false;
    std::uint32_t connectionRetryCount = 0;
    std::uint32_t connectionRetryDelay = 3;

    // Statements and results.
    std::uint32_t arraySize = defaultArraySize;
    bool slowSpecialColumns = false;
    bool keepWhiteSpace = true;
    bool smallProcColVarchar = false;
    bool ignoreDbaPrivileges = false;
    bool paramArray = true;
    bool enableDescribeParam = false;
    bool freeTempLobsInResultSet = false;
    bool procedureRetResults = false;
    bool staticCursorsForLongData = false;
    bool columnNamesAsSpecified = true;
    bool numberAsFloat = true;
    std::int32_t lockTimeout = -1;
    bool useCurrentSchema = true;
    std::uint16_t asyncSleepTime = 10;
    bool treatEmptyAsNull = true;
    bool ignoreCharLength = false;
    bool enableScrollableCursors = true;
    bool describeAtPrepare = false;
    bool ignoreCatalogEscapes = false;
    bool columnsAsChar = false;
    bool ignoreOdbcTimestampLiteral = false;
    bool catalogIncludesSynonyms = true;
    bool enableNcharSupport = false;
    bool enableTimestampWithTimeZone = false;
    std::uint32_t fetchTswtzAsTimestamp = 0;
    bool reportRecycleBin = false;
    std::uint16_t cachedCursorLimit = 32;
    std::uint16_t cachedDescLimit = 0;
    bool supportSqlBigInt = false;
    std::uint32_t timestampEscapeMapping = 0;
    std::int32_t wireProtocolOptimizations = 31;
    std::int32_t wireProtocolMode = -1;
    bool catalogRemoveTrailingBlanks = true;
    bool storeLongsInMemory = false;
    bool parseSql = true;
    std::int32_t codePageOverride = -999;
    std::uint32_t timeLiteralCompatibility = 1;
    std::uint16_t floatingPointParameters = 0;
    std::uint32_t bulkLoadBufferSize = 256000;
    std::uint16_t enableServerResultCache = 0;
    std::uint16_t displayOverloadedProcedures = 0;
    std::uint8_t foreignKeysHint = 0;
    /// The execute option of queries: `commitOnExecute` with AutoCommitSelect.
    std::uint32_t queryAutoCommitOption = 0;

    // The session's set-up.
    std::u16string editionOption;
    std::u16string clientInfo;
    std::u16string action;
    std::u16string clientId;
    std::u16string module;
    /// A sign followed by hh:mm, or for an offset east of UTC from the local clock hh:mm alone.
    std::u16string localTimeZoneOffset;
    bool sendLocalTimeZone = true;

    /// The four switches of the engine's session, from bits 0 to 3.
    std::array<bool, 4> sessionSwitches() const {
        const auto bits = static_cast<std::uint32_t>(wireProtocolOptimizations);
        std::array<bool, 4> switches{};
        for (std::size_t bit = 0; bit < switches.size(); ++bit) {
            switches[bit] = (bits >> bit & 1U) != 0;
        }
        return switches;
    }
    bool rowsWithExecute() const {
        return (static_cast<std::uint32_t>(wireProtocolOptimizations) &
                static_cast<std::uint32_t>(WireOptimization::RowsWithExecute)) != 0;
    }
    bool usesExecuteMode2() const {
        return (static_cast<std::uint32_t>(wireProtocolOptimizations) &
                static_cast<std::uint32_t>(WireOptimization::ExecuteMode2)) != 0;
    }
};

/// The rows that SQLBrowseConnect walks.
std::span<const ConnectOptionInfo> oracleConnectOptions();

/// Reads the Oracle options into `options` and the engine's settings into `data`, in the order in which a failure
/// leaves the earlier ones read.
Status readOracleOptions(BaseConnection& connection, BasicValueParser<char16_t>* parser, OracleOptions& options,
                         TTCConnData& data);

/// The file list of TNSNamesFile: one path, or paths separated by commas inside parentheses. Nothing for a value that
/// is not a list.
std::optional<std::vector<std::u16string>> parseTnsFileList(std::u16string_view value);

/// The algorithm ids that the session offers for a level and a list of names; nothing for an unknown name or too
/// many. `tooMany` tells which.
struct ServiceListOutcome {
    std::vector<std::uint8_t> ids;
    bool unknownName = false;
    bool tooMany = false;
};
ServiceListOutcome encryptionServiceList(ServiceLevel level, std::u16string_view names);
ServiceListOutcome integrityServiceList(ServiceLevel level, std::u16string_view names);

/// "5:3" gives "+05:03"; nothing for a value that is no offset up to 13:00.
std::optional<std::u16string> parseLocalTimeZoneOffset(std::u16string_view value);
/// The local clock's offset from UTC: "-hh:mm" at or west of UTC, "hh:mm" east of it.
std::u16string localClockTimeZoneOffset();

} // namespace vantorel
