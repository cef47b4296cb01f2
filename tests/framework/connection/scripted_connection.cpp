#include "tests/framework/connection/scripted_connection.h"

#include "framework/statement/statement.h"

#include <algorithm>

namespace vantorel {

const DriverTraits& driverTraits() {
    static constexpr SQLINTEGER textAttributes[] = {test::attributeClientName};
    static constexpr DriverTraits traits{
        .identifier = DriverId::Oracle,
        .module = {"alltexts", "01.00.0000"},
        .createConnection = [](BaseEnv& environment) -> std::unique_ptr<BaseConnection> {
            return std::make_unique<test::ScriptedConnection>(environment);
        },
        .textAttributes = textAttributes,
    };
    return traits;
}

namespace test {

ScriptedConnection::ScriptedConnection(BaseEnv& environment) : BaseConnection(environment) {
    driver.supportsLoginTimeout = true;
    driver.supportsQueryTimeout = true;
    answer({integerInfo(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_COMMITTED | SQL_TXN_SERIALIZABLE)});
}

std::unique_ptr<BaseStatement> ScriptedConnection::createStatement() {
    throw std::bad_alloc();
}

Status ScriptedConnection::endTransaction(TransactionEnd end) {
    return note(end == TransactionEnd::Commit ? "commit" : "rollback");
}

Status ScriptedConnection::getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) {
    if (type == SQL_USER_NAME || type == SQL_DBMS_VER) {
        value = InfoValue::ofText(u"from the server");
    }
    return Status::Ok;
}

Status ScriptedConnection::setDriverConnectAttr(SQLINTEGER attribute, const AttributeValue& value) {
    if (attribute != attributeClientName) {
        return BaseConnection::setDriverConnectAttr(attribute, value);
    }
    clientName = value.text();
    return Status::Ok;
}

void ScriptedConnection::answer(std::vector<InfoEntry> entries) {
    entries_ = std::move(entries);
    std::ranges::sort(entries_, {}, &InfoEntry::type);
    driver.infoTable.entries = entries_;
}

Status ScriptedConnection::note(const std::string& call, bool logged) {
    if (logged) {
        calls.push_back(call);
    }
    return call == failing ? fail(Error::General) : Status::Ok;
}

Status ScriptedStatement::onTransactionEnd(CursorBehavior behavior) {
    child.reset();
    static_cast<ScriptedConnection&>(connection())
        .calls.push_back(behavior == CursorBehavior::Close ? "close" : "delete");
    return Status::Ok;
}

Status ScriptedStatement::onConnectionDefault(SQLINTEGER attribute, SQLULEN value) {
    static_cast<ScriptedConnection&>(connection())
        .calls.push_back(std::to_string(attribute) + "=" + std::to_string(value));
    return Status::Ok;
}

ScriptedConnection& ConnectionTest::attach(BaseStubConnection& target) {
    return static_cast<ScriptedConnection&>(target.attachConnection(environment.createConnection()));
}

ScriptedConnection& ConnectionTest::connect(BaseStubConnection& target) {
    auto& connection =
        target.current() != nullptr ? static_cast<ScriptedConnection&>(*target.current()) : attach(target);
    connection.applyPreConnectEvents();
    connection.session.connected = true;
    connection.applyPreConnectEvents();
    return connection;
}

ScriptedStatement& ConnectionTest::allocateStatement(ScriptedConnection& connection) {
    auto statement = std::make_unique<ScriptedStatement>(connection);
    ScriptedStatement& allocated = *statement;
    BaseConnection::adoptStatement(std::move(statement));
    return allocated;
}

SQLRETURN ConnectionTest::set(SQLINTEGER attribute, SQLULEN value) {
    return SQLSetConnectAttrW(&handle, attribute, integerAsAttribute(value), 0);
}

SQLUINTEGER ConnectionTest::get(SQLINTEGER attribute) {
    SQLUINTEGER value = 12345;
    EXPECT_EQ(SQLGetConnectAttrW(&handle, attribute, &value, 0, nullptr), SQL_SUCCESS) << attribute;
    return value;
}

std::vector<std::string> ConnectionTest::states() {
    std::vector<std::string> all;
    SQLWCHAR state[SQL_SQLSTATE_SIZE + 1];
    while (SQLGetDiagRecW(SQL_HANDLE_DBC, &handle, static_cast<SQLSMALLINT>(all.size() + 1), state, nullptr, nullptr, 0,
                          nullptr) == SQL_SUCCESS) {
        all.emplace_back(state, state + SQL_SQLSTATE_SIZE);
    }
    return all;
}

} // namespace test
} // namespace vantorel
