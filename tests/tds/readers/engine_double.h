#pragma once

#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tests/tds/packet/scripted_channel.h"

#include <cstdlib>

namespace vantorel::test {

/// An engine connection over a scripted transport, for the readers and writers that need no framework statement.
class EngineConnectionDouble : public TdsEngineConnection {
public:
    ZoTCPIP& transport() override { return wire; }
    bool inQueryTimeoutMode() const override { return false; }
    void useQueryTimeout(std::uint64_t /*seconds*/) override {}
    void useConnectionTimeout() override {}
    void dropInternalStatement() override {}

    [[noreturn]] BaseConnection& base() override { std::abort(); }
    TdsNetReadBuffer& packetReader() override { return reader; }
    TdsNetWriteBuffer& requestWriter() override { return writer; }
    void setTdsVersion(std::uint32_t version) override { settings.tdsVersion = version; }
    void setServerMajorVersion(std::uint8_t /*major*/) override {}
    void setServerMinorVersion(std::uint8_t /*minor*/) override {}
    void setServerBuild(std::uint16_t /*build*/) override {}
    Status setPacketSize(std::uint32_t /*size*/) override { return Status::Ok; }

    ScriptedTransport wire;
    TdsNetReadBuffer reader;
    TdsNetWriteBuffer writer;
};

class EngineStatementDouble : public TdsEngineStatement {
public:
    explicit EngineStatementDouble(EngineConnectionDouble& connection) : connection_(connection) {
        reader = &connection.reader;
    }

    [[noreturn]] BaseStatement& base() override { std::abort(); }
    TdsEngineConnection& engineConnection() override { return connection_; }

private:
    EngineConnectionDouble& connection_;
};

/// A TDS message in one packet of the given status, from hexadecimal data.
inline std::string tdsPacket(std::string_view status, const std::string& data) {
    std::byte length[2];
    storeBigEndian<std::uint16_t>(length, static_cast<std::uint16_t>(8 + data.size() / 2));
    return "04" + std::string(status) + hexFromBytes(length) + "00330100" + data;
}

/// A reply whose data the engine reads through a statement, as a reader does.
class EngineTest : public ErrorTest {
protected:
    EngineTest() {
        connection.settings.tdsVersion = tds74;
        EXPECT_EQ(connection.reader.attach(connection), Status::Ok);
        EXPECT_EQ(connection.writer.attach(connection), Status::Ok);
    }

    /// Scripts a reply of a token byte and the data, and reads the token byte.
    void replyWith(const std::string& data, std::size_t cut = 0) {
        const std::string reply = tdsPacket("01", "d1" + data);
        if (cut == 0) {
            connection.wire.arrives(reply);
        } else {
            connection.wire.arrivesCutAt(reply, cut);
        }
        ASSERT_EQ(connection.reader.beginReply(), Status::Ok);
    }

    EngineConnectionDouble connection;
    EngineStatementDouble statement{connection};
};

} // namespace vantorel::test
