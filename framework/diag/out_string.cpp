#include "framework/diag/out_string.h"

#include "framework/diag/errors.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vantorel {
namespace {

constexpr std::size_t unitSize = sizeof(char16_t);

SQLLEN bytesOfCharacters(SQLLEN characters) {
    constexpr auto factor = static_cast<SQLLEN>(unitSize);
    return std::clamp<SQLLEN>(characters, 0, std::numeric_limits<SQLLEN>::max() / factor) * factor;
}

template <typename Number>
void storeCapped(std::byte* target, SQLLEN value) {
    const auto capped = static_cast<Number>(std::min<SQLLEN>(value, std::numeric_limits<Number>::max()));
    std::memcpy(target, &capped, sizeof capped);
}

template <typename Number>
SQLLEN loadLength(const std::byte* source) {
    Number value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

} // namespace

BaseOutString BaseOutString::withShortLength(void* buffer, SQLLEN capacity, SQLSMALLINT* length,
                                             std::size_t terminatorWidth) {
    BaseOutString out(buffer, capacity, nullptr, nullptr, terminatorWidth);
    out.length_ = reinterpret_cast<std::byte*>(length);
    out.lengthWidth_ = sizeof *length;
    out.lengthOnly_ = false;
    return out;
}

BaseOutString BaseOutString::withIntegerLength(void* buffer, SQLLEN capacity, SQLINTEGER* length,
                                               std::size_t terminatorWidth) {
    BaseOutString out(buffer, capacity, nullptr, nullptr, terminatorWidth);
    out.length_ = reinterpret_cast<std::byte*>(length);
    out.lengthWidth_ = sizeof *length;
    out.lengthOnly_ = false;
    return out;
}

BaseOutString BaseOutString::ofCharacters(SQLWCHAR* buffer, SQLLEN characters, SQLSMALLINT* length) {
    return withShortLength(buffer, bytesOfCharacters(characters), length, unitSize);
}

BaseOutString BaseOutString::ofCharacters(SQLWCHAR* buffer, SQLLEN characters, SQLINTEGER* length) {
    return withIntegerLength(buffer, bytesOfCharacters(characters), length, unitSize);
}

Status BaseOutString::setNull(std::size_t terminatorWidth) const {
    if (length_ == nullptr && flag_ == nullptr) {
        return fail(Error::IndicatorRequired);
    }
    storeLength(SQL_NULL_DATA);
    storeFlag(true);
    if (buffer_ != nullptr) {
        std::memset(buffer_, 0, std::min(capacity_, std::max<std::size_t>(terminatorWidth, 1)));
    }
    return Status::Ok;
}

void BaseOutString::setDataSwapped(ByteView data, std::size_t terminatorWidth, bool swap) const {
    setLength(data.size());
    const std::size_t copied = copy(data, terminatorWidth);
    for (std::size_t index = 0; swap && index + 1 < copied; index += unitSize) {
        std::swap(buffer_[index], buffer_[index + 1]);
    }
}

void BaseOutString::setDataAll(ByteView data, std::size_t terminatorWidth) const {
    storeLength(static_cast<SQLLEN>(data.size()));
    copy(data, terminatorWidth);
}

void BaseOutString::setTextW(std::u16string_view text) const {
    setLength(text.size());
    copyUnits(text);
}

void BaseOutString::setTextBytesW(std::u16string_view text) const {
    setLength(text.size() * unitSize);
    copyUnits(text);
}

void BaseOutString::setString(ZoSubString text) const {
    setText(text.view(), text.codePageClass() == zoCPType::Utf16 ? unitSize : 1);
}

void BaseOutString::setText(std::string_view text, std::size_t terminatorWidth) const {
    setData(std::as_bytes(std::span(text)), terminatorWidth == unitSize ? unitSize : 1);
}

SQLLEN BaseOutString::getLengthAt(std::size_t index) const {
    if (length_ == nullptr) {
        return SQL_NULL_DATA;
    }
    const std::byte* const element = length_ + index * lengthWidth_;
    if (lengthWidth_ == sizeof(SQLLEN)) {
        return loadLength<SQLLEN>(element);
    }
    return lengthWidth_ == sizeof(SQLSMALLINT) ? loadLength<SQLSMALLINT>(element) : loadLength<SQLINTEGER>(element);
}

void BaseOutString::storeNarrowLength(SQLLEN length) const {
    if (lengthWidth_ == sizeof(SQLSMALLINT)) {
        storeCapped<SQLSMALLINT>(length_, length);
    } else {
        storeCapped<SQLINTEGER>(length_, length);
    }
}

std::size_t BaseOutString::copy(ByteView data, std::size_t terminatorWidth) const {
    if (buffer_ == nullptr) {
        return 0;
    }
    std::size_t count = data.size();
    if (capacity_ < count + terminatorWidth) [[unlikely]] {
        warn(Error::DataTruncated);
        terminatorWidth = std::min(terminatorWidth, capacity_);
        count = capacity_ - terminatorWidth;
    }
    if (count != 0) {
        // A driver may have read the value into the application's buffer already.
        std::memmove(buffer_, data.data(), count);
    }
    std::fill_n(buffer_ + count, terminatorWidth, std::byte{0});
    return count;
}

void BaseOutString::copyUnits(std::u16string_view text) const {
    // An odd capacity would end the text in the middle of a unit.
    BaseOutString wholeUnits = *this;
    if (capacity_ > unitSize) {
        wholeUnits.capacity_ -= capacity_ % unitSize;
    }
    wholeUnits.copy(std::as_bytes(std::span(text)), unitSize);
}

void BaseOutString::moveRows(std::size_t rowSize, std::ptrdiff_t count) {
    const auto move = [rowSize, count](std::byte*& address, std::size_t elementSize) {
        if (address != nullptr) {
            address += static_cast<std::ptrdiff_t>(rowSize != 0 ? rowSize : elementSize) * count;
        }
    };
    move(buffer_, capacity_);
    move(length_, lengthWidth_);
    move(flag_, sizeof(SQLLEN));
}

} // namespace vantorel
