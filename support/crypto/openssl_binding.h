#pragma once

#include "support/base/status.h"

#include <string>
#include <string_view>

namespace vantorel {

class UtlLibCallMapper;

enum class OpenSslLibrary { Crypto, Tls };

/// The name under which an installation may ship both OpenSSL libraries in one file: "libABssl27.so" for the modules
/// "ABxyz27" and "ABxyz27r".
std::string shippedOpenSslName(std::string_view moduleName);

/// Binds a mapper unless it is bound. A configured name is the only one tried. Without one the shipped library is
/// looked for first and the system's last, and only the errors of the last attempt remain.
Status bindOpenSsl(UtlLibCallMapper& mapper, OpenSslLibrary library, std::string_view configuredName);

} // namespace vantorel
