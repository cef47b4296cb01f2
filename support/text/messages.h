#pragma once

#include "support/base/status.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

enum class TextMessage : std::int32_t {
    TokenTooLong = 2700,
    NumberOutOfRange = 2701,
    NotANumber = 2702,
    TokenNotClosed = 2703,
    NotHexadecimal = 2708,
    FixedBufferFull = 2716,
    ConversionFailed = 2737,
    AcceleratorMarkers = 21800,
};

// The error list and the catalogs are built on the strings, so the functions below are defined with them.

/// Adds the message to the thread's error list, with the parameter for its first placeholder, and fails.
Status failText(TextMessage message);
Status failText(TextMessage message, std::string_view parameter);
Status failText(TextMessage message, std::u16string_view parameter);

/// Adds `ConversionFailed` with the state 01004, and fails.
Status failMalformedText();

/// The catalog's text for a message that is no error; empty when it has none.
std::string loadTextMessage(TextMessage message);

} // namespace vantorel
