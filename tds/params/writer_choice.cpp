// The writer of each parameter. The writer family chooses the class by the SQL type and the TDS version; the
// statement keeps a writer for as long as the server holds the prepared statement.

#include "tds/params/declarations.h"
#include "tds/params/parameter_submission.h"

namespace vantorel {

Status createParamWriter(TdsParameterHost& host, SQLUSMALLINT number, BaseIPDRecord& record) {
    TdsParameterSlot* slot = parameterSlotOf(record);
    if (slot == nullptr) {
        return fail(Error::General);
    }
    // A long type is declared without a size, so a later execution may bind it with another one: its writer is made
    // again, to cut the value to the size that is bound now rather than to the first execution's.
    const bool sizeMayChange = isLongParamType(record.type) && slot->writer && slot->writer->isLongData();
    if (host.engineStatement().handles.serverHandleHeld && slot->writer && !sizeMayChange) {
        return Status::Ok;
    }
    slot->writer.reset();
    return createParameterWriter(host.engineStatement(), host.engineConnection().requestWriter(), number, slot->writer);
}

} // namespace vantorel
