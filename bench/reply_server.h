#pragma once

#include "bench/client_threads.h"
#include "bench/recording.h"

#include <functional>
#include <map>
#include <string>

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

    int port() const { return clients_.port(); }
    /// What the threads that served clients used so far.
    ThreadUse served() const { return clients_.served(); }

private:
    void serve(Descriptor client) const;

    const ReplyBook& book_;
    ClientThreads clients_;
};

} // namespace vantorel::bench
