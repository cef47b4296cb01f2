#pragma once

#include "bench/recording.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::bench {

/// What identifies a request for the purpose of choosing its reply: its kind, and the text of a batch or the
/// procedure of a remote call. Parameters do not count.
std::string requestKey(PacketType type, std::string_view payload);

/// Replies by request, from memory. A reply is recorded bytes, or written to the socket as it goes when it is too big
/// to hold.
class ReplyBook {
public:
    using Writer = std::function<void(int fd)>;

    /// Each exchange of the conversation; of several with the same key, the first is kept.
    void add(const Conversation& conversation);
    /// In the place of what the key had.
    void add(std::string key, Writer writer);

    /// Null where the book has nothing for the request.
    const Writer* find(const Message& request) const;

private:
    std::map<std::string, Writer> replies_;
};

/// The benchmark's server: it answers every client on a thread of its own with what the book holds, on a free
/// loopback port, until it is destroyed. A batch that the book lacks gets a bare DONE, as a SET does.
class ReplyServer {
public:
    explicit ReplyServer(const ReplyBook& book);
    ~ReplyServer();
    ReplyServer(const ReplyServer&) = delete;
    ReplyServer& operator=(const ReplyServer&) = delete;

    int port() const { return port_; }

private:
    void acceptClients();
    void serve(Descriptor client);

    const ReplyBook& book_;
    // Before the listener, which sets it.
    int port_ = 0;
    Descriptor listener_;
    std::mutex mutex_;
    std::vector<std::thread> clients_;
    std::thread acceptor_;
};

} // namespace vantorel::bench
