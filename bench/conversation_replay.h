#pragma once

#include "bench/client_threads.h"
#include "bench/recording.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantorel::bench {

/// How a protocol cuts what a client sends into frames: each frame begins with its length in two bytes, big-endian
/// and counting the frame's own header, under a mask that leaves out the protocol's flag bits.
struct Framing {
    std::uint16_t lengthMask = 0xFFFF;
    /// Every frame after the first counts its length in four bytes, as TNS does from version 315 on once connected.
    bool longLengthsAfterFirst = false;
};

/// Reads one frame whole and appends it, the connection's frame number `frame` (from 0); false at the end of the
/// stream before its first byte.
bool readFrame(int fd, const Framing& framing, std::string& into, std::size_t frame = 0);

/// Changes a recorded reply to fit the request that came in the place of the recorded one; false when the recorded
/// reply fits as it is.
using ReplyAdapter = std::function<bool(const Exchange& recorded, const std::string& request, std::string& reply)>;
/// Answers a request itself, in place of the recorded exchange that comes next, whatever the recorded request there
/// was; it is given the request's first frame, which must be all of it. False leaves it to the recording.
using ReplyWriter = std::function<bool(std::size_t exchange, const std::string& request, int fd)>;

/// The benchmark's server for protocols whose requests carry no key to answer by: each client is answered on a thread
/// of its own, on a free loopback port, with the replies of one recorded conversation in their order. A request goes
/// with the recorded exchange that comes next, or, when it does not fit there (a query run more often than it was
/// recorded), with the recorded request most like it: the same length in its first frame and the fewest bytes
/// different, the nearest one after the place reached winning a tie.
class ConversationServer {
public:
    ConversationServer(const Conversation& conversation, Framing framing, ReplyAdapter adapter = {},
                       ReplyWriter writer = {});

    int port() const { return clients_.port(); }
    /// What the threads that served clients used so far.
    ThreadUse served() const { return clients_.served(); }

private:
    void serve(Descriptor client) const;
    std::size_t exchangeFor(const std::string& firstFrame, std::size_t next) const;

    const Conversation& conversation_;
    Framing framing_;
    ReplyAdapter adapter_;
    ReplyWriter writer_;
    ClientThreads clients_;
};

/// The index of the first exchange at or after `from` whose request holds the bytes; dies without one.
std::size_t findExchange(const Conversation& conversation, std::string_view beginning, std::size_t from = 0);

/// Sends the request and reads exactly `replyBytes` bytes, looking at none of them.
void exchangeExact(int fd, std::string_view request, std::size_t replyBytes, std::vector<char>& buffer);

} // namespace vantorel::bench
