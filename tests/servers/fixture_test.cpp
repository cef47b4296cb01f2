/*
 * Talks raw TDS to the SQL server of the test harness and checks its replies byte by byte,
 * including replies that a script cuts, pauses, replaces or drops. Before each test the fixture
 * starts a server and logs a bare client on. A test then usually scripts the next reply, sends one
 * packet and reads packets back in order. Where the server's own progress matters, the test waits
 * for it before looking at the server's state.
 */
#include "tests/harness/sql_server.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr std::size_t headerSize = 8;
constexpr char batchPacket = 1;
constexpr char rpcPacket = 3;
constexpr char attentionPacket = 6;
constexpr char loginPacket = 16;

// Makes UTF-16LE by putting a zero byte after each character, so "u" becomes 75 00. This holds for
// ASCII input only.
std::string wide(std::string_view ascii) {
    std::string text;
    for (const char character : ascii) {
        text += {character, '\0'};
    }
    return text;
}

/// Speaks just enough TDS 7.1 to see the server's bytes. It logs on as "u", which needs an empty password.
class BareClient {
public:
    // Connects, logs on and reads the one reply packet, so the server has handled the logon before
    // its requests are taken. Taking them empties the list, and a test's own request is then the
    // first one.
    explicit BareClient(SqlServer& server) {
        const sockaddr_in address{.sin_family = AF_INET,
                                  .sin_port = htons(static_cast<std::uint16_t>(server.port())),
                                  .sin_addr = {::inet_addr(server.host().c_str())},
                                  .sin_zero = {}};
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect");
        }
        // The login record is 88 (0x58) bytes: 8 + 32 + 4 + 24 + 4 + 14 + 2. The user name
        // therefore starts at 86 (0x56) with a length of 1 character, not 2 bytes, and the empty
        // database name points at the end, 88. A change to any part moves these offsets.
        const std::string lengthAndVersion = "\x58\0\0\0\x01\0\0\x71"s;
        const std::string userAt86 = "\x56\0\x01\0"s;
        const std::string noDatabaseAt88 = "\x58\0\0\0"s;
        send(loginPacket, lengthAndVersion + std::string(32, '\0') + userAt86 + std::string(24, '\0') + noDatabaseAt88 +
                              std::string(14, '\0') + wide("u"));
        packet();
        server.takeRequests();
    }
    ~BareClient() { ::close(socket_); }

    // Sends the payload as a single packet whose status 1 marks the end of the message. The high
    // length byte is fixed at 0, so header and payload together must stay within 255 bytes.
    // MSG_NOSIGNAL turns a write to a closed connection into a failed check instead of a signal
    // that ends the process.
    void send(char type, const std::string& payload) const {
        const std::string bytes =
            std::string{type, 1, 0, static_cast<char>(headerSize + payload.size()), 0, 0, 1, 0} + payload;
        ASSERT_EQ(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL), std::ssize(bytes));
    }

    /// Fewer bytes when the connection ends.
    std::string receive(std::size_t count) const {
        std::string bytes(count, '\0');
        const ssize_t received = count == 0 ? 0 : ::recv(socket_, bytes.data(), count, MSG_WAITALL);
        return bytes.substr(0, received < 0 ? 0 : static_cast<std::size_t>(received));
    }

    /// The data of the next packet.
    std::string packet() const {
        // The big-endian length includes the header. If the connection ends before the length has
        // arrived, at() throws.
        const std::string header = receive(headerSize);
        const std::size_t length =
            static_cast<unsigned char>(header.at(2)) * 256U + static_cast<unsigned char>(header.at(3));
        return receive(length - headerSize);
    }

private:
    int socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
};

class StandIn : public testing::Test {
protected:
    // Declared before the client, because members are built in this order and the client connects
    // while it is built.
    SqlServer server{{{"user", "u"}, {"password", ""}}};
    BareClient client{server};

    // A column description of 9 bytes, a row of 5 with the integer 7, and a DONE token of 9 with
    // row count 1.
    const std::string replyToSelect7 = "\x81\x01\0\0\0\0\0\x38\0\xD1\x07\0\0\0\xFD\x10\0\xC1\0\x01\0\0\0"s;
};

TEST_F(StandIn, ShowsTheCallsThatItReceived) {
    // FF FF announces a procedure number, here 15 for sp_unprepare. Its one parameter has no name,
    // status 1 for output, and the 4-byte integer 9.
    client.send(rpcPacket, "\xFF\xFF\x0F\0\0\0\0\x01\x26\x04\x04\x09\0\0\0"s);
    server.awaitRequest("sp_unprepare 9");
    const ReceivedRequest request = server.takeRequests().at(0);
    EXPECT_EQ(request.kind, "rpc");
    EXPECT_EQ(request.fields.at("encrypted"), "0");
    EXPECT_THAT(request.calls.at(0).arguments, ElementsAre(testing::FieldsAre("", "int", "9", true)));
    EXPECT_THAT(client.packet(), HasSubstr(wide("Could not find prepared statement")));
}

TEST_F(StandIn, CutsOneReplyAtEveryByteAndThenAnswersPlainly) {
    // With one data byte per packet, the 23-byte reply arrives as 23 packets. The script serves
    // one request, so the second SELECT gets a single packet.
    server.script({.match = "SELECT", .packetData = 1, .writeCuts = {3}});
    client.send(batchPacket, wide("SELECT 7"));
    for (const char byte : replyToSelect7) {
        ASSERT_EQ(client.packet(), std::string(1, byte));
    }
    client.send(batchPacket, wide("SELECT 7"));
    EXPECT_EQ(client.packet(), replyToSelect7);
}

TEST_F(StandIn, SendsGivenTokensAndHoldsThemUntilResumed) {
    // The pause counts header bytes as well: 8 + 1 lets out just the packet with "a". The repeated
    // cut at 1 yields an empty packet, and "bc" is left for the third.
    server.script({.tokens = "abc", .packetCuts = {1, 1}, .pauseAfter = headerSize + 1});
    client.send(batchPacket, wide("CREATE TABLE t (a int)"));
    EXPECT_EQ(client.packet(), "a");
    server.resume();
    EXPECT_EQ(client.packet(), "");
    EXPECT_EQ(client.packet(), "bc");
    // The scripted tokens took the place of running the batch, so the table does not exist.
    EXPECT_THROW(server.execute("SELECT * FROM t"), std::runtime_error);
}

TEST_F(StandIn, HoldsTheRowsAfterThoseThatItWasToldToSend) {
    server.script({.match = "SELECT", .pauseAfterRows = 2});
    client.send(batchPacket, wide("SELECT value FROM GENERATE_SERIES(1, 3)"));
    const std::string first = client.packet();
    EXPECT_THAT(first, testing::EndsWith("\xD1\x01\0\0\0\xD1\x02\0\0\0"s));
    server.resume();
    EXPECT_THAT(client.packet(), testing::StartsWith("\xD1\x03\0\0\0"s));
}

TEST_F(StandIn, LosesTheReplyOfAStatementThatRan) {
    server.execute("CREATE TABLE t (a int, b varchar(3))");
    server.script({.dropAfter = 0});
    client.send(batchPacket, wide("INSERT t VALUES (1, NULL)"));
    EXPECT_EQ(client.receive(1), "");
    // The INSERT ran although its reply was lost, as the query below shows.
    server.awaitOpenConnections(0);
    EXPECT_THAT(server.query("SELECT * FROM t"), ElementsAre("1|NULL"));
}

TEST_F(StandIn, AcknowledgesAnAttentionBehindTheReplyThatItCutShort) {
    client.send(batchPacket, wide("WAITFOR DELAY '01:00'"));
    client.send(attentionPacket, "");
    // The first DONE ends the interrupted batch with the error bit 0x02; the second, in its own
    // packet, acknowledges the attention with 0x20.
    EXPECT_EQ(client.packet(), "\xFD\x02\0\xFD\0\0\0\0\0"s);
    EXPECT_EQ(client.packet(), "\xFD\x20\0\xFD\0\0\0\0\0"s);
    server.dropConnections();
    EXPECT_EQ(server.openConnections(), 0);
}

TEST_F(StandIn, ReportsAMalformedRequest) {
    // Three bytes cannot be UTF-16 text, which takes two per unit.
    client.send(batchPacket, "odd");
    server.awaitOpenConnections(0);
    EXPECT_THAT(server.takeViolations(), ElementsAre(HasSubstr("odd number of bytes")));
}

TEST_F(StandIn, DissectorPassesASoundReplyAndReportsACutOne) {
    for (const bool isSound : {true, false}) {
        server.startRecording();
        // Twelve bytes are the 9 of the column description and 3 of the row, so the cut falls
        // inside the integer.
        server.script({.tokens = isSound ? replyToSelect7 : replyToSelect7.substr(0, 12)});
        // A new client logs on after recording has started, so the recording holds a connection
        // from its beginning.
        BareClient recorded(server);
        recorded.send(batchPacket, wide("SELECT 7"));
        recorded.packet();
        const SqlServer::Dissection dissection = server.dissectRecording();
        EXPECT_THAT(dissection.messages, testing::Contains("SQL batch"));
        EXPECT_EQ(dissection.faults.empty(), isSound) << testing::PrintToString(dissection.faults);
    }
}

} // namespace
} // namespace vantorel::test
