#include "support/text/stepping.h"

#include <cwchar>

namespace vantorel {
namespace {

constexpr std::size_t longestUtf8Character = 4;

template <typename Char>
std::size_t countCharacters(std::basic_string_view<Char> text, zoCPType type) {
    std::size_t count = 0;
    for (std::size_t index = 0; index < text.size(); index = zoCharNext(text, index, type)) {
        ++count;
    }
    return count;
}

std::size_t previousUtf8Character(std::string_view text, std::size_t index) {
    std::size_t lead = index - 1;
    while (lead > 0 && index - lead < longestUtf8Character && isUtf8Continuation(text[lead])) {
        --lead;
    }
    return zoCharNext(text, lead, zoCPType::Utf8) >= index ? lead : index - 1;
}

/// A second byte can have any value, so only a walk from the start knows where the characters are.
std::size_t startOfLocaleCharacter(std::string_view text, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t next = 0; next <= index; next = zoCharNext(text, next)) {
        start = next;
    }
    return start;
}

} // namespace

bool zoIsLeadByte(std::string_view text, std::size_t index) {
    if (index + 1 >= text.size() || isAsciiByte(text[index])) {
        return false;
    }
    std::mbstate_t state{};
    return std::mbrlen(&text[index], 2, &state) == 2;
}

bool zoIs2ndByte(std::string_view text, std::size_t index) {
    return index < text.size() && startOfLocaleCharacter(text, index) != index;
}

bool zoStrSBCSChar(std::string_view text, std::size_t index, char byte) {
    return index < text.size() && text[index] == byte && !zoIs2ndByte(text, index);
}

std::size_t zoCharPrev(std::string_view text, std::size_t index, zoCPType type) {
    if (index == 0) {
        return 0;
    }
    return type == zoCPType::Utf8 ? previousUtf8Character(text, index) : startOfLocaleCharacter(text, index - 1);
}

std::size_t zoWholeLength(std::string_view text, zoCPType type) {
    if (type != zoCPType::Utf8 || text.empty()) {
        return text.size();
    }
    const std::size_t last = zoCharLast(text, type);
    return last + utf8SizeByLeadByte(text[last]) > text.size() ? last : text.size();
}

bool zoCharEqual(std::string_view first, std::string_view second, zoCPType type) {
    return first.substr(0, zoCharSize(first, type)) == second.substr(0, zoCharSize(second, type));
}

std::size_t zoCharLen(std::string_view text, zoCPType type) {
    return type == zoCPType::Utf16 ? text.size() / sizeof(char16_t) : countCharacters(text, type);
}

std::size_t zoCharLen(std::u16string_view text, zoCPType type) {
    return countCharacters(text, type);
}

std::size_t zoUTF8CharLen(std::string_view text) {
    return countCharacters(text.substr(0, zoWholeLength(text, zoCPType::Utf8)), zoCPType::Utf8);
}

} // namespace vantorel
