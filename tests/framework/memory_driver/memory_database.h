#pragma once

#include "framework/diag/odbc.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

/// The bytes of a binary value, or the UTF-16 text of any other; nothing for NULL.
using MemoryValue = std::optional<std::string>;
using MemoryRow = std::vector<MemoryValue>;

MemoryValue memoryText(std::u16string_view text);

struct MemoryColumn {
    std::u16string name;
    SQLSMALLINT type = SQL_WVARCHAR;
    SQLLEN size = 0;
    SQLSMALLINT scale = 0;
    /// Its values are unique, and it identifies a row for positioned statements.
    bool isKey = false;
    /// The server would number it: it is described as auto-incrementing.
    bool isAuto = false;
};

struct MemoryTable {
    std::vector<MemoryColumn> columns;
    std::vector<MemoryRow> rows;
};

/// The tables that all connections of the process share.
struct MemoryDatabase {
    static MemoryDatabase& instance();

    std::mutex mutex;
    std::map<std::u16string, MemoryTable> tables;
};

} // namespace vantorel::test
