#include "bench/reply_server.h"

namespace vantorel::bench {

namespace {

/// Enough of a request to hold its key; the rest of a long one is read and dropped.
constexpr std::size_t keptRequestBytes = 64 * 1024;

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    return value;
}

/// The last token of a reply: DONE, final, nothing counted.
std::string bareDone() {
    std::string tokens(13, '\0');
    tokens[0] = static_cast<char>(0xFD);
    return packetize(tokens, 4096, 0);
}

} // namespace

std::string requestKey(PacketType type, std::string_view payload) {
    std::string key(1, static_cast<char>(type));
    if (type != PacketType::Batch && type != PacketType::Rpc) {
        return key;
    }
    // From TDS 7.2 on both begin with the headers that carry the transaction, led by their total length. Before, they
    // have none: their first bytes are text or a procedure's name, which read as that length go past the end.
    const std::size_t headers = littleEndian32(payload, 0);
    const std::string_view body = headers > payload.size() ? payload : payload.substr(headers);
    if (type == PacketType::Batch) {
        return key.append(body);
    }
    if (body.size() < 2) {
        return key;
    }
    const std::size_t nameLength = littleEndian32(body.substr(0, 2), 0);
    constexpr std::size_t byNumber = 0xFFFF;
    return key.append(body.substr(0, 2 + (nameLength == byNumber ? 2 : 2 * nameLength)));
}

void ReplyBook::add(const Conversation& conversation) {
    for (const Exchange& exchange : conversation) {
        std::string reply = exchange.reply;
        replies_.try_emplace(requestKey(exchange.type, tokensOf(exchange.request)),
                             [reply](int fd) { writeAll(fd, reply); });
    }
}

void ReplyBook::add(std::string key, Writer writer) {
    replies_[std::move(key)] = std::move(writer);
}

const ReplyBook::Writer* ReplyBook::find(const Message& request) const {
    const auto found = replies_.find(requestKey(request.type, request.payload));
    return found == replies_.end() ? nullptr : &found->second;
}

ReplyServer::ReplyServer(const ReplyBook& book)
    : book_(book), clients_([this](Descriptor client) { serve(std::move(client)); }) {}

void ReplyServer::serve(Descriptor client) const {
    static const std::string done = bareDone();
    Message request;
    while (readMessage(client.get(), request, keptRequestBytes)) {
        if (request.type == PacketType::Attention) {
            continue;
        }
        if (const ReplyBook::Writer* writer = book_.find(request)) {
            (*writer)(client.get());
        } else if (request.type == PacketType::Batch) {
            writeAll(client.get(), done);
        } else {
            die("the benchmark's server has no reply recorded for a request of type " +
                std::to_string(static_cast<int>(request.type)));
        }
    }
}

} // namespace vantorel::bench
