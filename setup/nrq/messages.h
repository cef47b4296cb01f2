#pragma once

#include <cstdint>

namespace vantorel {

/// The captions and texts of the NRQ notebook that its rows do not name.
enum class NrqSetupMessage : std::int32_t {
    Title = 24171,
    Apply = 24088,
    Bind = 24186,
    Login = 24170,
    UserName = 7328,
    Password = 24006,
    DriverCannotBind = 24122,
    NoUserName = 24250,
    NoPassword = 24251,
    LoadTitle = 24331,
    VerifyTitle = 24334,
    ExportTitle = 24337,
};

} // namespace vantorel
