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

InfoValue smallInt(std::uint32_t number) {
    return InfoValue::ofSmallInt(static_cast<std::uint16_t>(number));
}

std::uint32_t maxColumnNameLength(const ServerView& server) {
    constexpr std::uint16_t shortNamesLevel = 71;
    if (server.hostra() && server.level() <= shortNamesLevel) {
        return 18;
    }
    return server.midraFrom(5, 40) || server.luw95() ? 128 : 30;
}

std::uint32_t maxSchemaNameLength(const ServerView& server) {
    switch (server.level()) {
    case 1:
        return 10;
    case 69:
    case 70:
        return 8;
    case 71:
    case 72:
        return 18;
    case 134:
    case 135:
        return 30;
    default:
        return 128;
    }
}

std::uint32_t maxStatementLength(const ServerView& server) {
    constexpr std::uint16_t longStatementLevel = 7;
    if (server.sqlamLevel < longStatementLevel || server.midra()) {
        if (server.midraFrom(5, 40)) {
            return 2097152;
        }
        return server.midraFrom(5, 30) ? 65535 : 32765;
    }
    constexpr std::uint16_t level136 = 136;
    return server.level() == level136 && server.profile.release <= 19 ? 65534 : 2097152;
}

std::uint32_t columnsLimit(const ServerView& server, std::uint32_t midra) {
    return server.midra() ? midra : server.luw95() ? 1012 : 750;
}

std::uint32_t numericFunctions(const ServerView& server, bool byDatabase) {
    if (byDatabase) {
        return 16777215;
    }
    return server.midra() ? 1959887 : server.hostra() ? 16777071 : 65536;
}

/// A Midra server named by Location has no REPEAT that the escape could map to.
std::uint32_t stringFunctions(const ServerView& server, bool byDatabase) {
    if (byDatabase) {
        return 524287;
    }
    return server.midra() ? 7711 : server.hostra() ? 335807 : 3613;
}

std::uint32_t timeDateFunctions(const ServerView& server, bool byDatabase) {
    if (byDatabase) {
        return 245631;
    }
    if (server.midra()) {
        return server.midraFrom(5, 20) ? 163839 : 147455;
    }
    return server.hostra() ? 139135 : 139111;
}

bool dropsWithCascade(const ServerView& server) {
    const std::uint16_t level = server.level();
    return level == 1 || (level >= 11 && level <= 14);
}

} // namespace

Status NrqConnection::getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) {
    const ServerView server{communication.profile, communication.sqlamLevel};
    const bool byDatabase = namedByDatabase();
    switch (type) {
    case SQL_MAX_DRIVER_CONNECTIONS:
        value = smallInt(0);
        break;
    case SQL_MAX_CONCURRENT_ACTIVITIES:
        value = smallInt(static_cast<std::uint32_t>(communication.freeSections.size()));
        break;
    case SQL_DRIVER_VER:
        value = InfoValue::ofText(getFileVersionStringW());
        break;
    case SQL_SERVER_NAME:
        value = InfoValue::ofText(communication.host);
        break;
    case SQL_DATABASE_NAME:
        value = InfoValue::ofText(communication.databaseName);
        break;
    case SQL_DBMS_NAME:
        value = InfoValue::ofText(nrqDbmsName(communication.profile));
        break;
    case SQL_DBMS_VER: {
        std::array<char, 32> text{};
        const int length = std::snprintf(text.data(), text.size(), "%02d.%02d.0000", communication.profile.version,
                                         communication.profile.release);
        value = InfoValue::ofText(std::u16string(text.data(), text.data() + std::max(length, 0)));
        break;
    }
    case SQL_CURSOR_COMMIT_BEHAVIOR:
        value = smallInt(cursorCommitBehavior);
        break;
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
        value = smallInt(cursorRollbackBehavior());
        break;
    case SQL_DATA_SOURCE_READ_ONLY:
        value = InfoValue::ofText(u"N");
        break;
    case SQL_DEFAULT_TXN_ISOLATION: {
        constexpr std::uint32_t levels[] = {SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED, SQL_TXN_REPEATABLE_READ,
                                            SQL_TXN_SERIALIZABLE, SQL_TXN_READ_COMMITTED};
        value = InfoValue::ofInteger(levels[static_cast<std::size_t>(nrq.isolation)]);
        break;
    }
    case SQL_EXPRESSIONS_IN_ORDERBY:
        value = InfoValue::ofText(server.level() == 70 ? u"N" : u"Y");
        break;
    case SQL_IDENTIFIER_QUOTE_CHAR:
        value = InfoValue::ofText(u"\"");
        break;
    case SQL_MAX_COLUMN_NAME_LEN:
        value = smallInt(maxColumnNameLength(server));
        break;
    case SQL_MAX_CURSOR_NAME_LEN:
        value = smallInt(server.luw95() || server.hostraAbove(8) ? 128 : 18);
        break;
    case SQL_MAX_SCHEMA_NAME_LEN:
        value = smallInt(maxSchemaNameLength(server));
        break;
    case SQL_MAX_PROCEDURE_NAME_LEN:
        value = smallInt(server.hostra() && server.profile.version <= 7 ? 18 : 128);
        break;
    case SQL_MAX_TABLE_NAME_LEN:
        value = smallInt(server.hostra() && server.level() <= 71 ? 18 : 128);
        break;
    case SQL_TXN_CAPABLE:
        value = smallInt(SQL_TC_ALL);
        break;
    case SQL_NUMERIC_FUNCTIONS:
        value = InfoValue::ofInteger(numericFunctions(server, byDatabase));
        break;
    case SQL_STRING_FUNCTIONS:
        value = InfoValue::ofInteger(stringFunctions(server, byDatabase));
        break;
    case SQL_TIMEDATE_FUNCTIONS:
        value = InfoValue::ofInteger(timeDateFunctions(server, byDatabase));
        break;
    case SQL_CONVERT_DECIMAL:
        value = InfoValue::ofInteger(server.hostraAbove(8) ? 32875 : 33003);
        break;
    case SQL_CONVERT_VARBINARY:
        value = InfoValue::ofInteger(server.hostraAbove(8) ? 0 : 6);
        break;
    case SQL_CORRELATION_NAME:
        value = smallInt(server.hostra() ? SQL_CN_DIFFERENT : SQL_CN_ANY);
        break;
    case SQL_ALTER_TABLE:
        value = InfoValue::ofInteger(server.level() < 137 ? 61545 : 61547);
        break;
    case SQL_MAX_COLUMNS_IN_GROUP_BY:
        value = smallInt(columnsLimit(server, 120));
        break;
    case SQL_MAX_COLUMNS_IN_INDEX:
        value = smallInt(server.midra() ? 120 : 64);
        break;
    case SQL_MAX_COLUMNS_IN_ORDER_BY:
        value = smallInt(columnsLimit(server, 10000));
        break;
    case SQL_MAX_COLUMNS_IN_SELECT:
    case SQL_MAX_COLUMNS_IN_TABLE:
        value = smallInt(columnsLimit(server, 8000));
        break;
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG:
        value = InfoValue::ofText(nrqSupportsLobs(communication) ? u"N" : u"Y");
        break;
    case SQL_MAX_STATEMENT_LEN:
        value = InfoValue::ofInteger(maxStatementLength(server));
        break;
    case SQL_OJ_CAPABILITIES:
        value = InfoValue::ofInteger(server.level() == 1 ? 125 : 127);
        break;
    case SQL_BATCH_ROW_COUNT:
        value = InfoValue::ofInteger(nrq.batchSupport ? SQL_BRC_EXPLICIT : 0);
        break;
    case SQL_BATCH_SUPPORT:
        value = InfoValue::ofInteger(nrq.batchSupport ? 15 : 0);
        break;
    case SQL_CREATE_TABLE:
        value = InfoValue::ofInteger(server.hostra() ? 9 : server.luw97() ? 15 : 1);
        break;
    case SQL_DROP_TABLE:
    case SQL_DROP_VIEW:
        value = InfoValue::ofInteger(dropsWithCascade(server) ? 7 : 1);
        break;
    case SQL_DESCRIBE_PARAMETER:
        value = InfoValue::ofText(communication.profile.describeInput ? u"Y" : u"N");
        break;
    case SQL_ASYNC_MODE:
        value = InfoValue::ofInteger(communication.profile.interruptSupported ? SQL_AM_STATEMENT : SQL_AM_NONE);
        break;
    default:
        break;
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
