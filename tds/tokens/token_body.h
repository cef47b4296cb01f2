#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "tds/packet/packet_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel {

class TdsChannel;

/// Reads the body of a token that announces its length, and never beyond it: a field that would pass the end is a
/// reply that cannot be followed, which breaks the channel. What the reader does not take is skipped by `finish`.
class TokenBody {
public:
    TokenBody(TdsNetReadBuffer& reader, TdsChannel& channel, std::size_t length)
        : reader_(reader), channel_(channel), remaining_(length) {}

    std::size_t remaining() const { return remaining_; }

    template <typename Number>
    [[nodiscard]] Status read(Number& value) {
        RETURN_IF_FAILED(take(sizeof value));
        return reader_.readNumber(value);
    }

    [[nodiscard]] Status readBytes(ByteSpan target) {
        RETURN_IF_FAILED(take(target.size()));
        return reader_.readBytes(target);
    }

    [[nodiscard]] Status skip(std::size_t count) {
        RETURN_IF_FAILED(take(count));
        return reader_.skipBytes(count);
    }

    /// UTF-16 text of so many characters.
    [[nodiscard]] Status readText(std::size_t characters, std::u16string& text);
    /// With a length byte, or a 16-bit length, in front.
    [[nodiscard]] Status readByteText(std::u16string& text);
    [[nodiscard]] Status readShortText(std::u16string& text);
    [[nodiscard]] Status skipByteText();

    /// Skips what the token holds beyond the fields that were read.
    [[nodiscard]] Status finish() { return reader_.skipBytes(std::exchange(remaining_, 0)); }

    /// Posts the failure for a field that passes the token's end, and breaks the channel.
    [[nodiscard]] Status overrun();

private:
    Status take(std::size_t count) {
        if (count > remaining_) [[unlikely]] {
            return overrun();
        }
        remaining_ -= count;
        return Status::Ok;
    }

    TdsNetReadBuffer& reader_;
    TdsChannel& channel_;
    std::size_t remaining_;
};

/// Reads UTF-16 text of so many characters from the reply, which gives it little-endian.
[[nodiscard]] Status readUtf16Text(TdsNetReadBuffer& reader, std::size_t characters, std::u16string& text);

} // namespace vantorel
