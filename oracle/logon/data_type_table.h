#pragma once

// The data types that the client announces in the data-type negotiation.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantorel {

struct TTCDataTypeEntry {
    std::uint16_t type;
    /// 0: no conversion, and no representation either.
    std::uint16_t conversion;
    std::uint16_t representation;
};

/// The two lengths of the table in its 1-byte form: the long one, and the one without the last three types for
/// servers that do not know them.
enum class TTCDataTypeTableSize : std::size_t { Short = 1120, Long = 1132 };

std::span<const TTCDataTypeEntry> dataTypeEntries();

/// The table in its 1-byte form (each number cut to its low byte) or its 2-byte form (big-endian), without the
/// terminating zeros.
std::vector<std::uint8_t> dataTypeTable(TTCDataTypeTableSize size, bool twoBytes);

/// The whole block that a level-8 session sends after the character sets: capabilities, table and terminator,
/// 1101 bytes.
std::vector<std::uint8_t> level8DataTypeBlock();

} // namespace vantorel
