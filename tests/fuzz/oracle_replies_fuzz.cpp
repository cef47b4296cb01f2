// What an Oracle server sends, from the answer to CONNECT to the last row, read by the driver's real connection and
// statement over a loopback socket (scripted_peer.h says how the server plays the input).
//
// The input is a byte that chooses the application's work, then the replies. A reply that is not raw is TTC bytes,
// which the server puts into DATA packets: with bit 1 of its flags their lengths take four bytes (TNS 315 and later),
// with bit 2 the packets are small. VANTOREL_FUZZ_QUERY replaces the query when recording.

#include "framework/connection/driver_traits.h"
#include "tests/fuzz/driver_application.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/scripted_peer.h"

#include <string>

namespace {

using namespace vantorel;

constexpr std::size_t headerSize = 8;
constexpr std::size_t dataFlagsSize = 2;
constexpr std::uint8_t dataPacket = 6;
constexpr std::uint8_t acceptPacket = 2;
constexpr std::uint8_t longLengths = 2;
constexpr std::uint8_t smallPackets = 4;

/// A packet's length; `wide` when it counts in four bytes. Zero when the header is not there.
std::size_t packetLength(std::string_view bytes, bool wide) {
    if (bytes.size() < headerSize) {
        return 0;
    }
    const auto byte = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at])); };
    return wide ? byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3) : byte(0) << 8 | byte(1);
}

/// A packet of two-byte length has a zero checksum after it; one of four bytes has its high bytes zero instead.
bool countsInFourBytes(std::string_view bytes) {
    return packetLength(bytes, false) < headerSize;
}

std::size_t requestLength(std::string_view bytes) {
    std::size_t whole = 0;
    for (;;) {
        const std::string_view rest = bytes.substr(whole);
        const std::size_t length = packetLength(rest, countsInFourBytes(rest));
        if (length < headerSize || length > rest.size()) {
            return whole;
        }
        whole += length;
    }
}

std::string frame(const fuzz::ScriptedReply& reply) {
    const bool wide = (reply.flags & longLengths) != 0;
    const std::size_t most = (reply.flags & smallPackets) != 0 ? 64 : 2000;
    std::string wire;
    std::string_view rest = reply.bytes;
    do {
        const std::string_view data = rest.substr(0, most);
        rest.remove_prefix(data.size());
        const std::size_t length = headerSize + dataFlagsSize + data.size();
        if (wide) {
            wire += {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                     static_cast<char>(length)};
        } else {
            wire += {static_cast<char>(length >> 8), static_cast<char>(length), '\0', '\0'};
        }
        wire += {static_cast<char>(dataPacket), '\0', '\0', '\0', '\0', '\0'};
        wire += data;
    } while (!rest.empty());
    return wire;
}

/// Whether packets count their length in four bytes from here on: an ACCEPT of TNS 315 or later says so.
bool wideFromHere = false;

/// A reply of DATA packets without data flags is kept as its TTC bytes, for the fuzzer to change; any other as it
/// came.
std::string keep(std::string_view wire) {
    std::string data;
    bool plain = true;
    for (std::string_view rest = wire; plain && !rest.empty();) {
        const std::size_t length = packetLength(rest, wideFromHere);
        if (length < headerSize || length > rest.size()) {
            plain = false;
            break;
        }
        const auto type = static_cast<std::uint8_t>(rest[4]);
        if (type == acceptPacket && length >= headerSize + 2) {
            const unsigned version = static_cast<std::uint8_t>(rest[8]) << 8 | static_cast<std::uint8_t>(rest[9]);
            wideFromHere = version >= 315;
        }
        plain = type == dataPacket && length >= headerSize + dataFlagsSize && rest[8] == '\0' && rest[9] == '\0';
        data += rest.substr(headerSize + dataFlagsSize, length - headerSize - dataFlagsSize);
        rest.remove_prefix(length);
    }
    return plain ? fuzz::replyMessage(wideFromHere ? longLengths : 0, data) : fuzz::replyMessage(1, wire);
}

constexpr fuzz::PeerProtocol tns{.requestLength = requestLength, .frame = frame, .keep = keep};

const fuzz::ApplicationWork statements{.values = u"SELECT N, F, D, T, Z, V, W, R, E FROM FUZZ_VALUES",
                                       .lobs = u"SELECT C, B, NC FROM FUZZ_LOBS",
                                       .lobInsert = u"INSERT INTO FUZZ_LOBS (C) VALUES (?)",
                                       .insert = u"INSERT INTO FUZZ_VALUES (N, V, D) VALUES (?, ?, ?)",
                                       .call = u"BEGIN FUZZ_PROC(?, ?); END;"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::prepareDriverProcess("orawire");
    static fuzz::ScriptedPeer server(tns);

    fuzz::InputReader input(data, size);
    const std::uint8_t work = input.byte();
    const std::vector<fuzz::ScriptedReply> script = fuzz::readReplies(input);
    fuzz::repeatRandomDraws();
    wideFromHere = false;
    server.run(script, work, [work](std::uint16_t port) {
        fuzz::runApplication("HostName=127.0.0.1;PortNumber=" + std::to_string(port) +
                                 ";ServiceName=ORCL;LogonID=scott;Password=tiger;LoginTimeout=10",
                             statements, work);
    });
    return 0;
}
