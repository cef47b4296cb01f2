#pragma once

#include "framework/convert/conversion_settings.h"
#include "framework/convert/value.h"
#include "support/base/status.h"

#include <array>
#include <cstddef>
#include <sqlext.h>
#include <string_view>

namespace vantorel {

constexpr std::size_t guidTextLength = 36;

/// Reads the digits of the first 36 characters, whatever stands in the places of the hyphens. A shorter text fails
/// with 22018.
Status parseGuidText(std::string_view text, SQLGUID& guid);
Status parseGuidTextW(std::u16string_view text, SQLGUID& guid);

/// Reads text in any code page.
Status readGuid(const ConversionContext& context, const ValueSource& text, SQLGUID& guid);

/// In upper case, with a terminator.
std::array<char, guidTextLength + 1> formatGuidText(const SQLGUID& guid);
std::array<char16_t, guidTextLength + 1> formatGuidTextW(const SQLGUID& guid);

} // namespace vantorel
