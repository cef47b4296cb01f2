#pragma once

#include "support/base/array.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace vantorel {

/// A row of marks, one bit each. Indexes are below the count.
class ZoBitArray {
public:
    /// Gives the array `count` bits, all clear. A failure leaves it empty.
    Status initialize(std::size_t count) {
        bitCount_ = 0;
        bitBytes_.deleteContents();
        RETURN_IF_FAILED(bitBytes_.setCount(count / CHAR_BIT + 1));
        bitCount_ = count;
        return Status::Ok;
    }

    std::size_t getCount() const { return bitCount_; }
    bool test(std::size_t index) const { return (bitBytes_[index / CHAR_BIT] & maskOf(index)) != 0; }
    void set(std::size_t index) { bitBytes_[index / CHAR_BIT] |= maskOf(index); }
    void clear(std::size_t index) { bitBytes_[index / CHAR_BIT] &= static_cast<std::uint8_t>(~maskOf(index)); }

private:
    static std::uint8_t maskOf(std::size_t index) { return static_cast<std::uint8_t>(1U << (index % CHAR_BIT)); }

    ZoArray<std::uint8_t> bitBytes_;
    std::size_t bitCount_ = 0;
};

} // namespace vantorel
