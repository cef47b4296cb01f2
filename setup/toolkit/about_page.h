#pragma once

// The About page of a notebook: the described library's file, version, date and size, beside a small icon.

// Ours before any X header, which defines Status as a macro.
#include "support/base/status.h"

#include <X11/Intrinsic.h>

#include <string_view>

namespace vantorel {

/// The page form, a child of the parent; null when a widget could not be made.
Widget createAboutPage(Widget parent, std::string_view libraryPath);

} // namespace vantorel
