#pragma once

// One parameter value in the Oracle form of its bind.

#include "oracle/statement/parameter_types.h"

#include <cstddef>
#include <vector>

namespace vantorel {

class Or8Statement;

/// Converts a value of parameter `number` (not NULL, SQL_NTS resolved) into the bytes of its bind form, without the
/// length prefix that the element carries in front of them: an integer, a double or a float in host order, a NUMBER,
/// the 7 bytes of a DATE or the 11 of a TIMESTAMP, text in the form's code page (ending in a NUL byte for CHARZ), or
/// bytes. A number outside the NUMBER range fails with 22003.
[[nodiscard]] Status convertBindValue(Or8Statement& statement, SQLUSMALLINT number, const OracleBindForm& form,
                                      SQLSMALLINT cType, ByteView value, std::vector<std::byte>& payload);

/// Moves a value that came back in an output bind of this type into the application's buffers of parameter `number`
/// (its number among the application's parameters), in its C type `cType`: the bytes are the element's value without
/// its length prefix; text is in `codePage`. NUMBERs, dates and timestamps are decoded here, everything else is the
/// framework's conversion.
[[nodiscard]] Status deliverOutputValue(Or8Statement& statement, SQLUSMALLINT number, SQLSMALLINT cType,
                                        OracleType type, std::int32_t codePage, ByteView bytes);

} // namespace vantorel
