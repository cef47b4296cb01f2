#pragma once

// Whether a column of a description file can be loaded into a column of a table, and the lines in which validation
// tells the application what it found.

#include "framework/bulk/messages.h"
#include "framework/diag/odbc.h"
#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel {

class BaseIRDRecord;
class BaseStatement;
struct BulkColumnDescription;

/// The application's buffer for message lines. Exactly one of the two texts is used, the wide one when it is given;
/// `capacity` counts its units (bytes of the 8-bit one), the terminator included. Each line ends with a line feed.
struct BulkMessageBuffer {
    char* narrow = nullptr;
    char16_t* wide = nullptr;
    std::size_t capacity = 0;
    /// The lines written so far.
    std::size_t count = 0;
};

/// What the comparison needs of a table column.
struct BulkTableColumn {
    /// The statement's bulk type code: the SQL type, an integer's signed or unsigned C type.
    std::int32_t type = 0;
    /// The column size, the precision of a decimal.
    std::uint32_t size = 0;
    std::int32_t scale = 0;
    std::int32_t codePage = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
};

/// What a comparison found, in the order of the lines it writes. Only `TypesIncompatible` is an error.
struct BulkColumnFindings {
    std::vector<BulkMessage> messages;
    bool incompatible = false;
};

[[nodiscard]] BulkColumnFindings compareBulkColumns(const BulkTableColumn& table,
                                                    const BulkColumnDescription& description);

/// Appends the line of a finding to the buffer. Either column may be null; a `position` of 0 is none. A line that does
/// not fit leaves the buffer as it was and fails with a truncation error.
Status formatBulkMessage(BaseStatement& statement, BulkMessageBuffer& buffer, BulkMessage message,
                         const BaseIRDRecord* tableColumn, const BulkColumnDescription* descriptionColumn,
                         std::uint32_t position = 0);

/// Compares result column `column` of the statement with a described column and writes a line for each finding. A
/// line that does not fit leaves its error on the list and the comparison goes on. `incompatible` is set, never
/// cleared, when the pair of types cannot be loaded at all.
void checkBulkColumn(BaseStatement& statement, SQLUSMALLINT column, const BulkColumnDescription& description,
                     BulkMessageBuffer& buffer, bool& incompatible);

} // namespace vantorel
