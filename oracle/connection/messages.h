#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the Oracle connection: its options, the address resolution, the session set-up and the errors that
/// the server reports.
enum class OracleConnectionMessage : std::int32_t {
    ResultSetChangeWarning = 1203,
    ServerTooOld = 1210,
    BadLocalTimeZoneOffset = 1215,
    BothSidAndServiceName = 1219,
    TnsNamesFileNotOpened = 1229,
    TnsEntryIncomplete = 1230,
    ConnectedAfterRetry = 1231,
    BadTnsNamesFileList = 1232,
    ServerNameWithAddress = 1233,
    BadCodePageOverride = 1234,
    BadKerberosChecksum = 1235,
    BadAuthenticationMethod = 1236,
    FailoverModeWithAlternateServers = 1238,
    ResultCacheNotSupported = 1245,
    EditionNotSupported = 1246,
    BadEncryptionLevel = 1248,
    UnknownEncryptionType = 1249,
    BadIntegrityLevel = 1250,
    UnknownIntegrityType = 1251,
    TooManyEncryptionTypes = 1252,
    TooManyIntegrityTypes = 1253,
    InternalQueryWithoutRow = 1261,
    BadTimeZoneOffset = 1262,
    BadTimeZoneDump = 1263,
    BadTimeZoneTransitions = 1264,
    NameTooLong = 1265,
    TnsEntryMalformed = 1266,
    TnsEntryWithoutAddress = 1267,
    ConnectInfoMissing = 6013,
    ConnectDialogNotLoaded = 7452,
    ConnectDialogWithoutWindow = 7454,
    TnsNameNotFound = 12754,
};

/// The local type names and create parameters of SQLGetTypeInfo.
enum class OracleTypeMessage : std::int32_t {
    LengthParameter = 20108,
    MaxLengthParameter = 20109,
    PrecisionScaleParameters = 20111,
    Char = 20115,
    Long = 20116,
    Number = 20117,
    Date = 20118,
    Raw = 20119,
    LongRaw = 20120,
    Varchar2 = 20121,
    Blob = 20124,
    Clob = 20125,
    Bfile = 20126,
    Timestamp = 20127,
    TimestampLocal = 20128,
    TimestampZone = 20129,
    Nchar = 20130,
    Nvarchar2 = 20131,
    Nclob = 20132,
    XmlType = 20133,
    BinaryFloat = 20134,
    BinaryDouble = 20135,
};

} // namespace vantorel
