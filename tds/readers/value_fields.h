#pragma once

#include "support/store/tmp_file_stream.h"
#include "support/stream/stream_handle.h"
#include "tds/readers/data_reader.h"
#include "tds/types/code_pages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel {

struct TdsTypeRow;

/// A TYPE_INFO as it came, once it has been checked against its type.
struct TdsTypeInfo {
    /// The length field of the PLP types.
    static constexpr std::uint32_t plpLength = 0xFFFF;

    std::uint8_t tdsType = 0;
    std::uint32_t userType = 0;
    std::uint16_t flags = 0;
    /// As the length field gave it: 0xFFFF for a PLP type; the 4-byte length of text, ntext, image and sql_variant;
    /// for the UDT type the maximum byte size of its UDT info.
    std::uint32_t maxLength = 0;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    std::array<std::byte, tdsCollationSize> collation{};
    bool hasCollation = false;

    bool isPlp() const { return maxLength == plpLength; }
};

/// The value fields that column and parameter records share, which the readers and writers use.
struct TdsValueFields {
    static constexpr std::size_t ownAreaSize = 8;

    TdsTypeInfo wire;
    const TdsTypeRow* typeRow = nullptr;
    /// The code page of character data on the wire, and its absolute value; negative for one not based on ASCII.
    std::int32_t wireCodePage = 0;
    std::int32_t absoluteCodePage = 0;
    /// 1 date, 2 time, 3 timestamp; 0 for the other types.
    std::uint8_t datetimeCode = 0;
    /// Where a short value is kept: `ownArea` for values of up to 8 bytes, else `valueBuffer`.
    std::array<std::byte, ownAreaSize> ownArea{};
    std::vector<std::byte> valueBuffer;
    /// Where a long value is kept when the connection caches long data; it goes back to its pool with the record.
    StreamHandle<ZoTmpFileSink> longDataSink;
    /// The long value goes into `longDataSink` also where the connection leaves long values in the reply.
    bool cachedInEveryMode = false;
    bool isLong = false;
    /// The column is a long numeric literal of the statement's text, served as that text.
    bool isLongNumericLiteral = false;
    std::unique_ptr<DataReader> reader;

    void* valueArea() { return valueBuffer.empty() ? static_cast<void*>(ownArea.data()) : valueBuffer.data(); }
};

} // namespace vantorel
