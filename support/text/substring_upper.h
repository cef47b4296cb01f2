#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vantorel {

/// Matches one word against many upper-case keywords, changing its case only once. The word must outlive it.
template <typename Char>
class BasicSubStringUpper {
public:
    using StdView = std::basic_string_view<Char>;

    explicit BasicSubStringUpper(StdView word);

    bool isEqualUpper(StdView keyword) const;

    /// -1, 0 or 1 as the upper-cased word sorts against the keyword.
    int compareUpper(StdView keyword) const;

    /// The first element in upper case; 0 for an empty word.
    Char getFirstChar() const;

private:
    /// Longer words are compared as they are, character by character.
    static constexpr std::size_t longestCopy = 24;

    bool isCopied() const { return word_.size() <= longestCopy; }
    StdView upperCopy() const { return {upper_.data(), word_.size()}; }

    StdView word_;
    std::array<Char, longestCopy> upper_{};
};

using ZoSubStringUpper = BasicSubStringUpper<char>;
using ZoSubStringUpperW = BasicSubStringUpper<char16_t>;

} // namespace vantorel
