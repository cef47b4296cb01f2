#include "tds/packet/prelogin_reply.h"

#include "tds/packet/packet_reader.h"

#include <array>

namespace vantorel {
namespace {

enum PreloginOption : std::uint8_t { Version, Encryption, Instance, ThreadId, Mars, TraceId, Terminator = 0xFF };

using OptionLengths = std::array<std::uint16_t, TraceId + 1>;

Status readOptionTable(TdsNetReadBuffer& reader, OptionLengths& lengths) {
    constexpr std::size_t offsetSize = 2;
    RETURN_IF_FAILED(reader.beginReply());
    while (reader.currentToken != Terminator) {
        std::uint16_t length = 0;
        RETURN_IF_FAILED(reader.skipBytes(offsetSize));
        RETURN_IF_FAILED(reader.readBytesReversed(writableBytesOf(&length, sizeof length)));
        if (reader.currentToken < lengths.size()) {
            lengths[reader.currentToken] = length;
        }
        RETURN_IF_FAILED(reader.readByte(reader.currentToken));
    }
    return Status::Ok;
}

Status readFirstByte(TdsNetReadBuffer& reader, std::uint16_t length, std::optional<std::uint8_t>& value) {
    if (length == 0) {
        return Status::Ok;
    }
    std::uint8_t first = 0;
    RETURN_IF_FAILED(reader.readByte(first));
    RETURN_IF_FAILED(reader.skipBytes(length - 1U));
    value = first;
    return Status::Ok;
}

} // namespace

Status tdsReadPreloginReply(TdsNetReadBuffer& reader, TdsPreloginReply& reply) {
    OptionLengths lengths{};
    if (failed(readOptionTable(reader, lengths))) {
        reader.currentToken = 0;
        return Status::Failed;
    }
    RETURN_IF_FAILED(readFirstByte(reader, lengths[Version], reply.serverMajorVersion));
    RETURN_IF_FAILED(readFirstByte(reader, lengths[Encryption], reply.encryption));
    for (const PreloginOption option : {Instance, ThreadId, Mars, TraceId}) {
        RETURN_IF_FAILED(reader.skipBytes(lengths[option]));
    }
    return Status::Ok;
}

} // namespace vantorel
