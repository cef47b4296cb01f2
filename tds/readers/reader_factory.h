#pragma once

#include "support/base/status.h"

#include <cstdint>
#include <memory>

namespace vantorel {

class DataReader;
class SswpIPDRecord;
class SswpIRDRecord;
class TdsEngineStatement;
struct TdsTypeInfo;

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
