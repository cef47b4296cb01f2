#pragma once

// The SQL of the in-memory driver. Statements may be joined by semicolons, and a value is a literal, NULL or "?".
//
//   CREATE TABLE t (name type[(size[, scale])] [KEY] [AUTO], ...)  replaces a table of that name
//   DROP TABLE t                                               whether it exists or not
//   INSERT INTO t [(columns)] VALUES (values), ...             a repeated key is 23000
//   SELECT * | columns FROM t [WHERE conditions] [FOR UPDATE]  conditions are "c = value" or "c IS NULL", with AND
//     (a column may have a part in parentheses in front of it, and t the word "alias" behind it: both are ignored)
//   UPDATE t SET c = value, ... [WHERE conditions]
//   DELETE FROM t [WHERE conditions]

#include "support/base/status.h"
#include "tests/framework/memory_driver/memory_database.h"

#include <span>

namespace vantorel::test {

/// A result set when it has columns, else a count.
struct MemoryResult {
    MemoryTable table;
    SQLLEN rowCount = -1;
};

enum class MemoryRun { Describe, Execute };

/// Appends the result of each statement. Describing changes no table and takes every parameter for NULL.
Status runMemorySql(std::u16string_view sql, std::span<const MemoryValue> parameters, MemoryRun run,
                    std::vector<MemoryResult>& results);

} // namespace vantorel::test
