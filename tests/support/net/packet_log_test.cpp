#include "support/base/scope_exit.h"
#include "support/net/tcpip.h"
#include "tests/harness/loopback.h"
#include "tests/harness/sandbox.h"
#include "tests/support/net/transport_checks.h"

namespace vantorel::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

std::string entryFor(std::string_view data, PacketLogKind kind, std::uint16_t flags = 1, std::uint32_t options = 0) {
    CollectedLog output;
    PacketLog log;
    log.setWriter(&output);
    log.setOptions(options);
    EXPECT_EQ(log.setFlags(flags), Status::Ok);
    log.logDataStream(bytesOf(data), kind, 99);
    return output.text;
}

TEST(PacketLogs, ShowHexadecimalAsciiAndEbcdic) {
    const auto blanks = [](std::size_t count) { return std::string(count, ' '); };
    const std::string header = "HEX\t\t\t\t\t\t\tASCII\t\t\t\t\tEBCDIC\n";
    const std::string blankRow = blanks(48) + '\t' + blanks(32) + '\t' + blanks(32) + '\n';
    EXPECT_EQ(entryFor("\x1f\x7f\x81\xc1\xf5J", PacketLogKind::Reading),
              "Reading 6 bytes (requested 99)\n" + header + "1F 7F 81 C1 F5 4A " + blanks(30) + "\t. \x7f . . . J " +
                  blanks(20) + "\t. \" a A 5 . " + blanks(20) + "\n\n");
    EXPECT_EQ(entryFor("", PacketLogKind::Sending), "Sending 0 bytes\n" + header + blankRow + '\n');
    EXPECT_THAT(entryFor("0123456789abcdef", PacketLogKind::Sending), EndsWith("\n" + blankRow + '\n'));
}

TEST(PacketLogs, FlagsAndOptionsLeaveOutTheDumps) {
    const std::tuple<std::uint16_t, std::uint32_t, bool, bool> cases[] = {
        {3, 0, false, false}, {1, 2, true, false}, {1, 4, false, true}};
    for (const auto& [flags, options, dumpsSent, dumpsReceived] : cases) {
        EXPECT_EQ(entryFor("x", PacketLogKind::Sending, flags, options) != "Sending 1 bytes\n", dumpsSent);
        EXPECT_EQ(entryFor("x", PacketLogKind::Reading, flags, options) != "Reading 1 bytes (requested 99)\n",
                  dumpsReceived);
    }
}

TEST(PacketLogs, GoToTheFirstFreeFileAndHoldNoPassword) {
    const TemporaryDirectory directory;
    const ScopeExit goBack([start = std::filesystem::current_path()] { std::filesystem::current_path(start); });
    std::filesystem::current_path(directory.path());
    writeFile("0.out", "kept");
    std::filesystem::create_symlink("elsewhere", "1.out");

    const LoopbackSocket listener = LoopbackSocket::listen();
    ZoTCPIP pipe;
    ASSERT_EQ(pipe.setLogging(1), Status::Ok);
    ASSERT_EQ(pipe.openPipe({.port = listener.port(), .host = "127.0.0.1"}), ZoNetStatus::Ok);
    const LoopbackSocket peer = listener.accept();
    ASSERT_EQ(send(pipe, "tiger", {.secret = true}), ZoNetStatus::Ok);
    ASSERT_EQ(send(pipe, "ab"), ZoNetStatus::Ok);
    peer.send("key");
    ASSERT_EQ(readWith(pipe, {.secret = true}), "key");
    peer.send("c");
    ASSERT_EQ(readOnce(pipe), ZoNetStatus::Ok);

    EXPECT_EQ(peer.receive(7), "tigerab");
    EXPECT_EQ(readFile("0.out"), "kept");
    const std::string log = readFile("2.out");
    EXPECT_THAT(log, StartsWith("0 desired, SO_RCVBUF is "));
    EXPECT_THAT(log, HasSubstr("\nSending 5 bytes\nSending 2 bytes\nHEX"));
    // A secret read shows its size alone; the next read is dumped again.
    EXPECT_THAT(log, HasSubstr("\nReading 3 bytes (requested 64)\nReading 1 bytes (requested 64)\nHEX"));
}

} // namespace
} // namespace vantorel::test
