#pragma once

// A server of a fuzz target's own, on a loopback port: it answers each request of the driver with the next reply of
// the input, and closes the connection when they are used up. A request is whole when the protocol's framing says so
// and nothing more is on its way; a request that does not come within a short while (the driver waits for the rest of
// a reply) is taken as come.
//
// With VANTOREL_FUZZ_UPSTREAM=host:port and VANTOREL_FUZZ_RECORD=file, the server instead passes everything between
// the driver and that server, and writes what the server sent between two requests to the file as one reply: an input
// that makes a seed.

#include "tests/fuzz/fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::fuzz {

/// One reply of the input: a flags byte, a length in two bytes (low first) and that many bytes. With bit 0 of the
/// flags set the bytes are sent as they stand; else the protocol frames them, as the other bits ask.
struct ScriptedReply {
    std::uint8_t flags = 0;
    std::string_view bytes;

    bool raw() const { return (flags & 1) != 0; }
};

/// Takes the replies from the rest of the input.
std::vector<ScriptedReply> readReplies(InputReader& input);

/// What the server knows of a protocol.
struct PeerProtocol {
    /// The length of the whole frames at the start of `bytes` that make a request, 0 while there are none.
    std::size_t (*requestLength)(std::string_view bytes);
    /// A reply that is not raw, as it goes on the wire.
    std::string (*frame)(const ScriptedReply& reply);
    /// A recorded reply as a reply of the input: its flags and bytes.
    std::string (*keep)(std::string_view wire);
};

/// Writes one reply of the input.
std::string replyMessage(std::uint8_t flags, std::string_view bytes);

class ScriptedPeer {
public:
    explicit ScriptedPeer(const PeerProtocol& protocol);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    /// Serves the script on a thread of its own to the first connection that comes while `application` runs on this
    /// one with the server's port; any other connection is closed at once, so that a driver that tries again finds
    /// no one waiting. In recording mode the file starts with `work`.
    void run(const std::vector<ScriptedReply>& script, std::uint8_t work,
             const std::function<void(std::uint16_t port)>& application);

private:
    void serve(const std::vector<ScriptedReply>& script, std::uint8_t work, int stop);
    void serveScript(int client, const std::vector<ScriptedReply>& script);

    const PeerProtocol& protocol_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

/// Prepares the process for a driver: no profile of this machine takes part, and files go to the scratch folder.
void prepareDriverProcess(std::string_view module);

/// Makes the process's random draws (getrandom) the same in every run from here on, so that a recorded logon, whose
/// server proves the session key that the client's random part went into, replays.
void repeatRandomDraws();

} // namespace vantorel::fuzz
