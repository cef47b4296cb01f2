// What a DRDA server sends, from the answer to EXCSAT to the last row, read by the NRQ driver's real connection and
// statement over a loopback socket (scripted_peer.h says how the server plays the input).
//
// The input is a byte that chooses the application's work, then the replies, each a whole chain of DSS as it goes on
// the wire.

#include "framework/connection/driver_traits.h"
#include "tests/fuzz/driver_application.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/scripted_peer.h"

#include <string>

namespace {

using namespace vantorel;

constexpr std::size_t dssHeaderSize = 6;
constexpr std::uint8_t chained = 0x40;
/// The high bit of a segment's length says that a continuation segment follows.
constexpr std::size_t continued = 0x8000;

std::size_t lengthAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at])) << 8 |
           static_cast<std::uint8_t>(bytes[at + 1]);
}

/// The chain ends with a DSS that does not chain to another.
std::size_t requestLength(std::string_view bytes) {
    std::size_t at = 0;
    while (at + dssHeaderSize <= bytes.size()) {
        std::size_t length = lengthAt(bytes, at);
        const bool more = (static_cast<std::uint8_t>(bytes[at + 3]) & chained) != 0;
        std::size_t end = at + (length & ~continued);
        while ((length & continued) != 0 && end + 2 <= bytes.size()) {
            length = lengthAt(bytes, end);
            end += std::max<std::size_t>(length & ~continued, 2);
        }
        if ((length & ~continued) < 2 || end > bytes.size() || (length & continued) != 0) {
            return 0;
        }
        at = std::max(end, at + dssHeaderSize);
        if (!more) {
            return at;
        }
    }
    return 0;
}

std::string frame(const fuzz::ScriptedReply& reply) {
    return std::string(reply.bytes);
}

std::string keep(std::string_view wire) {
    return fuzz::replyMessage(1, wire);
}

constexpr fuzz::PeerProtocol drda{.requestLength = requestLength, .frame = frame, .keep = keep};

const fuzz::ApplicationWork statements{.values = u"SELECT I, B, F, D, T, V, W, X, Z FROM FUZZ_VALUES",
                                       .lobs = u"SELECT C, B FROM FUZZ_LOBS",
                                       .lobInsert = u"INSERT INTO FUZZ_LOBS (C) VALUES (?)",
                                       .insert = u"INSERT INTO FUZZ_VALUES (I, V, D) VALUES (?, ?, ?)",
                                       .call = u"{call FUZZ_PROC(?, ?)}"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::prepareDriverProcess("drdawire");
    static fuzz::ScriptedPeer server(drda);

    fuzz::InputReader input(data, size);
    const std::uint8_t work = input.byte();
    const std::vector<fuzz::ScriptedReply> script = fuzz::readReplies(input);
    fuzz::repeatRandomDraws();
    server.run(script, work, [work](std::uint16_t port) {
        fuzz::runApplication("IpAddress=127.0.0.1;TcpPort=" + std::to_string(port) +
                                 ";LogonID=tester;Password=Stand-in 1;Database=TESTDB;ValidatePackage=0;"
                                 "FloatingPointParameters=0;LoginTimeout=10;QueryTimeout=10",
                             statements, work);
    });
    return 0;
}
