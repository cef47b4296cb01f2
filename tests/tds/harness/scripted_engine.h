#pragma once

#include "framework/connection/connection.h"
#include "framework/statement/statement.h"
#include "tds/types/engine_state.h"
#include "tests/tds/harness/reply_hex.h"
#include "tests/tds/packet/scripted_channel.h"

#include <memory>
#include <string>
#include <string_view>

namespace vantorel::test {

/// The engine's side of a connection whose line is a scripted transport: what the engine writes ends in `wire`, and
/// what the test scripts there is read through `reader`. The derived class says which framework connection it is.
class ScriptedEngineConnection : public TdsEngineConnection {
public:
    explicit ScriptedEngineConnection(const ConversionSettings& conversion) : TdsEngineConnection(conversion) {}

    ZoTCPIP& transport() override { return wire; }
    bool inQueryTimeoutMode() const override { return false; }
    void useQueryTimeout(std::uint64_t /*seconds*/) override {}
    void useConnectionTimeout() override {}
    void dropInternalStatement() override {}

    TdsNetReadBuffer& packetReader() override { return reader; }
    TdsNetWriteBuffer& requestWriter() override { return writer; }
    void setTdsVersion(std::uint32_t version) override { settings.tdsVersion = version; }
    void setServerMajorVersion(std::uint8_t major) override { server.majorVersion = major; }
    void setServerMinorVersion(std::uint8_t minor) override { server.minorVersion = minor; }
    void setServerBuild(std::uint16_t build) override { server.build = build; }
    Status setPacketSize(std::uint32_t /*size*/) override { return Status::Ok; }

    ScriptedTransport wire;
    TdsNetReadBuffer reader;
    TdsNetWriteBuffer writer;
};

/// A SQL Server connection of the framework without a server, on a scripted line. It makes no statements of its own.
class ScriptedConnection : public BaseConnection, public ScriptedEngineConnection {
public:
    explicit ScriptedConnection(BaseEnv& environment)
        : BaseConnection(environment), ScriptedEngineConnection(conversion) {}

    std::unique_ptr<BaseStatement> createStatement() override { return nullptr; }
    Status connectSession() override { return Status::Ok; }
    Status disconnectSession() override { return Status::Ok; }
};

} // namespace vantorel::test
