#pragma once

#include "support/base/bytes.h"

#include <cstddef>
#include <optional>

namespace vantorel {

/// Reads the fields of an untrusted record. A field that is not all there reads as zero or as empty, and so does every
/// later one, so a caller asks once, after a group of fields, whether the record was cut short.
class AuthFieldReader {
public:
    explicit AuthFieldReader(ByteView record) : record_(record) {}

    ByteView readBytes(std::size_t count) {
        if (cutAt_ || count > record_.size() - position_) {
            cutAt_ = position_;
            return {};
        }
        position_ += count;
        return record_.subspan(position_ - count, count);
    }

    template <typename Number>
    Number readLittleEndian() {
        const ByteView bytes = readBytes(sizeof(Number));
        return bytes.empty() ? 0 : loadLittleEndian<Number>(bytes.data());
    }

    template <typename Number>
    Number readBigEndian() {
        return reverseBytes(readLittleEndian<Number>());
    }

    void skip(std::size_t count) { readBytes(count); }

    bool atEnd() const { return position_ == record_.size(); }
    std::size_t size() const { return record_.size(); }

    /// The offset of the first field that was not all there.
    std::optional<std::size_t> cutAt() const { return cutAt_; }

private:
    ByteView record_;
    std::size_t position_ = 0;
    std::optional<std::size_t> cutAt_;
};

} // namespace vantorel
