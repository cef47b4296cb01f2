// The writer of each parameter. The writer family chooses the class by the SQL type and the TDS version; the
// statement keeps a writer for as long as the server holds the prepared statement.

#include "tds/params/declarations.h"

namespace vantorel {

Status createParamWriter(TdsParameterHost& host, SQLUSMALLINT number, BaseIPDRecord& record) {
    TdsParameterSlot* slot = parameterSlotOf(record);
    if (slot == nullptr) {
        return fail(Error::General);
    }
    if (host.engineStatement().handles.serverHandleHeld && slot->writer) {
        return Status::Ok;
    }
    slot->writer.reset();
    return createParameterWriter(host.engineStatement(), host.engineConnection().requestWriter(), number, slot->writer);
}

} // namespace vantorel
