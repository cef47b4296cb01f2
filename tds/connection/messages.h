#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the options, the address resolution and the login prompt.
enum class SswpOptionMessage : std::int32_t {
    UnknownAuthenticationMethod = 1244,
    BrowserDidNotAnswer = 1271,
    ConnectInfoMissing = 6013,
    /// Posted, and told on standard error, where the dialog that must ask for what is missing cannot be loaded.
    ConnectDialogNotLoaded = 7452,
};

} // namespace vantorel
