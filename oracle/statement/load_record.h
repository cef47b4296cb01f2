#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

/// An INSERT whose parameter arrays run as a direct-path load: the target and its columns in the order in which they
/// are loaded, the LONG column last.
struct OracleLoadRecord {
    std::u16string tableName;
    std::u16string schema;
    std::u16string table;
    /// Quoted column names, in load order.
    std::vector<std::u16string> columnNames;
    /// For each parameter, the column that it loads, from 1.
    std::vector<std::uint16_t> columnPositions;
    /// The LONG column among the INSERT's columns, or -1.
    std::int32_t longColumnIndex = -1;
    bool loadStarted = false;
    std::uint64_t rowTotal = 0;
};

} // namespace vantorel
