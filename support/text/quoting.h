#pragma once

// Literals and delimited identifiers: text between two quotes, with the closing quote doubled inside. The quotes
// "[" and "{" are closed by "]" and "}", any other by itself. Malformed text never hides a quote. A last character
// that is cut short (see `zoWholeLength`) is left out, lest a reader take the closing quote for the rest of it.

#include "support/text/stepping.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

/// The length of the quoted form, without a terminator.
std::size_t quotedLength(std::string_view text, char quote, zoCPType type = zoCPType::Locale);
std::size_t quotedLength(std::u16string_view text, char16_t quote, zoCPType = {});

/// Writes the quoted form and a terminator and answers its length. A literal is never cut: a target that is too
/// small receives the empty text.
std::size_t strCopyQuoted(std::span<char> target, std::string_view text, char quote, zoCPType type = zoCPType::Locale);
std::size_t strCopyQuoted(std::span<char16_t> target, std::u16string_view text, char16_t quote, zoCPType = {});

/// The same behind the terminated text in the target; it answers the whole length.
std::size_t strCatQuoted(std::span<char> target, std::string_view text, char quote, zoCPType type = zoCPType::Locale);

/// The quoted form as a standard string.
std::string quotedText(std::string_view text, char quote = '\'', zoCPType type = zoCPType::Locale);
std::u16string quotedText(std::u16string_view text, char16_t quote = u'\'');

/// Copies what stands between the first element, which is taken for the quote, and the last, with doubled quotes as
/// one. It cuts and terminates as `strCopy` does, and the target may start where the text does. A text of fewer than
/// two elements gives the empty text.
std::size_t strCopyUnquoted(std::span<char> target, std::string_view text);
std::size_t strCopyUnquoted(std::span<char16_t> target, std::u16string_view text);

/// `strCopyUnquoted` for a text in square brackets, `strCopy` for any other.
std::size_t strCopyUnBracket(std::span<char16_t> target, std::u16string_view text);

/// Unquotes in place when the text starts and ends with the quote, and answers the length that it has then. 8-bit
/// text is also left alone when a quote inside is not doubled.
std::size_t strRemoveQuotes(std::span<char> text, char quote, zoCPType type = zoCPType::Locale);
std::size_t strRemoveQuotes(std::span<char16_t> text, char16_t quote);

/// The same for terminated text, which stays terminated. UTF-16 text is unquoted even without its closing quote.
std::size_t strRemoveQuotes(char* text, char quote, zoCPType type = zoCPType::Locale);
std::size_t strRemoveQuotes(char16_t* text, char16_t quote);

/// Follows a text element by element and tells what lies in a quoted part: any of the quotes opens one, and the
/// same quote closes it.
template <typename Char>
class QuoteTracker {
public:
    explicit QuoteTracker(std::basic_string_view<Char> quotes) : quotes_(quotes) {}

    /// Takes the next element. The quotes themselves count as quoted.
    bool isQuoted(Char element) {
        if (isOpen_) {
            isOpen_ = element != openQuote_;
            return true;
        }
        openQuote_ = element;
        isOpen_ = quotes_.find(element) != notFound;
        return isOpen_;
    }

    /// Whether a quoted part has been opened and not yet closed.
    bool isOpen() const { return isOpen_; }

private:
    std::basic_string_view<Char> quotes_;
    Char openQuote_ = 0;
    bool isOpen_ = false;
};

} // namespace vantorel
