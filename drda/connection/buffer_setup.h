#pragma once

#include <cstdint>

namespace vantorel {

class CharacterConverter;
class DrdaCommunication;
class DrdaLine;
class DrdaNetReadBuffer;
class DrdaNetWriteBuffer;

/// Readies a reply reader and a request writer for a session: the line they use, the converter of their text, the
/// session's CCSIDs, and the store of the reader sized for the query blocks and the long-data cache. The connection,
/// each statement, the cancel's second connection and the package creation use it on their own buffers; the converter
/// is theirs too, so that no two threads share one.
void prepareDrdaBuffers(const DrdaCommunication& communication, DrdaLine& line, DrdaNetReadBuffer& reader,
                        DrdaNetWriteBuffer& writer, CharacterConverter* converter, std::int64_t longDataCacheSize);

} // namespace vantorel
