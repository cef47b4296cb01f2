// The writer of each parameter. The writer family chooses the class by the SQL type and the TDS version; the
// statement keeps a writer for as long as the server holds the prepared statement.

#include "tds/params/declarations.h"
#include "tds/params/parameter_submission.h"

namespace vantorel {
namespace {

/// Whether the writer serves the next execution as it is: the server holds the prepared statement, and the writer was
/// not made for a long type. A long type is declared without a size, so a later execution may bind it with another
/// one, and its writer is made again to cut the value to the size that is bound now rather than to the first one's.
bool keepsParamWriter(TdsParameterHost& host, BaseIPDRecord& record) {
    const TdsParameterSlot* slot = parameterSlotOf(record);
    if (slot == nullptr || !slot->writer || !host.engineStatement().handles.serverHandleHeld) {
        return false;
    }
    return !(isLongParamType(record.type) && slot->writer->isLongData());
}

} // namespace

Status createParamWriter(TdsParameterHost& host, SQLUSMALLINT number, BaseIPDRecord& record) {
    TdsParameterSlot* slot = parameterSlotOf(record);
    if (slot == nullptr) {
        return fail(Error::General);
    }
    if (keepsParamWriter(host, record)) {
        return Status::Ok;
    }
    slot->writer.reset();
    return createParameterWriter(host.engineStatement(), host.engineConnection().requestWriter(), number, slot->writer);
}

} // namespace vantorel
