#pragma once

#include "framework/connection/connection.h"

namespace vantorel {

/// Marks a connection whose session has been opened as connected, learns what its server can do, and applies the
/// attributes that were waiting for a session.
Status readServerCapabilities(BaseConnection& connection);

} // namespace vantorel
