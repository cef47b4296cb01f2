#include "support/text/copy.h"

#include "support/base/bytes.h"
#include "support/text/stepping.h"

#include <algorithm>
#include <type_traits>

namespace vantorel {
namespace {

template <typename To, typename From>
std::size_t copyTerminated(std::span<To> target, std::basic_string_view<From> text) {
    if (target.empty()) {
        return 0;
    }
    if (text.size() >= target.size()) {
        text = text.substr(0, target.size() - 1);
        if constexpr (std::is_same_v<To, char16_t> && std::is_same_v<From, char16_t>) {
            text = text.substr(0, zoWholeLength(text));
        }
    }
    if constexpr (std::is_same_v<To, From>) {
        std::char_traits<To>::move(target.data(), text.data(), text.size());
    } else {
        std::transform(text.begin(), text.end(), target.begin(),
                       [](From element) { return static_cast<To>(static_cast<unsigned char>(element)); });
    }
    target[text.size()] = 0;
    return text.size();
}

std::size_t swapBytes(std::span<char16_t> units) {
    for (char16_t& unit : units) {
        unit = reverseBytes(unit);
    }
    return units.size();
}

template <typename To, typename From>
std::basic_string<To> standardCopy(std::basic_string_view<From> text) {
    std::basic_string<To> copy(text.size(), 0);
    copyTerminated(std::span(copy.data(), copy.size() + 1), text);
    return copy;
}

} // namespace

std::size_t strCopy(std::span<char> target, std::string_view text) {
    return copyTerminated(target, text);
}

std::size_t strCopy(std::span<char16_t> target, std::u16string_view text) {
    return copyTerminated(target, text);
}

std::size_t strCopy(std::span<char16_t> target, std::string_view text) {
    return copyTerminated(target, text);
}

std::size_t strCopy(std::span<char> target, std::u16string_view text) {
    return copyTerminated(target, text);
}

std::size_t strCopyUTF16Swap(std::span<char16_t> target, std::u16string_view text) {
    return swapBytes(target.first(strCopy(target, text)));
}

std::size_t strCopyUTF16Swap(std::span<char16_t> target, std::string_view text) {
    return swapBytes(target.first(strCopy(target, text)));
}

std::size_t strCat(std::span<char> target, std::string_view text) {
    const auto length = static_cast<std::size_t>(std::find(target.begin(), target.end(), '\0') - target.begin());
    return length + strCopy(target.subspan(length), text);
}

std::u16string widenBytes(std::string_view text) {
    return standardCopy<char16_t>(text);
}

std::string narrowUnits(std::u16string_view text) {
    return standardCopy<char>(text);
}

} // namespace vantorel
