#pragma once

#include "support/base/status.h"
#include "support/text/string.h"

#include <cstddef>
#include <span>

namespace vantorel {

/// Rewrites a string in its own buffer, front to back, while the caller scans it. The buffer holds the written part,
/// a gap, and the unread rest; this object is the view of that rest. Writing may move the rest, so views into it
/// last only until then. Nobody may use the target before the destructor has joined the two parts.
template <typename Char>
class BasicReplaceString : public BasicSubString<Char> {
public:
    using View = BasicSubString<Char>;

    explicit BasicReplaceString(BasicString<Char>& target) : View(target), target_(target) {}
    BasicReplaceString(const BasicReplaceString&) = delete;
    BasicReplaceString& operator=(const BasicReplaceString&) = delete;
    ~BasicReplaceString();

    /// The length of the written part, which is what a mark is.
    std::size_t getWritten() const { return written_; }

    std::span<Char> writtenElements() { return {target_.data(), written_}; }
    View writtenText() const { return {target_.data(), written_, this->codePageClass()}; }

    /// Writes a text, which may lie in the written part or in the unread rest. A failure changes nothing.
    Status concat(View text);
    Status concat(const Char* text, std::size_t length) { return concat(View(text, length)); }
    Status concat(Char element) { return concat(View(&element, 1)); }

    /// Writes a text as `strCopyQuoted` does. A text that ends inside a character fails, and changes nothing.
    Status addQuotedChars(View text, Char quote);

    Status addQuotedBytes(View text, Char quote) requires(sizeof(Char) == 1) { return addQuotedChars(text, quote); }

    /// Takes the first elements of the unread rest into the written part, at most as many as there are.
    void passThrough(std::size_t count);

    /// Drops the first elements of the unread rest, at most as many as there are.
    void skip(std::size_t count);

    /// Hands what was written since the mark back to the front of the unread rest, to be scanned again.
    void pushBack(std::size_t mark);

    /// Drops what was written since the mark.
    void dropWritten(std::size_t mark) { written_ = mark; }

private:
    Status widenGap(std::size_t needed, View& text);
    void moveGapEnd(std::size_t gapEnd, std::size_t restLength);

    BasicString<Char>& target_;
    std::size_t written_ = 0;
    std::size_t gapEnd_ = 0;
};

using ZoReplaceString = BasicReplaceString<char>;
using ZoReplaceStringW = BasicReplaceString<char16_t>;

} // namespace vantorel
