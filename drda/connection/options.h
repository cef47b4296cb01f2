#pragma once

// The options that the NRQ driver reads itself at every connect attempt, and the table of connection attributes that
// drives SQLBrowseConnect. The framework reads its own options (time-outs, encryption, pooling, failover, bulk load)
// before these.

#include "framework/connection/connection.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

class DrdaCommunication;
struct ServerProfile;

/// The isolation levels of DefaultIsolationLevel, as the package name carries them.
enum class NrqIsolation : std::uint8_t {
    ReadUncommitted = 0,
    ReadCommitted = 1,
    RepeatableRead = 2,
    Serializable = 3,
    None = 4,
};

/// How a socket ends when it is closed (TCPSocketLinger).
enum class NrqLinger : std::int32_t { Off = 1, ThreeSeconds = 2, SystemDefault = -1 };

/// What the NRQ options leave for the connection, the session set-up and the statements. The settings that the
/// engine reads are written into the communication instead.
struct NrqSettings {
    /// A CCSID option whose value means "not set".
    static constexpr std::int32_t ccsidNotSet = 9999;

    std::u16string packageNamePrefix = u"HX";
    /// The database was named with Database; with Location, several dialect and catalog rules differ.
    bool namedByDatabase = true;
    NrqIsolation isolation = NrqIsolation::ReadCommitted;
    std::u16string alternateId;
    bool useSqlIdForAlternateId = false;
    std::u16string packageOwner;
    std::u16string grantAuthorizationId = u"PUBLIC";
    bool grantExecute = true;
    bool createPackages = false;
    bool validatePackage = true;
    std::u16string catalogSchema;
    bool useCurrentSchema = false;
    std::u16string addToCreateTable;
    bool addToCreateTableSet = false;

    // The client information.
    std::u16string applicationName;
    std::u16string clientUser;
    std::u16string programId;
    std::u16string clientHostName;
    std::u16string accountingInfo;
    std::u16string currentFunctionPath;

    /// Bytes; 0 or negative as given.
    std::int64_t longDataCacheSize = -1;
    std::int32_t applicationCcsid = 1252;
    std::int16_t enableBigInt = 0;
    std::uint16_t catalogIncludeFunctions = 0;
    std::uint16_t packetLog = 0;
    std::u16string gssLibrary;

    // The switches.
    bool batchSupport = true;
    bool catalogEscapes = true;
    bool scanForCastParameters = false;
    bool nativeCatalogErrors = false;
    bool parseTableAndSchema = false;
    bool floatingPointParameters = true;
    bool fetchTimestampWithZoneAsTimestamp = false;
    bool atomicParameterArrays = true;
    bool describeCharAsWide = false;
    bool describeCharAsWideAlways = false;
    bool withHold = true;
    bool describeVarcharAsLong = true;
    bool nativeTimestampFormat = false;
    /// SQL_LONGVARBINARY or SQL_WLONGVARCHAR.
    std::int16_t xmlDescribeType = SQL_LONGVARBINARY;
    /// 0 automatic, 1 wait for the outcome, 2 use what is committed.
    std::uint8_t concurrentAccessResolution = 0;
    bool literalReplacement = false;
};

/// Reads the options in their order into the settings and the communication. A value that must be a number and is
/// not, and a value out of its range, fails the reading with its message; DynamicSections above 65535 warns.
Status readNrqOptions(BaseConnection& connection, ZoValueParserW* parser, NrqSettings& settings,
                      DrdaCommunication& communication);

/// The seven characters of the package name: the first two of the prefix and the suffix of the isolation level.
std::u16string nrqPackageName(std::u16string_view prefix, NrqIsolation isolation);

/// The isolation level that a package name stands for, by its fourth character; nothing for another character.
std::optional<SQLUINTEGER> nrqPackageIsolation(std::u16string_view packageName);

/// The ODBC isolation level's package suffix; nothing for a level that has none.
std::optional<NrqIsolation> nrqIsolationOfOdbc(SQLUINTEGER level);

/// LongDataCacheSize in bytes: a positive count of kilobytes rounded up to whole blocks of 32768 bytes, and at most
/// the largest such multiple that a signed 32-bit size holds. Other values stay as they are.
std::int64_t nrqLongDataCacheBytes(std::int64_t kilobytes);

/// The schema of the catalog views that the catalog functions read when CatalogSchema names none: the system schema
/// on Hostra, QSYS2 on Midra, SYSCAT on the Linux, UNIX and Windows edition.
std::u16string_view nrqDefaultCatalogSchema(const ServerProfile& profile);

/// The prefix of the package names when `PackageNamePrefix` is not given or empty.
inline constexpr std::u16string_view nrqDefaultPackageNamePrefix = u"HX";

/// The application CCSID that package creation uses for a data source: its NRQAppCodePage, else the CCSID of its
/// application code page; 1252 without a data source. Nothing when NRQAppCodePage is no number.
std::optional<std::int32_t> nrqApplicationCcsidOfDataSource(std::string_view dataSource);

/// Fills the session's free sections from n down to 1, so that section 1 is taken first.
void fillFreeSections(DrdaCommunication& communication, std::uint16_t count);

/// The attributes that SQLBrowseConnect asks for, in the driver's order.
std::span<const ConnectOptionInfo> nrqConnectOptions();

std::span<const std::u16string_view> nrqHostKeywords();
std::span<const std::u16string_view> nrqHostKeywordsShort();
std::span<const std::u16string_view> nrqDefaultHost();

} // namespace vantorel
