#include "drda/connection/buffer_setup.h"

#include "drda/session/communication.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"

namespace vantorel {
namespace {

void takeSessionCcsids(const DrdaCommunication& communication, DrdaNetBuffer& buffer) {
    buffer.singleByteCcsid = communication.singleByteCcsid;
    buffer.doubleByteCcsid = communication.doubleByteCcsid;
    buffer.mixedCcsid = communication.mixedCcsid;
}

} // namespace

void prepareDrdaBuffers(const DrdaCommunication& communication, DrdaLine& line, DrdaNetReadBuffer& reader,
                        DrdaNetWriteBuffer& writer, CharacterConverter* converter, std::int64_t longDataCacheSize) {
    writer.setLine(&line);
    writer.setConverter(converter);
    // Below SQLAM 7 statement text goes in the writer's CCSIDs, which must be those that the logon announces.
    takeSessionCcsids(communication, writer);
    reader.setLine(&line);
    reader.setConverter(converter);
    reader.setStoreSizes(longDataCacheSize, communication.queryBlockSize);
    takeSessionCcsids(communication, reader);
    // The defaults are what a reply that names no CCSID of its own is read in.
    if (reader.defaultSingleByteCcsid == 0) {
        reader.defaultSingleByteCcsid = communication.singleByteCcsid;
    }
    if (reader.defaultMixedCcsid == 0) {
        reader.defaultMixedCcsid = communication.mixedCcsid;
    }
    if (reader.defaultDoubleByteCcsid == 0) {
        reader.defaultDoubleByteCcsid = communication.doubleByteCcsid;
    }
}

} // namespace vantorel
