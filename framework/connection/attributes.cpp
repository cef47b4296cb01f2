// Connection attributes, on a physical connection and on a handle that has none yet.

#include "framework/connection/connection.h"
#include "framework/connection/messages.h"
#include "framework/connection/pool_control.h"
#include "framework/diag/in_string.h"
#include "support/base/scope_exit.h"
#include "support/codepage/code_pages.h"

#include <algorithm>
#include <array>
#include <bit>

namespace vantorel {
namespace {

constexpr SQLINTEGER firstConnectionAttribute = 100;
constexpr SQLUINTEGER ansiApplication = 1;
constexpr SQLUINTEGER lastSqlTextEncoding = 4;

/// The values of `attributeWideEncoding`.
enum class WideEncoding : SQLUINTEGER { ApplicationCodePage = 0, Utf16 = 1, Utf8 = 2 };

bool isTextAttribute(SQLINTEGER attribute) {
    const std::span<const SQLINTEGER> ofDriver = driverTraits().textAttributes;
    return attribute == SQL_ATTR_TRANSLATE_LIB || attribute == SQL_ATTR_CURRENT_CATALOG ||
           std::ranges::find(ofDriver, attribute) != ofDriver.end();
}

/// The length of an attribute's text counts bytes. A null pointer is the empty text.
Status viewText(SQLPOINTER value, SQLINTEGER length, std::u16string_view& text) {
    RETURN_IF_FAILED(checkInputLength(length));
    const SQLINTEGER characters = length == SQL_NTS ? length : length / static_cast<SQLINTEGER>(sizeof(char16_t));
    text = BaseInStringW(static_cast<const char16_t*>(value), characters);
    return Status::Ok;
}

/// The application's memory is gone by the time a kept attribute is applied again, so texts are copied.
Status keepValue(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, AttributeValue& kept) {
    if (!isTextAttribute(attribute)) {
        kept = AttributeValue(value, length);
        return Status::Ok;
    }
    std::u16string_view text;
    RETURN_IF_FAILED(viewText(value, length, text));
    kept = AttributeValue::ofText(text);
    return Status::Ok;
}

/// The pools disconnect their connections through the ODBC functions, so this runs before any API lock is taken.
void shutDownPoolsIfAsked(SQLINTEGER attribute, SQLPOINTER value) {
    if (attribute == attributePoolControl && PoolControl{attributeAsInteger(value)} == PoolControl::ShutDown) {
        shutDownPools();
    }
}

Status bufferUntilConnected(BaseStubConnection& handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    if (attribute == attributePoolControl) {
        if (PoolControl{attributeAsInteger(value)} != PoolControl::CloseAllPools) {
            return Status::Ok;
        }
        if (isPoolManagerRunning()) {
            closeAllPools();
            return Status::Ok;
        }
    }
    AttributeValue kept;
    RETURN_IF_FAILED(keepValue(attribute, value, length, kept));
    handle.bufferAttribute(attribute, std::move(kept));
    return Status::Ok;
}

Status setAttribute(BaseConnection& connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    const bool connected = connection.session.connected;
    const bool needsSession = attribute == SQL_ATTR_TRANSLATE_LIB || attribute == SQL_ATTR_TRANSLATE_OPTION;
    if (connected ? !connection.isConnectAttrSettable(true, attribute) : needsSession) {
        return fail(Error::AttributeCannotBeSetNow);
    }
    if (attribute == attributeSecret) {
        const bool accepted = connected ? !connection.pool.isPooled : connection.driver.acceptsSecretBeforeConnect;
        return accepted ? connection.handle()->storeAttributeSecret(value, length) : fail(Error::General);
    }
    if (attribute == attributeAnsiApplication) {
        if (!connection.driver.ignoresAnsiApplication) {
            connection.attributes.ansiApplication = AttributeValue(value).integer32() == ansiApplication;
        }
        // Refusing it tells the driver manager that the driver behaves alike for both kinds of application.
        return fail(Error::NotImplemented);
    }
    if (!connected) {
        // On the handle it outlives the resets of a connect that fails or goes on to another server.
        return bufferUntilConnected(*connection.handle(), attribute, value, length);
    }
    AttributeValue kept;
    RETURN_IF_FAILED(keepValue(attribute, value, length, kept));
    RETURN_IF_FAILED(connection.applyConnectAttr(attribute, kept));
    if (attribute != attributePoolControl) {
        connection.recordEvent(EventKind::ConnectionAttribute, attribute, std::move(kept));
    }
    return Status::Ok;
}

Status answerCurrentCatalog(BaseConnection& connection, const BaseOutString& out) {
    InfoValue name;
    RETURN_IF_FAILED(connection.getInfoValue(SQL_DATABASE_NAME, name));
    out.setTextBytesW(name.text);
    return Status::Ok;
}

Status answerPoolInfo(const BaseConnection& connection, const BaseOutString& out) {
    constexpr std::int32_t layoutVersion = 1;
    const PoolFigures pool = connection.pool.isPooled ? poolFiguresOf(connection) : PoolFigures{};
    out.setFixed(
        std::array{layoutVersion, pool.size, pool.inUse, pool.size - pool.inUse, pool.minimumSize, pool.maximumSize});
    return Status::Ok;
}

Status answerNumber(const BaseOutString& out, SQLUINTEGER number) {
    out.setFixed(number);
    return Status::Ok;
}

WideEncoding wideEncodingOf(const BaseConnection& connection) {
    if (connection.conversion.wideCodePage == codePageUtf16Le) {
        return WideEncoding::Utf16;
    }
    return connection.conversion.wideCodePage == codePageUtf8 ? WideEncoding::Utf8 : WideEncoding::ApplicationCodePage;
}

void setWideEncoding(BaseConnection& connection, WideEncoding encoding) {
    switch (encoding) {
    case WideEncoding::Utf16:
        connection.setWideCodePage(codePageUtf16Le);
        break;
    case WideEncoding::Utf8:
        connection.setWideCodePage(codePageUtf8);
        break;
    default:
        connection.setWideCodePage(connection.conversion.applicationCodePage);
        break;
    }
}

/// These live in a statement's descriptors, and a connection has none to keep a default in.
bool isDescriptorAttribute(SQLINTEGER attribute) {
    return attribute == SQL_ATTR_ROW_BIND_TYPE || attribute == SQL_ATTR_APP_ROW_DESC ||
           attribute == SQL_ATTR_APP_PARAM_DESC ||
           (attribute >= SQL_ATTR_PARAM_BIND_OFFSET_PTR && attribute <= SQL_ATTR_ROW_ARRAY_SIZE);
}

Status setStatementDefault(BaseConnection& connection, SQLINTEGER attribute, SQLULEN value) {
    const std::optional<SQLULEN> maximum = connection.checkStmtAttr(attribute);
    if (!maximum || (attribute == SQL_ATTR_ASYNC_ENABLE && value != 0 && connection.driver.refusesAsync)) {
        return fail(Error::NotImplemented);
    }
    if (attribute == SQL_ROWSET_SIZE && value == 0) {
        return fail(Error::InvalidAttributeValue);
    }
    if (attribute == SQL_ATTR_QUERY_TIMEOUT && connection.options.timeouts.queryDisabled) {
        return Status::Ok;
    }
    if (*maximum != 0 && value > *maximum) {
        value = *maximum;
        warn(Error::OptionValueChanged, ConnectionMessage::AttributeAboveMaximum);
    }
    RETURN_IF_FAILED(connection.negotiateStmtAttr(attribute, connection.statementDefaults, value));
    connection.statementDefaults.set(attribute, value);

    // The driver's internal statements must not be cut short by the application's limits.
    Status outcome = Status::Ok;
    return connection.forEachStatement([&](ConnectionStatement& statement) {
        if (succeeded(outcome) && statement.isApplicationHandle()) {
            outcome = statement.onConnectionDefault(attribute, value);
        }
        return outcome;
    });
}

void setLoginTimeout(BaseConnection& connection, SQLUINTEGER seconds) {
    if (connection.options.timeouts.loginDisabled) {
        return;
    }
    connection.options.timeouts.login = seconds;
    if (connection.pool.isPooled) {
        setPoolWaitLimit(connection, seconds);
    }
}

void controlPools(const BaseConnection& connection, PoolControl order) {
    if (order == PoolControl::CloseAllPools) {
        closeAllPools();
    } else if (order == PoolControl::CloseThisPool && connection.pool.isPooled) {
        closePoolOf(connection);
    }
}

Status setXaEnlistment(BaseConnection& connection, bool enlist) {
    RETURN_IF_FAILED(connection.lockConnection());
    const ScopeExit unlock([&connection] { ignoreOutcome(connection.unlockConnection()); });
    if (!enlist || connection.session.xa == XaState::Enlisted) {
        RETURN_IF_FAILED(connection.unEnlistInXa());
        connection.session.xa = XaState::None;
    }
    if (enlist) {
        RETURN_IF_FAILED(connection.enlistInXa());
        connection.session.xa = XaState::Enlisted;
    }
    return Status::Ok;
}

bool driverOffers(const DriverProperties& driver, SQLINTEGER attribute) {
    switch (attribute) {
    case SQL_ATTR_LOGIN_TIMEOUT:
        return driver.supportsLoginTimeout;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        return driver.supportsConnectionTimeout;
    case SQL_ATTR_QUERY_TIMEOUT:
        return driver.supportsQueryTimeout;
    case attributeWideEncoding:
    case attributeSqlTextEncoding:
        return driver.supportsEncodingAttributes;
    case SQL_ATTR_ENLIST_IN_XA:
        return driver.supportsXaEnlistment;
    default:
        return true;
    }
}

Status prepareAutocommitChange(BaseConnection& connection) {
    std::uint32_t transactionSupport = SQL_TC_NONE;
    RETURN_IF_FAILED(connection.getInfoNumber(SQL_TXN_CAPABLE, transactionSupport));
    return transactionSupport == SQL_TC_NONE ? fail(Error::NotImplemented) : connection.commitImplicitly();
}

Status checkIsolationChange(BaseConnection& connection, SQLUINTEGER level) {
    std::uint32_t offered = 0;
    RETURN_IF_FAILED(connection.getInfoNumber(SQL_TXN_ISOLATION_OPTION, offered));
    if (!std::has_single_bit(level) || (offered & level) == 0) {
        return fail(Error::NotImplemented);
    }
    return connection.session.transactionOpen ? fail(Error::AttributeCannotBeSetNow) : Status::Ok;
}

} // namespace

SQLRETURN BaseStubConnection::setConnectAttrBeforeConnect(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    shutDownPoolsIfAsked(attribute, value);
    const ApiCall call(&apiLock_, errors_, SQL_API_SQLSETCONNECTOPTION);
    return call.run([&] {
        if (attribute == attributeAnsiApplication) {
            ansiApplication_ = AttributeValue(value).integer32() == ansiApplication;
            return fail(Error::NotImplemented);
        }
        if (attribute == attributeSecret) {
            return storeAttributeSecret(value, length);
        }
        return bufferUntilConnected(*this, attribute, value, length);
    });
}

Status BaseStubConnection::storeAttributeSecret(SQLPOINTER value, SQLINTEGER length) {
    std::u16string_view text;
    RETURN_IF_FAILED(viewText(value, length, text));
    return attributeSecret_.store(text);
}

SQLRETURN BaseConnection::sqlSetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    shutDownPoolsIfAsked(attribute, value);
    return runApi(SQL_API_SQLSETCONNECTOPTION, [&] {
        // Another thread may have failed over while this one waited for the lock, and the setting would be lost here.
        return handle_->current() == this ? toSqlReturn(setAttribute(*this, attribute, value, length)) : sqlReissueCall;
    });
}

SQLRETURN BaseConnection::sqlGetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                                            SQLINTEGER* length) {
    return runApi(SQL_API_SQLGETCONNECTATTR, [&]() -> SQLRETURN {
        if (!session.connected) {
            return SQL_NO_DATA;
        }
        const BaseOutString out = BaseOutString::withIntegerLength(value, capacity, length);
        if (attribute == SQL_ATTR_CURRENT_CATALOG && driver.keepsCurrentCatalog) {
            return toSqlReturn(answerCurrentCatalog(*this, out));
        }
        return toSqlReturn(attribute == attributePoolInfo ? answerPoolInfo(*this, out)
                                                          : getDriverConnectAttr(attribute, out));
    });
}

Status BaseConnection::applyConnectAttr(SQLINTEGER attribute, const AttributeValue& value) {
    if (attribute == SQL_ATTR_AUTOCOMMIT) {
        if ((value.integer32() != SQL_AUTOCOMMIT_OFF) == attributes.autocommit) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(prepareAutocommitChange(*this));
    } else if (attribute == SQL_ATTR_TXN_ISOLATION) {
        RETURN_IF_FAILED(checkIsolationChange(*this, value.integer32()));
    }
    return setDriverConnectAttr(attribute, value);
}

bool BaseConnection::isConnectAttrSettable(bool connected, SQLINTEGER attribute) const {
    switch (attribute) {
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_LOGIN_TIMEOUT:
        return !connected;
    case attributeWideEncoding:
    case attributeSqlTextEncoding:
        return true;
    default:
        return connected;
    }
}

Status BaseConnection::getDriverConnectAttr(SQLINTEGER attribute, const BaseOutString& out) {
    if (!driverOffers(driver, attribute)) {
        return fail(Error::NotImplemented);
    }
    switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
        out.setFixed(statementDefaults.queryTimeout);
        return Status::Ok;
    case SQL_ATTR_QUIET_MODE:
        out.setFixed(attributes.window);
        return Status::Ok;
    case SQL_ATTR_TRANSLATE_LIB:
        out.setTextBytesW(translation.path);
        return Status::Ok;
    case SQL_ATTR_ACCESS_MODE:
        return answerNumber(out, attributes.accessMode);
    case SQL_ATTR_AUTOCOMMIT:
        return answerNumber(out, attributes.autocommit);
    case SQL_ATTR_TRANSLATE_OPTION:
        return answerNumber(out, translation.option);
    case SQL_ATTR_TXN_ISOLATION:
        return answerNumber(out, attributes.isolation != 0 ? attributes.isolation : session.defaultIsolation);
    case SQL_ATTR_PACKET_SIZE:
        return answerNumber(out, attributes.packetSize);
    case SQL_ATTR_LOGIN_TIMEOUT:
        return answerNumber(out, options.timeouts.login);
    case SQL_ATTR_CONNECTION_TIMEOUT:
        return answerNumber(out, options.timeouts.connection);
    case attributeStatementSwitch:
        return answerNumber(out, attributes.statementSwitch);
    case attributeWideEncoding:
        return answerNumber(out, static_cast<SQLUINTEGER>(wideEncodingOf(*this)));
    case attributeSqlTextEncoding:
        return answerNumber(out, static_cast<SQLUINTEGER>(encodings.sqlText));
    case SQL_ATTR_ENLIST_IN_XA:
        return answerNumber(out, session.xa == XaState::Enlisted);
    case SQL_ATTR_CONNECTION_DEAD:
        return answerNumber(out, session.dead);
    default:
        return fail(Error::NotImplemented);
    }
}

Status BaseConnection::setDriverConnectAttr(SQLINTEGER attribute, const AttributeValue& value) {
    if (isDescriptorAttribute(attribute)) {
        return fail(Error::InvalidAttribute);
    }
    if (attribute < firstConnectionAttribute || attribute == SQL_ATTR_METADATA_ID) {
        return setStatementDefault(*this, attribute, value.integer());
    }
    if (!driverOffers(driver, attribute)) {
        return fail(Error::NotImplemented);
    }
    const SQLUINTEGER number = value.integer32();
    switch (attribute) {
    case SQL_ATTR_ACCESS_MODE:
        attributes.accessMode = number;
        break;
    case SQL_ATTR_AUTOCOMMIT:
        attributes.autocommit = number != SQL_AUTOCOMMIT_OFF;
        break;
    case SQL_ATTR_TXN_ISOLATION:
        attributes.isolation = number;
        break;
    case SQL_ATTR_PACKET_SIZE:
        attributes.packetSize = number;
        break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        options.timeouts.connection = number;
        break;
    case SQL_ATTR_LOGIN_TIMEOUT:
        setLoginTimeout(*this, number);
        break;
    case SQL_ATTR_TRANSLATE_LIB:
        return loadTranslationLibrary(value.text());
    case SQL_ATTR_TRANSLATE_OPTION:
        translation.option = number;
        break;
    case SQL_ATTR_QUIET_MODE:
        attributes.window = value.pointer();
        attributes.mayShowWindow = attributes.window != nullptr;
        break;
    case attributeStatementSwitch:
        attributes.statementSwitch = number != 0;
        break;
    case attributeWideEncoding:
        setWideEncoding(*this, WideEncoding{number});
        break;
    case attributeSqlTextEncoding:
        encodings.sqlText =
            number > lastSqlTextEncoding ? ApiTextEncoding::ApplicationCodePage : static_cast<ApiTextEncoding>(number);
        break;
    case attributePoolControl:
        controlPools(*this, PoolControl{value.integer()});
        break;
    case attributeSecret:
        break;
    case attributePoolInfo:
        return fail(Error::AttributeCannotBeSetNow);
    case SQL_ATTR_ENLIST_IN_XA:
        return setXaEnlistment(*this, value.integer() != 0);
    default:
        return fail(Error::NotImplemented);
    }
    return Status::Ok;
}

} // namespace vantorel
