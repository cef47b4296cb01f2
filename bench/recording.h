#pragma once

#include "bench/socket_io.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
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

/// The stand-in SQL Server of the test suite as a child process, for as long as this lives.
class StandInServer {
public:
    explicit StandInServer(const std::filesystem::path& serversFolder);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    int port() const { return port_; }

private:
    pid_t child_ = -1;
    Descriptor input_;
    int port_ = 0;
};

/// Passes one client's messages on to a server and keeps each exchange. A client that closes ends it.
class RecordingProxy {
public:
    explicit RecordingProxy(int serverPort);
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    int port() const { return port_; }
    /// Waits until the client has gone.
    Conversation finish();

private:
    void relay();

    // Before the listener, which sets it.
    int port_ = 0;
    Descriptor listener_;
    int serverPort_ = 0;
    Conversation conversation_;
    std::thread thread_;
};

} // namespace vantorel::bench
