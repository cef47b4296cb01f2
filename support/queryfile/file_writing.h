#pragma once

#include "support/base/status.h"
#include "support/os/file_name.h"

#include <string_view>

namespace vantorel {

/// Whether both names lead to one existing file.
bool isSameFile(const FileName& first, const FileName& second);

/// Makes or overwrites a file. One that could not be written whole is deleted.
Status writeWholeFile(const FileName& name, std::string_view contents);

/// Writes a new file beside an existing one and renames it over that, so that a failure leaves the old one as it was.
/// The permissions stay, and so does a symbolic link that leads to it.
Status replaceWholeFile(const FileName& name, std::string_view contents);

} // namespace vantorel
