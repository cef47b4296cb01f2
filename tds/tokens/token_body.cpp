#include "tds/tokens/token_body.h"

#include "tds/packet/channel.h"

#include <bit>

namespace vantorel {

Status readUtf16Text(TdsNetReadBuffer& reader, std::size_t characters, std::u16string& text) {
    text.resize(characters);
    RETURN_IF_FAILED(reader.readBytes(writableBytesOf(text.data(), characters * sizeof(char16_t))));
    if constexpr (std::endian::native == std::endian::big) {
        for (char16_t& unit : text) {
            unit = reverseBytes(unit);
        }
    }
    return Status::Ok;
}

Status TokenBody::readText(std::size_t characters, std::u16string& text) {
    RETURN_IF_FAILED(take(characters * sizeof(char16_t)));
    return readUtf16Text(reader_, characters, text);
}

Status TokenBody::readByteText(std::u16string& text) {
    std::uint8_t characters = 0;
    RETURN_IF_FAILED(read(characters));
    return readText(characters, text);
}

Status TokenBody::readShortText(std::u16string& text) {
    std::uint16_t characters = 0;
    RETURN_IF_FAILED(read(characters));
    return readText(characters, text);
}

Status TokenBody::skipByteText() {
    std::uint8_t characters = 0;
    RETURN_IF_FAILED(read(characters));
    return skip(std::size_t{characters} * sizeof(char16_t));
}

Status TokenBody::overrun() {
    return channel_.protocolError(u" The server sent a TDS token whose contents run past its length.");
}

} // namespace vantorel
