/*
 * Keeps the memory, position and character-set settings of a packet buffer in step; a change of
 * memory goes through `release`, so pointer, capacity and position start again together.
 */
#include "oracle/tns/net_buffer.h"

#include "support/codepage/character_converter.h"

#include <new>

namespace vantorel {

void TTCNetBuffer::release() {
    storage_.reset();
    buffer_ = nullptr;
    capacity_ = 0;
    position_ = 0;
}

TTCStatus TTCNetBuffer::allocate(std::size_t size) {
    release();
    // The old area is already gone here, so a failed request leaves a null buffer with capacity 0.
    storage_.reset(new (std::nothrow) std::byte[size]());
    if (!storage_) {
        return TTCStatus::OutOfMemory;
    }
    buffer_ = storage_.get();
    capacity_ = size;
    return TTCStatus::Ok;
}

TTCStatus TTCNetBuffer::allocateInitial() {
    constexpr std::size_t initialSize = 512;
    const TTCStatus outcome = allocate(initialSize);
    status_ = TTCStatus::Ok;
    return outcome;
}

TTCStatus TTCNetBuffer::setPosition(std::size_t offset) {
    if (offset > capacity_) {
        return TTCStatus::Error;
    }
    position_ = offset;
    return TTCStatus::Ok;
}

void TTCNetBuffer::setCodePage(CharacterConverter* converter, std::int32_t codePage) {
    converter_ = converter;
    codePage_ = codePage;
    maxCharSize_ = 1;
    if (converter != nullptr) {
        const std::size_t size = converter->wnMaxCharSize(codePage < 0 ? -codePage : codePage);
        // A converter that answers 0 counts as four bytes per character.
        maxCharSize_ = size == 0 ? 4 : size;
    }
}

} // namespace vantorel
