#pragma once

// The values of result columns as the application's buffers take them. Most go through the framework's conversion;
// what is decided here is the form in which a column's value is handed to it, and the pieces of long values held in
// a store (LOBs) and of XML, which are delivered piece by piece in constant memory.

#include "drda/statement/descriptor.h"
#include "framework/diag/out_string.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantorel {

/// The code page of text in the CCSID: UTF-16 as the wire holds it, big-endian; 0 for bytes.
[[nodiscard]] std::int32_t nrqTextCodePage(std::uint16_t ccsid);

/// The bytes of a buffer that a piece of the C type may fill before its terminator.
[[nodiscard]] std::size_t nrqUsableCapacity(std::size_t capacity, SQLSMALLINT cType, bool wideIsUtf16);

/// The source bytes that one piece of hexadecimal text takes: capacity / 2 - 1 (8-bit digits) or capacity / 4 - 2
/// (UTF-16 digits) for a value in a store, (capacity - 1) / 2 for one in memory; never below 0.
[[nodiscard]] std::size_t nrqHexPieceBytes(std::size_t capacity, bool wideDigits, bool fromStore);

/// Writes the server's punctuation into the text of a timestamp ('-' at 10, '.' at 13 and 16) or of a time ('.' at 2
/// and 5) that a piece delivered: only in the first piece, and only at positions among the `delivered` characters.
/// `unit` is the size of a character of the buffer (1, or 2 for UTF-16).
void nrqApplyNativeDateTimeForm(std::byte* buffer, std::size_t delivered, std::size_t unit, bool timestamp);

/// The ODBC DATA_TYPE of the server's code.
[[nodiscard]] std::int32_t nrqColumnsDataType(std::int32_t serverType, std::optional<std::int32_t> decimalDigits,
                                              std::uint16_t sqlamLevel, std::int16_t xmlDescribeType);

} // namespace vantorel
