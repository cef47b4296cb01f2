#pragma once

#include "support/base/status.h"
#include "support/text/stepping.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantorel {

template <typename Element>
class ZoArray;

template <typename Char>
class BasicString;

/// What text of one width carries besides its elements: 8-bit text has a code-page class, UTF-16 text has nothing.
template <typename Char>
struct TextTraits;

template <>
struct TextTraits<char> {
    constexpr TextTraits(zoCPType type = zoCPType::Locale) : type_(type) {}
    constexpr zoCPType codePageClass() const { return type_; }

private:
    zoCPType type_;
};

template <>
struct TextTraits<char16_t> {
    constexpr TextTraits(zoCPType = {}) {}
    constexpr zoCPType codePageClass() const { return zoCPType::Utf16; }
};

/// A view of text that somebody else owns, to be passed by value. It converts from and to the standard views and
/// need not be terminated. Lengths and positions count elements: bytes, or UTF-16 units.
template <typename Char>
class BasicSubString {
public:
    using StdView = std::basic_string_view<Char>;
    using value_type = Char;
    using const_iterator = const Char*;

    constexpr BasicSubString() = default;
    constexpr explicit BasicSubString(zoCPType type) : traits_(type) {}

    constexpr BasicSubString(const Char* text, std::size_t length, zoCPType type = zoCPType::Locale)
        : data_(text), length_(length), traits_(type) {}

    /// A terminated text; null gives the null view.
    constexpr BasicSubString(const Char* text, zoCPType type = zoCPType::Locale)
        : BasicSubString(text, text != nullptr ? std::char_traits<Char>::length(text) : 0, type) {}

    constexpr BasicSubString(StdView text, zoCPType type = zoCPType::Locale)
        : BasicSubString(text.data(), text.size(), type) {}

    BasicSubString(const std::basic_string<Char>& text, zoCPType type = zoCPType::Locale)
        : BasicSubString(text.data(), text.size(), type) {}

    constexpr void initialize(const Char* text, std::size_t length, zoCPType type = zoCPType::Locale) {
        *this = BasicSubString(text, length, type);
    }

    constexpr StdView view() const { return {data_, length_}; }
    constexpr operator StdView() const { return view(); }
    std::basic_string<Char> str() const { return std::basic_string<Char>(view()); }

    constexpr const Char* data() const { return data_; }
    constexpr std::size_t size() const { return length_; }
    constexpr std::size_t length() const { return length_; }
    constexpr bool empty() const { return length_ == 0; }
    constexpr const Char* begin() const { return data_; }
    constexpr const Char* end() const { return data_ + length_; }
    constexpr Char operator[](std::size_t index) const { return view()[index]; }
    constexpr zoCPType codePageClass() const { return traits_.codePageClass(); }

    /// Tells a text that was never given from an empty one.
    constexpr bool isNull() const { return data_ == nullptr; }

    /// A part of the text, of the same class. What lies beyond the end is left out.
    constexpr BasicSubString substr(std::size_t start, std::size_t count = notFound) const {
        start = std::min(start, length_);
        return {data_ + start, std::min(count, length_ - start), codePageClass()};
    }

    /// The position behind the character at the index, which is below the length.
    constexpr std::size_t nextChar(std::size_t index) const { return zoCharNext(view(), index, codePageClass()); }

    /// These step by characters from `start` and answer the *length* when they find nothing.
    std::size_t findChar(Char element, std::size_t start = 0) const;
    std::size_t findSubString(StdView pattern, std::size_t start = 0) const;

    /// The characters that start with the element, up to the first NUL.
    std::size_t countChar(Char element) const;

    /// The index of the first name that equals the text; the number of names when none does.
    std::size_t indexInSet(std::span<const StdView> names) const;
    std::size_t indexInSetCi(std::span<const StdView> names) const;

    constexpr bool isEnclosedInBraces() const { return length_ >= 2 && data_[0] == '{' && data_[length_ - 1] == '}'; }

    /// Whether the text starts with "{" or holds a ";", which mean something in a connection string.
    bool hasSpecialChars() const;

    /// `out` becomes the text between the enclosing braces, or empty when there are none.
    Status removeEnclosingBracesStr(BasicString<Char>& out) const;

    /// `out` becomes the contents of this literal: without its first element and its closing quote, and with doubled
    /// quotes as one.
    Status copySpecialStr(BasicString<Char>& out, Char quote) const;

    /// `strCopyUnquoted` and `strCopyQuoted` (with the apostrophe) of the text.
    std::size_t getCopyUnquoted(std::span<Char> target) const;
    std::size_t getCopyQuoted(std::span<Char> target) const;

    /// Drops the white space at the end, as the C library's `isspace` sees it.
    void rightBlankTrim();

    /// Appends a copy of each line that is not empty.
    Status getLines(ZoArray<BasicString<Char>>& lines) const;

    /// The same for texts that differ only in case.
    std::uint32_t hash() const;

    /// -1, 0 or 1, *ignoring* case; `==` is exact.
    int compare(BasicSubString other) const;

    friend constexpr bool operator==(const BasicSubString& first, const BasicSubString& second) {
        return first.view() == second.view();
    }

    /// Without this exact match a comparison with a standard view would be ambiguous.
    template <std::convertible_to<StdView> Text>
    requires(!std::is_base_of_v<BasicSubString, Text>) friend constexpr bool operator==(const BasicSubString& first,
                                                                                        const Text& second) {
        return first.view() == BasicSubString(second).view();
    }

protected:
    const Char* data_ = nullptr;
    std::size_t length_ = 0;
    [[no_unique_address]] TextTraits<Char> traits_;
};

using ZoSubString = BasicSubString<char>;
using ZoSubStringW = BasicSubString<char16_t>;

} // namespace vantorel
