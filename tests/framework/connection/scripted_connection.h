#pragma once

#include "framework/connection/connection.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/sandbox.h"

#include <functional>

namespace vantorel::test {

/// A text attribute of the driver's own.
constexpr SQLINTEGER attributeClientName = 1072;

/// A connection without a server, which notes what the framework asks of it.
class ScriptedConnection : public BaseConnection {
public:
    explicit ScriptedConnection(BaseEnv& environment);

    std::unique_ptr<BaseStatement> createStatement() override;
    Status connectSession() override { return Status::Ok; }
    Status disconnectSession() override { return Status::Ok; }
    Status beginTransaction() override { return note("begin"); }
    Status endTransaction(TransactionEnd end) override;
    Status enlistInXa() override { return note("enlist"); }
    Status unEnlistInXa() override { return note("leave"); }
    Status checkApiEntry() override { return note("entry", false); }
    Status getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) override;
    Status setDriverConnectAttr(SQLINTEGER attribute, const AttributeValue& value) override;

    /// Replaces the driver's constant answers.
    void answer(std::vector<InfoEntry> entries);

    std::vector<std::string> calls;
    /// The call of this name fails.
    std::string failing;
    std::u16string clientName;

private:
    Status note(const std::string& call, bool logged = true);

    std::vector<InfoEntry> entries_;
};

/// A statement that notes what its connection tells it in that connection's `calls`.
class ScriptedStatement : public ConnectionStatement {
public:
    explicit ScriptedStatement(ScriptedConnection& connection) : ConnectionStatement(connection) {}

    Status onTransactionEnd(CursorBehavior behavior) override;
    Status onConnectionDefault(SQLINTEGER attribute, SQLULEN value) override;
    Status onDisconnect() override { return Status::Ok; }

    std::unique_ptr<ScriptedStatement> child;
};

/// A connection handle as the exported functions see it, without a driver manager in front of them.
class ConnectionTest : public ErrorTest {
protected:
    /// Gives the handle a physical connection, and then the session that a connect would.
    ScriptedConnection& attach(BaseStubConnection& target);
    ScriptedConnection& connect(BaseStubConnection& target);
    ScriptedConnection& attach() { return attach(handle); }
    ScriptedConnection& connect() { return connect(handle); }
    static ScriptedStatement& allocateStatement(ScriptedConnection& connection);

    SQLRETURN set(SQLINTEGER attribute, SQLULEN value);
    SQLUINTEGER get(SQLINTEGER attribute);
    /// The SQLSTATEs of the last call on the handle.
    std::vector<std::string> states();

    TemporaryDirectory home;
    ScopedVariable variables[3] = {
        {"HOME", home.path().string()}, {"ODBCINI", home.file("odbc.ini")}, {"ODBCINST", home.file("odbcinst.ini")}};
    DummyEnv environment;
    BaseStubConnection handle{environment};
};

} // namespace vantorel::test
