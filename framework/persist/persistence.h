#pragma once

// The steps of writing an XML record set. Each adds its diagnostics to the thread's current list.

#include "framework/persist/writer.h"

#include <memory>

namespace vantorel {

Status xpstCreate(std::u16string_view name, PersistMode mode, std::unique_ptr<XPstPersist>& writer);
Status xpstWriteSchema(XPstPersist& writer, std::span<const XmlColumnInfo> columns);
Status xpstWriteData(XPstPersist& writer, const XPstTempData& values, std::size_t rowCount);
/// These two end the writer. One that is merely destroyed is aborted too.
Status xpstCommit(std::unique_ptr<XPstPersist> writer);
Status xpstAbort(std::unique_ptr<XPstPersist> writer);

/// For a user outside an ODBC call: gives the thread an error list of its own, until `xpstTerminate`.
void xpstInitialize();
void xpstTerminate();
/// Of the thread's current list; without an error, a text that says so.
std::string xpstGetLastErrorText();

} // namespace vantorel
