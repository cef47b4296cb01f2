#pragma once

#include "support/base/status.h"
#include "tds/readers/value_fields.h"
#include "tds/types/engine_state.h"

#include <array>
#include <cstdint>
#include <string>

namespace vantorel {

class SswpIRDRecord;
class TdsEngineStatement;
class TdsNetReadBuffer;

/// What a column description carries besides its TYPE_INFO.
struct TdsWireColumn {
    bool compute = false;
    std::uint8_t op = 0;
    std::uint16_t flags = 0;
    TdsTypeInfo type;
    TdsTableName tableParts;
    std::size_t tablePartCount = 0;
    std::u16string name;
};

/// Describes the record of a column, gives it the storage that its values need and a reader for them. A column whose
/// type the connection refuses, or whose collation has no code page, fails; a reply that cannot be followed breaks the
/// connection through `reader`. The names are moved out of `column`.
[[nodiscard]] Status tdsDescribeWireColumn(TdsEngineStatement& statement, TdsNetReadBuffer& reader,
                                           SswpIRDRecord& record, std::uint16_t number, TdsWireColumn& column);

/// Describes a column of the type, as a column description of a reply would, with the storage and the reader that
/// its values need; for a result that is described before it is produced. The flags are those of the type.
[[nodiscard]] Status tdsDescribeColumn(TdsEngineStatement& statement, SswpIRDRecord& record, std::uint16_t number,
                                       const TdsTypeInfo& type, std::u16string name);

} // namespace vantorel
