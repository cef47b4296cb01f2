#pragma once

// Character classes and letter case. 8-bit text is decoded in the process's locale whatever its class; UTF-16 text
// is judged by ICU.

#include <cstddef>
#include <span>
#include <string_view>

namespace vantorel {

constexpr bool isAsciiDigit(char32_t character) {
    return character >= '0' && character <= '9';
}

constexpr bool isAsciiLetter(char32_t character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

/// These test the character that starts at the index. They are false at the end and for bytes that do not decode.
bool zoIsWhiteSpace(std::string_view text, std::size_t index = 0);
bool zoIsWhiteSpace(std::u16string_view text, std::size_t index = 0);
bool zoIsWhiteSpaceUTF16Swap(std::u16string_view swappedText, std::size_t index = 0);
bool zoIsAlpha(std::string_view text, std::size_t index = 0);
bool zoIsAlpha(std::u16string_view text, std::size_t index = 0);
bool zoIsAlphaNumeric(std::string_view text, std::size_t index = 0);
bool zoIsAlphaNumeric(std::u16string_view text, std::size_t index = 0);

/// The text without its leading white space.
std::string_view zoSkipBlanks(std::string_view text);
std::u16string_view zoSkipBlanks(std::u16string_view text);

/// The simple case mappings of Unicode, except that the micro sign has no upper case.
char32_t javaToUpper(char32_t character);
char32_t javaToLower(char32_t character);

/// These change the case in place. A character whose other case has another size stays as it is.
void strUpper(std::span<char> text);
void strUpper(std::span<char16_t> text);
void strLower(std::span<char> text);
void strLower(std::span<char16_t> text);

} // namespace vantorel
