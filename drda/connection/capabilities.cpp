#include "drda/connection/capabilities.h"

#include "drda/connection/connection.h"
#include "drda/session/server_profile.h"

namespace vantorel {
namespace {

constexpr const char16_t* keywords =
    u"ADD,ALL,ALTER,AND,ANY,AS,AUDIT,BETWEEN,BUFFERPOOL,BY,CALL,CAPTURE,CASE,CHAR,CHARACTER,CHECK,CLUSTER,COLLECTION,"
    u"COLUMN,CONCAT,CONSTRAINT,COUNT,CURRENT,CURRENT_DATE,CURRENT_TIME,CURRENT_TIMESTAMP,CURSOR,DATABASE,DAY,DAYS,"
    u"DEFAULT,DELETE,DESCRIPTOR,DISTINCT,DOUBLE,DROP,EDITPROC,END-EXEC,ERASE,ESCAPE,EXCEPT,EXECUTE,EXISTS,FIELDPROC,"
    u"FOR,FROM,FULL,GO,GOTO,GRANT,GROUP,HAVING,HOUR,HOURS,IMMEDIATE,IN,INDEX,INNER,INOUT,INSERT,INTO,IS,JOIN,KEY,LEFT,"
    u"LIKE,LOCKMAX,LOCKSIZE,MICROSECOND,MICROSECONDS,MINUTE,MINUTES,MONTH,MONTHS,NOT,NULL,NUMPARTS,OBID,OF,ON,"
    u"OPTIMIZE,OR,ORDER,OUT,OUTER,PACKAGE,PART,PLAN,PRECISION,PRIQTY,PRIVILEGES,PROGRAM,REFERENCES,RIGHT,SECOND,"
    u"SECONDS,SECQTY,SELECT,SET,SOME,STOGROUP,SUBPAGES,SYNONYM,TABLE,TABLESPACE,TO,UNION,UNIQUE,UPDATE,USER,USING,"
    u"VALIDPROC,VALUES,VCAT,VIEW,VOLUMES,WHERE,WITH,YEAR,YEARS";

// In ascending order of the information types.
constexpr InfoEntry nrqInfoEntries[] = {
    driverInfo(SQL_MAX_DRIVER_CONNECTIONS),
    driverInfo(SQL_MAX_CONCURRENT_ACTIVITIES),
    driverInfo(SQL_DRIVER_VER),
    smallIntInfo(SQL_ODBC_API_CONFORMANCE, 1),
    smallIntInfo(SQL_ODBC_SAG_CLI_CONFORMANCE, 1),
    driverInfo(SQL_SERVER_NAME),
    textInfo(SQL_SEARCH_PATTERN_ESCAPE, u"\\"),
    smallIntInfo(SQL_ODBC_SQL_CONFORMANCE, 1),
    driverInfo(SQL_DATABASE_NAME),
    driverInfo(SQL_DBMS_NAME),
    driverInfo(SQL_DBMS_VER),
    textInfo(SQL_ACCESSIBLE_TABLES, u"N"),
    textInfo(SQL_ACCESSIBLE_PROCEDURES, u"N"),
    textInfo(SQL_PROCEDURES, u"Y"),
    smallIntInfo(SQL_CONCAT_NULL_BEHAVIOR, 0),
    driverInfo(SQL_CURSOR_COMMIT_BEHAVIOR),
    driverInfo(SQL_CURSOR_ROLLBACK_BEHAVIOR),
    driverInfo(SQL_DATA_SOURCE_READ_ONLY),
    driverInfo(SQL_DEFAULT_TXN_ISOLATION),
    driverInfo(SQL_EXPRESSIONS_IN_ORDERBY),
    smallIntInfo(SQL_IDENTIFIER_CASE, 1),
    driverInfo(SQL_IDENTIFIER_QUOTE_CHAR),
    driverInfo(SQL_MAX_COLUMN_NAME_LEN),
    driverInfo(SQL_MAX_CURSOR_NAME_LEN),
    driverInfo(SQL_MAX_SCHEMA_NAME_LEN),
    driverInfo(SQL_MAX_PROCEDURE_NAME_LEN),
    // The location is a catalog: without a length here the catalog term, separator and usage would read as none.
    smallIntInfo(SQL_MAX_CATALOG_NAME_LEN, 128),
    driverInfo(SQL_MAX_TABLE_NAME_LEN),
    textInfo(SQL_MULT_RESULT_SETS, u"Y"),
    textInfo(SQL_MULTIPLE_ACTIVE_TXN, u"Y"),
    textInfo(SQL_OUTER_JOINS, u"Y"),
    textInfo(SQL_SCHEMA_TERM, u"Creator"),
    textInfo(SQL_PROCEDURE_TERM, u"Stored Procedure"),
    textInfo(SQL_CATALOG_NAME_SEPARATOR, u"."),
    textInfo(SQL_CATALOG_TERM, u"Location"),
    textInfo(SQL_TABLE_TERM, u"Table"),
    driverInfo(SQL_TXN_CAPABLE),
    integerInfo(SQL_CONVERT_FUNCTIONS, 1),
    driverInfo(SQL_NUMERIC_FUNCTIONS),
    driverInfo(SQL_STRING_FUNCTIONS),
    integerInfo(SQL_SYSTEM_FUNCTIONS, 7),
    driverInfo(SQL_TIMEDATE_FUNCTIONS),
    integerInfo(SQL_CONVERT_BIGINT, 0),
    integerInfo(SQL_CONVERT_BINARY, 0),
    integerInfo(SQL_CONVERT_BIT, 0),
    integerInfo(SQL_CONVERT_CHAR, 98310),
    integerInfo(SQL_CONVERT_DATE, 1),
    driverInfo(SQL_CONVERT_DECIMAL),
    integerInfo(SQL_CONVERT_DOUBLE, 32878),
    integerInfo(SQL_CONVERT_FLOAT, 32974),
    integerInfo(SQL_CONVERT_INTEGER, 230),
    integerInfo(SQL_CONVERT_LONGVARCHAR, 0),
    integerInfo(SQL_CONVERT_NUMERIC, 33005),
    integerInfo(SQL_CONVERT_REAL, 32942),
    integerInfo(SQL_CONVERT_SMALLINT, 33006),
    integerInfo(SQL_CONVERT_TIME, 65537),
    integerInfo(SQL_CONVERT_TIMESTAMP, 229377),
    integerInfo(SQL_CONVERT_TINYINT, 0),
    driverInfo(SQL_CONVERT_VARBINARY),
    integerInfo(SQL_CONVERT_VARCHAR, 99079),
    integerInfo(SQL_CONVERT_LONGVARBINARY, 0),
    integerInfo(SQL_TXN_ISOLATION_OPTION, 15),
    textInfo(SQL_INTEGRITY, u"N"),
    driverInfo(SQL_CORRELATION_NAME),
    smallIntInfo(SQL_NON_NULLABLE_COLUMNS, 1),
    integerInfo(SQL_POSITIONED_STATEMENTS, 7),
    integerInfo(SQL_GETDATA_EXTENSIONS, 11),
    smallIntInfo(SQL_NULL_COLLATION, 0),
    driverInfo(SQL_ALTER_TABLE),
    textInfo(SQL_COLUMN_ALIAS, u"Y"),
    smallIntInfo(SQL_GROUP_BY, 2),
    textInfo(SQL_KEYWORDS, keywords),
    textInfo(SQL_ORDER_BY_COLUMNS_IN_SELECT, u"Y"),
    integerInfo(SQL_SCHEMA_USAGE, 31),
    integerInfo(SQL_CATALOG_USAGE, 29),
    smallIntInfo(SQL_QUOTED_IDENTIFIER_CASE, 3),
    textInfo(SQL_SPECIAL_CHARACTERS, u"@#$"),
    integerInfo(SQL_SUBQUERIES, 31),
    integerInfo(SQL_UNION, 3),
    driverInfo(SQL_MAX_COLUMNS_IN_GROUP_BY),
    driverInfo(SQL_MAX_COLUMNS_IN_INDEX),
    driverInfo(SQL_MAX_COLUMNS_IN_ORDER_BY),
    driverInfo(SQL_MAX_COLUMNS_IN_SELECT),
    driverInfo(SQL_MAX_COLUMNS_IN_TABLE),
    integerInfo(SQL_MAX_INDEX_SIZE, 253),
    driverInfo(SQL_MAX_ROW_SIZE_INCLUDES_LONG),
    integerInfo(SQL_MAX_ROW_SIZE, 32700),
    driverInfo(SQL_MAX_STATEMENT_LEN),
    smallIntInfo(SQL_MAX_TABLES_IN_SELECT, 15),
    smallIntInfo(SQL_MAX_USER_NAME_LEN, 8),
    integerInfo(SQL_MAX_CHAR_LITERAL_LEN, 256),
    integerInfo(SQL_TIMEDATE_DIFF_INTERVALS, 0),
    textInfo(SQL_NEED_LONG_DATA_LEN, u"Y"),
    integerInfo(SQL_MAX_BINARY_LITERAL_LEN, 256),
    textInfo(SQL_LIKE_ESCAPE_CLAUSE, u"Y"),
    smallIntInfo(SQL_CATALOG_LOCATION, 1),
    driverInfo(SQL_OJ_CAPABILITIES),
    driverInfo(SQL_BATCH_ROW_COUNT),
    driverInfo(SQL_BATCH_SUPPORT),
    integerInfo(SQL_CONVERT_INTERVAL_DAY_TIME, 0),
    integerInfo(SQL_CONVERT_INTERVAL_YEAR_MONTH, 0),
    integerInfo(SQL_CREATE_CHARACTER_SET, 0),
    integerInfo(SQL_CREATE_COLLATION, 0),
    driverInfo(SQL_CREATE_TABLE),
    integerInfo(SQL_CREATE_TRANSLATION, 0),
    integerInfo(SQL_CREATE_VIEW, 15),
    integerInfo(SQL_DROP_CHARACTER_SET, 0),
    integerInfo(SQL_DROP_COLLATION, 0),
    driverInfo(SQL_DROP_TABLE),
    integerInfo(SQL_DROP_TRANSLATION, 0),
    driverInfo(SQL_DROP_VIEW),
    integerInfo(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 57345),
    integerInfo(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 4097),
    integerInfo(SQL_INDEX_KEYWORDS, 3),
    integerInfo(SQL_INFO_SCHEMA_VIEWS, 0),
    integerInfo(SQL_KEYSET_CURSOR_ATTRIBUTES1, 0),
    integerInfo(SQL_KEYSET_CURSOR_ATTRIBUTES2, 0),
    integerInfo(SQL_ODBC_INTERFACE_CONFORMANCE, 1),
    integerInfo(SQL_PARAM_ARRAY_ROW_COUNTS, 2),
    integerInfo(SQL_PARAM_ARRAY_SELECTS, 3),
    integerInfo(SQL_SQL92_DATETIME_FUNCTIONS, 7),
    integerInfo(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 13),
    integerInfo(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 13),
    integerInfo(SQL_SQL92_GRANT, 7537),
    integerInfo(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 2),
    integerInfo(SQL_SQL92_PREDICATES, 16255),
    integerInfo(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 472),
    integerInfo(SQL_SQL92_REVOKE, 30081),
    integerInfo(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 15),
    integerInfo(SQL_SQL92_STRING_FUNCTIONS, 201),
    integerInfo(SQL_SQL92_VALUE_EXPRESSIONS, 13),
    integerInfo(SQL_STANDARD_CLI_CONFORMANCE, 3),
    integerInfo(SQL_AGGREGATE_FUNCTIONS, 63),
    integerInfo(SQL_DDL_INDEX, 3),
    integerInfo(SQL_INSERT_STATEMENT, 7),
    driverInfo(SQL_DESCRIBE_PARAMETER),
    textInfo(SQL_CATALOG_NAME, u"Y"),
    smallIntInfo(SQL_MAX_IDENTIFIER_LEN, 128),
    driverInfo(SQL_ASYNC_MODE),
    integerInfo(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0),
};
static_assert(isSortedByInfoType(nrqInfoEntries));

} // namespace

constinit const InfoTable nrqInfoTable{nrqInfoEntries};

void describeNrqCapabilities(NrqConnection& connection) {
    DriverProperties& driver = connection.driver;
    driver.worksInUtf16 = true;
    driver.defaultThreadCapability = ThreadCapability::PerConnection;
    driver.connectOptions = nrqConnectOptions();
    driver.passwordPrompt = {.asked = true, .required = true, .browseLevel = 1};
    driver.encryptionMethods = 1U << static_cast<unsigned>(EncryptionMethod::None) |
                               1U << static_cast<unsigned>(EncryptionMethod::Tls) |
                               1U << static_cast<unsigned>(EncryptionMethod::Database);
    driver.supportsLoginTimeout = true;
    driver.supportsQueryTimeout = true;
    driver.supportsFailover = true;
    driver.infoTable = nrqInfoTable;
    driver.maxima.maxLength = 0;
    driver.maxima.paramsetSize = 2147483647;

    driver.supportsOutputParams = true;
    driver.acceptsReturnValueParam = true;
    driver.derivesReboundParameters = true;
    driver.takesLongDataInPieces = true;
    driver.takesCharacterDataInPieces = true;
    // Long values given in pieces go to a store that spills to a file, so no memory limit applies to them.
    driver.unlimitedLongDataLength = true;
    driver.keepsReturnMarker = false;
    // The database that the connection opened is its one catalog.
    driver.keepsCurrentCatalog = true;
    // The cancel runs on a second connection of its own, while the statement's thread waits for its reply.
    driver.cancelsWithoutLock = true;

    driver.quoteChars = {u'\'', u'"', 0};
    connection.encodings.sqlText = ApiTextEncoding::Utf8;
    connection.conversion.acceptHour24 = true;
    connection.conversion.columnSizeAsCharacter = true;
}

bool nrqSupportsLobs(const DrdaCommunication& communication) {
    constexpr std::uint16_t lobSqlamLevel = 6;
    return communication.sqlamLevel >= lobSqlamLevel;
}

std::u16string nrqDbmsName(const ServerProfile& profile) {
    if (profile.isHostra()) {
        return u"HLB NRQ for Elvane and Hostra";
    }
    return profile.isMidra() ? u"HLB NRQ for Midra and Midrel" : u"HLB NRQ for Windows, UNIX, and Linux";
}

std::uint32_t nrqRemarksColumnSize(const ServerProfile& profile) {
    constexpr std::uint32_t hostraRemarks = 762;
    constexpr std::uint32_t midraRemarks = 2000;
    constexpr std::uint32_t luwRemarks = 254;
    return profile.isHostra() ? hostraRemarks : profile.isMidra() ? midraRemarks : luwRemarks;
}

} // namespace vantorel
