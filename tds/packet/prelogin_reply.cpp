#include "tds/packet/prelogin_reply.h"

#include "tds/packet/packet_reader.h"

#include <array>

namespace vantorel {
namespace {

using enum TdsPreloginOption;

constexpr std::uint8_t optionByte(TdsPreloginOption option) {
    return static_cast<std::uint8_t>(option);
}

using OptionLengths = std::array<std::uint16_t, optionByte(TraceId) + 1>;

Status readOptionTable(TdsNetReadBuffer& reader, OptionLengths& lengths) {
    constexpr std::size_t offsetSize = 2;
    RETURN_IF_FAILED(reader.beginReply());
    while (reader.currentToken != optionByte(Terminator)) {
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
    RETURN_IF_FAILED(readFirstByte(reader, lengths[optionByte(Version)], reply.serverMajorVersion));
    RETURN_IF_FAILED(readFirstByte(reader, lengths[optionByte(Encryption)], reply.encryption));
    for (const TdsPreloginOption option : {Instance, ThreadId, Mars, TraceId}) {
        RETURN_IF_FAILED(reader.skipBytes(lengths[optionByte(option)]));
    }
    return Status::Ok;
}

} // namespace vantorel
