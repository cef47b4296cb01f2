/*
 * Works out how long a text is without the white space or blanks at its end; the in-place forms
 * then write a terminator there. Those need a writable, terminated text that is not null. The new
 * length is never above the old one, so the write stays within the text.
 */
#include "support/text/trim.h"

#include "support/text/characters.h"

namespace vantorel {
namespace {

std::size_t lengthWithout(std::string_view text, std::string_view trailing) {
    const std::size_t last = text.find_last_not_of(trailing);
    // "ab" with two trailing blanks gives 2; a text of nothing but trailing characters gives 0.
    return last == notFound ? 0 : last + 1;
}

template <typename Char>
std::size_t terminateAt(Char* text, std::size_t length) {
    text[length] = 0;
    return length;
}

} // namespace

std::size_t strRightTrim(std::string_view text, zoCPType type) {
    // No encoding uses ASCII white space as a second byte, and two ASCII bytes end in a character of one byte, so
    // most text needs no walk from its start.
    text = text.substr(0, lengthWithout(text, " \t\n\v\f\r"));
    if (text.size() >= 2 && isAsciiByte(text.back()) && isAsciiByte(text[text.size() - 2])) {
        return text.size();
    }
    // Multi-byte text can only be stepped forwards, so the walk notes the end of the last
    // character that is not white space. White space between words is thereby kept.
    std::size_t length = 0;
    for (std::size_t index = 0; index < text.size();) {
        const bool isWhiteSpace = zoIsWhiteSpace(text, index);
        index = zoCharNext(text, index, type);
        if (!isWhiteSpace) {
            length = index;
        }
    }
    return length;
}

std::size_t strRightTrim(std::u16string_view text, zoCPType) {
    // No white space takes two UTF-16 units, so going back one unit at a time is enough.
    while (!text.empty() && (text.back() == u' ' || zoIsWhiteSpace(text, text.size() - 1))) {
        text.remove_suffix(1);
    }
    return text.size();
}

std::size_t strRightTrimUTF16Swap(std::u16string_view swappedText) {
    while (!swappedText.empty() && zoIsWhiteSpaceUTF16Swap(swappedText, swappedText.size() - 1)) {
        swappedText.remove_suffix(1);
    }
    return swappedText.size();
}

std::size_t strRightTrimBlanks(std::string_view text) {
    return lengthWithout(text, " ");
}

std::size_t strRightTrimInPlace(char* text, zoCPType type) {
    return terminateAt(text, strRightTrim(text, type));
}

std::size_t strRightTrimInPlace(char16_t* text) {
    return terminateAt(text, strRightTrim(text));
}

std::size_t strRightTrimBlanksInPlace(char* text) {
    return terminateAt(text, strRightTrimBlanks(text));
}

} // namespace vantorel
