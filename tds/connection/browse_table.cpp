/*
 * Holds the driver's connection attributes as one compile-time table and hands it out through
 * read-only spans. Each entry is written as a Row, which info() turns into a ConnectOptionInfo,
 * working out on the way whether the attribute may be left out. describeCapabilities stores the
 * resulting span in the driver's properties. Three one-element arrays beside the table repeat the
 * host attribute's keywords and default for the connection's host accessors. Nothing here changes
 * at run time, so no order of calls matters.
 */
#include "tds/connection/options.h"

namespace vantorel {
namespace {

using enum ConnectOptionKind;

/// The labels are messages of the driver's catalog.
enum class Label : std::int32_t {
    // info() copies these numbers unchanged into ConnectOptionInfo::id, so a number has to stay
    // with its message. They neither follow the order of the table nor run without gaps: 301 is
    // LogonId, the fourth row, and 302 is not used.
    LogonId = 301,
    Database = 303,
    HostName = 305,
    PortNumber = 307,
    PacketSize = 309,
    Language = 310,
    ApplicationName = 311,
    AnsiNpw = 312,
    ApplicationUsingThreads = 313,
    QuotedIdentifiers = 314,
    FailoverMode = 315,
    FailoverGranularity = 316,
    FailoverPreconnect = 317,
    LoginTimeout = 318,
    QueryTimeout = 319,
    XmlDescribeType = 320,
    FetchTswtzAsTimestamp = 321,
    FetchTwfsAsTime = 322,
    InitializationString = 323,
    SnapshotSerializable = 324,
    AlwaysReportTriggerResults = 325,
    ReportCodepageConversionErrors = 326,
    AuthenticationMethod = 331,
    EncryptionMethod = 332,
    GssClient = 333,
    CryptoProtocolVersion = 334,
    HostNameInCertificate = 336,
    ValidateServerCertificate = 337,
    TrustStore = 338,
    TrustStorePassword = 339,
    LoadBalancing = 340,
    ConnectionRetryCount = 341,
    ConnectionRetryDelay = 342,
    AlternateServers = 343,
    WorkStationId = 344,
    Description = 402,
    ExtendedOptions = 405,
    KeepAlive = 406,
    Pooling = 501,
    ConnectionReset = 502,
    MaxPoolSize = 507,
    MinPoolSize = 508,
    LoadBalanceTimeout = 509,
    EnableBulkLoad = 701,
    BulkLoadFieldDelimiter = 702,
    BulkLoadRecordDelimiter = 703,
    BulkBinaryThreshold = 704,
    BulkCharacterThreshold = 705,
    BulkLoadThreshold = 706,
    BulkLoadBatchSize = 712,
    BulkLoadOptions = 720,
};

// One entry, in the order in which the table spells its values. The initialisers are positional,
// and choices, defaultValue and shortKeyword have the same type, so swapped texts would still
// compile. In the LoginTimeout row the values after the kind are choices "0", default "15",
// maxLength 5, short keyword LT and level 0.
struct Row {
    std::u16string_view longKeyword;
    Label label;
    ConnectOptionKind kind;
    // In a List row the entries are joined by commas, and each is a number, " - " and a text. Text
    // rows leave this empty, except for the two timeouts, which have "0".
    std::u16string_view choices;
    // A List row repeats the complete entry from its choices, such as "0 - None" for
    // EncryptionMethod, not the number alone.
    std::u16string_view defaultValue;
    // Zero in every Boolean row and in two of the List rows; Text rows and the Secret row give a
    // length above zero.
    std::size_t maxLength;
    // Empty only for Description, which has no second keyword.
    std::u16string_view shortKeyword;
    std::uint16_t level;
};

// Runs at compile time for the table. The views in the result point at string literals, which live
// as long as the program, so it does not matter that the Row itself is a temporary.
constexpr ConnectOptionInfo info(const Row& row) {
    // Only the port and the user must be given; every other attribute may be left out.
    const bool required = row.label == Label::PortNumber || row.label == Label::LogonId;
    // PortNumber gives id 307 and optional false although it has the default "1433": a default
    // does not make an attribute optional. HostName gives id 305 and optional true.
    return {.longKeyword = row.longKeyword,
            .id = static_cast<std::int32_t>(row.label),
            .kind = row.kind,
            .choices = row.choices,
            .defaultValue = row.defaultValue,
            .maxLength = row.maxLength,
            .shortKeyword = row.shortKeyword,
            .browseLevel = row.level,
            .optional = !required};
}

// The cut-short choice texts are kept as they are: stored data sources and browsing applications hold them.
constexpr ConnectOptionInfo table[] = {
    info({u"Description", Label::Description, Text, u"", u"", 80, u"", 0}),
    info({u"Database", Label::Database, Text, u"", u"", 128, u"DB", 2}),
    info({u"PortNumber", Label::PortNumber, Text, u"", u"1433", 80, u"PORT", 2}),
    info({u"LogonID", Label::LogonId, Text, u"", u"", 128, u"UID", 1}),
    info({u"HostName", Label::HostName, Text, u"", u"", 255, u"Host", 1}),
    info({u"WorkStationID", Label::WorkStationId, Text, u"", u"", 15, u"WSID", 1}),
    info({u"Language", Label::Language, Text, u"", u"", 128, u"LANG", 1}),
    info({u"ApplicationName", Label::ApplicationName, Text, u"", u"", 128, u"APP", 1}),
    info({u"PacketSize", Label::PacketSize, Text, u"", u"-1", 255, u"PS", 1}),
    info({u"XMLDescribeType", Label::XmlDescribeType, List, u"-4 - SQL_LONGVARBINARY,-10 - SQL_WLONGVARCHAR",
          u"-10 - SQL_WLONGVARCHAR", 0, u"XDT", 1}),
    info({u"LoginTimeout", Label::LoginTimeout, Text, u"0", u"15", 5, u"LT", 0}),
    info({u"QueryTimeout", Label::QueryTimeout, Text, u"0", u"0", 5, u"QT", 0}),
    info({u"AnsiNPW", Label::AnsiNpw, Boolean, u"1", u"1", 0, u"ANPW", 1}),
    info({u"ApplicationUsingThreads", Label::ApplicationUsingThreads, Boolean, u"1", u"1", 0, u"AUT", 1}),
    info({u"EnableQuotedIdentifiers", Label::QuotedIdentifiers, Boolean, u"1", u"0", 0, u"EQI", 1}),
    info({u"FetchTSWTZasTimestamp", Label::FetchTswtzAsTimestamp, Boolean, u"1", u"0", 0, u"FTSWTZAT", 1}),
    info({u"FetchTWFSasTime", Label::FetchTwfsAsTime, Boolean, u"1", u"1", 0, u"FTWFSAT", 1}),
    info({u"InitializationString", Label::InitializationString, Text, u"", u"", 1024, u"IS", 1}),
    info({u"AuthenticationMethod", Label::AuthenticationMethod, List, u"1 - Encrypted Password,4 - Kerberos",
          u"1 - Encrypted Password", 5, u"AM", 0}),
    info({u"GSSClient", Label::GssClient, Text, u"", u"native", 255, u"GSSC", 0}),
    info({u"EncryptionMethod", Label::EncryptionMethod, List, u"0 - None,1 - SSL,6 - Request SSL,7 - LoginSSL",
          u"0 - None", 5, u"EM", 0}),
    info({u"CryptoProtocolVersion", Label::CryptoProtocolVersion, Text, u"", u"", 255, u"CPV", 0}),
    info({u"TrustStore", Label::TrustStore, Text, u"", u"", 255, u"TS", 1}),
    info({u"TrustStorePassword", Label::TrustStorePassword, Secret, u"", u"", 255, u"TSP", 1}),
    info({u"HostNameInCertificate", Label::HostNameInCertificate, Text, u"", u"", 255, u"HNIC", 1}),
    info({u"ValidateServerCertificate", Label::ValidateServerCertificate, Boolean, u"0", u"1", 0, u"VSC", 1}),
    info({u"SnapshotSerializable", Label::SnapshotSerializable, Boolean, u"1", u"0", 0, u"SS", 1}),
    info({u"ReportCodepageConversionErrors", Label::ReportCodepageConversionErrors, List,
          u"0 - Ignore Errors,1 - Return Error,2 - Return Warn", u"0 - Ignore Errors", 0, u"RCCE", 1}),
    info({u"LoadBalancing", Label::LoadBalancing, Boolean, u"1", u"0", 0, u"LB", 1}),
    info({u"ConnectionRetryCount", Label::ConnectionRetryCount, Text, u"", u"0", 10, u"CRC", 1}),
    info({u"ConnectionRetryDelay", Label::ConnectionRetryDelay, Text, u"", u"3", 10, u"CRD", 1}),
    info({u"AlternateServers", Label::AlternateServers, Text, u"", u"", 1024, u"ASRV", 1}),
    info({u"AlwaysReportTriggerResults", Label::AlwaysReportTriggerResults, Boolean, u"1", u"0", 0, u"ARTR", 1}),
    info({u"FailoverMode", Label::FailoverMode, List, u"0 - Connection,1 - Extended Connection,2 - Select",
          u"0 - Connection", 255, u"FM", 0}),
    info({u"FailoverGranularity", Label::FailoverGranularity, List,
          u"0 - Non-Atomic,1 - Atomic,2 - Atomic Including Rep", u"0 - Non-Atomic", 255, u"FG", 0}),
    info({u"FailoverPreconnect", Label::FailoverPreconnect, Boolean, u"1", u"0", 0, u"FP", 0}),
    info({u"Pooling", Label::Pooling, Boolean, u"1", u"0", 0, u"POOL", 1}),
    info({u"ConnectionReset", Label::ConnectionReset, Boolean, u"1", u"0", 0, u"CR", 1}),
    info({u"MaxPoolSize", Label::MaxPoolSize, Text, u"", u"100", 10, u"MXPS", 1}),
    info({u"MinPoolSize", Label::MinPoolSize, Text, u"", u"0", 10, u"MNPS", 1}),
    info({u"LoadBalanceTimeout", Label::LoadBalanceTimeout, Text, u"", u"0", 10, u"LBT", 1}),
    info({u"EnableBulkLoad", Label::EnableBulkLoad, Boolean, u"1", u"0", 0, u"EBL", 1}),
    info({u"BulkLoadFieldDelimiter", Label::BulkLoadFieldDelimiter, Text, u"", u"", 4, u"BLFD", 1}),
    info({u"BulkLoadRecordDelimiter", Label::BulkLoadRecordDelimiter, Text, u"", u"", 4, u"BLRD", 1}),
    info({u"BulkBinaryThreshold", Label::BulkBinaryThreshold, Text, u"", u"32", 10, u"BBT", 1}),
    info({u"BulkCharacterThreshold", Label::BulkCharacterThreshold, Text, u"", u"-1", 10, u"BCT", 1}),
    info({u"BulkLoadThreshold", Label::BulkLoadThreshold, Text, u"", u"2", 10, u"BLTH", 1}),
    info({u"BulkLoadBatchSize", Label::BulkLoadBatchSize, Text, u"", u"1024", 10, u"BLBS", 1}),
    info({u"BulkLoadOptions", Label::BulkLoadOptions, Text, u"", u"2", 10, u"BLO", 1}),
    info({u"ExtendedOptions", Label::ExtendedOptions, Text, u"", u"", 2048, u"XO", 1}),
    info({u"KeepAlive", Label::KeepAlive, Boolean, u"0", u"0", 0, u"KA", 1}),
};
// The 51 rows match the 51 labels one to one. A new attribute needs a label, a row and a higher
// count here; the check sees only the number of rows, not a label used twice.
static_assert(std::size(table) == 51);

// A server of AlternateServers gives its port, or its instance, in the host text: (HostName="b,1500").
constexpr std::u16string_view hostKeywords[] = {u"HostName"};
// The one element of each host array has the same text as the HostName row of the table: HostName,
// Host and an empty default. A change to that row has to be repeated here.
constexpr std::u16string_view shortHostKeywords[] = {u"Host"};
constexpr std::u16string_view hostDefaults[] = {u""};

} // namespace

// The span covers an array with static storage, so a caller may keep it for the life of the
// program.
std::span<const ConnectOptionInfo> sswpConnectOptions() {
    return table;
}

std::span<const std::u16string_view> sswpHostKeywords() {
    return hostKeywords;
}

std::span<const std::u16string_view> sswpHostKeywordsShort() {
    return shortHostKeywords;
}

std::span<const std::u16string_view> sswpDefaultHost() {
    return hostDefaults;
}

} // namespace vantorel
