/*
 * Records what a client and a server say to each other and keeps it on disk for later replay.
 * TurnRecorder stands between the two on a thread of its own, cuts the byte stream into exchanges
 * and hands them over once the connection has ended. saveConversation writes them as alternating
 * request and reply blocks, which loadConversation reads back. StandInServer starts a child
 * process and learns its port from the first line it prints.
 */
#include "bench/recording.h"

#include <cerrno>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>

namespace vantorel::bench {

namespace {

constexpr std::size_t relayBuffer = 256 * 1024;

// Each block is an eight-byte length in the machine's own byte order, then the bytes; readBlock
// relies on the same layout.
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

std::vector<std::string> standInArguments(const std::vector<std::string>& settings) {
    std::vector<std::string> words = {"python3", "-B", "-m", "sqlserver", "--plain", "log=0"};
    words.insert(words.end(), settings.begin(), settings.end());
    return words;
}

} // namespace

void saveConversation(const std::filesystem::path& file, const Conversation& conversation) {
    const std::filesystem::path partial = file.string() + ".partial";
    {
        // The inner scope closes the stream, and so flushes it, before the rename gives the file
        // its final name.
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
        // A request needs its reply and at least one byte, since its type is not stored apart but
        // taken from the first byte.
        if (!readBlock(in, exchange.reply) || exchange.request.empty()) {
            die("the recording " + file.string() + " is damaged");
        }
        exchange.type = static_cast<PacketType>(exchange.request[0]);
        conversation.push_back(std::move(exchange));
    }
    return true;
}

StandInServer::StandInServer(const std::filesystem::path& serversFolder, const std::vector<std::string>& settings)
    : process_(serversFolder, standInArguments(settings)) {
    const std::string line = process_.readLine();
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) {
        die("the stand-in server did not say where it listens");
    }
    // A line such as "port 4711" gives 4711; std::stoi throws when no number follows the space.
    port_ = std::stoi(line.substr(space + 1));
}

TurnRecorder::TurnRecorder(int serverPort) : listener_(listenOnLoopback(port_)), serverPort_(serverPort) {
    // Started last, when the listener and all else that relay uses are set up.
    thread_ = std::thread([this] { relay(); });
}

TurnRecorder::~TurnRecorder() {
    // Not joinable after finish. Otherwise this waits for the relay to end, since destroying a
    // joinable std::thread would terminate the program.
    if (thread_.joinable()) {
        thread_.join();
    }
}

Conversation TurnRecorder::finish() {
    // After the join relay no longer writes, so conversation_ can be moved out without a lock.
    // Call this once: a second join would throw.
    thread_.join();
    return std::move(conversation_);
}

void TurnRecorder::relay() {
    const Descriptor client = acceptClient(listener_);
    const Descriptor server = connectToLoopback(serverPort_);
    std::vector<char> buffer(relayBuffer);
    Exchange turn;
    for (;;) {
        pollfd both[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
        if (::poll(both, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            die("cannot wait for the recorded connection");
        }
        for (int side = 0; side < 2; ++side) {
            if (!(both[side].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const ssize_t got = ::recv(both[side].fd, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                // The turn under way is kept when either side closes, even if it has no reply yet.
                if (!turn.request.empty()) {
                    conversation_.push_back(std::move(turn));
                }
                return;
            }
            const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
            if (side == 0) {
                // The client speaks again: the server's reply to what it said before is whole.
                if (!turn.reply.empty()) {
                    conversation_.push_back(std::move(turn));
                    // A moved-from string has unspecified content, and the checks for empty depend
                    // on it.
                    turn = {};
                }
                if (turn.request.empty()) {
                    // Counted before the bytes go on to the server, so a client that has its reply
                    // finds this turn in turnsBegun. A request arriving in three pieces counts
                    // once.
                    ++turnsBegun_;
                }
                turn.request.append(bytes);
                writeAll(server.get(), bytes);
            } else {
                turn.reply.append(bytes);
                writeAll(client.get(), bytes);
            }
        }
    }
}

} // namespace vantorel::bench
