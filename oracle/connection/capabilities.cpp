#include "oracle/connection/capabilities.h"

#include "oracle/connection/connection.h"
#include "oracle/directpath/direct_path_load.h"

namespace vantorel {
namespace {

// The answers that do not depend on the session, sorted by information type; the driver's own ones are asked of
// `getDriverInfoValue`.
constexpr InfoEntry oracleInfoEntries[] = {
    driverInfo(SQL_DRIVER_VER),
    driverInfo(SQL_FETCH_DIRECTION),
    driverInfo(SQL_ODBC_API_CONFORMANCE),
    driverInfo(SQL_SERVER_NAME),
    smallIntInfo(SQL_ODBC_SQL_CONFORMANCE, SQL_OSC_CORE),
    textInfo(SQL_DBMS_NAME, u"Oracle"),
    driverInfo(SQL_DBMS_VER),
    textInfo(SQL_ACCESSIBLE_TABLES, u"Y"),
    textInfo(SQL_ACCESSIBLE_PROCEDURES, u"Y"),
    integerInfo(SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED),
    textInfo(SQL_EXPRESSIONS_IN_ORDERBY, u"Y"),
    textInfo(SQL_IDENTIFIER_QUOTE_CHAR, u"\""),
    smallIntInfo(SQL_MAX_COLUMN_NAME_LEN, 30),
    smallIntInfo(SQL_MAX_SCHEMA_NAME_LEN, 30),
    smallIntInfo(SQL_MAX_PROCEDURE_NAME_LEN, 61),
    smallIntInfo(SQL_MAX_CATALOG_NAME_LEN, 128),
    smallIntInfo(SQL_MAX_TABLE_NAME_LEN, 30),
    driverInfo(SQL_MULT_RESULT_SETS),
    textInfo(SQL_CATALOG_NAME_SEPARATOR, u"@"),
    driverInfo(SQL_SCROLL_OPTIONS),
    smallIntInfo(SQL_TXN_CAPABLE, SQL_TC_DDL_COMMIT),
    integerInfo(SQL_CONVERT_FUNCTIONS, 1),
    integerInfo(SQL_NUMERIC_FUNCTIONS, 0xD8FF61),
    integerInfo(SQL_STRING_FUNCTIONS, 0x77FFF),
    integerInfo(SQL_SYSTEM_FUNCTIONS, 5),
    integerInfo(SQL_TIMEDATE_FUNCTIONS, 0x1FDFF),
    integerInfo(SQL_CONVERT_BIGINT, 0x71FF),
    integerInfo(SQL_CONVERT_BIT, 0x71FF),
    driverInfo(SQL_CONVERT_CHAR),
    integerInfo(SQL_CONVERT_DATE, 0x28101),
    integerInfo(SQL_CONVERT_DECIMAL, 0x71FF),
    integerInfo(SQL_CONVERT_DOUBLE, 0x71FF),
    integerInfo(SQL_CONVERT_FLOAT, 0x71FF),
    integerInfo(SQL_CONVERT_INTEGER, 0x71FF),
    integerInfo(SQL_CONVERT_NUMERIC, 0x71FF),
    integerInfo(SQL_CONVERT_REAL, 0x71FF),
    integerInfo(SQL_CONVERT_SMALLINT, 0x71FF),
    integerInfo(SQL_CONVERT_TIMESTAMP, 0x28101),
    integerInfo(SQL_CONVERT_TINYINT, 0x71FF),
    driverInfo(SQL_CONVERT_VARCHAR),
    driverInfo(SQL_TXN_ISOLATION_OPTION),
    driverInfo(SQL_GETDATA_EXTENSIONS),
    smallIntInfo(SQL_NULL_COLLATION, SQL_NC_HIGH),
    integerInfo(SQL_ALTER_TABLE, 0x7B009),
    textInfo(SQL_COLUMN_ALIAS, u"Y"),
    textInfo(SQL_KEYWORDS,
             u"ACCESS,AUDIT,BLOB,BFILE,CLOB,CLUSTER,COMMENT,COMPRESS,EXCLUSIVE,FILE,IDENTIFIED,INCREMENT,INITIAL,LOCK,"
             u"LONG,MAXEXTENTS,MINUS,MODE,MODIFY,NOAUDIT,NOCOMPRESS,NOWAIT,NUMBER,OFFLINE,ONLINE,PCTFREE,RAW,RENAME,"
             u"RESOURCE,ROW,ROWID,ROWLABEL,ROWNUM,SHARE,START,SUCCESSFUL,SYNONYM,SYSDATE,TRIGGER,UID,VALIDATE,"
             u"VARCHAR2"),
    textInfo(SQL_ORDER_BY_COLUMNS_IN_SELECT, u"N"),
    integerInfo(SQL_CATALOG_USAGE, 3),
    textInfo(SQL_SPECIAL_CHARACTERS, u"$#"),
    driverInfo(SQL_MAX_COLUMNS_IN_INDEX),
    driverInfo(SQL_MAX_COLUMNS_IN_ORDER_BY),
    driverInfo(SQL_MAX_COLUMNS_IN_TABLE),
    driverInfo(SQL_MAX_STATEMENT_LEN),
    integerInfo(SQL_TIMEDATE_ADD_INTERVALS, 80),
    integerInfo(SQL_TIMEDATE_DIFF_INTERVALS, 80),
    textInfo(SQL_LIKE_ESCAPE_CLAUSE, u"Y"),
    smallIntInfo(SQL_CATALOG_LOCATION, SQL_CL_END),
    integerInfo(SQL_OJ_CAPABILITIES, 107),
    driverInfo(SQL_BATCH_SUPPORT),
    integerInfo(SQL_CREATE_SCHEMA, 3),
    integerInfo(SQL_CREATE_TABLE, 15),
    integerInfo(SQL_CREATE_VIEW, 3),
    driverInfo(SQL_KEYSET_CURSOR_ATTRIBUTES1),
    driverInfo(SQL_KEYSET_CURSOR_ATTRIBUTES2),
    integerInfo(SQL_PARAM_ARRAY_SELECTS, SQL_PAS_NO_BATCH),
    integerInfo(SQL_SQL92_GRANT, 16),
    integerInfo(SQL_SQL92_PREDICATES, 0x3E07),
    driverInfo(SQL_STATIC_CURSOR_ATTRIBUTES1),
    driverInfo(SQL_STATIC_CURSOR_ATTRIBUTES2),
    textInfo(1012, u"CURRVAL,NEXTVAL,ROWID,ROWNUM,LEVEL"),
    textInfo(1014, u"START WITH,CONNECT BY,INTERSECT,MINUS"),
    textInfo(1016, u"$#_0123456789"),
    textInfo(1019, u"$#_0123456789"),
    driverInfo(1021),
    smallIntInfo(1024, 2),
    smallIntInfo(1026, 3),
    driverInfo(1100),
    driverInfo(2222),
    driverInfo(SQL_DESCRIBE_PARAMETER),
    smallIntInfo(SQL_MAX_IDENTIFIER_LEN, 30),
    driverInfo(SQL_ASYNC_MODE),
    integerInfo(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0),
};
static_assert(isSortedByInfoType(oracleInfoEntries));

} // namespace

constinit const InfoTable oracleInfoTable{oracleInfoEntries};

void describeOracleCapabilities(Or8Connection& connection) {
    DriverProperties& driver = connection.driver;
    driver.defaultThreadCapability = ThreadCapability::PerConnection;
    driver.connectOptions = oracleConnectOptions();
    driver.passwordPrompt = {.asked = true, .required = true, .browseLevel = 1};
    driver.encryptionMethods =
        1U << static_cast<unsigned>(EncryptionMethod::None) | 1U << static_cast<unsigned>(EncryptionMethod::Tls) |
        1U << static_cast<unsigned>(EncryptionMethod::SslV3) | 1U << static_cast<unsigned>(EncryptionMethod::SslV2) |
        1U << static_cast<unsigned>(EncryptionMethod::TlsV1);
    driver.supportsLoginTimeout = true;
    driver.supportsQueryTimeout = true;
    driver.supportsFailover = true;
    driver.usesConnectionLock = true;
    driver.supportsXaEnlistment = true;
    driver.supportsEncodingAttributes = true;
    // The direct-path prepare reads the one bit that this driver takes.
    driver.supportedBulkLoadOptions = bulkLoadOptionNewPrepare;
    driver.infoTable = oracleInfoTable;

    driver.supportsOutputParams = true;
    driver.acceptsReturnValueParam = true;
    driver.acceptsDefaultParams = true;
    driver.acceptsNegativeScale = true;
    driver.takesLongDataInPieces = true;
    driver.unlimitedLongDataLength = true;
    driver.keepsReturnMarker = true;
    driver.supportsForUpdate = true;
    driver.preparesEmulatedPositioned = true;
    driver.cancelsWithoutLock = true;
    driver.describesCatalogAsWide = true;
    driver.maxima.maxLength = 2147483647;

    driver.streamsLongColumns = true;
    // Oracle's dates reach back before the year 1, and its times take leap seconds.
    connection.conversion.allowNegativeYears = true;
    connection.conversion.largestSecond = 61;

    driver.quoteChars = {u'\'', u'"', 0};
    driver.alternativeQuotes = true;
    driver.namedParameterPrefix = u':';
}

} // namespace vantorel
