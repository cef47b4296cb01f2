#include "support/text/characters.h"

#include "support/base/bytes.h"
#include "support/text/stepping.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>

#include <unicode/uchar.h>

namespace vantorel {
namespace {

constexpr char32_t firstNonAscii = 0x80;
constexpr char32_t microSign = 0xB5;
constexpr char32_t asciiCaseDistance = 'a' - 'A';

using CaseMapping = char32_t (*)(char32_t);

/// A byte that does not decode has the value `WEOF`, which belongs to no class.
struct LocaleCharacter {
    std::wint_t value = WEOF;
    std::size_t size = 1;
};

LocaleCharacter decodeInLocale(std::string_view text, std::size_t index) {
    if (index >= text.size()) {
        return {};
    }
    if (isAsciiByte(text[index])) {
        return {static_cast<std::wint_t>(text[index]), 1};
    }
    const std::size_t rest = text.size() - index;
    wchar_t value = 0;
    std::mbstate_t state{};
    const std::size_t size = std::mbrtowc(&value, &text[index], rest, &state);
    return size == 0 || size > rest ? LocaleCharacter{} : LocaleCharacter{static_cast<std::wint_t>(value), size};
}

UChar32 icuCharacterAt(std::u16string_view text, std::size_t index) {
    return index < text.size() ? static_cast<UChar32>(zoCodePointAt(text, index)) : 0;
}

void mapCase(std::span<char> text, CaseMapping mapping) {
    const std::string_view view(text.data(), text.size());
    for (std::size_t index = 0; index < text.size();) {
        const LocaleCharacter character = decodeInLocale(view, index);
        if (isAsciiByte(text[index])) {
            text[index] = static_cast<char>(mapping(character.value));
        } else if (character.value != WEOF) {
            char encoded[MB_LEN_MAX];
            std::mbstate_t state{};
            const char32_t mapped = mapping(character.value);
            if (mapped != character.value &&
                std::wcrtomb(encoded, static_cast<wchar_t>(mapped), &state) == character.size) {
                std::copy_n(encoded, character.size, &text[index]);
            }
        }
        index += character.size;
    }
}

void mapCase(std::span<char16_t> text, UChar32 (*mapping)(UChar32)) {
    const std::u16string_view view(text.data(), text.size());
    for (std::size_t index = 0; index < text.size(); index = zoCharNext(view, index)) {
        const char32_t character = zoCodePointAt(view, index);
        const auto mapped = static_cast<char32_t>(mapping(static_cast<UChar32>(character)));
        if (character < firstSupplementaryCodePoint && mapped < firstSupplementaryCodePoint) {
            text[index] = static_cast<char16_t>(mapped);
        } else if (character >= firstSupplementaryCodePoint && mapped >= firstSupplementaryCodePoint) {
            text[index] = leadSurrogateOf(mapped);
            text[index + 1] = trailSurrogateOf(mapped);
        }
    }
}

} // namespace

bool zoIsWhiteSpace(std::string_view text, std::size_t index) {
    return std::iswspace(decodeInLocale(text, index).value) != 0;
}

bool zoIsWhiteSpace(std::u16string_view text, std::size_t index) {
    return u_isWhitespace(icuCharacterAt(text, index));
}

bool zoIsWhiteSpaceUTF16Swap(std::u16string_view swappedText, std::size_t index) {
    // No supplementary character is white space, so the first unit decides.
    return index < swappedText.size() && u_isWhitespace(reverseBytes(swappedText[index]));
}

bool zoIsAlpha(std::string_view text, std::size_t index) {
    return std::iswalpha(decodeInLocale(text, index).value) != 0;
}

bool zoIsAlpha(std::u16string_view text, std::size_t index) {
    return u_isalpha(icuCharacterAt(text, index));
}

bool zoIsAlphaNumeric(std::string_view text, std::size_t index) {
    return std::iswalnum(decodeInLocale(text, index).value) != 0;
}

bool zoIsAlphaNumeric(std::u16string_view text, std::size_t index) {
    if (index < text.size() && text[index] < firstNonAscii) {
        return isAsciiLetter(text[index]) || isAsciiDigit(text[index]);
    }
    return u_isalnum(icuCharacterAt(text, index));
}

std::string_view zoSkipBlanks(std::string_view text) {
    while (zoIsWhiteSpace(text)) {
        text.remove_prefix(decodeInLocale(text, 0).size);
    }
    return text;
}

std::u16string_view zoSkipBlanks(std::u16string_view text) {
    while (zoIsWhiteSpace(text)) {
        text.remove_prefix(zoCharSize(text));
    }
    return text;
}

char32_t javaToUpper(char32_t character) {
    if (character < firstNonAscii) {
        return character >= 'a' && character <= 'z' ? character - asciiCaseDistance : character;
    }
    return character == microSign ? character : static_cast<char32_t>(u_toupper(static_cast<UChar32>(character)));
}

char32_t javaToLower(char32_t character) {
    if (character < firstNonAscii) {
        return character >= 'A' && character <= 'Z' ? character + asciiCaseDistance : character;
    }
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(character)));
}

void strUpper(std::span<char> text) {
    mapCase(text, javaToUpper);
}

void strUpper(std::span<char16_t> text) {
    mapCase(text, u_toupper);
}

void strLower(std::span<char> text) {
    mapCase(text, javaToLower);
}

void strLower(std::span<char16_t> text) {
    mapCase(text, u_tolower);
}

} // namespace vantorel
