/*
 * Runs the client's attach handshake over loopback sockets and checks the bytes it sends, the
 * state it leaves and the failures it reports. A test usually starts the attach on a second
 * thread, accepts the connection, reads the CONNECT, sends a hand-made answer and then joins the
 * thread for its status. Link, buffers and settings belong to the fixture and are used by both
 * threads, so a test looks at what the attach changed in them only after the join. Cases that need
 * no listener build a descriptor or call the attach directly.
 */
#include "oracle/tns/attach.h"
#include "oracle/tns/net_buffer.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/oracle/tns/loopback_line.h"

#include "support/os/process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace vantorel::test {
namespace {

using ::testing::HasSubstr;

// The template is a whole 32-byte packet (its first two bytes, 0020, are that length), so only the
// SDU at offset 12 is overwritten and the length stays right. The template's own value there,
// 0800, is 2048.
std::string acceptPacket(std::uint16_t sdu) {
    std::string accept = fromHex("0020 0000 0200 0000 0138 0000 0800 7fff 0100 0000 0020 4141 0000 0000 0000 0000");
    storeBigEndian<std::uint16_t>(accept.data() + 12, sdu);
    return accept;
}

// The payload starts with the text's length in two big-endian bytes, which does not count those
// two bytes.
std::string redirectPacket(std::string_view text) {
    std::string payload(2, '\0');
    storeBigEndian<std::uint16_t>(payload.data(), static_cast<std::uint16_t>(text.size()));
    return tnsPacket(TnsPacketType::Redirect, payload.append(text));
}

// The text length sits at offset 2, after two leading bytes, and the text follows it.
std::string refusePacket(std::string_view text) {
    std::string payload = fromHex("0101 0000");
    storeBigEndian<std::uint16_t>(payload.data() + 2, static_cast<std::uint16_t>(text.size()));
    return tnsPacket(TnsPacketType::Refuse, payload.append(text));
}

// Cuts the name to 30 characters, the form in which a descriptor is expected to carry it.
std::string systemMachineName() {
    std::array<char, systemNameSize> name{};
    EXPECT_EQ(bosGetMachineName(name), Status::Ok);
    return std::string(name.data(), std::min<std::size_t>(std::strlen(name.data()), 30));
}

/// Reads one packet as the listener receives it.
std::string receivePacket(const LoopbackSocket& peer) {
    // Fewer than two bytes mean that no length can be read, so whatever came is returned and the
    // caller's comparison fails.
    const std::string header = peer.receive(2);
    if (header.size() < 2) {
        return header;
    }
    // The length in a packet's first two bytes counts the whole packet, those two included, hence
    // the subtraction.
    return header + peer.receive(loadBigEndian<std::uint16_t>(header.data()) - 2);
}

/// The client attaches on a thread of its own while the test plays the listener.
class Attaching : public ErrorTest {
protected:
    Attaching() {
        settings.host = u"127.0.0.1";
        settings.port = port;
        settings.sid = u"ORCL";
        settings.userName = u"scott";
        settings.clientUser = u"tester";
    }

    // Each start needs a finish before the next one: assigning to a std::thread that is still
    // joinable, or destroying it, terminates the program.
    void start() {
        client = std::thread([this] { outcome = tnsAttach(reader, writer, settings); });
    }

    // The join must come first, since the other thread writes the outcome and only the join makes
    // reading it free of a race.
    TTCStatus finish() {
        client.join();
        return *outcome;
    }

    // Works on a copy of the settings and reports to a link of its own, so neither the settings
    // under test nor the failures recorded in the fixture's link change.
    std::string expectedDescriptor(std::u16string_view host, std::u16string_view portText) {
        TnsConnectSettings expected = settings;
        expected.host = host;
        expected.port = portText;
        expected.machineName = systemMachineName();
        RecordingLink scratch;
        std::string descriptor;
        EXPECT_EQ(buildConnectDescriptor(scratch, expected, descriptor), TTCStatus::Ok);
        return descriptor;
    }

    // Declaration order matters here: both buffers hold a reference to the link, and the port text
    // is computed from the listener, so link and listener must be constructed before them.
    RecordingLink link;
    TTCNetReadBuffer reader{link};
    TTCNetWriteBuffer writer{link};
    LoopbackSocket listener = LoopbackSocket::listen();
    std::u16string port = [this] {
        const std::string text = std::to_string(listener.port());
        return std::u16string(text.begin(), text.end());
    }();
    TnsConnectSettings settings;
    std::thread client;
    std::optional<TTCStatus> outcome;
};

TEST_F(Attaching, TheDescriptorIsBuiltByteForByte) {
    TnsConnectSettings given;
    given.sid = u"ORCL";
    given.machineName = "m1";
    given.clientUser = u"u";
    given.host = u"h";
    given.port = u"1521";
    std::string descriptor;
    ASSERT_EQ(buildConnectDescriptor(link, given, descriptor), TTCStatus::Ok);
    EXPECT_EQ(descriptor, "(DESCRIPTION=(CONNECT_DATA=(SID=ORCL)(CID=(PROGRAM=)(HOST=m1)(USER=u)))"
                          "(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))))");
    // The SID has to go before a service name is set, because a descriptor that names both is
    // refused.
    given.sid = {};
    given.serviceName = u"sales.example";
    given.ur = u"A";
    given.serverType = TnsServerType::Dedicated;
    given.protocol = u"TCPS";
    ASSERT_EQ(buildConnectDescriptor(link, given, descriptor), TTCStatus::Ok);
    EXPECT_EQ(descriptor,
              "(DESCRIPTION=(CONNECT_DATA=(UR=A)(SERVER=DEDICATED)(SERVICE_NAME=sales.example)(CID=(PROGRAM=)"
              "(HOST=m1)(USER=u)))(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCPS)(HOST=h)(PORT=1521))))");
}

// The three pairs name two targets, no target, and a target of 2000 characters that is too long
// for the descriptor. The connection itself is still accepted, so the refusal comes after
// connecting but before the first byte; the read follows the join, when the client can send
// nothing more.
TEST_F(Attaching, ADescriptorThatDoesNotFitWholeOrNamesNoTargetIsRefusedBeforeAnythingIsSent) {
    const std::u16string longName(2000, u's');
    for (const auto& [sid, service] :
         {std::pair<std::u16string_view, std::u16string_view>{u"A", u"B"}, {u"", u""}, {u"", longName}}) {
        link.failures.clear();
        settings.sid = sid;
        settings.serviceName = service;
        start();
        LoopbackSocket server = listener.accept();
        EXPECT_EQ(finish(), TTCStatus::Error);
        EXPECT_EQ(server.receive(1), "") << "nothing was sent";
        ASSERT_FALSE(link.failures.empty());
        EXPECT_EQ(link.failures.back().message, 10704);
        EXPECT_FALSE(link.connected);
    }
}

// The accepted SDU is held between 512 and 16384: an offer of 256 is raised to 512, 32767 is
// lowered to 16384, and 8192 is kept. Link and both buffers must agree on the result.
TEST_F(Attaching, ConnectCarriesTheDescriptorAndAcceptSetsTheSdu) {
    for (const auto& [offered, kept] :
         {std::pair<std::uint16_t, std::uint16_t>{256, 512}, {32767, 16384}, {8192, 8192}}) {
        start();
        LoopbackSocket server = listener.accept();
        const std::string connect = receivePacket(server);
        const std::string descriptor = expectedDescriptor(settings.host, settings.port);
        ASSERT_EQ(connect.size(), 34 + descriptor.size()) << "the short header of a plain CONNECT";
        EXPECT_EQ(connect.substr(4, 1), "\x01");
        const std::string length{static_cast<char>(descriptor.size() >> 8), static_cast<char>(descriptor.size())};
        // These 26 bytes follow the 8-byte packet header, which makes the 34 bytes before the
        // descriptor. The 0022 after the descriptor length is that same 34, the offset where the
        // descriptor begins.
        EXPECT_EQ(connect.substr(8, 26),
                  fromHex("0134 012c 0000 4000 7fff 4f98 0000 0001") + length + fromHex("0022 0000 0000 0404"));
        EXPECT_EQ(connect.substr(34), descriptor);
        server.send(acceptPacket(offered));
        ASSERT_EQ(finish(), TTCStatus::Ok);
        EXPECT_EQ(link.sdu, kept);
        EXPECT_EQ(reader.capacity(), kept);
        EXPECT_EQ(writer.capacity(), kept);
        EXPECT_TRUE(link.connected);
        // The attach writes the machine name back into the settings in lower case, whereas the
        // expected descriptor was built from the name as the system spells it.
        EXPECT_EQ(settings.machineName, [] {
            std::string lower = systemMachineName();
            for (char& c : lower) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return lower;
        }());
    }
}

TEST_F(Attaching, ADescriptorOf230BytesTravelsInADataPacket) {
    settings.sid = {};
    settings.serviceName = u"x";
    // Measured with a service name of one character, so a name of 1 + length - base characters
    // gives a descriptor of exactly the wanted length. With a base of 150, for example, 229 bytes
    // take 80 characters.
    const std::size_t base = expectedDescriptor(settings.host, settings.port).size();
    for (const std::size_t length : {229, 230}) {
        const std::u16string service(1 + length - base, u'x');
        settings.serviceName = service;
        const std::string descriptor = expectedDescriptor(settings.host, settings.port);
        ASSERT_EQ(descriptor.size(), length);
        start();
        LoopbackSocket server = listener.accept();
        const std::string connect = receivePacket(server);
        // The CONNECT states the descriptor's length at offset 24 in both cases, even when the
        // descriptor itself comes in the packet after it.
        EXPECT_EQ(loadBigEndian<std::uint16_t>(connect.data() + 24), length);
        if (length == 229) {
            EXPECT_EQ(connect.substr(34), descriptor);
        } else {
            EXPECT_EQ(connect.size(), 34U);
            const std::string data = receivePacket(server);
            EXPECT_EQ(data.substr(4, 1), "\x06");
            // In the DATA packet the text starts at offset 10, behind the 8-byte header and two
            // zero flag bytes.
            EXPECT_EQ(data.substr(8), std::string(2, '\0') + descriptor);
        }
        server.send(acceptPacket(2048));
        EXPECT_EQ(finish(), TTCStatus::Ok);
    }
}

TEST_F(Attaching, ARedirectIsFollowedWhateverTheCaseOfItsKeys) {
    // Each entry holds two five-character keys around a separator at index 5, which is why the
    // second key is taken from index 6.
    for (const std::string_view keys : {"HOST=|PORT=", "host=|port="}) {
        LoopbackSocket second = LoopbackSocket::listen();
        const std::string secondPort = std::to_string(second.port());
        const std::string text = "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(" + std::string(keys.substr(0, 5)) +
                                 "127.0.0.1)(" + std::string(keys.substr(6)) + secondPort + ")))";
        start();
        LoopbackSocket first = listener.accept();
        receivePacket(first);
        first.send(redirectPacket(text));
        LoopbackSocket redirected = second.accept();
        const std::string connect = receivePacket(redirected);
        // The second CONNECT is built anew for the redirected address, with upper-case keys even
        // when the redirect spelled them in lower case.
        EXPECT_THAT(connect, HasSubstr("(HOST=127.0.0.1)(PORT=" + secondPort + ")"));
        redirected.send(acceptPacket(2048));
        EXPECT_EQ(finish(), TTCStatus::Ok) << keys;
        EXPECT_EQ(settings.port, port) << "the configured address is the caller's again";
    }
}

TEST_F(Attaching, AResendGetsTheSameConnectAgain) {
    start();
    LoopbackSocket server = listener.accept();
    const std::string connect = receivePacket(server);
    server.send(tnsPacket(TnsPacketType::Resend, ""));
    EXPECT_EQ(receivePacket(server), connect);
    server.send(acceptPacket(2048));
    EXPECT_EQ(finish(), TTCStatus::Ok);
}

// Three outcomes of a refusal: 12514 is translated to message 13114 without a text, 12600 keeps
// its own number and gets a sentence, and data without an ERR number gives message 0 with the
// listener's words as the text.
TEST_F(Attaching, ARefusalNamesTheListenerError) {
    struct Case {
        std::string data;
        std::int32_t message;
        std::u16string text;
    };
    for (const Case& sample :
         {Case{"(DESCRIPTION=(TMP=)(VSNNUM=169869568)(ERR=12514)(ERROR_STACK=(ERROR=(CODE=12514)"
               "(EMFI=4))))",
               13114, u""},
          Case{"(ERR=12600)", 12600, u"The Oracle listener refused the connection with error 12600."},
          Case{"no reason given", 0, u"no reason given"}}) {
        link.failures.clear();
        start();
        LoopbackSocket server = listener.accept();
        receivePacket(server);
        server.send(refusePacket(sample.data));
        EXPECT_EQ(finish(), TTCStatus::Error);
        ASSERT_EQ(link.failures.size(), 1U);
        EXPECT_EQ(link.failures[0].message, sample.message);
        EXPECT_EQ(link.failures[0].text, sample.text);
        EXPECT_TRUE(link.failures[0].connectFailure);
        EXPECT_FALSE(link.connected);
        // The socket object outlives the refusal, but its transport must be closed.
        EXPECT_FALSE(link.socket->transport()->connected());
    }
}

TEST_F(Attaching, EndlessOrMalformedAnswersEndTheAttach) {
    // All 17 answers are sent at once and the server's socket stays open until the attach has
    // ended, so it is the attach's own limit on answers that must stop it.
    const std::string resends = [] {
        std::string all;
        for (int answer = 0; answer < 17; ++answer) {
            all += tnsPacket(TnsPacketType::Resend, "");
        }
        return all;
    }();
    // The redirects are well-formed packets whose texts are broken: a port without its closing
    // parenthesis, a host cut off before any port, and a port without a host.
    for (const std::string& answers : {resends, redirectPacket("(ADDRESS=(HOST=h)(PORT=1521"),
                                       redirectPacket("(ADDRESS=(HOST=h"), redirectPacket("(ADDRESS=(PORT=1)")}) {
        link.failures.clear();
        start();
        LoopbackSocket server = listener.accept();
        server.send(answers);
        EXPECT_EQ(finish(), TTCStatus::Error);
        ASSERT_FALSE(link.failures.empty());
        EXPECT_EQ(link.failures.back().status, TTCStatus::ProtocolError);
        EXPECT_FALSE(link.connected);
    }
}

TEST_F(Attaching, AnUnreachableServerIsAConnectFailure) {
    // The reserved socket is a temporary that is gone at the end of this statement, so nothing
    // listens on its port when the attach tries it.
    const std::string text = std::to_string(LoopbackSocket::reserve().port());
    const std::u16string closedPort(text.begin(), text.end());
    settings.port = closedPort;
    EXPECT_EQ(tnsAttach(reader, writer, settings), TTCStatus::Error);
    ASSERT_EQ(link.failures.size(), 1U);
    EXPECT_EQ(link.failures[0].message, 11603);
    EXPECT_TRUE(link.failures[0].connectFailure);
}

TEST_F(Attaching, AHostNameOver768BytesIsRefused) {
    // One character above the limit of 768, each taking one byte. The check comes before any
    // socket is created, so this test needs no listener and no second thread.
    const std::u16string host(769, u'h');
    settings.host = host;
    EXPECT_EQ(tnsAttach(reader, writer, settings), TTCStatus::Error);
    EXPECT_THAT(errors.texts(), ::testing::Contains(HasSubstr("Host Name Truncated")));
    EXPECT_FALSE(link.socket) << "nothing was opened";
}

} // namespace
} // namespace vantorel::test
