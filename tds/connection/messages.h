#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the options, the address resolution and the login prompt.
enum class SswpOptionMessage : std::int32_t {
    UnknownAuthenticationMethod = 1244,
    BrowserDidNotAnswer = 1271,
    ConnectInfoMissing = 6013,
    /// Told on standard error, where a dialog that cannot be shown leaves its reason.
    ConnectDialogNotLoaded = 7452,
};

} // namespace vantorel
