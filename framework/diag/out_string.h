#pragma once

#include "framework/diag/odbc.h"
#include "support/base/bytes.h"
#include "support/text/substring.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vantorel {

/// An application's output buffer with its length target; it owns nothing. The buffer and every target may be null
/// and need not be aligned. The length target always receives the length of the whole value; a value that does not
/// fit is cut, with warning 01004.
class BaseOutString {
public:
    BaseOutString() = default;

    /// For column and parameter values. Capacities count bytes, and a negative one counts as 0. A flag target of its
    /// own receives SQL_NULL_DATA for NULL and 0 for a value.
    BaseOutString(void* buffer, SQLLEN capacity, SQLLEN* length, SQLLEN* flag = nullptr,
                  std::size_t terminatorWidth = 1)
        : buffer_(static_cast<std::byte*>(buffer)), capacity_(capacity > 0 ? static_cast<std::size_t>(capacity) : 0),
          length_(reinterpret_cast<std::byte*>(length)),
          flag_(flag != length ? reinterpret_cast<std::byte*>(flag) : nullptr), terminatorWidth_(terminatorWidth),
          lengthOnly_(length_ != nullptr && flag_ == nullptr) {}

    /// For the functions whose length targets are narrower. A length beyond such a target reads as its largest value.
    static BaseOutString withShortLength(void* buffer, SQLLEN capacity, SQLSMALLINT* length,
                                         std::size_t terminatorWidth = 1);
    static BaseOutString withIntegerLength(void* buffer, SQLLEN capacity, SQLINTEGER* length,
                                           std::size_t terminatorWidth = 1);

    /// For `setTextW`, where the function counts its buffer in characters.
    static BaseOutString ofCharacters(SQLWCHAR* buffer, SQLLEN characters, SQLSMALLINT* length);
    static BaseOutString ofCharacters(SQLWCHAR* buffer, SQLLEN characters, SQLINTEGER* length);

    std::byte* buffer() const { return buffer_; }
    std::size_t capacity() const { return capacity_; }
    /// Empty without a buffer.
    ByteSpan bytes() const { return {buffer_, buffer_ != nullptr ? capacity_ : 0}; }
    std::size_t terminatorWidth() const { return terminatorWidth_; }
    bool hasLengthTarget() const { return length_ != nullptr; }

    /// The same targets with only the beginning of the buffer.
    BaseOutString cutTo(std::size_t capacity) const {
        BaseOutString cut = *this;
        cut.capacity_ = capacity < capacity_ ? capacity : capacity_;
        return cut;
    }

    /// Reports a value that the caller has written to the buffer itself: its length, or SQL_NO_TOTAL.
    void setLength(SQLLEN length) const {
        if (lengthOnly_) [[likely]] {
            std::memcpy(length_, &length, sizeof length);
            return;
        }
        storeLength(length);
        storeFlag(false);
    }
    void setLength(std::size_t length) const { setLength(static_cast<SQLLEN>(length)); }

    /// A value of fixed size, for which the capacity does not count.
    template <typename Value>
    void setFixed(const Value& value) const {
        if (buffer_ != nullptr) {
            std::memcpy(buffer_, &value, sizeof value);
        }
        setLength(sizeof value);
    }

    /// Reports NULL and leaves an empty text in the buffer. With neither target it fails with 22002.
    Status setNull(std::size_t terminatorWidth) const;

    /// The bytes, followed by so many zero bytes.
    void setData(ByteView data, std::size_t terminatorWidth = 0) const {
        setLength(data.size());
        copy(data, terminatorWidth);
    }
    /// The same; with `swap` the two bytes of each UTF-16 unit change places.
    void setDataSwapped(ByteView data, std::size_t terminatorWidth, bool swap) const;
    /// The same, but the flag target is left alone.
    void setDataAll(ByteView data, std::size_t terminatorWidth = 0) const;

    /// Terminated UTF-16 text; the length target counts characters.
    void setTextW(std::u16string_view text) const;
    /// The same where the length target counts bytes.
    void setTextBytesW(std::u16string_view text) const;

    /// Terminated 8-bit text. The terminator has two bytes for the class `Utf16` or the width 2, else one.
    void setString(ZoSubString text) const;
    void setText(std::string_view text, std::size_t terminatorWidth) const;
    void setText(std::string_view text) const { setText(text, terminatorWidth_); }

    /// How far the buffer and the targets move from one element of an array to the next. Each that is null moves by 0,
    /// so that it stays null.
    struct ArrayStep {
        std::size_t buffer = 0;
        std::size_t length = 0;
        std::size_t flag = 0;
    };
    /// The flag target moves as the length target does.
    ArrayStep arrayStep(std::size_t bufferStride, std::size_t lengthStride) const {
        return {buffer_ != nullptr ? bufferStride : 0, length_ != nullptr ? lengthStride : 0,
                flag_ != nullptr ? lengthStride : 0};
    }
    /// Moves the buffer and the targets by so many elements of a step that `arrayStep` made for them.
    void moveBy(const ArrayStep& step, std::size_t count) {
        buffer_ += step.buffer * count;
        length_ += step.length * count;
        flag_ += step.flag * count;
    }
    /// The same by one element.
    void moveBy(const ArrayStep& step) {
        buffer_ += step.buffer;
        length_ += step.length;
        flag_ += step.flag;
    }

    /// Moves the buffer and the targets by whole rows. A row size of 0 means column-wise binding.
    void advanceRows(std::size_t rowSize, std::size_t count) { moveRows(rowSize, static_cast<std::ptrdiff_t>(count)); }
    void retreatRows(std::size_t rowSize, std::size_t count) { moveRows(rowSize, -static_cast<std::ptrdiff_t>(count)); }

    /// An element of the array that the length target begins; SQL_NULL_DATA without a target.
    SQLLEN getLengthAt(std::size_t index) const;

private:
    void storeLength(SQLLEN length) const {
        if (length_ == nullptr) {
            return;
        }
        if (lengthWidth_ == sizeof length) [[likely]] {
            std::memcpy(length_, &length, sizeof length);
        } else {
            storeNarrowLength(length);
        }
    }

    void storeFlag(bool isNull) const {
        if (flag_ != nullptr) [[unlikely]] {
            const SQLLEN value = isNull ? SQL_NULL_DATA : 0;
            std::memcpy(flag_, &value, sizeof value);
        }
    }

    void storeNarrowLength(SQLLEN length) const;
    /// Answers the number of data bytes that were copied.
    std::size_t copy(ByteView data, std::size_t terminatorWidth) const;
    void copyUnits(std::u16string_view text) const;
    void moveRows(std::size_t rowSize, std::ptrdiff_t count);

    std::byte* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::byte* length_ = nullptr;
    std::byte* flag_ = nullptr;
    std::size_t terminatorWidth_ = 1;
    std::size_t lengthWidth_ = sizeof(SQLLEN);
    /// The length target is an SQLLEN, and no flag target of its own stands beside it: a value's length is one store.
    /// Moving the targets keeps it, since a target that is null stays null.
    bool lengthOnly_ = false;
};

/// Writes a number or a pointer through an optional output argument.
template <typename Target, typename Value>
void storeIfWanted(Target* target, Value value) {
    if (target != nullptr) {
        storeUnaligned(target, static_cast<Target>(value));
    }
}

} // namespace vantorel
