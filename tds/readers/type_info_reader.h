#pragma once

#include "support/base/status.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

class TdsNetReadBuffer;
struct TdsTypeInfo;

/// Reads the length of a TYPE_INFO whose type byte has been read, where the type has a length field. For the UDT and
/// xml types it reads nothing.
[[nodiscard]] Status tdsReadTypeInfoLength(TdsNetReadBuffer& reader, std::uint8_t type, std::uint32_t& length);

/// Reads a TYPE_INFO from its type byte on, with what follows its length (collation, precision and scale, scale, the
/// schema of xml, the UDT info), and checks it against its type. A type that no reader serves is the error HY004, and
/// a length or a scale that the type cannot have the general error; either breaks the connection, since the rest of
/// the reply cannot be followed.
[[nodiscard]] Status tdsReadTypeInfo(TdsNetReadBuffer& reader, TdsTypeInfo& info);

/// Posts that the server sent a value of a type that no reader serves (HY004) and breaks the connection.
[[gnu::cold]] Status tdsUnknownType(TdsNetReadBuffer& reader, std::uint8_t type);

/// The prefix followed by the number in decimal digits, for the texts of protocol errors.
std::u16string tdsDecimalText(std::u16string_view prefix, std::int64_t number);

} // namespace vantorel
