#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

/// How text is scrambled. Any other value leaves it as it is.
enum class ScrambleType : std::uint16_t {
    None = 0,
    Invert = 1,
    InvertExceptLineFeeds = 2, ///< works unit by unit, so a file can be descrambled line by line
    Keyed = 3,                 ///< the form of the secrets in data sources
};

/// The reversible scrambler for text that is stored in files. It hides text from a glance and no more, but stored
/// values depend on every detail of it. It works in place and cannot fail.
///
/// A `key` replaces the beginning of the default key, which is the build setting VANTOREL_SCRAMBLER_KEY.
void encrypt(std::span<char> text, ScrambleType type, std::optional<std::string_view> key = {});
void decrypt(std::span<char> text, ScrambleType type, std::optional<std::string_view> key = {});
void encrypt(std::span<char16_t> text, ScrambleType type, std::optional<std::u16string_view> key = {});
void decrypt(std::span<char16_t> text, ScrambleType type, std::optional<std::u16string_view> key = {});

} // namespace vantorel
