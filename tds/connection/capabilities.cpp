/*
 * Tells the framework what the driver and its server can do. The constants at the top are mostly
 * bit masks that the info table uses as fixed SQLGetInfo answers, while types marked by driverInfo
 * are left for the connection to answer. describeCapabilities, called by the SswpConnection
 * constructor, hands over that table together with the connect options, the bulk load masks and
 * the switches. The three cursor functions return masks that do not depend on a connection.
 */
#include "tds/connection/capabilities.h"

#include "tds/connection/bulk_load_options.h"
#include "tds/connection/connection.h"

namespace vantorel {
namespace {

// COMPUTE and FOR clauses can follow the joins in a Transact-SQL SELECT. describeCapabilities
// gives these words to the framework as further places at which an outer join ends.
constexpr std::string_view outerJoinEndKeywords[] = {"COMPUTE", "FOR"};

// Each bit promises that the ODBC scalar function of that name can be used inside {fn ...}, so a
// bit belongs here only while such an escape works. LOCATE has two bits, one for the form with a
// start position and one for the form without.
constexpr std::uint32_t stringFunctions =
    SQL_FN_STR_CONCAT | SQL_FN_STR_INSERT | SQL_FN_STR_LEFT | SQL_FN_STR_LTRIM | SQL_FN_STR_LENGTH | SQL_FN_STR_LOCATE |
    SQL_FN_STR_LCASE | SQL_FN_STR_REPEAT | SQL_FN_STR_REPLACE | SQL_FN_STR_RIGHT | SQL_FN_STR_RTRIM |
    SQL_FN_STR_SUBSTRING | SQL_FN_STR_UCASE | SQL_FN_STR_ASCII | SQL_FN_STR_CHAR | SQL_FN_STR_DIFFERENCE |
    SQL_FN_STR_LOCATE_2 | SQL_FN_STR_SOUNDEX | SQL_FN_STR_SPACE | SQL_FN_STR_BIT_LENGTH | SQL_FN_STR_CHAR_LENGTH |
    SQL_FN_STR_CHARACTER_LENGTH | SQL_FN_STR_OCTET_LENGTH | SQL_FN_STR_POSITION;

// Concerns only the {fn ...} escape. SQL_SQL92_NUMERIC_VALUE_FUNCTIONS in the table is a separate
// question and is answered with 0.
constexpr std::uint32_t numericFunctions =
    SQL_FN_NUM_ABS | SQL_FN_NUM_ACOS | SQL_FN_NUM_ASIN | SQL_FN_NUM_ATAN | SQL_FN_NUM_ATAN2 | SQL_FN_NUM_CEILING |
    SQL_FN_NUM_COS | SQL_FN_NUM_COT | SQL_FN_NUM_EXP | SQL_FN_NUM_FLOOR | SQL_FN_NUM_LOG | SQL_FN_NUM_MOD |
    SQL_FN_NUM_SIGN | SQL_FN_NUM_SIN | SQL_FN_NUM_SQRT | SQL_FN_NUM_TAN | SQL_FN_NUM_PI | SQL_FN_NUM_RAND |
    SQL_FN_NUM_DEGREES | SQL_FN_NUM_LOG10 | SQL_FN_NUM_POWER | SQL_FN_NUM_RADIANS | SQL_FN_NUM_ROUND |
    SQL_FN_NUM_TRUNCATE;

// CURDATE and CURRENT_DATE have separate bits, and so do CURTIME and CURRENT_TIME, so an
// application that asks for either spelling finds it. Of ODBC's date functions only EXTRACT is
// left out.
constexpr std::uint32_t dateTimeFunctions =
    SQL_FN_TD_NOW | SQL_FN_TD_CURDATE | SQL_FN_TD_DAYOFMONTH | SQL_FN_TD_DAYOFWEEK | SQL_FN_TD_DAYOFYEAR |
    SQL_FN_TD_MONTH | SQL_FN_TD_QUARTER | SQL_FN_TD_WEEK | SQL_FN_TD_YEAR | SQL_FN_TD_CURTIME | SQL_FN_TD_HOUR |
    SQL_FN_TD_MINUTE | SQL_FN_TD_SECOND | SQL_FN_TD_TIMESTAMPADD | SQL_FN_TD_TIMESTAMPDIFF | SQL_FN_TD_DAYNAME |
    SQL_FN_TD_MONTHNAME | SQL_FN_TD_CURRENT_DATE | SQL_FN_TD_CURRENT_TIME | SQL_FN_TD_CURRENT_TIMESTAMP;

// Serves both TIMESTAMPADD and TIMESTAMPDIFF; if the two ever take different units, this mask has
// to be split.
constexpr std::uint32_t intervals = SQL_FN_TSI_FRAC_SECOND | SQL_FN_TSI_SECOND | SQL_FN_TSI_MINUTE | SQL_FN_TSI_HOUR |
                                    SQL_FN_TSI_DAY | SQL_FN_TSI_WEEK | SQL_FN_TSI_MONTH | SQL_FN_TSI_QUARTER |
                                    SQL_FN_TSI_YEAR;

// What CONVERT takes from each type.
constexpr std::uint32_t numericTargets = SQL_CVT_CHAR | SQL_CVT_NUMERIC | SQL_CVT_DECIMAL | SQL_CVT_INTEGER |
                                         SQL_CVT_SMALLINT | SQL_CVT_FLOAT | SQL_CVT_REAL | SQL_CVT_DOUBLE |
                                         SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_BINARY | SQL_CVT_VARBINARY |
                                         SQL_CVT_BIT | SQL_CVT_TINYINT | SQL_CVT_BIGINT | SQL_CVT_LONGVARBINARY |
                                         SQL_CVT_WCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR;
// Shared by date, time and timestamp. No numeric target is present: these types convert to
// character, binary and date types only.
constexpr std::uint32_t dateTargets = SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_BINARY |
                                      SQL_CVT_VARBINARY | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP |
                                      SQL_CVT_WCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR;
// Characters reach every numeric target and also the date types and GUID. Because this is built on
// numericTargets, a type added there is also promised for CHAR, VARCHAR, WCHAR and WVARCHAR.
constexpr std::uint32_t characterTargets =
    numericTargets | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP | SQL_CVT_GUID;
// Narrower than characterTargets: long text converts to character types only, not directly to a
// number or a date.
constexpr std::uint32_t longTextTargets =
    SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR;
// For BINARY and VARBINARY. Of the numbers only the integer types and BIT are promised, not the
// decimal or floating-point ones.
constexpr std::uint32_t binaryTargets = SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_BINARY |
                                        SQL_CVT_VARBINARY | SQL_CVT_LONGVARBINARY | SQL_CVT_INTEGER | SQL_CVT_SMALLINT |
                                        SQL_CVT_TINYINT | SQL_CVT_BIGINT | SQL_CVT_BIT | SQL_CVT_WCHAR |
                                        SQL_CVT_WVARCHAR | SQL_CVT_GUID;
// LONGVARBINARY converts to binary types only, without the character targets that binaryTargets
// has.
constexpr std::uint32_t longBinaryTargets = SQL_CVT_BINARY | SQL_CVT_VARBINARY | SQL_CVT_LONGVARBINARY;

// One comma-separated string, made of literals that the compiler joins without a separator. Each
// piece but the last has to end in a comma; without it DISTRIBUTED and DUMMY would become the
// single word DISTRIBUTEDDUMMY. SQL_KEYWORDS is meant for words beyond ODBC's own reserved list,
// so SELECT and the like do not appear.
constexpr const char16_t* keywords =
    u"BREAK,BROWSE,BULK,CHECKPOINT,CLUSTERED,COMPUTE,CONTAINS,CONTAINSTABLE,DATABASE,DBCC,DENY,DISK,DISTRIBUTED,"
    u"DUMMY,DUMP,ERRLVL,EXIT,FILE,FILLFACTOR,FREETEXT,FREETEXTTABLE,FUNCTION,HOLDLOCK,IDENTITY_INSERT,"
    u"IDENTITYCOL,IF,KILL,LINENO,LOAD,MERGE,NOCHECK,NONCLUSTERED,OFF,OFFSETS,OPENDATASOURCE,OPENQUERY,OPENROWSET,"
    u"OPENXML,OVER,PERCENT,PIVOT,PLAN,PRINT,PROC,RAISERROR,READTEXT,RECONFIGURE,REPLICATION,RESTORE,RETURN,REVERT,"
    u"ROWCOUNT,ROWGUIDCOL,RULE,SAVE,SECURITYAUDIT,SEMANTICKEYPHRASETABLE,SETUSER,SHUTDOWN,STATISTICS,TABLESAMPLE,"
    u"TEXTSIZE,TOP,TRAN,TRIGGER,TRUNCATE,TRY_CONVERT,TSEQUAL,UNPIVOT,UPDATETEXT,USE,WAITFOR,WHILE,WITHIN,WRITETEXT";

// Entries stand in rising order of the info type's number, not of its name: the wide character
// conversions, 122 to 126, come far after SQL_CONVERT_CHAR, which is 56. The helper has to fit the
// type that ODBC defines for the answer, a 16-bit integer, a 32-bit integer or a string, since the
// application's buffer is laid out for it. driverInfo records a type without a value, for answers
// such as the database name that need the connection. A 0 for the two limits at the start means no
// limit or an unknown one.
constexpr InfoEntry sswpInfoEntries[] = {
    smallIntInfo(SQL_MAX_DRIVER_CONNECTIONS, 0),
    smallIntInfo(SQL_MAX_CONCURRENT_ACTIVITIES, 0),
    driverInfo(SQL_DRIVER_VER),
    integerInfo(SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
                                         SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE),
    smallIntInfo(SQL_ODBC_API_CONFORMANCE, SQL_OAC_LEVEL2),
    driverInfo(SQL_SERVER_NAME),
    smallIntInfo(SQL_ODBC_SQL_CONFORMANCE, SQL_OSC_CORE),
    driverInfo(SQL_DATABASE_NAME),
    driverInfo(SQL_DBMS_NAME),
    driverInfo(SQL_DBMS_VER),
    textInfo(SQL_ACCESSIBLE_TABLES, u"Y"),
    textInfo(SQL_ACCESSIBLE_PROCEDURES, u"Y"),
    driverInfo(SQL_CONCAT_NULL_BEHAVIOR),
    driverInfo(SQL_CURSOR_COMMIT_BEHAVIOR),
    driverInfo(SQL_CURSOR_ROLLBACK_BEHAVIOR),
    integerInfo(SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED),
    textInfo(SQL_EXPRESSIONS_IN_ORDERBY, u"Y"),
    driverInfo(SQL_IDENTIFIER_CASE),
    driverInfo(SQL_IDENTIFIER_QUOTE_CHAR),
    smallIntInfo(SQL_MAX_COLUMN_NAME_LEN, 128),
    smallIntInfo(SQL_MAX_CURSOR_NAME_LEN, 128),
    smallIntInfo(SQL_MAX_SCHEMA_NAME_LEN, 128),
    smallIntInfo(SQL_MAX_PROCEDURE_NAME_LEN, 134),
    smallIntInfo(SQL_MAX_CATALOG_NAME_LEN, 128),
    smallIntInfo(SQL_MAX_TABLE_NAME_LEN, 128),
    textInfo(SQL_MULT_RESULT_SETS, u"Y"),
    integerInfo(SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_ROWVER | SQL_SCCO_OPT_VALUES),
    driverInfo(SQL_SCROLL_OPTIONS),
    smallIntInfo(SQL_TXN_CAPABLE, SQL_TC_ALL),
    driverInfo(SQL_USER_NAME),
    integerInfo(SQL_CONVERT_FUNCTIONS, SQL_FN_CVT_CONVERT | SQL_FN_CVT_CAST),
    integerInfo(SQL_NUMERIC_FUNCTIONS, numericFunctions),
    integerInfo(SQL_STRING_FUNCTIONS, stringFunctions),
    integerInfo(SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_USERNAME | SQL_FN_SYS_DBNAME | SQL_FN_SYS_IFNULL),
    integerInfo(SQL_TIMEDATE_FUNCTIONS, dateTimeFunctions),
    integerInfo(SQL_CONVERT_BIGINT, numericTargets),
    integerInfo(SQL_CONVERT_BINARY, binaryTargets),
    integerInfo(SQL_CONVERT_BIT, numericTargets),
    integerInfo(SQL_CONVERT_CHAR, characterTargets),
    integerInfo(SQL_CONVERT_DATE, dateTargets),
    integerInfo(SQL_CONVERT_DECIMAL, numericTargets),
    integerInfo(SQL_CONVERT_DOUBLE, numericTargets),
    integerInfo(SQL_CONVERT_FLOAT, numericTargets),
    integerInfo(SQL_CONVERT_INTEGER, numericTargets),
    integerInfo(SQL_CONVERT_LONGVARCHAR, longTextTargets),
    integerInfo(SQL_CONVERT_NUMERIC, numericTargets),
    integerInfo(SQL_CONVERT_REAL, numericTargets),
    integerInfo(SQL_CONVERT_SMALLINT, numericTargets),
    integerInfo(SQL_CONVERT_TIME, dateTargets),
    integerInfo(SQL_CONVERT_TIMESTAMP, dateTargets),
    integerInfo(SQL_CONVERT_TINYINT, numericTargets),
    integerInfo(SQL_CONVERT_VARBINARY, binaryTargets),
    integerInfo(SQL_CONVERT_VARCHAR, characterTargets),
    integerInfo(SQL_CONVERT_LONGVARBINARY, longBinaryTargets),
    integerInfo(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED | SQL_TXN_REPEATABLE_READ |
                                              SQL_TXN_SERIALIZABLE | isolationSnapshot),
    textInfo(SQL_INTEGRITY, u"Y"),
    integerInfo(SQL_POSITIONED_STATEMENTS,
                SQL_PS_POSITIONED_DELETE | SQL_PS_POSITIONED_UPDATE | SQL_PS_SELECT_FOR_UPDATE),
    integerInfo(SQL_ALTER_TABLE, SQL_AT_ADD_COLUMN | SQL_AT_DROP_COLUMN | SQL_AT_ADD_CONSTRAINT |
                                     SQL_AT_ADD_COLUMN_SINGLE | SQL_AT_ADD_COLUMN_DEFAULT |
                                     SQL_AT_ADD_TABLE_CONSTRAINT | SQL_AT_DROP_TABLE_CONSTRAINT_RESTRICT),
    textInfo(SQL_COLUMN_ALIAS, u"Y"),
    textInfo(SQL_KEYWORDS, keywords),
    textInfo(SQL_ORDER_BY_COLUMNS_IN_SELECT, u"N"),
    integerInfo(SQL_CATALOG_USAGE, SQL_CU_DML_STATEMENTS | SQL_CU_PROCEDURE_INVOCATION | SQL_CU_TABLE_DEFINITION |
                                       SQL_CU_INDEX_DEFINITION | SQL_CU_PRIVILEGE_DEFINITION),
    driverInfo(SQL_QUOTED_IDENTIFIER_CASE),
    textInfo(SQL_SPECIAL_CHARACTERS, u"#$@"),
    smallIntInfo(SQL_MAX_COLUMNS_IN_INDEX, 16),
    smallIntInfo(SQL_MAX_COLUMNS_IN_SELECT, 4096),
    smallIntInfo(SQL_MAX_COLUMNS_IN_TABLE, 1024),
    integerInfo(SQL_MAX_INDEX_SIZE, 900),
    integerInfo(SQL_MAX_ROW_SIZE, 8060),
    smallIntInfo(SQL_MAX_TABLES_IN_SELECT, 256),
    smallIntInfo(SQL_MAX_USER_NAME_LEN, 128),
    integerInfo(SQL_TIMEDATE_ADD_INTERVALS, intervals),
    integerInfo(SQL_TIMEDATE_DIFF_INTERVALS, intervals),
    driverInfo(SQL_NEED_LONG_DATA_LEN),
    textInfo(SQL_LIKE_ESCAPE_CLAUSE, u"Y"),
    integerInfo(SQL_OJ_CAPABILITIES, SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_FULL | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED |
                                         SQL_OJ_INNER | SQL_OJ_ALL_COMPARISON_OPS),
    integerInfo(SQL_DATETIME_LITERALS, SQL_DL_SQL92_DATE | SQL_DL_SQL92_TIME | SQL_DL_SQL92_TIMESTAMP),
    integerInfo(SQL_BATCH_ROW_COUNT, SQL_BRC_EXPLICIT),
    integerInfo(SQL_BATCH_SUPPORT,
                SQL_BS_SELECT_EXPLICIT | SQL_BS_ROW_COUNT_EXPLICIT | SQL_BS_SELECT_PROC | SQL_BS_ROW_COUNT_PROC),
    integerInfo(SQL_CONVERT_WCHAR, characterTargets),
    integerInfo(SQL_CONVERT_WLONGVARCHAR, longTextTargets),
    integerInfo(SQL_CONVERT_WVARCHAR, characterTargets),
    integerInfo(SQL_CREATE_SCHEMA, SQL_CS_CREATE_SCHEMA | SQL_CS_AUTHORIZATION),
    integerInfo(SQL_CREATE_TABLE, SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_CONSTRAINT | SQL_CT_COLUMN_DEFAULT |
                                      SQL_CT_TABLE_CONSTRAINT | SQL_CT_CONSTRAINT_NAME_DEFINITION),
    integerInfo(SQL_CREATE_VIEW, SQL_CV_CREATE_VIEW | SQL_CV_CHECK_OPTION | SQL_CV_CASCADED),
    integerInfo(SQL_DROP_SCHEMA, SQL_DS_DROP_SCHEMA | SQL_DS_RESTRICT),
    driverInfo(SQL_DYNAMIC_CURSOR_ATTRIBUTES1),
    driverInfo(SQL_DYNAMIC_CURSOR_ATTRIBUTES2),
    driverInfo(SQL_KEYSET_CURSOR_ATTRIBUTES1),
    driverInfo(SQL_KEYSET_CURSOR_ATTRIBUTES2),
    integerInfo(SQL_ODBC_INTERFACE_CONFORMANCE, SQL_OIC_LEVEL2),
    integerInfo(SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARC_BATCH),
    integerInfo(SQL_PARAM_ARRAY_SELECTS, SQL_PAS_BATCH),
    integerInfo(SQL_SQL92_DATETIME_FUNCTIONS, SQL_SDF_CURRENT_DATE | SQL_SDF_CURRENT_TIME | SQL_SDF_CURRENT_TIMESTAMP),
    integerInfo(SQL_SQL92_FOREIGN_KEY_DELETE_RULE,
                SQL_SFKD_CASCADE | SQL_SFKD_NO_ACTION | SQL_SFKD_SET_DEFAULT | SQL_SFKD_SET_NULL),
    integerInfo(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE,
                SQL_SFKU_CASCADE | SQL_SFKU_NO_ACTION | SQL_SFKU_SET_DEFAULT | SQL_SFKU_SET_NULL),
    integerInfo(SQL_SQL92_GRANT, SQL_SG_DELETE_TABLE | SQL_SG_INSERT_COLUMN | SQL_SG_INSERT_TABLE |
                                     SQL_SG_REFERENCES_TABLE | SQL_SG_REFERENCES_COLUMN | SQL_SG_SELECT_TABLE |
                                     SQL_SG_UPDATE_COLUMN | SQL_SG_UPDATE_TABLE | SQL_SG_WITH_GRANT_OPTION),
    integerInfo(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 0),
    integerInfo(SQL_SQL92_PREDICATES, SQL_SP_BETWEEN | SQL_SP_COMPARISON | SQL_SP_EXISTS | SQL_SP_IN |
                                          SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_LIKE |
                                          SQL_SP_QUANTIFIED_COMPARISON),
    integerInfo(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_CROSS_JOIN | SQL_SRJO_FULL_OUTER_JOIN |
                                                         SQL_SRJO_INNER_JOIN | SQL_SRJO_LEFT_OUTER_JOIN |
                                                         SQL_SRJO_RIGHT_OUTER_JOIN | SQL_SRJO_UNION_JOIN),
    integerInfo(SQL_SQL92_REVOKE, SQL_SR_CASCADE | SQL_SR_DELETE_TABLE | SQL_SR_GRANT_OPTION_FOR |
                                      SQL_SR_INSERT_COLUMN | SQL_SR_INSERT_TABLE | SQL_SR_REFERENCES_COLUMN |
                                      SQL_SR_REFERENCES_TABLE | SQL_SR_SELECT_TABLE | SQL_SR_UPDATE_COLUMN |
                                      SQL_SR_UPDATE_TABLE),
    integerInfo(SQL_SQL92_ROW_VALUE_CONSTRUCTOR,
                SQL_SRVC_VALUE_EXPRESSION | SQL_SRVC_DEFAULT | SQL_SRVC_NULL | SQL_SRVC_ROW_SUBQUERY),
    integerInfo(SQL_SQL92_STRING_FUNCTIONS,
                SQL_SSF_LOWER | SQL_SSF_UPPER | SQL_SSF_TRIM_BOTH | SQL_SSF_TRIM_LEADING | SQL_SSF_TRIM_TRAILING),
    integerInfo(SQL_SQL92_VALUE_EXPRESSIONS, SQL_SVE_CASE | SQL_SVE_CAST | SQL_SVE_COALESCE | SQL_SVE_NULLIF),
    driverInfo(SQL_STATIC_CURSOR_ATTRIBUTES1),
    driverInfo(SQL_STATIC_CURSOR_ATTRIBUTES2),
    integerInfo(SQL_DDL_INDEX, SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX),
    textInfo(SQL_DESCRIBE_PARAMETER, u"Y"),
    smallIntInfo(SQL_MAX_IDENTIFIER_LEN, 128),
};
// Stops the build when a new entry is put in the wrong place, so a lookup may rely on the order.
static_assert(isSortedByInfoType(sswpInfoEntries));

} // namespace

// constinit makes the compiler reject run-time initialisation, so the table is ready even for code
// that runs while other static objects are being built.
constinit const InfoTable sswpInfoTable{sswpInfoEntries};

// ABSOLUTE also covers first and last, and RELATIVE covers prior, so these three bits stand for
// every direction that SQL_FETCH_DIRECTION lists.
std::uint32_t serverCursorAttributes1() {
    return SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE;
}

// The four concurrency bits are the same set that SQL_SCROLL_CONCURRENCY reports. MAX_ROWS_SELECT
// says that the row limit applies to SELECT, and CRC_EXACT that a cursor's row count is exact, in
// line with countsResultRows below.
std::uint32_t serverCursorAttributes2() {
    return SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY | SQL_CA2_OPT_ROWVER_CONCURRENCY |
           SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_CRC_EXACT;
}

// Gives serverCursorAttributes2 without the lock, row version and value concurrencies; the row
// limit and the exact count stay.
std::uint32_t staticServerCursorAttributes2() {
    // A static cursor is opened read-only, whatever the statement's concurrency.
    return SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_CRC_EXACT;
}

// Touches only connection.driver, so it can run from the constructor before an option has been
// read or a socket opened.
void describeCapabilities(SswpConnection& connection) {
    DriverProperties& driver = connection.driver;
    driver.defaultThreadCapability = ThreadCapability::PerConnection;
    driver.connectOptions = sswpConnectOptions();
    // The connect options have no row for the logon password, so its prompt is described apart. It
    // is asked for without being required, at browse level 1 like LogonID.
    driver.passwordPrompt = {.asked = true, .required = false, .browseLevel = 1};
    // Each method sets the bit at its enumerator's value; a method with the value 3 would set 1 <<
    // 3, which is 0x08. Only methods that use TLS are in the mask.
    driver.encryptionMethods = 1U << static_cast<unsigned>(EncryptionMethod::Tls) |
                               1U << static_cast<unsigned>(EncryptionMethod::TlsIfOffered) |
                               1U << static_cast<unsigned>(EncryptionMethod::TlsForLogin);
    driver.supportsLoginTimeout = true;
    driver.supportsQueryTimeout = true;
    driver.supportsConnectionTimeout = true;
    driver.supportsFailover = true;
    // The five bits add up to 0x73. A BulkLoadOptions value of 0x04 shares none of them and is
    // refused at connect.
    driver.supportedBulkLoadOptions = supportedBulkLoadOptions;
    // This is TableLock alone, 0x02, the same as the default "2" in the BulkLoadOptions row of the
    // connect options; the two have to change together.
    driver.defaultBulkLoadOptions = defaultBulkLoadOptions;

    driver.infoTable = sswpInfoTable;

    // The framework keeps a static cursor on the client where the server's cursors are not in use.
    driver.emulatesStaticCursors = true;
    driver.supportsCursorSensitivity = true;
    // The server counts the rows of a keyset or static cursor when it opens one.
    driver.countsResultRows = true;
    // These three switches go with SQL_POSITIONED_STATEMENTS in the info table, which reports the
    // same abilities to the application, so a change to one belongs in both.
    driver.supportsForUpdate = true;
    driver.supportsPositionedUpdate = true;
    driver.supportsPositionedDelete = true;

    driver.supportsOutputParams = true;
    driver.acceptsReturnValueParam = true;
    driver.acceptsDefaultParams = true;
    // Whether the length of long data is unlimited depends on the TDS version, which is not known
    // yet, so setTdsVersion sets unlimitedLongDataLength later.
    driver.takesLongDataInPieces = true;
    driver.takesCharacterDataInPieces = true;
    driver.streamsLongColumns = true;

    // Single and double quotes open and close with the same character. Square brackets have two
    // different ends and are announced by bracketNames instead.
    driver.quoteChars = {u'\'', u'"', 0};
    driver.bracketNames = true;
    driver.allowsFullOuterJoin = true;
    driver.allowsTimeLiteralFraction = true;
    driver.outerJoinEndKeywords = outerJoinEndKeywords;
}

} // namespace vantorel
