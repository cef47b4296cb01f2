/*
 * Searches, trims, splits, hashes and compares text that it only views; what has to be changed or
 * kept is first copied to a `BasicString` or a caller's span. Searches run through
 * `findSubString`, which answers the length, not `notFound`, when nothing matches. `getLines` and
 * `hasSpecialChars` here, and `replaceSubString` in the string class, depend on that.
 */
#include "support/text/substring.h"

#include "support/base/array.h"
#include "support/text/characters.h"
#include "support/text/compare.h"
#include "support/text/quoting.h"
#include "support/text/search.h"
#include "support/text/string.h"

#include <array>
#include <cctype>
#include <climits>

namespace vantorel {

template <typename Char>
std::size_t BasicSubString<Char>::findChar(Char element, std::size_t start) const {
    return findSubString(StdView(&element, 1), start);
}

template <typename Char>
std::size_t BasicSubString<Char>::findSubString(StdView pattern, std::size_t start) const {
    // The offset counts from `start`, so it is added back: looking for ";" in "a;b;" from 2 finds
    // offset 1 and answers 3.
    const std::size_t offset = strFind(substr(start).view(), pattern, codePageClass());
    return offset == notFound ? length_ : start + offset;
}

template <typename Char>
std::size_t BasicSubString<Char>::countChar(Char element) const {
    std::size_t count = 0;
    // Stops at a zero element even before the length is reached. It steps with `nextChar`, so only
    // the first element of a character is compared.
    for (std::size_t index = 0; index < length_ && data_[index] != 0; index = nextChar(index)) {
        count += data_[index] == element ? 1 : 0;
    }
    return count;
}

// Answers the index of the first equal name, or the number of names when none is equal, so the
// result must be checked before it is used as an index.
template <typename Char>
std::size_t BasicSubString<Char>::indexInSet(std::span<const StdView> names) const {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), view()) - names.begin());
}

template <typename Char>
std::size_t BasicSubString<Char>::indexInSetCi(std::span<const StdView> names) const {
    const auto matches = [this](StdView name) { return strEqualCi(view(), name); };
    return static_cast<std::size_t>(std::find_if(names.begin(), names.end(), matches) - names.begin());
}

template <typename Char>
bool BasicSubString<Char>::hasSpecialChars() const {
    return view().starts_with('{') || findChar(';') < length_;
}

template <typename Char>
Status BasicSubString<Char>::removeEnclosingBracesStr(BasicString<Char>& out) const {
    // "{abc}" has length 5, so 3 elements from index 1 are taken. Without enclosing braces the
    // count is 0 and `out` becomes empty.
    return out.initialize(substr(1, isEnclosedInBraces() ? length_ - 2 : 0));
}

// Drops the first element unseen, then removes each quote and keeps the character behind it. So
// "a""b" with its outer quotes becomes a"b: the first of the doubled pair goes, the second stays,
// and the closing quote ends the loop.
template <typename Char>
Status BasicSubString<Char>::copySpecialStr(BasicString<Char>& out, Char quote) const {
    RETURN_IF_FAILED(out.initialize(substr(1)));
    std::size_t written = 0;
    for (std::size_t index = 0; index < out.length();) {
        if (out[index] == quote && ++index == out.length()) {
            break;
        }
        // Copies a whole character at once, so that a later byte of it that equals the quote is
        // not taken for one.
        for (const std::size_t next = out.nextChar(index); index < next; ++index) {
            out.data()[written++] = out[index];
        }
    }
    out.setLength(written);
    return Status::Ok;
}

template <typename Char>
std::size_t BasicSubString<Char>::getCopyUnquoted(std::span<Char> target) const {
    return strCopyUnquoted(target, view());
}

template <typename Char>
std::size_t BasicSubString<Char>::getCopyQuoted(std::span<Char> target) const {
    return strCopyQuoted(target, view(), '\'', codePageClass());
}

template <typename Char>
void BasicSubString<Char>::rightBlankTrim() {
    const auto isSpace = [](Char element) {
        const unsigned value = static_cast<std::make_unsigned_t<Char>>(element);
        // `std::isspace` is defined only for values of an unsigned char, so the element is made
        // unsigned and larger UTF-16 units count as text. Tabs and line feeds are trimmed like
        // blanks.
        return value <= UCHAR_MAX && std::isspace(static_cast<int>(value)) != 0;
    };
    while (length_ > 0 && isSpace(data_[length_ - 1])) {
        --length_;
    }
}

// Empty lines are left out, and a last line needs no line feed, since the search then answers the
// length. Lines are added behind those already in the array, and stay there if a later one fails.
template <typename Char>
Status BasicSubString<Char>::getLines(ZoArray<BasicString<Char>>& lines) const {
    for (std::size_t start = 0; start < length_;) {
        const std::size_t lineEnd = findChar('\n', start);
        if (lineEnd > start) {
            BasicString<Char> line;
            RETURN_IF_FAILED(line.initialize(substr(start, lineEnd - start)));
            RETURN_IF_FAILED(lines.add(std::move(line)));
        }
        start = lineEnd + 1;
    }
    return Status::Ok;
}

// Only the first 5 bytes or 6 units count, so longer texts with the same beginning collide and
// equal hashes still need a comparison. Units are shifted by 3 bits per position: "AB" gives 65 +
// (66 << 3) = 593. Bytes are simply added, giving 131 for "AB" and "BA" alike.
template <typename Char>
std::uint32_t BasicSubString<Char>::hash() const {
    constexpr bool isWide = std::is_same_v<Char, char16_t>;
    constexpr std::size_t hashedElements = isWide ? 6 : 5;
    constexpr std::size_t shiftPerElement = isWide ? 3 : 0;

    std::array<Char, hashedElements> upper{};
    std::size_t count = view().copy(upper.data(), upper.size());
    strUpper(std::span(upper.data(), count));
    std::uint32_t sum = 0;
    while (count-- > 0) {
        sum += std::uint32_t{static_cast<std::make_unsigned_t<Char>>(upper[count])} << (shiftPerElement * count);
    }
    return sum;
}

template <typename Char>
int BasicSubString<Char>::compare(BasicSubString other) const {
    return strCompareCi(view(), other.view());
}

template class BasicSubString<char>;
template class BasicSubString<char16_t>;

} // namespace vantorel
