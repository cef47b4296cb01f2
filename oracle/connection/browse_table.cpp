#include "oracle/connection/options.h"

namespace vantorel {
namespace {

using enum ConnectOptionKind;

constexpr bool required = false;
constexpr bool optional = true;

// The labels are the texts 401 to 480 of the driver's catalog, in the order of the rows.
constexpr ConnectOptionInfo table[] = {
    connectOption(u"ArraySize", 401, Text, u"", u"60000", 10, u"AS", 1, optional),
    connectOption(u"CatalogOptions", 402, Text, u"", u"", 255, u"CO", 1, optional),
    connectOption(u"Description", 403, Text, u"", u"", 255, u"", 0, optional),
    connectOption(u"LockTimeOut", 404, Text, u"", u"-1", 10, u"LTO", 1, optional),
    connectOption(u"LogonID", 405, Text, u"", u"", 30, u"UID", 1, required),
    connectOption(u"ProcedureRetResults", 406, Text, u"", u"", 255, u"PRR", 1, optional),
    connectOption(u"HostName", 407, Text, u"", u"", 100, u"Host", 1, required),
    connectOption(u"ServerName", 408, Text, u"", u"", 255, u"SRVR", 1, optional),
    connectOption(u"TNSNamesFile", 409, Text, u"", u"", 255, u"TNF", 1, optional),
    connectOption(u"PortNumber", 410, Text, u"", u"", 10, u"Port", 1, required),
    connectOption(u"SID", 411, Text, u"", u"", 128, u"", 1, required),
    connectOption(u"ServiceName", 412, Text, u"", u"", 128, u"SN", 1, required),
    connectOption(u"EnableStaticCursorsForLongData", 413, Text, u"", u"", 255, u"ESCLD", 1, optional),
    connectOption(u"CatalogIncludesSynonyms", 414, Text, u"", u"", 255, u"CIS", 1, optional),
    connectOption(u"UseCurrentSchema", 415, Text, u"", u"", 255, u"UCS", 1, optional),
    connectOption(u"ApplicationUsingThreads", 416, Text, u"", u"", 255, u"AUT", 1, optional),
    connectOption(u"EnableScrollableCursors", 417, Text, u"", u"", 255, u"ESC", 1, optional),
    connectOption(u"EnableDescribeParam", 418, Text, u"", u"", 255, u"EDP", 1, optional),
    connectOption(u"DefaultLongDataBuffLen", 419, Text, u"", u"1024", 10, u"DLDBL", 1, optional),
    connectOption(u"LocalTimeZoneOffset", 420, Text, u"", u"", 7, u"LTZO", 1, optional),
    connectOption(u"EnableNcharSupport", 421, Text, u"", u"", 255, u"ENS", 1, optional),
    connectOption(u"EnableTimestampWithTimeZone", 422, Text, u"", u"", 255, u"ETWT", 1, optional),
    connectOption(u"ReportRecycleBin", 423, Text, u"", u"", 255, u"RRB", 1, optional),
    connectOption(u"EnableServerResultCache", 424, Text, u"", u"", 255, u"ESRC", 1, optional),
    connectOption(u"DescribeAtPrepare", 425, Text, u"", u"", 255, u"DAP", 1, optional),
    connectOption(u"CachedCursorLimit", 426, Text, u"", u"32", 10, u"CCL", 1, optional),
    connectOption(u"CachedDescLimit", 427, Text, u"", u"", 255, u"CDL", 1, optional),
    connectOption(u"LoadBalancing", 428, Text, u"", u"", 255, u"LB", 1, optional),
    connectOption(u"ConnectionRetryCount", 429, Text, u"", u"", 255, u"CRC", 1, optional),
    connectOption(u"ConnectionRetryDelay", 430, Text, u"", u"3", 10, u"CRD", 1, optional),
    connectOption(u"AlternateServers", 431, Text, u"", u"", 1000, u"ASRV", 1, optional),
    connectOption(u"ReportCodepageConversionErrors", 432, List,
                  u"0 - Ignore Errors,1 - Return Error,2 - Return Warning", u"0 - Ignore Errors", 0, u"RCCE", 1,
                  optional),
    connectOption(u"TimestampEscapeMapping", 433, List, u"0 - Version Specific,1 - 8i Compatible",
                  u"0 - Version Specific", 0, u"TEM", 1, optional),
    connectOption(u"ServerType", 434, List, u"0 - Server Default,1 - Shared,2 - Dedicated", u"0 - Server Default", 0,
                  u"ST", 1, optional),
    connectOption(u"WireProtocolMode", 435, List, u"1,2", u"2", 0, u"WPM", 1, optional),
    connectOption(u"GSSClient", 436, Text, u"", u"native", 255, u"GSSC", 0, optional),
    connectOption(u"AuthenticationMethod", 437, List,
                  u"1 - Encrypt Password,3 - Client,4 - Kerberos,5 - Kerberos with UID & PWD,6 - NTLM",
                  u"1 - Encrypt Password", 0, u"AM", 1, optional),
    connectOption(u"EncryptionMethod", 438, List, u"0 - No Encryption,1 - SSL Auto,3 - SSL3,4 - SSL2,5 - TLS1",
                  u"0 - No Encryption", 0, u"EM", 1, optional),
    connectOption(u"CryptoProtocolVersion", 439, Text, u"", u"", 255, u"CPV", 1, optional),
    connectOption(u"TrustStore", 440, Text, u"", u"", 255, u"TS", 1, optional),
    connectOption(u"TrustStorePassword", 441, Secret, u"", u"", 255, u"TSP", 1, optional),
    connectOption(u"KeyStore", 442, Text, u"", u"", 255, u"KS", 1, optional),
    connectOption(u"KeyStorePassword", 443, Secret, u"", u"", 255, u"KSP", 1, optional),
    connectOption(u"KeyPassword", 444, Secret, u"", u"", 255, u"KP", 1, optional),
    connectOption(u"HostNameInCertificate", 445, Text, u"", u"", 255, u"HNIC", 1, optional),
    connectOption(u"ValidateServerCertificate", 446, Text, u"", u"", 255, u"VSC", 1, optional),
    connectOption(u"InitializationString", 447, Text, u"", u"", 1024, u"IS", 1, optional),
    connectOption(u"BulkLoadFieldDelimiter", 448, Text, u"", u"", 255, u"BLFD", 1, optional),
    connectOption(u"BulkLoadRecordDelimiter", 449, Text, u"", u"", 255, u"BLRD", 1, optional),
    connectOption(u"BulkBinaryThreshold", 450, Text, u"", u"32", 10, u"BBT", 1, optional),
    connectOption(u"BulkCharacterThreshold", 451, Text, u"", u"-1", 10, u"BCT", 1, optional),
    connectOption(u"BulkLoadOptions", 452, Text, u"", u"", 255, u"BLO", 1, optional),
    connectOption(u"EnableBulkLoad", 453, Text, u"", u"", 255, u"EBL", 1, optional),
    connectOption(u"BulkLoadBatchSize", 454, Text, u"", u"1024", 10, u"BLBS", 1, optional),
    connectOption(u"FetchTSWTZasTimestamp", 455, Text, u"", u"", 255, u"FTSWTZAT", 1, optional),
    connectOption(u"EditionName", 456, Text, u"", u"", 255, u"EN", 1, optional),
    connectOption(u"LoginTimeout", 457, Text, u"", u"15", 255, u"LT", 1, optional),
    connectOption(u"QueryTimeout", 458, Text, u"", u"", 255, u"QT", 1, optional),
    connectOption(u"FailoverMode", 459, List, u"0 - Connection,1 - Extended Connection,2 - Select", u"0 - Connection",
                  255, u"FM", 0, optional),
    connectOption(u"FailoverGranularity", 460, List,
                  u"0 - Non-Atomic,1 - Atomic,2 - Atomic Including Repositioning,3 - Disable Integrity Check",
                  u"0 - Non-Atomic", 255, u"FG", 0, optional),
    connectOption(u"FailoverPreconnect", 461, Text, u"", u"", 255, u"FP", 0, optional),
    connectOption(u"Pooling", 462, Text, u"", u"", 255, u"POOL", 1, optional),
    connectOption(u"ConnectionReset", 463, Text, u"", u"", 255, u"CR", 1, optional),
    connectOption(u"MaxPoolSize", 464, Text, u"", u"100", 10, u"MXPS", 1, optional),
    connectOption(u"MinPoolSize", 465, Text, u"", u"", 255, u"MNPS", 1, optional),
    connectOption(u"LoadBalanceTimeout", 466, Text, u"", u"", 255, u"LBT", 1, optional),
    connectOption(u"AccountingInfo", 467, Text, u"", u"", 255, u"AI", 1, optional),
    connectOption(u"Action", 468, Text, u"", u"", 255, u"ACT", 1, optional),
    connectOption(u"ApplicationName", 469, Text, u"", u"", 255, u"AN", 1, optional),
    connectOption(u"ClientHostName", 470, Text, u"", u"", 255, u"CHN", 1, optional),
    connectOption(u"ClientID", 471, Text, u"", u"", 255, u"CID", 1, optional),
    connectOption(u"ClientUser", 472, Text, u"", u"", 255, u"CU", 1, optional),
    connectOption(u"Module", 473, Text, u"", u"", 255, u"MOD", 1, optional),
    connectOption(u"ProgramID", 474, Text, u"", u"", 255, u"PID", 1, optional),
    connectOption(u"ExtendedOptions", 475, Text, u"", u"", 2048, u"XO", 1, optional),
    connectOption(u"EncryptionTypes", 476, Text, u"", u"", 512, u"ET", 1, optional),
    connectOption(u"EncryptionLevel", 477, List, u"0 - Rejected,1 - Accepted,2 - Requested,3 - Required",
                  u"0 - Rejected", 0, u"EL", 1, optional),
    connectOption(u"DataIntegrityTypes", 478, Text, u"", u"", 32, u"DIT", 1, optional),
    connectOption(u"DataIntegrityLevel", 479, List, u"0 - Rejected,1 - Accepted,2 - Requested,3 - Required",
                  u"0 - Rejected", 0, u"DIL", 1, optional),
    connectOption(u"KeepAlive", 480, Text, u"", u"", 255, u"KA", 1, optional),
};
static_assert(std::size(table) == 80);

} // namespace

std::span<const ConnectOptionInfo> oracleConnectOptions() {
    return table;
}

} // namespace vantorel
