// The layout of the define buffer: for each column an indicator block, perhaps a lengths block, and its values, each
// holding one element per row of a fetch, at the stride by which the engine steps.

#include "oracle/statement/row_buffer.h"

#include "oracle/statement/oracle_types.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantorel {
namespace {

/// The define size of a column that the server describes with no length but does send.
constexpr std::uint32_t sizeOfUnsizedValue = 5;
/// What a LONG streamed into its own source may hold.
constexpr std::uint32_t longSourceDefineSize = 2000000000;
constexpr std::size_t longLengthSize = sizeof(std::uint32_t);

std::size_t takeBlock(std::size_t& offset, std::size_t bytes) {
    const std::size_t start = offset;
    offset = alignToWord(offset + bytes);
    return start;
}

bool hasLengthsBlock(OracleType type, bool mode2) {
    if (type == OracleType::Char) {
        return mode2;
    }
    const OracleTypeTraits* traits = findOracleTypeTraits(type);
    return traits != nullptr && traits->hasLengths;
}

void layOutLong(const ColumnShape& shape, const RowLayoutSettings& settings, std::size_t& offset,
                ColumnLayout& layout) {
    if (settings.longsInMemory && !settings.staticMode) {
        // The element holds the pointer to the column's source, which the value streams into.
        offset = (offset + alignof(void*) - 1) & ~(alignof(void*) - 1);
        layout.defineSize = longSourceDefineSize;
        layout.stride = sizeof(void*);
        layout.data = takeBlock(offset, sizeof(void*));
        return;
    }
    std::uint32_t capacity = settings.longBufferLength;
    if (settings.staticMode) {
        capacity = shape.valueSize >= longLengthSize ? shape.valueSize - static_cast<std::uint32_t>(longLengthSize) : 0;
    }
    // The element is the value's 32-bit length and room for `capacity` bytes behind it.
    layout.longCapacity = capacity;
    layout.defineSize = capacity + static_cast<std::uint32_t>(longLengthSize);
    layout.stride = layout.defineSize;
    layout.data = takeBlock(offset, layout.stride * settings.rows);
}

void layOutLocator(const ColumnShape& shape, const RowLayoutSettings& settings, std::size_t& offset,
                   ColumnLayout& layout) {
    std::size_t element = settings.locatorSize;
    if (settings.staticMode && !settings.procedureCall) {
        // The static cache keeps the value in the element too.
        element = std::max<std::size_t>(element, alignToWord(std::size_t{shape.valueSize} + longLengthSize));
    }
    layout.defineSize = static_cast<std::uint32_t>(element);
    layout.stride = element;
    layout.data = takeBlock(offset, element * settings.rows);
}

} // namespace

ColumnLayout layOutColumn(const ColumnShape& shape, const RowLayoutSettings& settings, std::size_t& offset) {
    ColumnLayout layout;
    const std::size_t rows = settings.rows;
    offset = alignToWord(offset);
    layout.indicators = takeBlock(offset, sizeof(std::int16_t) * rows);
    layout.emptyColumn = shape.empty && !isLongType(shape.type);

    if (isLongType(shape.type)) {
        layOutLong(shape, settings, offset, layout);
        return layout;
    }
    if (shape.type == OracleType::Object) {
        layout.lengths = offset;
        offset += sizeof(std::uint16_t) * rows;
        offset = alignToWord(offset);
        layOutLocator(shape, settings, offset, layout);
        return layout;
    }
    if (isLobType(shape.type)) {
        layOutLocator(shape, settings, offset, layout);
        return layout;
    }
    if (hasLengthsBlock(shape.type, settings.mode2)) {
        layout.lengths = takeBlock(offset, sizeof(std::uint16_t) * rows);
    }
    if (layout.emptyColumn) {
        layout.defineSize = 0;
        return layout;
    }
    if (shape.type == OracleType::BinaryDouble) {
        offset = (offset + alignof(double) - 1) & ~(alignof(double) - 1);
    }
    layout.defineSize = shape.valueSize != 0 ? shape.valueSize : sizeOfUnsizedValue;
    layout.stride = defineStride(shape.type, layout.defineSize);
    layout.data = takeBlock(offset, layout.stride * rows);
    return layout;
}

bool OracleRowBuffer::allocate(std::size_t size) {
    release();
    const std::size_t bytes = std::max<std::size_t>(size, 1);
    bytes_.reset(new (std::nothrow) std::byte[bytes]);
    if (!bytes_) {
        return false;
    }
    std::memset(bytes_.get(), 0, bytes);
    size_ = bytes;
    return true;
}

void OracleRowBuffer::release() {
    bytes_.reset();
    size_ = 0;
}

} // namespace vantorel
