#pragma once

#include "framework/connection/connection.h"
#include "framework/connection/stub_connection.h"
#include "framework/statement/statement.h"
#include "tds/readers/records.h"
#include "tds/statement/engine_binding.h"
#include "tds/types/engine_state.h"
#include "tds/writers/data_writer.h"
#include "tests/tds/harness/scripted_engine.h"

#include <memory>
#include <string>

namespace vantorel::test {

/// A connection of the framework without a server.
class WriterConnection : public BaseConnection {
public:
    explicit WriterConnection(BaseEnv& environment) : BaseConnection(environment) {}

    std::unique_ptr<BaseStatement> createStatement() override { return nullptr; }
    Status connectSession() override { return Status::Ok; }
    Status disconnectSession() override { return Status::Ok; }
};

/// The engine's view of the connection, on a scripted line.
class WriterEngineConnection : public ScriptedEngineConnection {
public:
    explicit WriterEngineConnection(BaseConnection& connection) : ScriptedEngineConnection(connection.conversion) {}
};

/// A statement whose parameters the test describes itself.
class WriterStatement : public BaseStatement, public TdsStatementBinding {
public:
    WriterStatement(BaseConnection& connection, TdsEngineConnection& engine)
        : BaseStatement(connection), TdsStatementBinding(static_cast<BaseStatement&>(*this)), engine_(engine) {}

    TdsEngineConnection& engineConnection() override { return engine_; }

    Status executeStatement() override { return Status::Ok; }
    Status getRowCount(SQLLEN& count) override {
        count = -1;
        return Status::Ok;
    }
    Status sendParameters(SQLUSMALLINT, const void*, SQLLEN, SendMode) override { return Status::Ok; }
    Status fetchRow(bool& atEnd) override {
        atEnd = true;
        return Status::Ok;
    }
    Status getColumnData(SQLUSMALLINT, SQLSMALLINT, BaseOutString&) override { return Status::Ok; }

protected:
    std::unique_ptr<BaseIPD> createIPD() override { return std::make_unique<SswpIPD>(connection(), *this); }

private:
    TdsEngineConnection& engine_;
};

/// The collation of Latin1_General_CI_AS, as a server sends it.
inline constexpr std::string_view latinCollation = "0904D00034";

/// Writers of a statement on a TDS 7.4 connection whose server and application both use windows-1252.
class WriterTest : public ErrorTest {
protected:
    WriterTest();
    ~WriterTest() override;

    /// Describes parameter `number` as SQLBindParameter would.
    SswpIPDRecord& bind(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize = 0,
                        SQLSMALLINT digits = 0, SQLSMALLINT direction = SQL_PARAM_INPUT);
    void useOdbc2(bool odbc2);
    void useTdsVersion(std::uint32_t version);

    /// Starts an RPC message, in which the writers then write.
    void beginMessage();
    /// Ends the message and answers what it carried behind its headers, in hexadecimal.
    std::string endMessage();

    /// Writes the parameter and answers its bytes; empty when it failed.
    std::string parameterBytes(DataWriter& writer);
    /// Likewise for the value of a bulk row.
    std::string rowBytes(DataWriter& writer);

    DummyEnv environment;
    BaseStubConnection handle{environment};
    WriterConnection* connection = nullptr;
    std::unique_ptr<WriterEngineConnection> engine;
    WriterStatement* statement = nullptr;
};

/// The packets' data without their headers, and without the ALL_HEADERS block of the first.
std::string messagePayload(const std::vector<std::string>& packets, bool hasAllHeaders);

} // namespace vantorel::test
