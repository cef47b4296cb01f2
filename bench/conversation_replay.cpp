#include "bench/conversation_replay.h"

#include <algorithm>
#include <sys/socket.h>

namespace vantorel::bench {

namespace {

std::size_t frameLength(const std::string& bytes, std::size_t at, const Framing& framing) {
    const std::size_t raw =
        (std::size_t{static_cast<unsigned char>(bytes[at])} << 8) | static_cast<unsigned char>(bytes[at + 1]);
    return raw & framing.lengthMask;
}

/// The length of the first frame of recorded bytes.
std::size_t firstFrameLength(const std::string& bytes, const Framing& framing) {
    return bytes.size() < 2 ? bytes.size() : std::min(bytes.size(), frameLength(bytes, 0, framing));
}

std::size_t differences(std::string_view a, std::string_view b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        count += a[i] != b[i];
    }
    return count;
}

} // namespace

bool readFrame(int fd, const Framing& framing, std::string& into) {
    unsigned char header[2];
    if (!readExact(fd, header, 1)) {
        return false;
    }
    if (!readExact(fd, header + 1, 1)) {
        die("a frame ended in its header");
    }
    const std::size_t length = ((std::size_t{header[0]} << 8) | header[1]) & framing.lengthMask;
    if (length < 2) {
        die("a frame gave a length shorter than its header");
    }
    const std::size_t at = into.size();
    into.append(reinterpret_cast<const char*>(header), 2);
    into.resize(at + length);
    if (!readExact(fd, into.data() + at + 2, length - 2)) {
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
    const auto fits = [&](std::size_t index) {
        const std::string& recorded = conversation_[index].request;
        return firstFrameLength(recorded, framing_) == firstFrame.size();
    };
    // In step with the recording, differing bytes are sequence numbers and keys of the moment.
    if (next < count && fits(next)) {
        return next;
    }
    std::size_t best = count;
    std::size_t fewest = SIZE_MAX;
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
        die("the benchmark's server has no recorded request like the one that came");
    }
    return best;
}

void ConversationServer::serve(Descriptor client) const {
    std::size_t next = 0;
    std::string request;
    std::string adapted;
    for (;;) {
        request.clear();
        if (!readFrame(client.get(), framing_, request)) {
            return;
        }
        const std::size_t index = exchangeFor(request, next);
        const Exchange& exchange = conversation_[index];
        while (request.size() < exchange.request.size()) {
            if (!readFrame(client.get(), framing_, request)) {
                return;
            }
        }
        next = index + 1;
        if (writer_ && writer_(index, request, client.get())) {
            continue;
        }
        if (adapter_ && adapter_(exchange, request, adapted)) {
            writeAll(client.get(), adapted);
        } else {
            writeAll(client.get(), exchange.reply);
        }
    }
}

std::size_t findExchange(const Conversation& conversation, std::string_view beginning, std::size_t from) {
    for (std::size_t index = from; index < conversation.size(); ++index) {
        if (conversation[index].request.find(beginning) != std::string::npos) {
            return index;
        }
    }
    die("the recording has no such request");
}

void exchangeExact(int fd, std::string_view request, std::size_t replyBytes, std::vector<char>& buffer) {
    writeAll(fd, request);
    for (std::size_t got = 0; got < replyBytes;) {
        const ssize_t count = ::recv(fd, buffer.data(), std::min(buffer.size(), replyBytes - got), 0);
        if (count <= 0) {
            die("the reply ended early");
        }
        got += static_cast<std::size_t>(count);
    }
}

} // namespace vantorel::bench
