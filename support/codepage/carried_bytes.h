#pragma once

#include "support/base/bytes.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace vantorel {

/// Copies what fits, and drops it from the front of both spans.
inline void moveBytes(ByteView& source, ByteSpan& target) {
    const std::size_t count = std::min(source.size(), target.size());
    copyBytes(target.data(), source.first(count));
    source = source.subspan(count);
    target = target.subspan(count);
}

/// Output that found no room and waits for the next buffer.
template <std::size_t Capacity>
class CarriedBytes {
public:
    static constexpr std::size_t capacity = Capacity;

    [[nodiscard]] bool empty() const { return begin_ == end_; }
    [[nodiscard]] std::size_t size() const { return end_ - begin_; }
    void clear() { begin_ = end_ = 0; }

    /// To produce the bytes in place: write into `storage()`, then tell their number.
    [[nodiscard]] ByteSpan storage() { return bytes_; }
    void setSize(std::size_t size) {
        begin_ = 0;
        end_ = size;
    }

    void assign(ByteView bytes) {
        copyBytes(bytes_.data(), bytes);
        setSize(bytes.size());
    }

    /// Moves what fits to the front of the target, and tells whether that was all.
    bool drainInto(ByteSpan& target) {
        if (empty()) {
            return true;
        }
        ByteView rest = ByteView(bytes_).subspan(begin_, size());
        moveBytes(rest, target);
        begin_ = end_ - rest.size();
        return empty();
    }

private:
    std::array<std::byte, Capacity> bytes_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace vantorel
