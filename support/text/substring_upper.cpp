/*
 * Folds a word to upper case once, into a fixed array that the comparisons then read; a word too
 * long for it goes to the case-ignoring comparisons instead.
 */
#include "support/text/substring_upper.h"

#include "support/text/characters.h"
#include "support/text/compare.h"

namespace vantorel {

template <typename Char>
BasicSubStringUpper<Char>::BasicSubStringUpper(StdView word) : word_(word) {
    // `copy` stops at 24 elements, so a longer word leaves only its start here, which still serves
    // `getFirstChar`.
    strUpper(std::span(upper_.data(), word.copy(upper_.data(), upper_.size())));
}

template <typename Char>
bool BasicSubStringUpper<Char>::isEqualUpper(StdView keyword) const {
    return isCopied() ? upperCopy() == keyword : strEqualCi(word_, keyword);
}

template <typename Char>
int BasicSubStringUpper<Char>::compareUpper(StdView keyword) const {
    return isCopied() ? strCompare(upperCopy(), keyword) : strCompareCi(word_, keyword);
}

template <typename Char>
Char BasicSubStringUpper<Char>::getFirstChar() const {
    return upper_.front();
}

template class BasicSubStringUpper<char>;
template class BasicSubStringUpper<char16_t>;

} // namespace vantorel
