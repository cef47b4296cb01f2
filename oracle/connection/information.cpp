// The answers of SQLGetInfo that depend on the session, and the driver's own connection attributes.

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "support/errors/module.h"

#include <cstdio>

namespace vantorel {
namespace {

constexpr std::uint32_t convertCharBefore9 = 192766;
constexpr std::uint32_t convertCharFrom9 = 193023;

std::u16string wide(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace

std::u16string dbmsVersionText(std::int32_t v) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d Oracle %d.%d.%d.%d.%d", v / 10000, (v % 10000) / 1000,
                  (v % 1000) / 100, v / 10000, (v % 10000) / 1000, (v % 1000) / 100, (v % 100) / 10, v % 10);
    return wide(text);
}

Status Or8Connection::answerDbmsVersion(InfoValue& value) const {
    value = InfoValue::ofText(dbmsVersionText(connData.serverVersion));
    return Status::Ok;
}

Status Or8Connection::getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) {
    const bool scrollable = ora.enableScrollableCursors;
    switch (type) {
    case SQL_DRIVER_VER:
        value = InfoValue::ofText(getFileVersionStringW());
        return Status::Ok;
    case SQL_FETCH_DIRECTION:
        value = InfoValue::ofInteger(scrollable ? 63 : 1);
        return Status::Ok;
    case SQL_ODBC_API_CONFORMANCE:
        value = InfoValue::ofSmallInt(ora.enableDescribeParam && scrollable ? 2 : 1);
        return Status::Ok;
    case SQL_SERVER_NAME:
        value = InfoValue::ofText(ora.host.text);
        return Status::Ok;
    case SQL_DBMS_VER:
        return answerDbmsVersion(value);
    case SQL_MULT_RESULT_SETS:
        value = InfoValue::ofText(ora.procedureRetResults ? u"Y" : u"N");
        return Status::Ok;
    case SQL_SCROLL_OPTIONS:
        value = InfoValue::ofInteger(scrollable ? 19 : 1);
        return Status::Ok;
    case SQL_CONVERT_CHAR:
    case SQL_CONVERT_VARCHAR:
        value = InfoValue::ofInteger(atLeast(connData.serverVersion, OracleVersion::V9) ? convertCharFrom9
                                                                                        : convertCharBefore9);
        return Status::Ok;
    case SQL_TXN_ISOLATION_OPTION:
        value = InfoValue::ofInteger(SQL_TXN_READ_COMMITTED | SQL_TXN_SERIALIZABLE);
        return Status::Ok;
    case SQL_GETDATA_EXTENSIONS:
        value = InfoValue::ofInteger(15);
        return Status::Ok;
    case SQL_MAX_COLUMNS_IN_INDEX:
        value = InfoValue::ofSmallInt(32);
        return Status::Ok;
    case SQL_MAX_COLUMNS_IN_ORDER_BY:
        value = InfoValue::ofSmallInt(255);
        return Status::Ok;
    case SQL_MAX_COLUMNS_IN_TABLE:
        value = InfoValue::ofSmallInt(1000);
        return Status::Ok;
    case SQL_MAX_STATEMENT_LEN:
        value = InfoValue::ofInteger(atLeast(connData.serverVersion, OracleVersion::V10_1) ? 0 : 65536);
        return Status::Ok;
    case SQL_BATCH_SUPPORT:
        value = InfoValue::ofInteger(ora.procedureRetResults ? 4 : 0);
        return Status::Ok;
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
        value = InfoValue::ofInteger(scrollable ? 57351 : 0);
        return Status::Ok;
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
        value = InfoValue::ofInteger(scrollable ? 37097 : 0);
        return Status::Ok;
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
        value = InfoValue::ofInteger(scrollable ? 37001 : 0);
        return Status::Ok;
    case 1021:
        value = InfoValue::ofSmallInt(ora.slowSpecialColumns ? 65535 : 1);
        return Status::Ok;
    case 1100:
        value = InfoValue::ofInteger(session_ ? static_cast<std::uint32_t>(connData.wireProtocolVersion) : 0);
        return Status::Ok;
    case 2222: {
        char text[128];
        std::snprintf(text, sizeof text,
                      "DescCacheStatements: %d, DescCacheLookups: %d, DescCacheHits: %d, DescCacheFull: %d",
                      TTCDescribeCacheCounters::statements.load(), TTCDescribeCacheCounters::lookups.load(),
                      TTCDescribeCacheCounters::hits.load(), TTCDescribeCacheCounters::full.load());
        value = InfoValue::ofText(wide(text));
        return Status::Ok;
    }
    case SQL_DESCRIBE_PARAMETER:
        value = InfoValue::ofText(ora.enableDescribeParam ? u"Y" : u"N");
        return Status::Ok;
    case SQL_ASYNC_MODE:
        value = InfoValue::ofInteger(0);
        return Status::Ok;
    default:
        return BaseConnection::getDriverInfoValue(type, value);
    }
}

Status Or8Connection::getDriverConnectAttr(SQLINTEGER attribute, const BaseOutString& out) {
    const auto text = [&out](std::u16string_view value) {
        out.setTextBytesW(value);
        return Status::Ok;
    };
    const auto number = [&out](SQLUINTEGER value) {
        out.setFixed(value);
        return Status::Ok;
    };
    if (attribute == SQL_ATTR_TXN_ISOLATION) {
        return number(isolationLevel_);
    }
    switch (static_cast<OracleAttribute>(attribute)) {
    case OracleAttribute::CurrentEdition:
        if (connData.serverVersion <= 111999) {
            return fail(Error::NotImplemented);
        }
        return text(currentEdition);
    case OracleAttribute::ClientInfo:
        return text(ora.clientInfo);
    case OracleAttribute::Action:
        return text(ora.action);
    case OracleAttribute::ApplicationName:
        return text(connData.applicationName);
    case OracleAttribute::ClientHostName:
        return text(connData.clientHostName);
    case OracleAttribute::ClientId:
        return text(ora.clientId);
    case OracleAttribute::ClientUser:
        return text(connData.connect.clientUser);
    case OracleAttribute::Module:
        return text(ora.module);
    case OracleAttribute::ProgramId:
        return text(connData.programId);
    case OracleAttribute::ConnectionDead:
        return number(session_ && session_->connected ? 0 : 1);
    case OracleAttribute::DatabaseTimeZoneMinutes:
        return number(static_cast<SQLUINTEGER>(timeZones.databaseHours * 60 + timeZones.databaseMinutes));
    default:
        return BaseConnection::getDriverConnectAttr(attribute, out);
    }
}

} // namespace vantorel
