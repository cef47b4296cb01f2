/*
 * Plays the server's side of a recorded conversation. For each client, serve reads a request frame
 * by frame, finds the recorded exchange it matches and sends the recorded reply, unless the writer
 * answers the request itself or the adapter supplies a changed reply. Each client has its own
 * place in the recording, held in local variables, so the threads of ClientThreads share the
 * conversation without a lock. findExchange and exchangeExact serve the other side: finding a
 * request in the recording and sending it for a reply of known size.
 */
#include "bench/conversation_replay.h"

#include <algorithm>
#include <sys/socket.h>

namespace vantorel::bench {

namespace {

bool longLength(const Framing& framing, std::size_t frame) {
    return framing.longLengthsAfterFirst && frame > 0;
}

// Lengths are big-endian, and the mask applies to the two-byte form alone. With a mask of 0x7FFF,
// the bytes 0x81 0x2C give 0x812C and then 0x012C, which is 300.
std::size_t frameLength(const std::string& bytes, std::size_t at, const Framing& framing, bool longer) {
    std::size_t raw = 0;
    for (std::size_t i = 0; i < (longer ? 4 : 2); ++i) {
        raw = (raw << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return longer ? raw : raw & framing.lengthMask;
}

/// The length of the first frame of recorded bytes, sent as the connection's frame `frame`.
std::size_t firstFrameLength(const std::string& bytes, const Framing& framing, std::size_t frame) {
    const bool longer = longLength(framing, frame);
    // Recorded bytes too short for a header count as one frame, and a length beyond the recording
    // is cut to it.
    return bytes.size() < (longer ? 4 : 2) ? bytes.size()
                                           : std::min(bytes.size(), frameLength(bytes, 0, framing, longer));
}

// `b` must be at least as long as `a`. exchangeFor makes sure of it by comparing only with
// requests whose first frame has the same length.
std::size_t differences(std::string_view a, std::string_view b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        count += a[i] != b[i];
    }
    return count;
}

} // namespace

bool readFrame(int fd, const Framing& framing, std::string& into, std::size_t frame) {
    const std::size_t size = longLength(framing, frame) ? 4 : 2;
    unsigned char header[4];
    // The first byte is read alone to tell a client that left between frames, which is a normal
    // end, from one that broke off inside a header.
    if (!readExact(fd, header, 1)) {
        return false;
    }
    if (!readExact(fd, header + 1, size - 1)) {
        die("a frame ended in its header");
    }
    // The frame is added, header included, behind what `into` already holds, so a request of
    // several frames builds up in one string.
    const std::size_t at = into.size();
    into.append(reinterpret_cast<const char*>(header), size);
    const std::size_t length = frameLength(into, at, framing, size == 4);
    // The length includes the header; a smaller one would make the subtraction below wrap around.
    if (length < size) {
        die("a frame gave a length shorter than its header");
    }
    into.resize(at + length);
    if (!readExact(fd, into.data() + at + size, length - size)) {
        die("a frame ended in the middle");
    }
    return true;
}

ConversationServer::ConversationServer(const Conversation& conversation, Framing framing, ReplyAdapter adapter,
                                       ReplyWriter writer)
    : conversation_(conversation), framing_(framing), adapter_(std::move(adapter)), writer_(std::move(writer)),
      clients_([this](Descriptor client) { serve(std::move(client)); }) {}

std::size_t ConversationServer::exchangeFor(const std::string& firstFrame, std::size_t next) const {
    const std::size_t count = conversation_.size();
    // The first recorded request holds the connection's first frame.
    const auto fits = [&](std::size_t index) {
        const std::string& recorded = conversation_[index].request;
        return firstFrameLength(recorded, framing_, index) == firstFrame.size();
    };
    // In step with the recording, differing bytes are sequence numbers and keys of the moment.
    if (next < count && fits(next)) {
        return next;
    }
    std::size_t best = count;
    std::size_t fewest = SIZE_MAX;
    // The search starts at `next` and wraps around: from 3 of 5 it goes 3, 4, 0, 1, 2. Only a
    // strictly smaller difference replaces the best, so of equals the first one met wins.
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t index = (next + step) % count;
        if (!fits(index)) {
            continue;
        }
        const std::size_t different = differences(firstFrame, conversation_[index].request);
        if (different < fewest) {
            fewest = different;
            best = index;
        }
    }
    if (best == count) {
        die("the benchmark's server has no recorded request like the one that came, of " +
            std::to_string(firstFrame.size()) + " bytes in its first frame, after exchange " + std::to_string(next) +
            " of " + std::to_string(count));
    }
    return best;
}

void ConversationServer::serve(Descriptor client) const {
    std::size_t next = 0;
    std::string request;
    std::string adapted;
    for (std::size_t frames = 0;; ++frames) {
        request.clear();
        if (!readFrame(client.get(), framing_, request, frames)) {
            return;
        }
        // The writer is asked first. When it returns true it has dealt with the request, which
        // still counts as one exchange of the recording.
        if (writer_ && writer_(next, request, client.get())) {
            ++next;
            continue;
        }
        const std::size_t index = exchangeFor(request, next);
        const Exchange& exchange = conversation_[index];
        // The match rests on the first frame; the recorded size tells how many more bytes belong
        // to the request. `frames` goes on counting, because the form of the length depends on it.
        while (request.size() < exchange.request.size()) {
            if (!readFrame(client.get(), framing_, request, ++frames)) {
                return;
            }
        }
        next = index + 1;
        // `adapted` is sent only if the adapter returns true.
        if (adapter_ && adapter_(exchange, request, adapted)) {
            writeAll(client.get(), adapted);
        } else {
            writeAll(client.get(), exchange.reply);
        }
    }
}

std::size_t findExchange(const Conversation& conversation, std::string_view beginning, std::size_t from) {
    for (std::size_t index = from; index < conversation.size(); ++index) {
        // The text may stand anywhere in the request, not just at its start.
        if (conversation[index].request.find(beginning) != std::string::npos) {
            return index;
        }
    }
    die("the recording has no such request");
}

void exchangeExact(int fd, std::string_view request, std::size_t replyBytes, std::vector<char>& buffer) {
    writeAll(fd, request);
    for (std::size_t got = 0; got < replyBytes;) {
        // Asking for no more than what is left keeps bytes after this reply in the socket. The
        // buffer must not be empty, as a read of zero bytes would look like the end.
        const ssize_t count = ::recv(fd, buffer.data(), std::min(buffer.size(), replyBytes - got), 0);
        if (count <= 0) {
            die("the reply ended early");
        }
        got += static_cast<std::size_t>(count);
    }
}

} // namespace vantorel::bench
