#include "support/base/scope_exit.h"
#include "support/net/connection_object.h"
#include "support/net/messages.h"
#include "support/net/tcpip.h"
#include "tests/harness/child_process.h"
#include "tests/harness/loopback.h"
#include "tests/harness/sandbox.h"
#include "tests/support/net/transport_checks.h"

#include <csignal>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/time.h>

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using enum ZoNetStatus;

/// Interrupts the process's system calls every few milliseconds. This program must never start a thread: once there
/// has been one, qemu-i386 returns from a signal handler with that thread's local storage.
class SignalStorm {
public:
    SignalStorm() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        ::sigaction(SIGALRM, &action, nullptr);
        repeatEvery({.tv_usec = 2000});
    }

    ~SignalStorm() { repeatEvery({}); }

private:
    static void repeatEvery(timeval interval) {
        const itimerval timer{interval, interval};
        ::setitimer(ITIMER_REAL, &timer, nullptr);
    }
};

/// Lets a message of a known size wait for a while, then reads it and sends it back.
class SlowEcho {
public:
    explicit SlowEcho(std::size_t size) : process_({python(), "-c", script, std::to_string(size)}) {}

    PipeAddress address() const { return {.port = port_, .host = "127.0.0.1"}; }

private:
    static constexpr const char* script = R"(
import socket, sys, time
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
client = listener.accept()[0]
client.recv(1, socket.MSG_PEEK)
time.sleep(0.4)
client.sendall(client.makefile("rb").read(int(sys.argv[1])))
sys.stdin.read()
)";

    ChildProcess process_;
    std::uint16_t port_ = static_cast<std::uint16_t>(std::stoi(process_.readLine()));
};

template <typename Action>
std::chrono::milliseconds timeOf(Action action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

class Tcp : public ErrorTest {
protected:
    LoopbackSocket connect() {
        if (failed(pipe.openPipe({.port = listener.port(), .host = "127.0.0.1"}))) {
            throw std::runtime_error(errors.describe());
        }
        return listener.accept();
    }

    template <typename Value>
    Value option(int level, int name) {
        Value value{};
        socklen_t size = sizeof value;
        EXPECT_EQ(::getsockopt(pipe.socketDescriptor(), level, name, &value, &size), 0);
        return value;
    }

    LoopbackSocket listener = LoopbackSocket::listen();
    ZoTCPIP pipe;
};

TEST_F(Tcp, AnOpenNeedsAHostAndAPort) {
    for (const PipeAddress& address : {PipeAddress{.port = 1, .hostW = u" \t", .host = " "},
                                       {.host = "localhost"},
                                       {.port = 1, .host = "localhost", .service = u"x@y"}}) {
        errors.clear();
        EXPECT_EQ(pipe.openPipe(address), Error);
        EXPECT_THAT(errors.numbers(), ElementsAre(NetMessage::NoHostOrPort));
        EXPECT_THAT(errors.states(), ElementsAre("08001"));
    }
}

TEST_F(Tcp, OpensAWideHostAtThePortOfAServiceText) {
    const std::string port = std::to_string(listener.port());
    const std::u16string service = std::u16string(port.begin(), port.end()) + u"@REALM";
    ASSERT_EQ(pipe.openPipe({.hostW = u" \tlocalhost", .service = service}), Ok) << errors.describe();
    EXPECT_TRUE(pipe.connected());
    EXPECT_EQ(pipe.serverHostName(), "localhost");
    EXPECT_EQ(pipe.getSocketFamily(), AF_INET);
    EXPECT_GT(pipe.localPort(), 0);
    EXPECT_FALSE(pipe.getLocalTextIPv6Address());
}

TEST_F(Tcp, ARefusedPortIsReportedAndLeavesNoDescriptor) {
    const LoopbackSocket closedPort = LoopbackSocket::reserve();
    const auto descriptors = openDescriptorCount();
    for (const bool blocking : {true, false}) {
        errors.clear();
        pipe.tcpSettings().blockingConnect = blocking;
        EXPECT_EQ(pipe.openPipe({.port = closedPort.port(), .host = "127.0.0.1"}), Error);
        EXPECT_THAT(errors.numbers(), ElementsAre(NetMessage::CannotConnect));
        EXPECT_THAT(errors.states(), ElementsAre("08001"));
        EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("refused")));
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(Tcp, ASilentPeerEndsTheOpenWithinItsLimitDespiteSignals) {
    // A listener whose queue is full answers no further connection.
    const LoopbackSocket busy = LoopbackSocket::listen(0);
    const LoopbackSocket queued = LoopbackSocket::connect(busy.port());
    pipe.setIoTimeout(300ms);
    for (const auto& [blocking, signals] : {std::pair{true, false}, {true, true}, {false, true}}) {
        errors.clear();
        pipe.tcpSettings().blockingConnect = blocking;
        const auto storm = signals ? std::make_unique<SignalStorm>() : nullptr;
        const auto time =
            timeOf([&] { EXPECT_EQ(pipe.openPipe({.port = busy.port(), .host = "127.0.0.1"}), TimedOut); });
        EXPECT_TRUE(time >= 300ms && time < 5s) << time.count();
        EXPECT_THAT(errors.numbers(), ElementsAre(NetMessage::ConnectTimedOut));
        EXPECT_THAT(errors.states(), ElementsAre("HYT00"));
    }
}

TEST_F(Tcp, SettingsReachTheSocket) {
    pipe.tcpSettings() = {.keepAlive = true, .lingerMode = LingerMode::ThreeSeconds, .maxReadSize = 3};
    pipe.setIoTimeout(60s);
    connect().send("abcdef");
    EXPECT_EQ(option<timeval>(SOL_SOCKET, SO_SNDTIMEO).tv_sec, 0) << "the budget of the open must not end a write";
    EXPECT_NE(option<int>(SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_NE(option<int>(IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_EQ(option<linger>(SOL_SOCKET, SO_LINGER).l_linger, 3);
    std::array<std::byte, 16> buffer;
    std::size_t received = 0;
    EXPECT_EQ(pipe.readPipe(buffer, received), Ok);
    EXPECT_EQ(received, 3U);
}

TEST_F(Tcp, AQuietPeerEndsEachKindOfWaitInItsOwnWay) {
    const SlowEcho peer(4);
    ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
    EXPECT_EQ(readOnce(pipe, ReadWait::Short), NothingArrived);
    EXPECT_TRUE(pipe.timedOut());
    EXPECT_EQ(pipe.peekPipe(), NothingArrived);

    const SignalStorm storm;
    pipe.setIoTimeout(300ms);
    const auto time = timeOf([&] { EXPECT_EQ(readOnce(pipe), TimedOut); });
    EXPECT_TRUE(time >= 300ms && time < 5s) << time.count();
    EXPECT_FALSE(pipe.timedOut());

    pipe.setIoTimeout(0ms);
    ASSERT_EQ(send(pipe, "late"), Ok);
    EXPECT_EQ(receive(pipe, 4), "late");
    EXPECT_TRUE(errors.empty());
}

TEST_F(Tcp, PeeksTellWhichPipeHasData) {
    const LoopbackSocket peer = connect();
    ZoTCPIP quiet;
    EXPECT_EQ(ZoTCPIP::peekTwoPipes(quiet, pipe, 60s).first, ConnectionLost);
    ASSERT_EQ(quiet.openPipe({.port = listener.port(), .host = "127.0.0.1"}), Ok);
    peer.send("x");
    const auto [first, second] = ZoTCPIP::peekTwoPipes(quiet, pipe, 60s);
    EXPECT_EQ(first, NothingArrived);
    EXPECT_EQ(second, Ok);
    EXPECT_EQ(pipe.peekPipe(), Ok);
    EXPECT_EQ(receive(pipe, 1), "x");
}

TEST_F(Tcp, AClosedPeerIsALostConnectionOnEveryLaterCall) {
    connect().close();
    EXPECT_EQ(readOnce(pipe), ConnectionLost);
    EXPECT_FALSE(pipe.connected());
    EXPECT_EQ(readOnce(pipe), ConnectionLost);
    EXPECT_EQ(send(pipe, "x"), ConnectionLost);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>(3, NetMessage::ConnectionLost));
    EXPECT_THAT(errors.states(), Each("08S01"));

    errors.clear();
    pipe.setPostErrors(false);
    EXPECT_EQ(pipe.peekPipe(), ConnectionLost);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Tcp, WritingToAClosedPeerRaisesNoSignalAndLeaksNoDescriptor) {
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    const ScopeExit restore([previous] { std::signal(SIGPIPE, previous); });
    const auto descriptors = openDescriptorCount();
    for (int reopened = 0; reopened < 2; ++reopened) {
        connect().close();
        while (send(pipe, "x") == Ok) {
        }
        EXPECT_EQ(send(pipe, "x"), ConnectionLost);
    }
    EXPECT_EQ(pipe.closePipe(), Ok);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(Tcp, ALargeWriteToASlowReaderArrivesWholeDespiteSignals) {
    const std::string text = countingText(12'000'000);
    const SlowEcho peer(text.size());
    ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
    const SignalStorm storm;
    ASSERT_EQ(send(pipe, text), Ok);
    EXPECT_TRUE(receive(pipe, text.size()) == text);
}

/// A resolver that knows only "server", without an interface: first where nobody listens, then on the loopback address.
ResolverTable twoAddressResolver() {
    static sockaddr_in addresses[] = {{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK + 1)}},
                                      {.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}}};
    static addrinfo second{.ai_addr = reinterpret_cast<sockaddr*>(&addresses[1])};
    static addrinfo first{.ai_addr = reinterpret_cast<sockaddr*>(&addresses[0]), .ai_next = &second};
    ResolverTable table = initSocketAPI();
    table.freeaddrinfo = [](addrinfo*) {};
    table.getaddrinfo = [](const char* host, const char*, const addrinfo*, addrinfo** result) {
        *result = &first;
        return std::string_view(host) == "server" ? 0 : EAI_NONAME;
    };
    return table;
}

TEST_F(Tcp, AnOpenGoesOnToTheNextAddress) {
    const ResolverTable resolver = twoAddressResolver();
    const std::pair<const char*, std::string_view> cases[] = {{"server", ""},
                                                              {"server%lo", ""},
                                                              {"server%", "ConnectionOpen (server%())."},
                                                              {"other", "ConnectionOpen (getaddrinfo())."}};
    for (const auto& [host, failure] : cases) {
        ConnectionObject object;
        EXPECT_EQ(ConnectionOpen(&object, host, listener.port(), nullptr, &resolver, 60'000) == 1, failure.empty());
        const char* text = nullptr;
        ConnectionError(&object, nullptr, &text, nullptr);
        EXPECT_EQ(text, failure);
        EXPECT_EQ(ConnectionClose(&object, nullptr), 1);
    }
}

TEST_F(Tcp, TheExportedFunctionsHoldAnExchange) {
    ConnectionObject object;
    int error = -1, available = -1;
    ASSERT_EQ(ConnectionOpenV4(&object, "localhost", listener.port(), &error, -1), 1);
    LoopbackSocket peer = listener.accept();
    EXPECT_EQ(ConnectionCheckForData(&object, &available, &error), 0);
    peer.send("pong");
    char reply[8]{};
    EXPECT_EQ(ConnectionTransact(&object, reply, "ping", 4, sizeof reply, 0, 0, &error), 4);
    EXPECT_STREQ(reply, "pong");
    EXPECT_EQ(peer.receive(4), "ping");
    peer.close();
    EXPECT_EQ(ConnectionRead(&object, reply, sizeof reply, 0, 0, &error), 0);
    EXPECT_EQ(error, EAGAIN);
    EXPECT_EQ(ConnectionClose(&object, &error), 1);
}

} // namespace
} // namespace vantorel::test
