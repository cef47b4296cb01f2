#pragma once

// File names, and the conversions through which UTF-16 callers reach the 8-bit functions of the operating system.
// The 8-bit form of a UTF-16 name is ISO 8859-1.

#include "support/base/status.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

/// A terminated name of limited length. It never allocates, so files can be closed and deleted in destructors.
class FileName {
public:
    static constexpr std::size_t longest = 1023;

    FileName() { text_[0] = 0; }

    /// Becomes the pieces joined, which may be parts of this name. False, with nothing changed, when they do not fit.
    [[nodiscard]] bool tryAssign(std::initializer_list<std::string_view> pieces);
    /// The same, failing with the system's "name too long".
    Status assign(std::initializer_list<std::string_view> pieces);
    Status assign(std::string_view name) { return assign({name}); }
    /// Fails with a conversion error when the name is too long or has no 8-bit form.
    Status assign(std::u16string_view name);

    [[nodiscard]] std::string_view view() const { return {text_.data(), length_}; }
    operator std::string_view() const { return view(); }
    [[nodiscard]] const char* c_str() const { return text_.data(); }
    [[nodiscard]] bool empty() const { return length_ == 0; }

private:
    std::array<char, longest + 1> text_;
    std::size_t length_ = 0;
};

/// "/", or nothing when the directory ends in one.
constexpr std::string_view separatorAfter(std::string_view directory) {
    return directory.ends_with('/') ? "" : "/";
}

/// At most the first 1023 units as ISO 8859-1, with a substitute for each character that it lacks. Where that could
/// hit another file than the one meant, use `FileName::assign`.
[[nodiscard]] FileName zoGetANSIStrFromUTF16Str(std::u16string_view text);

/// Converts ISO 8859-1 text, cut to the buffer and terminated, and answers the number of units.
std::size_t zoGetUTF16StrFromANSIStr(std::string_view text, std::span<char16_t> buffer);

/// Converts to UTF-8, terminated where there is room, and answers the number of bytes. A result that does not fit and
/// a lone surrogate are conversion errors.
[[nodiscard]] std::optional<std::size_t> zoGetUTF8StrFromUTF16Str(std::u16string_view text, std::span<char> buffer);

} // namespace vantorel
