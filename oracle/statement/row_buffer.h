#pragma once

#include "framework/convert/text_conversion.h"
#include "oracle/cursor/entries.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantorel {

/// How the define of one column lies in the row buffer, for `rows` rows: each block's offset from the buffer's start,
/// or `none` for a block that the column does not have.
struct ColumnLayout {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    std::size_t indicators = none;
    std::size_t lengths = none;
    std::size_t data = none;
    /// Bytes between two rows' values.
    std::size_t stride = 0;
    /// The size with which the column is defined on the cursor.
    std::uint32_t defineSize = 0;
    /// Of a LONG define in the buffer: the room behind each element's 32-bit length.
    std::uint32_t longCapacity = 0;
    bool emptyColumn = false;
};

/// What decides a column's layout.
struct ColumnShape {
    OracleType type = OracleType::None;
    std::uint32_t valueSize = 0;
    /// The describe gave the column no length, in the second wire form, and it is no LONG.
    bool empty = false;
};

/// The settings that every column's layout shares.
struct RowLayoutSettings {
    std::uint32_t rows = 1;
    /// The cursor runs in the second wire-protocol form.
    bool mode2 = false;
    bool staticMode = false;
    bool procedureCall = false;
    /// LONG values stream into a source of their own instead of the buffer.
    bool longsInMemory = false;
    /// The room for a LONG value outside static mode.
    std::uint32_t longBufferLength = 0;
    /// The session's LOB locator size rounded up to 4 bytes.
    std::uint32_t locatorSize = 0;
};

/// Lays out the columns one after the other from `offset` (advanced past the column, aligned) and answers where
/// each block of this column lies. Every block holds `rows` elements of the stride the engine steps by.
[[nodiscard]] ColumnLayout layOutColumn(const ColumnShape& shape, const RowLayoutSettings& settings,
                                        std::size_t& offset);

class Or8IRDRecord;
class OracleRowBuffer;

/// What the direct delivery of a bound column reads, settled when the bindings are checked: the column's place in the
/// buffer and what the application's C type needs of the value.
struct OracleDirectColumn {
    const Or8IRDRecord* record = nullptr;
    const OracleRowBuffer* rows = nullptr;
    /// Of text between two code pages in which ASCII needs no converter.
    AsciiCopy copyAscii = nullptr;
    /// Of a number as text, the fraction digits that it is padded to; of a timestamp, the column's scale.
    std::int16_t scale = 0;
    /// Of text, the bytes of one code unit of the application's code page, which its terminator has too.
    std::uint8_t unitSize = 1;
};

/// The define buffer of a result and where the fetch stands in it.
class OracleRowBuffer {
public:
    /// Replaces the buffer by one of `size` bytes (at least 1), zeroed. False when memory runs out.
    [[nodiscard]] bool allocate(std::size_t size);
    void release();
    std::byte* at(std::size_t offset) const { return bytes_.get() + offset; }
    std::size_t size() const { return size_; }

    /// Rows that one fetch asks of the server.
    std::uint32_t rowsPerFetch = 0;
    /// Rows that the last fetch left in the buffer.
    std::uint32_t rowsInBuffer = 0;
    /// The current row in the buffer; -1 before the first of rows that came with the execute.
    std::int64_t bufferRow = 0;
    /// Rows fetched from the server so far in this result.
    std::uint64_t rowsFetched = 0;
    /// An array fetch has happened, so a block shorter than `rowsPerFetch` ends the result.
    bool endOnShortBlock = false;
    /// The result has a LONG or LONG RAW column.
    bool hasLongColumn = false;
    /// The result has a named-type column that the driver cannot fetch.
    bool hasUnfetchableColumn = false;
    /// Temporary LOB locators of fetched rows are freed as the rows are passed.
    bool freeTempLobsOnFetch = false;
    /// By column number: what the direct deliveries of the bound columns read. A delivery keeps the address of its
    /// column's entry until the bindings are checked again, which asks for every delivery anew.
    std::vector<OracleDirectColumn> directColumns;
    /// The same for the values that SQLGetData reads whole; a delivery keeps its address while the description holds.
    std::vector<OracleDirectColumn> wholeColumns;

private:
    std::unique_ptr<std::byte[]> bytes_;
    std::size_t size_ = 0;
};

} // namespace vantorel
