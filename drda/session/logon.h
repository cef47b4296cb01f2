#pragma once

#include "drda/session/communication.h"

namespace vantorel {

/// Connects the communication's socket, which the caller has opened, logs on and configures the server features.
/// An AES logon whose key agreement failed is made once more with DES.
Status logOn(DrdaCommunication& communication, bool bindLogin = false);

} // namespace vantorel
