#include "support/text/replace_string.h"

#include "support/text/messages.h"

#include <algorithm>
#include <string>

namespace vantorel {
namespace {

/// What a gap gains at least beyond the need of the moment, so that most insertions move nothing.
constexpr std::size_t leastSpareGap = 512;

} // namespace

template <typename Char>
BasicReplaceString<Char>::~BasicReplaceString() {
    const bool hadGap = written_ != gapEnd_;
    passThrough(this->length_);
    target_.setLength(written_);
    if (hadGap && target_.ownsBuffer_) {
        ignoreOutcome(target_.resize(written_ + 1));
    }
}

template <typename Char>
Status BasicReplaceString<Char>::concat(View text) {
    RETURN_IF_FAILED(widenGap(text.size(), text));
    std::char_traits<Char>::move(target_.data() + written_, text.data(), text.size());
    written_ += text.size();
    return Status::Ok;
}

template <typename Char>
Status BasicReplaceString<Char>::addQuotedChars(View text, Char quote) {
    const zoCPType type = this->codePageClass();
    if (zoWholeLength(text.view(), type) != text.size()) {
        return failMalformedText();
    }
    // Text that was just skipped lies in the gap, where the literal would overtake it.
    BasicString<Char> literal;
    literal.holdsSecrets_ = target_.holdsSecrets_;
    RETURN_IF_FAILED(literal.addQuotedChars(View(text.view(), type), quote));
    return concat(literal);
}

template <typename Char>
void BasicReplaceString<Char>::passThrough(std::size_t count) {
    count = std::min(count, this->length_);
    if (written_ != gapEnd_) {
        std::char_traits<Char>::move(target_.data() + written_, this->data_, count);
    }
    written_ += count;
    skip(count);
}

template <typename Char>
void BasicReplaceString<Char>::skip(std::size_t count) {
    count = std::min(count, this->length_);
    moveGapEnd(gapEnd_ + count, this->length_ - count);
}

template <typename Char>
void BasicReplaceString<Char>::pushBack(std::size_t mark) {
    const std::size_t count = written_ - mark;
    std::char_traits<Char>::move(target_.data() + gapEnd_ - count, target_.data() + mark, count);
    written_ = mark;
    moveGapEnd(gapEnd_ - count, this->length_ + count);
}

/// Makes the gap at least so wide, and keeps a text that lies in the buffer pointing at the same elements.
template <typename Char>
Status BasicReplaceString<Char>::widenGap(std::size_t needed, View& text) {
    const std::size_t gap = gapEnd_ - written_;
    if (needed <= gap) {
        return Status::Ok;
    }
    const std::size_t used = gapEnd_ + this->length_;
    const std::size_t growth = needed - gap + (target_.ownsBuffer_ ? std::max(leastSpareGap, used / 2) : 0);
    const bool isInside = target_.contains(text.data());
    const std::size_t offset = isInside ? static_cast<std::size_t>(text.data() - target_.data()) : 0;

    target_.length_ = used;
    RETURN_IF_FAILED(target_.reserve(used + growth));
    Char* buffer = target_.data();
    std::char_traits<Char>::move(buffer + gapEnd_ + growth, buffer + gapEnd_, this->length_);
    if (isInside) {
        text = View(buffer + offset + (offset >= gapEnd_ ? growth : 0), text.size());
    }
    moveGapEnd(gapEnd_ + growth, this->length_);
    return Status::Ok;
}

template <typename Char>
void BasicReplaceString<Char>::moveGapEnd(std::size_t gapEnd, std::size_t restLength) {
    gapEnd_ = gapEnd;
    this->data_ = target_.data() + gapEnd;
    this->length_ = restLength;
}

template class BasicReplaceString<char>;
template class BasicReplaceString<char16_t>;

} // namespace vantorel
