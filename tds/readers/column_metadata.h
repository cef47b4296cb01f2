#pragma once

#include "support/base/status.h"

#include <cstdint>

namespace vantorel {

class SswpIRD;
class TdsEngineStatement;
class TdsNetReadBuffer;

/// Reads `count` column descriptions of a COLMETADATA token, or with `compute` of an ALTMETADATA token, into the
/// records 1 to `count` of the descriptor, which exist already. Each record is described, gets the storage that its
/// values need and a reader for them.
[[nodiscard]] Status tdsReadColMetadata(TdsEngineStatement& statement, SswpIRD& descriptor, TdsNetReadBuffer& reader,
                                        std::uint16_t count, bool compute);

} // namespace vantorel
