#pragma once

#include "support/base/status.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vantorel {

class DataReader;
class SswpIPDRecord;
class SswpIRD;
class SswpIRDRecord;
class TdsEngineStatement;
class TdsNetReadBuffer;
struct TdsTypeInfo;

/// Reads `count` column descriptions of a COLMETADATA token, or with `compute` of an ALTMETADATA token, into the
/// records 1 to `count` of the descriptor, which exist already. Each record is described, gets the storage that its
/// values need and a reader for them.
[[nodiscard]] Status tdsReadColMetadata(TdsEngineStatement& statement, SswpIRD& descriptor, TdsNetReadBuffer& reader,
                                        std::uint16_t count, bool compute);

/// Describes a column of the type, as a column description of a reply would, with the storage and the reader that
/// its values need; for a result that is described before it is produced. The flags are those of the type.
[[nodiscard]] Status tdsDescribeColumn(TdsEngineStatement& statement, SswpIRDRecord& record, std::uint16_t number,
                                       const TdsTypeInfo& type, std::u16string name);

/// Reads the length of a TYPE_INFO whose type byte has been read, where the type has a length field. For the UDT and
/// xml types it reads nothing.
[[nodiscard]] Status tdsReadTypeInfoLength(TdsNetReadBuffer& reader, std::uint8_t type, std::uint32_t& length);

/// Reads a TYPE_INFO from its type byte on, with what follows its length (collation, precision and scale, scale, the
/// schema of xml, the UDT info), and checks it against its type. A type that no reader serves is the error HY004, and
/// a length or a scale that the type cannot have the general error; either breaks the connection, since the rest of
/// the reply cannot be followed.
[[nodiscard]] Status tdsReadTypeInfo(TdsNetReadBuffer& reader, TdsTypeInfo& info);

/// Skips one value of a type that `tdsReadTypeInfo` has read.
[[nodiscard]] Status tdsSkipValue(TdsEngineStatement& statement, const TdsTypeInfo& info);

/// The reader of an output parameter, for the type in its record's value fields, which are filled: the TYPE_INFO,
/// the type row, the code page and a value buffer of the TYPE_INFO's length. Null, with the diagnostic posted, for a
/// type that no reader serves as a parameter.
std::unique_ptr<DataReader> tdsCreateParameterReader(TdsEngineStatement& statement, SswpIPDRecord& record,
                                                     std::uint16_t number);

/// The reader of a column whose record is described.
std::unique_ptr<DataReader> tdsCreateColumnReader(TdsEngineStatement& statement, SswpIRDRecord& record);

} // namespace vantorel
