// What the server can do: the answers of SQLGetInfo that depend on it, SQLGetFunctions, and the rows of
// SQLGetTypeInfo.

#include "drda/connection/capabilities.h"
#include "drda/connection/connection.h"
#include "drda/connection/messages.h"
#include "drda/types/type_tables.h"
#include "support/errors/module.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vantorel {
namespace {

/// The server as the answers tell it apart.
struct ServerView {
    const ServerProfile& profile;
    std::uint16_t sqlamLevel;

    bool hostra() const { return profile.isHostra(); }
    bool midra() const { return profile.isMidra(); }
    bool luw() const { return profile.isLuw(); }
    bool versionFrom(std::uint16_t version, std::uint16_t release) const {
        return profile.version > version || (profile.version == version && profile.release >= release);
    }
    bool luw95() const { return luw() && versionFrom(9, 50); }
    bool luw97() const { return luw() && versionFrom(9, 70); }
    bool midraFrom(std::uint16_t version, std::uint16_t release) const {
        return midra() && versionFrom(version, release);
    }
    bool hostraAbove(std::uint16_t version) const { return hostra() && profile.version > version; }
    std::uint16_t level() const { return profile.levelCode; }
};

// The scalar functions that the escapes translate, by family. A Database-named connection offers them all.
constexpr std::uint32_t allNumericFunctions =
    SQL_FN_NUM_ABS | SQL_FN_NUM_ACOS | SQL_FN_NUM_ASIN | SQL_FN_NUM_ATAN | SQL_FN_NUM_ATAN2 | SQL_FN_NUM_CEILING |
    SQL_FN_NUM_COS | SQL_FN_NUM_COT | SQL_FN_NUM_EXP | SQL_FN_NUM_FLOOR | SQL_FN_NUM_LOG | SQL_FN_NUM_MOD |
    SQL_FN_NUM_SIGN | SQL_FN_NUM_SIN | SQL_FN_NUM_SQRT | SQL_FN_NUM_TAN | SQL_FN_NUM_PI | SQL_FN_NUM_RAND |
    SQL_FN_NUM_DEGREES | SQL_FN_NUM_LOG10 | SQL_FN_NUM_POWER | SQL_FN_NUM_RADIANS | SQL_FN_NUM_ROUND |
    SQL_FN_NUM_TRUNCATE;
constexpr std::uint32_t midraNumericFunctions =
    SQL_FN_NUM_ABS | SQL_FN_NUM_ACOS | SQL_FN_NUM_ASIN | SQL_FN_NUM_ATAN | SQL_FN_NUM_COS | SQL_FN_NUM_COT |
    SQL_FN_NUM_EXP | SQL_FN_NUM_FLOOR | SQL_FN_NUM_LOG | SQL_FN_NUM_SIN | SQL_FN_NUM_SQRT | SQL_FN_NUM_TAN |
    SQL_FN_NUM_PI | SQL_FN_NUM_DEGREES | SQL_FN_NUM_LOG10 | SQL_FN_NUM_POWER;
constexpr std::uint32_t hostraNumericFunctions = allNumericFunctions & ~(SQL_FN_NUM_ATAN2 | SQL_FN_NUM_COT);
constexpr std::uint32_t luwNumericFunctions = SQL_FN_NUM_PI;

constexpr std::uint32_t allStringFunctions =
    SQL_FN_STR_CONCAT | SQL_FN_STR_INSERT | SQL_FN_STR_LEFT | SQL_FN_STR_LTRIM | SQL_FN_STR_LENGTH | SQL_FN_STR_LOCATE |
    SQL_FN_STR_LCASE | SQL_FN_STR_REPEAT | SQL_FN_STR_REPLACE | SQL_FN_STR_RIGHT | SQL_FN_STR_RTRIM |
    SQL_FN_STR_SUBSTRING | SQL_FN_STR_UCASE | SQL_FN_STR_ASCII | SQL_FN_STR_CHAR | SQL_FN_STR_DIFFERENCE |
    SQL_FN_STR_LOCATE_2 | SQL_FN_STR_SOUNDEX | SQL_FN_STR_SPACE;
/// A Midra server named by Location has no REPEAT that the escape could map to.
constexpr std::uint32_t midraStringFunctions = SQL_FN_STR_CONCAT | SQL_FN_STR_INSERT | SQL_FN_STR_LEFT |
                                               SQL_FN_STR_LTRIM | SQL_FN_STR_LENGTH | SQL_FN_STR_RIGHT |
                                               SQL_FN_STR_RTRIM | SQL_FN_STR_SUBSTRING | SQL_FN_STR_UCASE;
constexpr std::uint32_t hostraStringFunctions =
    SQL_FN_STR_CONCAT | SQL_FN_STR_INSERT | SQL_FN_STR_LEFT | SQL_FN_STR_LTRIM | SQL_FN_STR_LENGTH | SQL_FN_STR_LOCATE |
    SQL_FN_STR_REPEAT | SQL_FN_STR_REPLACE | SQL_FN_STR_RIGHT | SQL_FN_STR_RTRIM | SQL_FN_STR_SUBSTRING |
    SQL_FN_STR_UCASE | SQL_FN_STR_LOCATE_2 | SQL_FN_STR_SPACE;
constexpr std::uint32_t luwStringFunctions = SQL_FN_STR_CONCAT | SQL_FN_STR_LEFT | SQL_FN_STR_LTRIM |
                                             SQL_FN_STR_LENGTH | SQL_FN_STR_RIGHT | SQL_FN_STR_RTRIM |
                                             SQL_FN_STR_SUBSTRING;

constexpr std::uint32_t commonTimeDateFunctions =
    SQL_FN_TD_NOW | SQL_FN_TD_CURDATE | SQL_FN_TD_DAYOFMONTH | SQL_FN_TD_MONTH | SQL_FN_TD_QUARTER | SQL_FN_TD_YEAR |
    SQL_FN_TD_CURTIME | SQL_FN_TD_HOUR | SQL_FN_TD_MINUTE | SQL_FN_TD_SECOND | SQL_FN_TD_CURRENT_DATE;
constexpr std::uint32_t hostraTimeDateFunctions = commonTimeDateFunctions | SQL_FN_TD_DAYOFWEEK | SQL_FN_TD_DAYOFYEAR;
constexpr std::uint32_t midraTimeDateFunctions = hostraTimeDateFunctions | SQL_FN_TD_WEEK | SQL_FN_TD_TIMESTAMPADD;
constexpr std::uint32_t midra520TimeDateFunctions = midraTimeDateFunctions | SQL_FN_TD_TIMESTAMPDIFF;
constexpr std::uint32_t allTimeDateFunctions =
    hostraTimeDateFunctions | SQL_FN_TD_TIMESTAMPADD | SQL_FN_TD_DAYNAME | SQL_FN_TD_MONTHNAME;

// What CONVERT takes a DECIMAL to; Hostra above version 8 not to DOUBLE, nor VARBINARY to anything.
constexpr std::uint32_t decimalTargets =
    SQL_CVT_CHAR | SQL_CVT_NUMERIC | SQL_CVT_INTEGER | SQL_CVT_FLOAT | SQL_CVT_REAL | SQL_CVT_DOUBLE | SQL_CVT_DATE;
constexpr std::uint32_t varbinaryTargets = SQL_CVT_NUMERIC | SQL_CVT_DECIMAL;

constexpr std::uint32_t alterTableWithoutDrop =
    SQL_AT_ADD_COLUMN | SQL_AT_ADD_CONSTRAINT | SQL_AT_ADD_COLUMN_SINGLE | SQL_AT_ADD_COLUMN_DEFAULT |
    SQL_AT_ADD_TABLE_CONSTRAINT | SQL_AT_DROP_TABLE_CONSTRAINT_CASCADE | SQL_AT_DROP_TABLE_CONSTRAINT_RESTRICT |
    SQL_AT_CONSTRAINT_NAME_DEFINITION;
/// From this level a column may be dropped.
constexpr std::uint16_t dropColumnLevel = 137;

constexpr std::uint32_t allOuterJoins = SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_FULL | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED |
                                        SQL_OJ_INNER | SQL_OJ_ALL_COMPARISON_OPS;
constexpr std::uint32_t allBatchKinds =
    SQL_BS_SELECT_EXPLICIT | SQL_BS_ROW_COUNT_EXPLICIT | SQL_BS_SELECT_PROC | SQL_BS_ROW_COUNT_PROC;
constexpr std::uint32_t hostraCreateTable = SQL_CT_CREATE_TABLE | SQL_CT_GLOBAL_TEMPORARY;
constexpr std::uint32_t luw97CreateTable = hostraCreateTable | SQL_CT_COMMIT_PRESERVE | SQL_CT_COMMIT_DELETE;
constexpr std::uint32_t dropWithCascade = SQL_DT_DROP_TABLE | SQL_DT_RESTRICT | SQL_DT_CASCADE;
static_assert(SQL_DT_DROP_TABLE == SQL_DV_DROP_VIEW && SQL_DT_RESTRICT == SQL_DV_RESTRICT &&
              SQL_DT_CASCADE == SQL_DV_CASCADE);

// Limits of names, statements and lists.
constexpr std::uint32_t shortNameLength = 18;
constexpr std::uint32_t luwNameLength = 30;
constexpr std::uint32_t longNameLength = 128;
constexpr std::uint16_t shortNamesLevel = 71;
constexpr std::uint32_t shortStatementLength = 32765;
constexpr std::uint32_t midra530StatementLength = 65535;
constexpr std::uint32_t luw136StatementLength = 65534;
constexpr std::uint32_t longStatementLength = 2097152;
constexpr std::uint32_t midraColumnsInGroupBy = 120;
constexpr std::uint32_t midraColumnsInOrderBy = 10000;
constexpr std::uint32_t midraColumnsInSelect = 8000;
constexpr std::uint32_t midraColumnsInIndex = 120;
constexpr std::uint32_t columnsInIndex = 64;
constexpr std::uint32_t luw95Columns = 1012;
constexpr std::uint32_t commonColumnLimit = 750;

/// The longest schema name by product level; 128 for the others.
struct SchemaNameLength {
    std::uint16_t level;
    std::uint32_t length;
};
constexpr SchemaNameLength schemaNameLengths[] = {
    {1, 10}, {69, 8}, {70, 8}, {71, shortNameLength}, {72, shortNameLength}, {134, luwNameLength}, {135, luwNameLength},
};

/// What each answer is computed from.
struct InfoContext {
    const NrqConnection& connection;
    ServerView server;
    bool byDatabase;

    const DrdaCommunication& communication() const { return connection.communication; }
};

InfoValue smallInt(std::uint32_t number) {
    return InfoValue::ofSmallInt(static_cast<std::uint16_t>(number));
}

std::uint32_t maxColumnNameLength(const ServerView& server) {
    if (server.hostra() && server.level() <= shortNamesLevel) {
        return shortNameLength;
    }
    return server.midraFrom(5, 40) || server.luw95() ? longNameLength : luwNameLength;
}

std::uint32_t maxSchemaNameLength(const ServerView& server) {
    const auto* row = std::ranges::find(schemaNameLengths, server.level(), &SchemaNameLength::level);
    return row != std::end(schemaNameLengths) ? row->length : longNameLength;
}

std::uint32_t maxStatementLength(const ServerView& server) {
    constexpr std::uint16_t longStatementSqlamLevel = 7;
    if (server.sqlamLevel < longStatementSqlamLevel || server.midra()) {
        if (server.midraFrom(5, 40)) {
            return longStatementLength;
        }
        return server.midraFrom(5, 30) ? midra530StatementLength : shortStatementLength;
    }
    constexpr std::uint16_t level136 = 136;
    constexpr std::uint16_t lastShortRelease = 19;
    return server.level() == level136 && server.profile.release <= lastShortRelease ? luw136StatementLength
                                                                                    : longStatementLength;
}

std::uint32_t columnsLimit(const ServerView& server, std::uint32_t midra) {
    return server.midra() ? midra : server.luw95() ? luw95Columns : commonColumnLimit;
}

std::uint32_t numericFunctions(const InfoContext& context) {
    const ServerView& server = context.server;
    if (context.byDatabase) {
        return allNumericFunctions;
    }
    return server.midra() ? midraNumericFunctions : server.hostra() ? hostraNumericFunctions : luwNumericFunctions;
}

std::uint32_t stringFunctions(const InfoContext& context) {
    const ServerView& server = context.server;
    if (context.byDatabase) {
        return allStringFunctions;
    }
    return server.midra() ? midraStringFunctions : server.hostra() ? hostraStringFunctions : luwStringFunctions;
}

std::uint32_t timeDateFunctions(const InfoContext& context) {
    const ServerView& server = context.server;
    if (context.byDatabase) {
        return allTimeDateFunctions;
    }
    if (server.midra()) {
        return server.midraFrom(5, 20) ? midra520TimeDateFunctions : midraTimeDateFunctions;
    }
    return server.hostra() ? hostraTimeDateFunctions : commonTimeDateFunctions;
}

bool dropsWithCascade(const ServerView& server) {
    constexpr std::uint16_t midraLevel = 1;
    constexpr std::uint16_t firstCascadeLevel = 11;
    constexpr std::uint16_t lastCascadeLevel = 14;
    const std::uint16_t level = server.level();
    return level == midraLevel || (level >= firstCascadeLevel && level <= lastCascadeLevel);
}

InfoValue dbmsVersion(const ServerProfile& profile) {
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%02d.%02d.0000", profile.version, profile.release);
    return InfoValue::ofText(std::u16string(text.data(), text.data() + std::max(length, 0)));
}

InfoValue defaultIsolation(NrqIsolation isolation) {
    constexpr std::uint32_t levels[] = {SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED, SQL_TXN_REPEATABLE_READ,
                                        SQL_TXN_SERIALIZABLE, SQL_TXN_READ_COMMITTED};
    return InfoValue::ofInteger(levels[static_cast<std::size_t>(isolation)]);
}

/// One answer that depends on the server or the connection.
struct ServerInfoRow {
    SQLUSMALLINT type;
    InfoValue (*answer)(const InfoContext& context);
};

using Context = const InfoContext&;

constexpr ServerInfoRow serverInfoRows[] = {
    {SQL_MAX_DRIVER_CONNECTIONS, [](Context) { return smallInt(0); }},
    {SQL_MAX_CONCURRENT_ACTIVITIES,
     [](Context c) { return smallInt(static_cast<std::uint32_t>(c.communication().freeSections.size())); }},
    {SQL_DRIVER_VER, [](Context) { return InfoValue::ofText(getFileVersionStringW()); }},
    {SQL_SERVER_NAME, [](Context c) { return InfoValue::ofText(c.communication().host); }},
    {SQL_DATABASE_NAME, [](Context c) { return InfoValue::ofText(c.communication().databaseName); }},
    {SQL_DBMS_NAME, [](Context c) { return InfoValue::ofText(nrqDbmsName(c.server.profile)); }},
    {SQL_DBMS_VER, [](Context c) { return dbmsVersion(c.server.profile); }},
    {SQL_CURSOR_COMMIT_BEHAVIOR, [](Context c) { return smallInt(c.connection.cursorCommitBehavior); }},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, [](Context c) { return smallInt(c.connection.cursorRollbackBehavior()); }},
    {SQL_DATA_SOURCE_READ_ONLY, [](Context) { return InfoValue::ofText(u"N"); }},
    {SQL_DEFAULT_TXN_ISOLATION, [](Context c) { return defaultIsolation(c.connection.nrq.isolation); }},
    {SQL_EXPRESSIONS_IN_ORDERBY,
     [](Context c) {
         constexpr std::uint16_t withoutExpressionsLevel = 70;
         return InfoValue::ofText(c.server.level() == withoutExpressionsLevel ? u"N" : u"Y");
     }},
    {SQL_IDENTIFIER_QUOTE_CHAR, [](Context) { return InfoValue::ofText(u"\""); }},
    {SQL_MAX_COLUMN_NAME_LEN, [](Context c) { return smallInt(maxColumnNameLength(c.server)); }},
    {SQL_MAX_CURSOR_NAME_LEN,
     [](Context c) {
         return smallInt(c.server.luw95() || c.server.hostraAbove(8) ? longNameLength : shortNameLength);
     }},
    {SQL_MAX_SCHEMA_NAME_LEN, [](Context c) { return smallInt(maxSchemaNameLength(c.server)); }},
    {SQL_MAX_PROCEDURE_NAME_LEN,
     [](Context c) {
         return smallInt(c.server.hostra() && c.server.profile.version <= 7 ? shortNameLength : longNameLength);
     }},
    {SQL_MAX_TABLE_NAME_LEN,
     [](Context c) {
         return smallInt(c.server.hostra() && c.server.level() <= shortNamesLevel ? shortNameLength : longNameLength);
     }},
    {SQL_TXN_CAPABLE, [](Context) { return smallInt(SQL_TC_ALL); }},
    {SQL_NUMERIC_FUNCTIONS, [](Context c) { return InfoValue::ofInteger(numericFunctions(c)); }},
    {SQL_STRING_FUNCTIONS, [](Context c) { return InfoValue::ofInteger(stringFunctions(c)); }},
    {SQL_TIMEDATE_FUNCTIONS, [](Context c) { return InfoValue::ofInteger(timeDateFunctions(c)); }},
    {SQL_CONVERT_DECIMAL,
     [](Context c) {
         return InfoValue::ofInteger(c.server.hostraAbove(8) ? decimalTargets & ~SQL_CVT_DOUBLE : decimalTargets);
     }},
    {SQL_CONVERT_VARBINARY,
     [](Context c) { return InfoValue::ofInteger(c.server.hostraAbove(8) ? 0 : varbinaryTargets); }},
    {SQL_CORRELATION_NAME, [](Context c) { return smallInt(c.server.hostra() ? SQL_CN_DIFFERENT : SQL_CN_ANY); }},
    {SQL_ALTER_TABLE,
     [](Context c) {
         return InfoValue::ofInteger(c.server.level() < dropColumnLevel ? alterTableWithoutDrop
                                                                        : alterTableWithoutDrop | SQL_AT_DROP_COLUMN);
     }},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, [](Context c) { return smallInt(columnsLimit(c.server, midraColumnsInGroupBy)); }},
    {SQL_MAX_COLUMNS_IN_INDEX,
     [](Context c) { return smallInt(c.server.midra() ? midraColumnsInIndex : columnsInIndex); }},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, [](Context c) { return smallInt(columnsLimit(c.server, midraColumnsInOrderBy)); }},
    {SQL_MAX_COLUMNS_IN_SELECT, [](Context c) { return smallInt(columnsLimit(c.server, midraColumnsInSelect)); }},
    {SQL_MAX_COLUMNS_IN_TABLE, [](Context c) { return smallInt(columnsLimit(c.server, midraColumnsInSelect)); }},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG,
     [](Context c) { return InfoValue::ofText(nrqSupportsLobs(c.communication()) ? u"N" : u"Y"); }},
    {SQL_MAX_STATEMENT_LEN, [](Context c) { return InfoValue::ofInteger(maxStatementLength(c.server)); }},
    {SQL_OJ_CAPABILITIES,
     [](Context c) {
         constexpr std::uint16_t midraLevel = 1;
         return InfoValue::ofInteger(c.server.level() == midraLevel ? allOuterJoins & ~SQL_OJ_RIGHT : allOuterJoins);
     }},
    {SQL_BATCH_ROW_COUNT,
     [](Context c) { return InfoValue::ofInteger(c.connection.nrq.batchSupport ? SQL_BRC_EXPLICIT : 0); }},
    {SQL_BATCH_SUPPORT,
     [](Context c) { return InfoValue::ofInteger(c.connection.nrq.batchSupport ? allBatchKinds : 0); }},
    {SQL_CREATE_TABLE,
     [](Context c) {
         return InfoValue::ofInteger(c.server.hostra()  ? hostraCreateTable
                                     : c.server.luw97() ? luw97CreateTable
                                                        : SQL_CT_CREATE_TABLE);
     }},
    {SQL_DROP_TABLE,
     [](Context c) { return InfoValue::ofInteger(dropsWithCascade(c.server) ? dropWithCascade : SQL_DT_DROP_TABLE); }},
    {SQL_DROP_VIEW,
     [](Context c) { return InfoValue::ofInteger(dropsWithCascade(c.server) ? dropWithCascade : SQL_DV_DROP_VIEW); }},
    {SQL_DESCRIBE_PARAMETER, [](Context c) { return InfoValue::ofText(c.server.profile.describeInput ? u"Y" : u"N"); }},
    {SQL_ASYNC_MODE,
     [](Context c) {
         return InfoValue::ofInteger(c.server.profile.interruptSupported ? SQL_AM_STATEMENT : SQL_AM_NONE);
     }},
};

} // namespace

Status NrqConnection::getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) {
    const auto* row = std::ranges::find(serverInfoRows, type, &ServerInfoRow::type);
    if (row != std::end(serverInfoRows)) {
        value = row->answer(
            InfoContext{*this, ServerView{communication.profile, communication.sqlamLevel}, namedByDatabase()});
    }
    return Status::Ok;
}

bool NrqConnection::isFunctionSupported(SQLUSMALLINT function) const {
    switch (function) {
    case SQL_API_SQLDESCRIBEPARAM:
        return communication.profile.describeInput;
    case SQL_API_SQLPARAMOPTIONS:
    case SQL_API_SQLSETSCROLLOPTIONS:
        return false;
    default:
        return true;
    }
}

std::uint16_t NrqConnection::cursorRollbackBehavior() const {
    constexpr std::uint16_t closingVersion = 9;
    if (!nrq.withHold) {
        return cursorRollbackBehaviorStored;
    }
    const ServerProfile& profile = communication.profile;
    return profile.version >= closingVersion && !profile.isMidra() ? SQL_CB_CLOSE : cursorRollbackBehaviorStored;
}

} // namespace vantorel
