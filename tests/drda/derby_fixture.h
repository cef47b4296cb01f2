#pragma once

#include "drda/session/communication.h"
#include "drda/session/logon.h"
#include "drda/session/socket.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/derby_server.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vantorel::test {

/// A connection's engine objects, logged on to Derby as its own client's packages expect.
struct DerbyConnection {
    static std::u16string widen(std::string_view text) { return {text.begin(), text.end()}; }

    DerbyConnection() {
        readBuffer.setLine(&socket);
        writeBuffer.setLine(&socket);
    }

    Status logOn(const DerbyServer& derby) {
        communication.host = widen(derby.host());
        communication.port = widen(std::to_string(derby.port()));
        communication.databaseName = widen(DerbyServer::database);
        communication.collection = u"NULLID";
        communication.packageName = u"SYSSH200";
        ignoreOutcome(communication.setUserId(widen(DerbyServer::user)));
        ignoreOutcome(communication.setPassword(widen(DerbyServer::password)));
        RETURN_IF_FAILED(socket.openPlain());
        RETURN_IF_FAILED(vantorel::logOn(communication));
        for (std::uint16_t section = 1; section <= 20; ++section) {
            communication.freeSections.push_back(section);
        }
        return Status::Ok;
    }

    DrdaSocket socket;
    DrdaNetReadBuffer readBuffer;
    DrdaNetWriteBuffer writeBuffer;
    DrdaCommunication communication{socket, readBuffer, writeBuffer};
};

/// One Derby network server, behind its relay, for all the tests of a suite. Where Derby cannot run, each test is
/// skipped with the reason.
class DerbyFixture : public ErrorTest {
protected:
    static void SetUpTestSuite() {
        if (!DerbyServer::missing()) {
            derby = new DerbyServer();
        }
    }
    static void TearDownTestSuite() {
        delete derby;
        derby = nullptr;
    }
    void SetUp() override {
        if (derby == nullptr) {
            GTEST_SKIP() << "Derby cannot run here: " << DerbyServer::missing().value_or("");
        }
    }

    static inline DerbyServer* derby = nullptr;
};

/// A Derby fixture whose test starts logged on.
class DerbySessionFixture : public DerbyFixture {
protected:
    void SetUp() override {
        DerbyFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(connection.logOn(*derby), Status::Ok) << errors.describe();
    }

    DerbyConnection connection;
    DrdaCommunication& communication = connection.communication;
};

} // namespace vantorel::test
