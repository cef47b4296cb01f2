// The answers of SQLGetInfo that depend on the session, and the driver's own connection attributes.

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "support/errors/module.h"

#include <algorithm>
#include <cstdio>

namespace vantorel {
namespace {

/// The driver's own information types that it answers per connection.
enum class OracleInfoType : SQLUSMALLINT {
    SpecialColumnsCost = 1021,
    ProtocolVersion = 1100,
    DescribeCacheCounters = 2222,
};

constexpr SQLUINTEGER scrollableFetchDirections = 63;
constexpr SQLUINTEGER forwardOnlyFetchDirections = 1;
constexpr SQLUINTEGER scrollableScrollOptions = 19;
constexpr SQLUINTEGER forwardOnlyScrollOptions = 1;
constexpr SQLUINTEGER scrollableCursorAttributes1 = 57351;
constexpr SQLUINTEGER keysetCursorAttributes2 = 37097;
constexpr SQLUINTEGER staticCursorAttributes2 = 37001;
constexpr SQLUINTEGER allGetDataExtensions = 15;
constexpr SQLUSMALLINT slowSpecialColumnsCost = 65535;
constexpr SQLUSMALLINT fastSpecialColumnsCost = 1;

constexpr std::uint32_t convertCharBefore9 = 192766;
constexpr std::uint32_t convertCharFrom9 = 193023;

/// The ODBC functions that this driver implements, as ranges of their numbers; SQLDescribeParam apart, since it
/// depends on EnableDescribeParam.
struct FunctionRange {
    SQLUSMALLINT first;
    SQLUSMALLINT last;
};
constexpr FunctionRange supportedFunctions[] = {
    {SQL_API_SQLBINDCOL, SQL_API_SQLFETCH},
    {SQL_API_SQLFREESTMT, SQL_API_SQLSETCURSORNAME},
    {SQL_API_SQLBULKOPERATIONS, SQL_API_SQLBULKOPERATIONS},
    {SQL_API_SQLCOLUMNS, SQL_API_SQLDRIVERCONNECT},
    {SQL_API_SQLGETDATA, SQL_API_SQLGETINFO},
    {SQL_API_SQLGETTYPEINFO, SQL_API_SQLPUTDATA},
    {SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLCOLUMNPRIVILEGES},
    {SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLNUMPARAMS},
    {SQL_API_SQLPRIMARYKEYS, SQL_API_SQLTABLEPRIVILEGES},
    {SQL_API_SQLBINDPARAMETER, SQL_API_SQLBINDPARAMETER},
    {SQL_API_SQLALLOCHANDLE, SQL_API_SQLALLOCHANDLE},
    {SQL_API_SQLCLOSECURSOR, SQL_API_SQLGETENVATTR},
    {SQL_API_SQLGETSTMTATTR, SQL_API_SQLGETSTMTATTR},
    {SQL_API_SQLSETCONNECTATTR, SQL_API_SQLFETCHSCROLL},
};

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
        value = InfoValue::ofInteger(scrollable ? scrollableFetchDirections : forwardOnlyFetchDirections);
        return Status::Ok;
    case SQL_ODBC_API_CONFORMANCE:
        value = InfoValue::ofSmallInt(ora.enableDescribeParam && scrollable ? 2 : 1);
        return Status::Ok;
    case SQL_SERVER_NAME:
        value = InfoValue::ofText(connectHost_);
        return Status::Ok;
    case SQL_DBMS_VER:
        return answerDbmsVersion(value);
    case SQL_MULT_RESULT_SETS:
        value = InfoValue::ofText(ora.procedureRetResults ? u"Y" : u"N");
        return Status::Ok;
    case SQL_SCROLL_OPTIONS:
        value = InfoValue::ofInteger(scrollable ? scrollableScrollOptions : forwardOnlyScrollOptions);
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
        value = InfoValue::ofInteger(allGetDataExtensions);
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
        value = InfoValue::ofInteger(scrollable ? scrollableCursorAttributes1 : 0);
        return Status::Ok;
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
        value = InfoValue::ofInteger(scrollable ? keysetCursorAttributes2 : 0);
        return Status::Ok;
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
        value = InfoValue::ofInteger(scrollable ? staticCursorAttributes2 : 0);
        return Status::Ok;
    case static_cast<SQLUSMALLINT>(OracleInfoType::SpecialColumnsCost):
        value = InfoValue::ofSmallInt(ora.slowSpecialColumns ? slowSpecialColumnsCost : fastSpecialColumnsCost);
        return Status::Ok;
    case static_cast<SQLUSMALLINT>(OracleInfoType::ProtocolVersion):
        // The server's protocol version as the high byte, the byte after it in its answer as the low one.
        value = InfoValue::ofInteger(session_ ? static_cast<std::uint32_t>(session_->protocolVersionBytes[0]) << 8 |
                                                    session_->protocolVersionBytes[1]
                                              : 0);
        return Status::Ok;
    case static_cast<SQLUSMALLINT>(OracleInfoType::DescribeCacheCounters): {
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

bool Or8Connection::isFunctionSupported(SQLUSMALLINT function) const {
    if (function == SQL_API_SQLDESCRIBEPARAM) {
        return ora.enableDescribeParam;
    }
    return std::any_of(
        std::begin(supportedFunctions), std::end(supportedFunctions),
        [function](const FunctionRange& range) { return function >= range.first && function <= range.last; });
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
