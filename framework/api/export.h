#pragma once

/// Marks a function that a driver library shows. Its name must also be in the library's version script.
#define VANTOREL_EXPORT extern "C" [[gnu::visibility("default")]]
