#include "drda/connection/options.h"

namespace vantorel {
namespace {

using enum ConnectOptionKind;

/// One row: keyword, label resource, kind, choices or value, default, width, abbreviation, browse step, optional.
constexpr auto row = connectOption;

constexpr bool required = false;
constexpr bool optional = true;

constexpr ConnectOptionInfo table[] = {
    row(u"Description", 402, Text, u"", u"", 80, u"DESC", 0, optional),
    row(u"IpAddress", 315, Text, u"", u"localhost", 64, u"IP", 0, required),
    row(u"TcpPort", 316, Text, u"", u"50000", 64, u"PORT", 0, required),
    row(u"Location", 308, Text, u"", u"", 128, u"LOC", 0, required),
    row(u"Collection", 306, Text, u"", u"", 128, u"COL", 0, required),
    row(u"Database", 329, Text, u"", u"", 128, u"DB", 0, required),
    row(u"LogonID", 301, Text, u"", u"", 128, u"UID", 1, required),
    row(u"WithHold", 326, Boolean, u"0", u"1", 3, u"WH", 0, required),
    row(u"FetchTSWTZasTimestamp", 380, Boolean, u"1", u"0", 3, u"FTSWTZAT", 0, required),
    row(u"AddStringToCreateTable", 347, Text, u"", u"", 255, u"ASCT", 0, optional),
    row(u"AlternateID", 327, Text, u"", u"", 128, u"AID", 0, optional),
    row(u"DefaultIsolationLevel", 345, List,
        u"0 - READ UNCOMMITTED,1 - READ COMMITTED,2 - REPEATABLE READ,3 - SERIALIZABLE,4 - NONE", u"1 - READ COMMITTED",
        24, u"DIL", 0, required),
    row(u"ConcurrentAccessResolution", 378, List, u"0 - Automatic,1 - Wait for Outcome,2 - Use Currently Committed",
        u"0 - Automatic", 24, u"CAR", 0, optional),
    row(u"CatalogSchema", 328, Text, u"", u"", 128, u"CS", 0, optional),
    row(u"UseCurrentSchema", 344, Boolean, u"0", u"0", 3, u"UCS", 0, required),
    row(u"CharsetFor65535", 343, Text, u"", u"", 12, u"CF6", 0, required),
    row(u"CharsetFor65535Mode", 381, List, u"0 - None,1 - Columns,2 - Parameters,3 - Both", u"1 - Columns", 24, u"CF6M",
        0, required),
    row(u"ReportCodePageConversionErrors", 346, List, u"0 - Ignore Errors,1 - Return Error,2 - Return Warning",
        u"0 - Ignore Errors", 24, u"RCCE", 1, optional),
    row(u"XMLDescribeType", 365, List, u"-4 - SQL_LONGVARBINARY,-10 - SQL_WLONGVARCHAR", u"-10 - SQL_WLONGVARCHAR", 24,
        u"XDT", 1, optional),
    row(u"LoginTimeout", 376, Text, u"0", u"15", 5, u"LT", 0, optional),
    row(u"QueryTimeout", 377, Text, u"0", u"0", 5, u"QT", 0, optional),
    row(u"EnableLiteralReplacement", 379, Boolean, u"0", u"0", 3, u"ELR", 0, optional),
    row(u"GrantExecute", 323, Boolean, u"1", u"1", 3, u"GE", 0, optional),
    row(u"GrantAuthid", 324, Text, u"PUBLIC", u"PUBLIC", 64, u"GA", 0, required),
    row(u"PackageCollection", 353, Text, u"NULLID", u"NULLID", 128, u"PC", 0, optional),
    row(u"PackageOwner", 352, Text, u"", u"", 128, u"PO", 0, optional),
    row(u"DynamicSections", 313, Text, u"1000", u"1000", 4, u"DS", 0, required),
    row(u"ApplicationUsingThreads", 330, Boolean, u"1", u"1", 3, u"AUT", 1, optional),
    row(u"AuthenticationMethod", 340, List,
        u"0 - No Encryption,1 - Encrypt Password,2 - Encrypt UID and Password,3 - Client Authentication,"
        u"4 - Kerberos Authentication,7 - Encrypted Password AES,8 - Encrypted UID and Password AES",
        u"0 - No Encryption", 5, u"AM", 0, optional),
    row(u"GSSClient", 354, Text, u"", u"native", 255, u"GSSC", 0, optional),
    row(u"EncryptionMethod", 357, List, u"0 - No Encryption,1 - SSL,2 - Database Encryption", u"0 - No Encryption", 5,
        u"EM", 0, optional),
    row(u"CryptoProtocolVersion", 382, Text, u"", u"", 255, u"CPV", 1, optional),
    row(u"TrustStore", 358, Text, u"", u"", 255, u"TS", 1, optional),
    row(u"TrustStorePassword", 359, Secret, u"", u"", 255, u"TSP", 1, optional),
    row(u"KeyStore", 383, Text, u"", u"", 255, u"KS", 1, optional),
    row(u"KeyStorePassword", 384, Secret, u"", u"", 255, u"KSP", 1, optional),
    row(u"KeyPassword", 385, Secret, u"", u"", 255, u"KP", 1, optional),
    row(u"HostNameInCertificate", 360, Text, u"", u"", 255, u"HNIC", 1, optional),
    row(u"ValidateServerCertificate", 361, Boolean, u"0", u"1", 3, u"VSC", 1, optional),
    row(u"LoadBalancing", 348, Boolean, u"1", u"0", 3, u"LB", 1, optional),
    row(u"ConnectionRetryCount", 349, Text, u"", u"0", 10, u"CRC", 1, optional),
    row(u"ConnectionRetryDelay", 350, Text, u"", u"3", 10, u"CRD", 1, optional),
    row(u"AlternateServers", 351, Text, u"", u"", 1000, u"ASRV", 1, optional),
    row(u"FailoverMode", 371, List, u"0 - Connection,1 - Extended Connection,2 - Select", u"0 - Connection", 24, u"FM",
        0, optional),
    row(u"FailoverGranularity", 372, List,
        u"0 - Non-Atomic,1 - Atomic,2 - Atomic Including Repositioning,3 - Disable Integrity Check", u"0 - Non-Atomic",
        24, u"FG", 0, optional),
    row(u"FailoverPreconnect", 373, Boolean, u"1", u"0", 3, u"FP", 0, optional),
    row(u"EnableBulkLoad", 701, Boolean, u"1", u"0", 3, u"EBL", 1, optional),
    row(u"BulkLoadFieldDelimiter", 702, Text, u"", u"", 10, u"BLFD", 1, optional),
    row(u"BulkLoadRecordDelimiter", 703, Text, u"", u"", 10, u"BLRD", 1, optional),
    row(u"BulkBinaryThreshold", 704, Text, u"", u"32", 10, u"BBT", 1, optional),
    row(u"BulkCharacterThreshold", 705, Text, u"", u"-1", 10, u"BCT", 1, optional),
    row(u"BulkLoadBatchSize", 712, Text, u"", u"1024", 10, u"BLBS", 1, optional),
    row(u"ApplicationName", 355, Text, u"", u"", 255, u"AN", 1, optional),
    row(u"ClientUser", 356, Text, u"", u"", 255, u"CU", 1, optional),
    row(u"ClientHostName", 362, Text, u"", u"", 255, u"CHN", 1, optional),
    row(u"AccountingInfo", 363, Text, u"", u"", 255, u"AI", 1, optional),
    row(u"ProgramID", 364, Text, u"", u"", 255, u"PID", 1, optional),
    row(u"CurrentFuncPath", 367, Text, u"", u"", 2047, u"CFP", 1, optional),
    row(u"PackageNamePrefix", 366, Text, u"HX", u"HX", 2, u"PNP", 0, optional),
    row(u"Pooling", 501, Boolean, u"1", u"0", 3, u"POOL", 1, optional),
    row(u"ConnectionReset", 502, Boolean, u"1", u"0", 3, u"CR", 1, optional),
    row(u"MaxPoolSize", 507, Text, u"", u"100", 10, u"MXPS", 1, optional),
    row(u"MinPoolSize", 508, Text, u"", u"0", 10, u"MNPS", 1, optional),
    row(u"LoadBalanceTimeout", 509, Text, u"", u"0", 10, u"LBT", 1, optional),
    row(u"ExtendedOptions", 405, Text, u"", u"", 2048, u"XO", 1, optional),
    row(u"KeepAlive", 406, Boolean, u"0", u"0", 0, u"KA", 1, optional),
    row(u"VarcharThreshold", 388, Text, u"", u"", 10, u"VT", 2, optional),
    row(u"MinLongVarcharSize", 389, Text, u"", u"", 10, u"MINLVS", 2, optional),
};
static_assert(std::size(table) == 68);

constexpr std::u16string_view hostKeywords[] = {u"IpAddress"};
constexpr std::u16string_view hostKeywordsShort[] = {u"IP"};
constexpr std::u16string_view defaultHost[] = {u"localhost"};

} // namespace

std::span<const ConnectOptionInfo> nrqConnectOptions() {
    return table;
}

std::span<const std::u16string_view> nrqHostKeywords() {
    return hostKeywords;
}

std::span<const std::u16string_view> nrqHostKeywordsShort() {
    return hostKeywordsShort;
}

std::span<const std::u16string_view> nrqDefaultHost() {
    return defaultHost;
}

} // namespace vantorel
