#pragma once

#include "bench/server_process.h"
#include "bench/socket_io.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::bench {

/// A request as the client sent it and the server's whole reply, both with their packet headers.
struct Exchange {
    PacketType type = PacketType::Batch;
    std::string request;
    std::string reply;
};

using Conversation = std::vector<Exchange>;

void saveConversation(const std::filesystem::path& file, const Conversation& conversation);
/// False when there is no such file.
bool loadConversation(const std::filesystem::path& file, Conversation& conversation);

/// The stand-in SQL Server of the test suite as a child process, for as long as this lives, with its settings as
/// "name=value" words besides the benchmark's own.
class StandInServer {
public:
    explicit StandInServer(const std::filesystem::path& serversFolder, const std::vector<std::string>& settings = {});

    int port() const { return port_; }

private:
    ServerProcess process_;
    int port_ = 0;
};

/// Passes one client's bytes on to a server and keeps the conversation turn by turn: what the client sent until the
/// server answered, and what the server sent until the client spoke again. It knows nothing of the protocol, which
/// must be one of requests and replies. A client that closes ends it.
class TurnRecorder {
public:
    explicit TurnRecorder(int serverPort);
    ~TurnRecorder();
    TurnRecorder(const TurnRecorder&) = delete;
    TurnRecorder& operator=(const TurnRecorder&) = delete;

    int port() const { return port_; }
    /// Waits until the client has gone.
    Conversation finish();
    /// The turns that the client has begun so far, the one under way included.
    std::size_t turnsBegun() const { return turnsBegun_.load(); }

private:
    void relay();

    // Before the listener, which sets it.
    int port_ = 0;
    Descriptor listener_;
    int serverPort_ = 0;
    Conversation conversation_;
    std::atomic<std::size_t> turnsBegun_{0};
    std::thread thread_;
};

} // namespace vantorel::bench
