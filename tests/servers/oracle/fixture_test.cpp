/*
 * Tests a scripted Oracle server from two sides, over the wire and through its control calls. The
 * wire tests build raw TNS packets by hand, send them over a loopback socket and check the bytes
 * that come back as well as what the server noted about them. The remaining tests open no socket:
 * they hand over answers, tables, a dictionary and XA scripts, then check what is taken, what
 * throws and what the server holds afterwards. Each test has its own server, and a wire test sends
 * the CONNECT and reads its reply before it sends a data packet.
 */
#include "tests/harness/loopback.h"
#include "tests/harness/oracle_server.h"

#include <cstdint>
#include <string>

#include <gmock/gmock.h>

namespace vantorel::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// A CONNECT of TNS 313 in the short form with the descriptor "(DESCRIPTION=(CONNECT_DATA=(SID=ORCL)))".
std::string connectPacket() {
    const std::string descriptor = "(DESCRIPTION=(CONNECT_DATA=(SID=ORCL)))";
    // The s suffix keeps the embedded zero bytes; a plain literal would end at the first of them.
    // The first two bytes are the version, 0x0139 = 313.
    std::string body = "\x01\x39\x01\x2c\x00\x00\x40\x00\x7f\xff\x4f\x98\x00\x00\x00\x01"s;
    // These ten bytes bring the body to 26, so with the 8-byte header the descriptor starts at
    // offset 34, the 0x22 written here. Adding or removing a body byte means changing that offset
    // as well. The descriptor's length, 39, has a zero high byte in front.
    body += {'\0', static_cast<char>(descriptor.size()), '\0', '\x22', '\0', '\0', '\0', '\0', '\x04', '\x04'};
    const std::string packet = body + descriptor;
    // The length counts the header too: 8 + 26 + 39 = 73. Its high byte is fixed at zero, so the
    // whole packet must stay below 256 bytes. The 1 in the fifth byte is the packet type, CONNECT.
    return std::string{'\0', static_cast<char>(8 + packet.size()), 0, 0, 1, 0, 0, 0} + packet;
}

// Reads exactly one packet: the 8-byte header first, then as many bytes as its length field still
// promises, so that a following packet stays in the socket.
std::string receivePacket(const LoopbackSocket& socket) {
    std::string header = socket.receive(8);
    // The length is big-endian. The casts matter where char is signed: a byte such as 0x90 would
    // otherwise count as negative.
    const std::size_t length = static_cast<unsigned char>(header[0]) * 256 + static_cast<unsigned char>(header[1]);
    return header + socket.receive(length - 8);
}

// Wraps a payload in a packet of type 6, DATA. The 10 is the 8-byte header plus two bytes of data
// flags, so a payload of 3 bytes gives a length of 13, written 0x00 0x0d.
std::string dataPacket(const std::string& payload) {
    const std::size_t length = 10 + payload.size();
    return std::string{static_cast<char>(length / 256), static_cast<char>(length % 256), 0, 0, 6, 0, 0, 0, 0, 0} +
           payload;
}

TEST(OracleServerTest, AcceptsAndNotesAConnect) {
    OracleServer server(OracleServerSettings{{"profile", "10g"}});
    LoopbackSocket socket = LoopbackSocket::connect(static_cast<std::uint16_t>(server.port()));
    // Recording has to start before the CONNECT is sent, because the dissection below expects that
    // packet as well as the reply.
    server.startRecording();
    socket.send(connectPacket());
    const std::string accept = receivePacket(socket);
    EXPECT_EQ(accept.substr(4, 1), "\x02");
    EXPECT_EQ(accept.substr(8, 2), "\x01\x38"s); // the server's 312

    // The reply to the client is not taken as proof that the request has been noted, so the test
    // waits for it before it empties the list.
    server.awaitRequest("connect");
    const std::vector<OracleRequest> requests = server.takeRequests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].kind, "connect");
    EXPECT_EQ(requests[0].text, "(DESCRIPTION=(CONNECT_DATA=(SID=ORCL)))");
    EXPECT_EQ(requests[0].fields.at("version"), "313");
    EXPECT_EQ(requests[0].fields.at("inData"), "0");
    const OracleServer::Dissection dissection = server.dissectRecording();
    EXPECT_THAT(dissection.packets, ElementsAre(HasSubstr("Connect (1)"), HasSubstr("Accept (2)")));
    EXPECT_THAT(dissection.faults, IsEmpty());
}

TEST(OracleServerTest, ScriptsReplacementsAndDrops) {
    OracleServer server;
    OracleScriptedReply reply;
    reply.match = "protocol";
    // Only the payload is scripted. The server adds the header and the data flags, which is why
    // the reply is compared with dataPacket() of the same three bytes.
    reply.payload = "\x01\x06\x00"s;
    server.script(reply);
    LoopbackSocket socket = LoopbackSocket::connect(static_cast<std::uint16_t>(server.port()));
    socket.send(connectPacket());
    receivePacket(socket);
    socket.send(dataPacket("\x01\x06\x05\x04\x03\x02\x01\x00Java_TTC-8.2.0\x00"s));
    EXPECT_EQ(receivePacket(socket), dataPacket("\x01\x06\x00"s));

    OracleScriptedReply drop;
    // Zero bytes of the reply go out before the connection is closed. No match is set, and the
    // next request, again a protocol message, runs into this drop and not into the earlier reply.
    drop.dropAfter = 0;
    server.script(drop);
    socket.send(dataPacket("\x01\x06\x00x\x00"s));
    // With the connection closed, receive() gives back an empty string instead of the eight bytes
    // asked for.
    EXPECT_EQ(socket.receive(8), "");
    server.awaitOpenConnections(0);
}

TEST(OracleServerTest, ReportsMalformedRequests) {
    OracleServer server;
    LoopbackSocket socket = LoopbackSocket::connect(static_cast<std::uint16_t>(server.port()));
    socket.send(connectPacket());
    receivePacket(socket);
    // The server reads this payload as a commit, which is out of order here because no logon went
    // before it.
    socket.send(dataPacket("\x03\x0e\x00"s));
    // A TTC error answers it, and the connection ends.
    EXPECT_THAT(receivePacket(socket), HasSubstr("ORA-03120"));
    server.awaitOpenConnections(0);
    EXPECT_THAT(server.takeViolations(), ElementsAre(HasSubstr("commit before the logon")));
}

TEST(OracleServerTest, TakesAnswersAndGivesLobs) {
    OracleServer server;
    // Texts that JSON must escape reach the server whole; a row that does not fit its columns is refused there.
    OracleAnswer answer{.sql = "SELECT \"A\\B\" FROM T",
                        .columns = {{.name = "A\"\\B\n", .type = 1, .size = 40}, {.name = "N", .type = 2}},
                        .rows = {{"it's \"quoted\"\t\x01", "1.5"}, {std::nullopt, "-2147483648"}}};
    EXPECT_NO_THROW(server.answer(answer));
    EXPECT_NO_THROW(server.answer({.sql = "BEGIN P(:1); END;", .outputs = {{1, {.type = 1, .value = "x"}}}}));
    EXPECT_NO_THROW(server.answer({.sql = "alter session set EDITION = NOPE ", .error = 38802}));
    // An answer can also be given as JSON. The innermost brackets are a single value: one row,
    // whose only column holds a list of five numbers.
    EXPECT_NO_THROW(server.answer({.sql = "SELECT R FROM T", .json = R"({"columns": [{"name": "R", "type": 11}],
                                                                      "rows": [[[1, 2, 3, 4, 5]]]})"}));
    // The same answer was taken above, so the added row, one value for two columns, is the only
    // thing that can make it fail.
    answer.rows.push_back({"too few"});
    EXPECT_THROW(server.answer(answer), std::exception);
    EXPECT_NO_THROW(server.clearAnswers());
    // The store is empty until a LOB is answered or created.
    EXPECT_THROW(server.lob(1), std::exception);
}

TEST(OracleServerTest, KeepsTablesThatAnotherSessionChanges) {
    OracleServer server;
    server.defineTable({.name = "PEOPLE",
                        .columns = {{.name = "ID", .type = 2}, {.name = "NAME", .type = 1, .size = 20}},
                        .rows = {{"1", "Ada"}, {"2", std::nullopt}, {"3", "Cy"}}});
    // This list is a snapshot: the changes below do not reach it, so its row ids can be compared
    // with the later ones.
    std::vector<OracleTableRow> rows = server.tableRows("PEOPLE");
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[1].values, (std::vector<std::optional<std::string>>{"2", std::nullopt}));
    EXPECT_NE(rows[0].rowid, rows[1].rowid);
    server.updateTableRow("PEOPLE", 1, {"20", "Bea"});
    // Rows are addressed by their position from 0. Once row 0 is gone, the updated row moves from
    // position 1 to 0 but keeps its row id.
    server.deleteTableRow("PEOPLE", 0);
    const std::vector<OracleTableRow> after = server.tableRows("PEOPLE");
    ASSERT_EQ(after.size(), 2U);
    EXPECT_EQ(after[0].rowid, rows[1].rowid);
    EXPECT_EQ(after[0].values, (std::vector<std::optional<std::string>>{"20", "Bea"}));
    // Two rows are left, at positions 0 and 1, so position 2 is just past the end.
    EXPECT_THROW(server.deleteTableRow("PEOPLE", 2), std::exception);
    // Answers that read the table by ROWID, or change it, are taken; one of an access it does not know is not.
    EXPECT_NO_THROW(server.answer({.sql = " SELECT ROWID FROM PEOPLE", .table = "PEOPLE", .access = "rowids"}));
    EXPECT_NO_THROW(server.answer(
        {.sql = " SELECT NAME FROM PEOPLE WHERE ROWID = :n1", .table = "PEOPLE", .access = "row", .select = {"NAME"}}));
    EXPECT_NO_THROW(server.answer({.sql = "UPDATE PEOPLE SET NAME = :1 WHERE ROWID = :2",
                                   .table = "PEOPLE",
                                   .access = "update",
                                   .set = {"NAME"}}));
    EXPECT_NO_THROW(server.answer({.sql = "INSERT INTO T VALUES (:1)", .error = 1, .errorRow = 4}));
    // The statement is only registered. No client runs it, so the test does not last the 30
    // seconds.
    EXPECT_NO_THROW(server.answer({.sql = "SELECT 1 FROM SLOW", .runsFor = std::chrono::seconds(30)}));
    EXPECT_THROW(server.answer({.sql = "X", .table = "PEOPLE", .access = "truncate"}), std::exception);
}

TEST(OracleServerTest, TakesTheDictionaryXaScriptsAndRefusedRows) {
    OracleServer server;
    EXPECT_NO_THROW(server.declareDictionary(
        R"({"users": ["SCOTT"], "procedures": [{"owner": "SCOTT", "name": "P", "arguments": [{"name": "A"}]}]})"));
    // A field that the dictionary does not know, or a direction that is none, is refused.
    EXPECT_THROW(server.declareDictionary(R"({"tabels": []})"), std::exception);
    EXPECT_THROW(
        server.declareDictionary(R"({"procedures": [{"owner": "S", "name": "P", "arguments": [{"inOut": "X"}]}]})"),
        std::exception);
    EXPECT_NO_THROW(server.scriptXa("prepare", "24767", 2));
    EXPECT_NO_THROW(server.scriptXa("end", "drop"));
    EXPECT_THROW(server.scriptXa("begin", "0"), std::exception);
    // Branches declared here are not counted among the server's own transactions: the pending list
    // checked below stays empty.
    EXPECT_NO_THROW(server.pendingXaBranches({{.formatId = 7, .gtrid = "0102", .bqual = "03"}}));
    EXPECT_THAT(server.xaCalls(), IsEmpty());
    EXPECT_THAT(server.procedureCalls(), IsEmpty());
    const OracleTransactions transactions = server.transactions();
    EXPECT_THAT(transactions.committed, IsEmpty());
    EXPECT_THAT(transactions.pending, IsEmpty());
    EXPECT_NO_THROW(server.defineTable(
        {.name = "LOADED", .columns = {{.name = "ID", .type = 2}}, .rejectRows = {3, 5}, .rejectError = 1}));
    EXPECT_NO_THROW(server.defineTable(
        {.name = "UNLOADABLE", .columns = {{.name = "ID", .type = 2}}, .rows = {{"4"}}, .prepareError = 26085}));
    // An error scripted for preparing a load does not keep the table from being defined or its row
    // from being read here.
    EXPECT_EQ(server.tableRows("UNLOADABLE").size(), 1U);
}

} // namespace
} // namespace vantorel::test
