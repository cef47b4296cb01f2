/*
 * Sends hand-built DRDA request bytes to a scripted server over loopback sockets, then compares
 * the reply bytes with what the server noted about the request. A test either sets the server up
 * first, through settings or a script, and then connects, or calls the server's methods with no
 * client at all. Replies are read one DSS at a time and checked at fixed offsets, so the header
 * layout underlies most byte checks. The last two tests read a stored capture and run SQL through
 * a real Derby, and both skip when what they need is absent.
 */
#include "tests/harness/derby_server.h"
#include "tests/harness/loopback.h"
#include "tests/harness/sandbox.h"

#include <filesystem>

#include <string>

#include <gmock/gmock.h>

namespace vantorel::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// EXCSAT with EXTNAM "A" and MGRLVLLS SQLAM 7, in one DSS.
const std::string excsat = "\x00\x17\xd0\x01\x00\x01"s
                           "\x00\x11\x10\x41"
                           "\x00\x05\x11\x5e\xc1"
                           "\x00\x08\x14\x04\x24\x07\x00\x07"s;

// Reads exactly one DSS and leaves any chained one in the socket. The first two header bytes hold
// a big-endian length that counts the 6 header bytes too, hence the subtraction: 00 5B means 91
// bytes in all, so 85 more are read. The casts matter because a plain char may be signed, and a
// byte from 0x80 up would then count as negative.
std::string receiveDss(const LoopbackSocket& socket) {
    std::string header = socket.receive(6);
    const std::size_t length = static_cast<unsigned char>(header[0]) * 256 + static_cast<unsigned char>(header[1]);
    return header + socket.receive(length - 6);
}

TEST(ScriptedDrdaServerTest, AnswersAndNotesACommand) {
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "hostra"}, {"sqlam", "6"}});
    LoopbackSocket socket = LoopbackSocket::connect(static_cast<std::uint16_t>(server.port()));
    socket.send(excsat);
    const std::string reply = receiveDss(socket);
    // An object DSS of correlation 1 holding EXCSATRD, whose MGRLVLLS grants the lower SQLAM level.
    EXPECT_EQ(reply.substr(2, 4), "\xd0\x03\x00\x01"s);
    // Offset 8 skips the 6-byte DSS header and the 2-byte object length, which leaves the object's
    // code point. The s suffix keeps zero bytes that a plain C string would end at.
    EXPECT_EQ(reply.substr(8, 2), "\x14\x43"s);
    EXPECT_THAT(reply, HasSubstr("\x00\x08\x14\x04\x24\x07\x00\x06"s));

    const std::vector<DrdaReceivedRequest> requests = server.takeRequests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].command, "EXCSAT");
    EXPECT_EQ(requests[0].chain, 1);
    EXPECT_EQ(requests[0].objects, "EXTNAM MGRLVLLS");
    // The note holds the level that the client asked for, 7, not the 6 that the reply granted.
    EXPECT_EQ(requests[0].fields.at("mgrlvlls"), "SQLAM=7");
    // The closing 0017 is the DSS length in hex: 6 header bytes, 4 for the EXCSAT object's own
    // length and code point, then 5 for EXTNAM and 8 for MGRLVLLS make 23.
    EXPECT_THAT(requests[0].dss, ElementsAre("1 00 1 0017"));
}

TEST(ScriptedDrdaServerTest, RefusesMalformedRequestsAndScriptsReplies) {
    ScriptedDrdaServer server;
    server.script({.match = "EXCSAT", .message = "AGNPRMRM", .messageFields = {{"svrcod", "16"}}});
    // Started before the first connection, so that the dissection at the end can cover the
    // exchanges below.
    server.startRecording();
    {
        LoopbackSocket socket = LoopbackSocket::connect(static_cast<std::uint16_t>(server.port()));
        socket.send(excsat);
        const std::string reply = receiveDss(socket);
        EXPECT_EQ(reply.substr(8, 2), "\x12\x32"s);
        // The svrcod text "16" goes out as a 6-byte parameter: length 6, code point 11 49, then 16
        // as the two bytes 00 10.
        EXPECT_THAT(reply, HasSubstr("\x00\x06\x11\x49\x00\x10"s));
    }
    server.script({.match = "EXCSAT", .sqlcode = -204, .sqlstate = "42704", .tokens = {"T1", "X"}});
    {
        LoopbackSocket socket = LoopbackSocket::connect(static_cast<std::uint16_t>(server.port()));
        socket.send(excsat);
        const std::string reply = receiveDss(socket);
        // Code point 24 08 is SQLCARD. In the ten bytes after it, 00 says that the SQLCA is
        // present, and -204 is FF FF FF 34 in two's complement. The SQLSTATE is a separate literal
        // because a hex escape swallows every hex digit that follows, so "\x3442704" would not
        // compile to the intended bytes.
        EXPECT_EQ(reply.substr(8, 2), "\x24\x08"s);
        // SQLCODE big-endian, as a client reads it before an ACCRDBRM has named QTDSQLX86, then SQLSTATE; the tokens
        // at the end before SQLDIAGGRP.
        EXPECT_EQ(reply.substr(10, 10), "\x00\xff\xff\xff\x34"s + "42704");
        // One FF separates the two tokens; the last FF is the null SQLDIAGGRP.
        EXPECT_THAT(reply, testing::EndsWith("T1\xffX\xff"s));
    }
    {
        // An object length below 4.
        LoopbackSocket socket = LoopbackSocket::connect(static_cast<std::uint16_t>(server.port()));
        // The DSS length of 10 is right, 6 for the header and 4 for the object, so only the
        // object's own length of 2 can be what the server objects to.
        socket.send("\x00\x0a\xd0\x01\x00\x01\x00\x02\x10\x41"s);
        EXPECT_EQ(receiveDss(socket).substr(8, 2), "\x12\x4c"s);
        EXPECT_EQ(socket.receive(1), "");
    }
    // Just one entry: the two scripted refusals above do not count as violations by the client.
    EXPECT_THAT(server.takeViolations(), ElementsAre(HasSubstr("length 2")));
    EXPECT_THAT(server.dissectRecording().faults, IsEmpty());
}

TEST(ScriptedDrdaServerTest, TakesAnswersWithEveryField) {
    ScriptedDrdaServer server;
    // No client connects here; the test passes if the server accepts the answer. The rows hold two
    // lines of three fields each, to match the three declared columns.
    server.answer({.sql = "SELECT * FROM T",
                   .columns = "ID INTEGER NOT NULL; NOTE VARGRAPHIC(8); BODY CLOB(1M)",
                   .parameters = "A INTEGER",
                   .rows = "1|\\N|{40000}x\n2|two|y",
                   .generate = 10,
                   .sqlcode = 0,
                   .sqlstate = "00000",
                   .tokens = {"A", "B"},
                   .sqlcodeAt = "execute",
                   .affected = 2,
                   .rowErrors = "3,-803,23505,1|T",
                   .extraSqlca = -911,
                   .blockSize = 512,
                   .close = "explicit",
                   .extdtaForm = "streamed",
                   .nullIndicator = 0x80,
                   .malformed = "short_block",
                   .sdaLength = 13,
                   .outputs = "7",
                   .runsFor = std::chrono::seconds(30),
                   .fetchRunsFor = std::chrono::milliseconds(1500),
                   .ignoresInterrupt = true});
    server.answer({.sql = "SELECT * FROM U", .columns = "D DECFLOAT(16); Z TIMESTZ; B BOOLEAN; L CLOB LOCATOR"});
    server.clearAnswers();
    // The server settles an answer when it is given: a row of the wrong width or an unknown type is refused.
    EXPECT_ANY_THROW(server.answer({.sql = "SELECT 1", .columns = "A INTEGER", .rows = "1|2"}));
    EXPECT_ANY_THROW(server.answer({.sql = "SELECT 1", .columns = "A NOSUCHTYPE"}));
}

TEST(ScriptedDrdaServerTest, KeepsDeclaredPackagesAndACatalog) {
    ScriptedDrdaServer server(DrdaServerSettings{{"bind_sqlcode", "-551"}});
    // The names are split at the space into two packages, and the 2 comes back as each one's last
    // section.
    server.declarePackages("HXOS510A HXOS510B", "NULLID", 2);
    const std::vector<ScriptedDrdaServer::Package> packages = server.packages();
    ASSERT_EQ(packages.size(), 2U);
    EXPECT_EQ(packages[0].at("name"), "HXOS510A");
    EXPECT_EQ(packages[0].at("token"), "ODBC4NRQ");
    EXPECT_EQ(packages[1].at("last_section"), "2");
    EXPECT_EQ(packages[1].at("first_statement"), "DECLARE C01 CURSOR FOR S01");
    server.declareCatalog(R"({"tables": [{"schema": "S", "name": "T", "columns": [{"name": "A"}]}]})");
    // Well-formed JSON without "tables" is refused just as the truncated text below is.
    EXPECT_ANY_THROW(server.declareCatalog(R"({"views": []})"));
    EXPECT_ANY_THROW(server.declareCatalog("{"));
}

TEST(ScriptedDrdaServerTest, ReadsTheRealServersCapture) {
    const std::filesystem::path capture = sourceDirectory() / "../shared/captures/drda-db2-luw-8.2-session.pcap";
    if (!std::filesystem::exists(capture)) {
        GTEST_SKIP() << "the captures are missing: ../shared/captures/ is not beside the work tree";
    }
    ScriptedDrdaServer server;
    const std::vector<ScriptedDrdaServer::Exchange> exchanges = server.readCapture(capture.string());
    ASSERT_EQ(exchanges.size(), 12U);
    // EXCSAT chained to ACCSEC, answered by EXCSATRD chained to ACCSECRD.
    EXPECT_EQ(exchanges[0].request.substr(2, 10), "\xd0\x41\x00\x01\x00\x83\x10\x41\x00\x39"s);
    // In 0x43 the bit 0x40 marks a chained DSS and the 3 its type. The lengths agree: 0x5B is 91,
    // less the 6-byte header gives 85, which is the object's 0x55.
    EXPECT_EQ(exchanges[0].reply.substr(0, 10), "\x00\x5b\xd0\x43\x00\x01\x00\x55\x14\x43"s);
}

TEST(DerbyServerTest, RunsSqlBehindTheRelay) {
    if (const auto reason = DerbyServer::missing()) {
        GTEST_SKIP() << *reason;
    }
    DerbyServer derby;
    EXPECT_NE(derby.port(), derby.derbyPort());
    derby.execute("CREATE TABLE t (a INT); INSERT INTO t VALUES (1);");
    EXPECT_THROW(derby.execute("SELECT * FROM nothing;"), std::runtime_error);
    EXPECT_THAT(derby.takeRewrites(), IsEmpty());
}

} // namespace
} // namespace vantorel::test
