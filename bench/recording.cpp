#include "bench/recording.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantorel::bench {

namespace {

void writeBlock(std::ofstream& out, const std::string& bytes) {
    const std::uint64_t size = bytes.size();
    out.write(reinterpret_cast<const char*>(&size), sizeof size);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool readBlock(std::ifstream& in, std::string& bytes) {
    std::uint64_t size = 0;
    if (!in.read(reinterpret_cast<char*>(&size), sizeof size)) {
        return false;
    }
    bytes.resize(size);
    return static_cast<bool>(in.read(bytes.data(), static_cast<std::streamsize>(size)));
}

} // namespace

void saveConversation(const std::filesystem::path& file, const Conversation& conversation) {
    const std::filesystem::path partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        for (const Exchange& exchange : conversation) {
            writeBlock(out, exchange.request);
            writeBlock(out, exchange.reply);
        }
        if (!out) {
            die("cannot write " + partial.string());
        }
    }
    // A recording that was cut short must not pass for a whole one at the next run.
    std::filesystem::rename(partial, file);
}

bool loadConversation(const std::filesystem::path& file, Conversation& conversation) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    conversation.clear();
    Exchange exchange;
    while (readBlock(in, exchange.request)) {
        if (!readBlock(in, exchange.reply) || exchange.request.empty()) {
            die("the recording " + file.string() + " is damaged");
        }
        exchange.type = static_cast<PacketType>(exchange.request[0]);
        conversation.push_back(std::move(exchange));
    }
    return true;
}

StandInServer::StandInServer(const std::filesystem::path& serversFolder) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        die("cannot make pipes for the stand-in server");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, serversFolder.c_str());
    const char* arguments[] = {"python3", "-B", "-m", "sqlserver", "--plain", "log=0", nullptr};
    if (posix_spawnp(&child_, "python3", &actions, nullptr, const_cast<char**>(arguments), environ) != 0) {
        die("cannot start the stand-in server");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = Descriptor(toChild[1]);
    Descriptor output(fromChild[0]);
    std::string line;
    char c = 0;
    while (::read(output.get(), &c, 1) == 1 && c != '\n') {
        line += c;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) {
        die("the stand-in server did not say where it listens");
    }
    port_ = std::stoi(line.substr(space + 1));
}

StandInServer::~StandInServer() {
    input_ = Descriptor();
    int status = 0;
    ::waitpid(child_, &status, 0);
}

RecordingProxy::RecordingProxy(int serverPort) : listener_(listenOnLoopback(port_)), serverPort_(serverPort) {
    thread_ = std::thread([this] { relay(); });
}

RecordingProxy::~RecordingProxy() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

Conversation RecordingProxy::finish() {
    thread_.join();
    return std::move(conversation_);
}

void RecordingProxy::relay() {
    const Descriptor client = acceptClient(listener_);
    const Descriptor server = connectToLoopback(serverPort_);
    Message request;
    while (readMessage(client.get(), request)) {
        writeAll(server.get(), request.wire);
        Message reply;
        if (!readMessage(server.get(), reply)) {
            die("the stand-in server closed the connection instead of replying");
        }
        writeAll(client.get(), reply.wire);
        conversation_.push_back({request.type, std::move(request.wire), std::move(reply.wire)});
    }
}

} // namespace vantorel::bench
