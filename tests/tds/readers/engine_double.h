#pragma once

#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tests/tds/harness/scripted_engine.h"

#include <cstdlib>

namespace vantorel::test {

/// An engine connection over a scripted transport, for the readers and writers that need no framework statement.
class EngineConnectionDouble : public ScriptedEngineConnection {
public:
    [[noreturn]] BaseConnection& base() override { std::abort(); }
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
