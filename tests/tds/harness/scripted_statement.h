#pragma once

#include "framework/connection/environment.h"
#include "framework/statement/statement.h"
#include "tds/readers/records.h"
#include "tds/statement/engine_binding.h"
#include "tds/types/engine_state.h"
#include "tests/harness/sandbox.h"
#include "tests/tds/harness/scripted_engine.h"

#include <memory>

namespace vantorel::test {

/// A statement of a scripted connection that reads its replies through the connection's packet reader. Its result
/// columns and parameters are the tests' to set up; it executes and fetches nothing of its own.
class ScriptedStatement : public BaseStatement, public TdsStatementBinding {
public:
    explicit ScriptedStatement(ScriptedConnection& connection)
        : BaseStatement(connection), TdsStatementBinding(static_cast<BaseStatement&>(*this)), connection_(connection) {
        reader = &connection.reader;
    }

    TdsEngineConnection& engineConnection() override { return connection_; }

    Status executeStatement() override { return Status::Ok; }
    Status getRowCount(SQLLEN& count) override {
        count = static_cast<SQLLEN>(reply.rowCount);
        return Status::Ok;
    }
    Status sendParameters(SQLUSMALLINT, const void*, SQLLEN, SendMode) override { return Status::Ok; }
    Status fetchRow(bool& atEnd) override {
        atEnd = true;
        return Status::Ok;
    }
    Status getColumnData(SQLUSMALLINT, SQLSMALLINT, BaseOutString&) override { return fail(Error::General); }
    std::unique_ptr<BaseIRD> createIRD() override { return makeDescriptor<SswpIRD>(connection(), *this); }
    std::unique_ptr<BaseIPD> createIPD() override { return makeDescriptor<SswpIPD>(connection(), *this); }

    SswpIRD& rows() { return static_cast<SswpIRD&>(ird()); }

private:
    ScriptedConnection& connection_;
};

/// A new statement of the connection, or none when the framework refuses it.
inline std::unique_ptr<BaseStatement> createScriptedStatement(ScriptedConnection& connection) {
    auto statement = std::make_unique<ScriptedStatement>(connection);
    if (failed(statement->postCreate())) {
        return nullptr;
    }
    return statement;
}

/// A scripted statement on a connection of the class that the test driver's traits make, in a home and ODBC profiles
/// of its own.
template <typename Connection>
struct ScriptedSession {
    TemporaryDirectory home;
    ScopedVariable variables[3] = {
        {"HOME", home.path().string()}, {"ODBCINI", home.file("odbc.ini")}, {"ODBCINST", home.file("odbcinst.ini")}};
    DummyEnv environment;
    ConnectionPtr owner = environment.createConnection();
    Connection& connection = static_cast<Connection&>(*owner);
    std::unique_ptr<BaseStatement> owned = connection.createStatement();
    ScriptedStatement& statement = static_cast<ScriptedStatement&>(*owned);
    TdsNetReadBuffer& reader = connection.reader;
};

} // namespace vantorel::test
