#pragma once

#include "support/base/memory.h"
#include "support/base/status.h"
#include "support/text/substring.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

struct UConverter;

namespace vantorel {

template <typename Char>
class BasicReplaceString;

/// Text in a buffer of its own, and a view of that text. It is moved, never copied, since a copy can fail: use
/// `initialize(other)`. A terminator always follows the text. An operation that fails leaves the text as it was,
/// unless it says otherwise. The text that is given to an operation may be a part of the string itself.
template <typename Char>
class BasicString : public BasicSubString<Char> {
    static constexpr bool isWide = std::is_same_v<Char, char16_t>;

public:
    using View = BasicSubString<Char>;
    using StdView = std::basic_string_view<Char>;

    BasicString() = default;
    explicit BasicString(zoCPType type) : View(type) {}
    BasicString(BasicString&& other) noexcept : View() { *this = std::move(other); }
    BasicString& operator=(BasicString&& other) noexcept;
    virtual ~BasicString();

    /// Replaces the text by a copy, which also takes over the class. Afterwards the string is not null.
    Status initialize(View text);
    Status initialize(const Char* text, std::size_t length) { return initialize(View(text, length)); }

    /// Empties the string and makes room for `length` elements and a terminator.
    Status initialize(std::size_t length, zoCPType type = zoCPType::Locale);

    /// Replaces the text by 8-bit text of a class. An 8-bit string copies it; a UTF-16 string converts it, and is
    /// empty after a failure. Malformed UTF-8 fails. In locale text a byte that does not decode is widened and a cut
    /// last character is dropped. Text of the class `Utf16` is taken as it is, two bytes a unit.
    Status initialize(std::string_view text, zoCPType type);

    /// These convert with ICU and are defined with the code pages. The first posts nothing when the conversion fails.
    Status initialize(std::string_view text, UConverter* converter) requires isWide;
    Status initializeFromCodePage(std::string_view text, std::int32_t codePage) requires isWide;

    /// Works in the caller's buffer, which holds `length` elements already and has room for a terminator behind
    /// them. Growing beyond the buffer fails.
    void initializeWithBuffer(std::span<Char> buffer, std::size_t length, zoCPType type = zoCPType::Locale);

    /// The same with a buffer that becomes the string's own.
    void initializeTakeBuffer(RamBlock<Char> buffer, std::size_t capacity, std::size_t length,
                              zoCPType type = zoCPType::Locale);

    /// Gives up the buffer: the string is null again. The class stays.
    void unInitialize() noexcept;

    /// Empties the string and keeps the buffer.
    void clear() { setLength(0); }

    /// Terminated and never null.
    const Char* c_str() const { return this->isNull() ? emptyText : this->data_; }

    using View::data;

    /// For filling the string directly: `reserve`, write, `setLength`.
    Char* data() { return const_cast<Char*>(this->data_); }
    std::span<Char> elements() { return {data(), this->length_}; }

    /// The elements of the buffer, the terminator's included.
    std::size_t capacity() const { return capacity_; }

    /// Makes room for a text of `length` elements and its terminator.
    Status reserve(std::size_t length) { return length < capacity_ ? Status::Ok : grow(length); }

    /// Gives the buffer exactly this capacity, or 1 for 0. A text that no longer fits is cut.
    Status resize(std::size_t capacity);

    /// The length must be below the capacity, or 0.
    void setLength(std::size_t length) {
        this->length_ = length;
        if (length < capacity_) {
            data()[length] = 0;
        }
    }

    void setCodePageClass(zoCPType type) { this->traits_ = type; }

    Status concat(View text);
    Status concat(const Char* text, std::size_t length) { return concat(View(text, length)); }

    /// Appends one element. Numbers go through `concatNumber`, so that neither is taken for the other.
    template <typename Element>
    requires std::same_as<Element, char> || std::same_as<Element, Char> Status concat(Element element) {
        RETURN_IF_FAILED(reserve(this->length_ + 1));
        data()[this->length_] = static_cast<Char>(static_cast<std::make_unsigned_t<Element>>(element));
        setLength(this->length_ + 1);
        return Status::Ok;
    }

    /// Appends each byte as the unit of the same value; no code page is applied.
    Status concat(std::string_view bytes) requires isWide;

    /// Appends the decimal digits of a number.
    template <std::integral Number>
    Status concatNumber(Number number) {
        return concatDecimal(
            static_cast<std::conditional_t<std::is_signed_v<Number>, std::int64_t, std::uint64_t>>(number));
    }

    /// Appends texts and elements in turn, up to the first that fails.
    template <typename... Pieces>
    Status concatAll(const Pieces&... pieces) {
        return (succeeded(concat(pieces)) && ...) ? Status::Ok : Status::Failed;
    }

    /// Replaces `count` elements at a position by a text. The range must lie within the string.
    Status changeChars(std::size_t position, std::size_t count, View text);

    Status changeBytes(std::size_t position, std::size_t count, View text) requires(!isWide) {
        return changeChars(position, count, text);
    }

    /// Replaces every occurrence of a pattern; what was put in is not searched again.
    Status replaceSubString(View pattern, View text);

    /// Replaces the elements that `part`, a view into this string, covers.
    Status replacePart(View part, View text);

    /// Turns the text into a literal or a delimited identifier, as `strCopyQuoted` does.
    Status addQuotes(Char quote);

    /// Appends a text in that form.
    Status addQuotedChars(View text, Char quote);

    Status addQuotedBytes(View text, Char quote) requires(!isWide) { return addQuotedChars(text, quote); }

    /// Undoes `addQuotes`, taking the first element for the quote, and answers the new length.
    std::size_t removeQuotes();

    void rightBlankTrim();

    /// Makes the text end in at least `count` line feeds.
    Status forceEol(std::size_t count);

    // The next four leave alone what stands between two equal elements of `quotes`.

    /// Turns blanks into line feeds so that lines stay within the width, where they have a blank to break at.
    void insertLineBreaks(std::size_t width, StdView quotes = {});

    /// Each run of line feeds (tabs; carriage returns and line feeds) becomes one blank, or nothing at the end.
    void removeLineBreaks(StdView quotes = {});
    void removeTabs(StdView quotes = {});
    void removeLineFeeds(StdView quotes = {});

    /// Deletes SQL's line and block comments. Markers between single or double quotes are text.
    void removeComments();

    /// The text as terminated UTF-8, or for any other class in the locale's encoding with "?" for what that lacks.
    /// It is valid until the next call, from whichever thread, or the end of the string. Without memory it is
    /// "Out Of Memory".
    const char* asCStr(zoCPType type) const requires isWide;

protected:
    /// From now on every buffer is cleared before it is given up, even after the text was moved to another string.
    void holdSecrets() { holdsSecrets_ = true; }

private:
    friend class BasicReplaceString<Char>;

    static constexpr Char emptyText[1] = {};

    Status grow(std::size_t length);
    Status concatDecimal(std::int64_t number);
    Status concatDecimal(std::uint64_t number);
    bool contains(const Char* element) const;
    Status detachFromBuffer(View& text, BasicString& copy) const;
    Status decodeUtf8(std::string_view text) requires isWide;
    Status decodeLocale(std::string_view text) requires isWide;
    void releaseNarrowCopy() const noexcept;
    void replaceRunsByBlank(StdView separators, StdView quotes);

    std::size_t capacity_ = 0;
    mutable std::span<char> narrowCopy_;
    bool ownsBuffer_ = true;
    bool holdsSecrets_ = false;
};

/// A string for user names, passwords and keys: it leaves nothing of them in the memory that it gives back.
template <typename Char>
class BasicSecretString : public BasicString<Char> {
public:
    BasicSecretString() { this->holdSecrets(); }
    explicit BasicSecretString(zoCPType type) : BasicString<Char>(type) { this->holdSecrets(); }
};

using ZoString = BasicString<char>;
using ZoStringW = BasicString<char16_t>;
using ZoStringEx = BasicSecretString<char>;
using ZoStringWEx = BasicSecretString<char16_t>;

} // namespace vantorel
