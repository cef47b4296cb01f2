#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the server packages and their binds.
enum class NrqPackageMessage : std::int32_t {
    /// PKGBPARM: the server has a bind in progress and refused another command.
    BindInProgress = 8284,
    /// PKGBNARM: the server has no bind in progress for the bind command.
    NoBindInProgress = 8286,
    /// The fourth character of the package name is no isolation letter.
    UnknownIsolationLetter = 8293,
    /// GrantAuthid is no list of authorization names.
    GranteeRefused = 8393,
};

} // namespace vantorel
