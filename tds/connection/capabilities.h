#pragma once

// What the SQL Server driver tells the framework about itself: its switches and its constant SQLGetInfo answers.

#include "framework/connection/info_table.h"

namespace vantorel {

class SswpConnection;

/// The SQLGetInfo answers that do not depend on the server, and the types that the connection answers itself.
extern const InfoTable sswpInfoTable;

/// Sets the framework's switches for this driver; done once, by the constructor.
void describeCapabilities(SswpConnection& connection);

/// The masks of SQL_*_CURSOR_ATTRIBUTES1 and 2 that the server's cursors have.
std::uint32_t serverCursorAttributes1();
std::uint32_t serverCursorAttributes2();
std::uint32_t staticServerCursorAttributes2();

} // namespace vantorel
