#include "support/net/tcpip.h"
#include "tests/harness/loopback.h"
#include "tests/support/net/transport_checks.h"

#include <future>

namespace vantorel::test {
namespace {

class TcpWithASecondThread : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe.openPipe({.port = listener.port(), .host = "127.0.0.1"}), ZoNetStatus::Ok); }

    const LoopbackSocket listener = LoopbackSocket::listen();
    ZoTCPIP pipe;
    const std::string longText = std::string(32'000'000, 'x');
};

TEST_F(TcpWithASecondThread, TwoWritesNeverMix) {
    const LoopbackSocket peer = listener.accept();
    const auto request = std::async(std::launch::async, [&] { return send(pipe, longText); });
    peer.receive(1);
    const auto cancel = std::async(std::launch::async, [&] { return send(pipe, "!"); });
    EXPECT_EQ(peer.receive(longText.size()).find('!'), longText.size() - 1);
}

TEST_F(TcpWithASecondThread, ClosingEndsABlockedWrite) {
    const LoopbackSocket peer = listener.accept();
    auto write = std::async(std::launch::async, [&] { return send(pipe, longText); });
    peer.receive(1);
    EXPECT_EQ(pipe.closePipe(), ZoNetStatus::Ok);
    EXPECT_EQ(write.get(), ZoNetStatus::ConnectionLost);
}

} // namespace
} // namespace vantorel::test
