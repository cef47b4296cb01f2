#include "support/base/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantorel {
namespace {

void* reportingFailure(void* block) {
    if (block == nullptr) {
        ramAddMemoryError();
    }
    return block;
}

template <typename To, typename From>
RamBlock<To> terminatedCopy(std::basic_string_view<From> text) {
    RamBlock<To> copy = ramAllocBlock<To>(text.size() + 1);
    if (copy) {
        *std::transform(text.begin(), text.end(), copy.get(),
                        [](From element) { return static_cast<To>(static_cast<unsigned char>(element)); }) = 0;
    }
    return copy;
}

} // namespace

void* ramAllocC(std::size_t size) noexcept {
    return reportingFailure(std::malloc(std::max<std::size_t>(size, 1)));
}

void ramFreeC(void* block) noexcept {
    std::free(block);
}

void* ramResize(void* block, std::size_t size) noexcept {
    return reportingFailure(std::realloc(block, std::max<std::size_t>(size, 1)));
}

Status ramResizeZ(void*& block, std::size_t size) noexcept {
    constexpr std::size_t keptBytes = 4;
    void* resized = ramResize(block, size);
    if (resized == nullptr) {
        return Status::Failed;
    }
    if (size > keptBytes) {
        std::memset(static_cast<std::byte*>(resized) + keptBytes, 0, size - keptBytes);
    }
    block = resized;
    return Status::Ok;
}

void ramWipe(void* block, std::size_t size) noexcept {
    if (size != 0) {
        explicit_bzero(block, size);
    }
}

Status butxpand(RamBlock<std::byte>& buffer, std::size_t& size, std::size_t used, std::size_t needed) noexcept {
    constexpr std::size_t step = 512;
    if (buffer && size - used >= needed) {
        return Status::Ok;
    }
    if (needed > SIZE_MAX - step - size) {
        return failOutOfMemory();
    }
    const std::size_t newSize = size + needed / step * step + step;
    auto* resized = static_cast<std::byte*>(ramResize(buffer.get(), newSize));
    if (resized == nullptr) {
        return Status::Failed;
    }
    ignoreOutcome(buffer.release());
    buffer.reset(resized);
    size = newSize;
    return Status::Ok;
}

RamBlock<char16_t> ramAllocStrW(std::string_view text) noexcept {
    return terminatedCopy<char16_t>(text);
}

RamBlock<char> ramAllocStr(std::u16string_view text) noexcept {
    return terminatedCopy<char>(text);
}

} // namespace vantorel
