#pragma once

// Numbers, dates, intervals and GUIDs are written and read in ASCII. This is the edge between that and any code page.

#include "framework/convert/code_units.h"
#include "framework/convert/conversion_settings.h"
#include "framework/convert/value.h"
#include "support/base/status.h"

#include <bit>
#include <span>
#include <string_view>

namespace vantorel {

constexpr bool isAsciiSpace(char32_t character) {
    return character == ' ' || (character >= '\t' && character <= '\r');
}

constexpr std::string_view skipAsciiSpace(std::string_view text) {
    while (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    return text;
}

/// Takes the character off the front of the text if it is there.
constexpr bool takeCharacter(std::string_view& text, char character) {
    const bool found = text.starts_with(character);
    text.remove_prefix(found ? 1 : 0);
    return found;
}

struct AsciiText {
    std::string_view text;
    /// More than white space did not fit the scratch.
    bool cut = false;
};

/// The text of a value without the white space around it. It lies in the value itself where that is possible, else in
/// the scratch. A character that is not ASCII never comes out as a letter, a digit or a sign.
Status readAsAscii(const ConversionContext& context, const ValueSource& source, std::span<char> scratch,
                   AsciiText& ascii);

/// The front of a text target, as many characters long as the target holds in its code page.
inline std::span<char> asciiRoomOf(const ValueTarget& target) {
    return {static_cast<char*>(target.data), target.capacity >> std::countr_zero(codeUnitSize(target.codePage))};
}

/// Brings the first `count` characters of `asciiRoomOf(target)` into the target's code page, in place.
Status encodeAsciiInPlace(const ConversionContext& context, const ValueTarget& target, std::size_t count,
                          std::size_t& length);

/// Writes as much of the text as fits.
Status storeAscii(const ConversionContext& context, std::string_view text, const ValueTarget& target,
                  std::size_t& length);

} // namespace vantorel
