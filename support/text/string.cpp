/*
 * Implements a string that owns a growable buffer or works in one lent by a caller, for 8-bit and
 * UTF-16 elements. The `initialize` overloads fill it, decoding 8-bit input where the elements are
 * wide. Edits that may lengthen the text, such as `changeChars`, first copy an argument out of the
 * buffer, then go through `reserve`, `grow` and `resize`, because a new block ends every pointer
 * into the old one. Edits that can only shorten it rewrite it in place and finish with
 * `setLength`, which puts the terminator back. `asCStr` keeps its encoded result in `narrowCopy_`,
 * a second block with its own release and wiping.
 */
#include "support/text/string.h"

#include "support/base/bytes.h"
#include "support/text/copy.h"
#include "support/text/decimal.h"
#include "support/text/messages.h"
#include "support/text/quoting.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <functional>

#include <unicode/ustring.h>

namespace vantorel {
namespace {

// Counts the terminator too, so the first block that `grow` allocates holds at least 15 elements
// of text.
constexpr std::size_t firstCapacity = 16;

/// Lengths stay below this, so that the sum of two of them, or a size in bytes, cannot wrap.
constexpr std::size_t capacityLimit = PTRDIFF_MAX / sizeof(char16_t);

/// ICU counts in 32 bits.
constexpr std::size_t longestIcuText = INT32_MAX;
// A unit outside the surrogates takes at most 3 bytes; a surrogate pair takes 4 for its 2 units,
// which stays below 6.
constexpr std::size_t mostUtf8BytesPerUnit = 3;

// The two error results of `std::mbrtowc` and `std::wcrtomb`. They are huge as unsigned values, so
// they must be tested before a result is used as a size.
constexpr auto invalidSequence = static_cast<std::size_t>(-1);
constexpr auto incompleteSequence = static_cast<std::size_t>(-2);

// Source and target may overlap, which `changeChars` needs to shift a tail within one buffer and
// `initialize` needs for a text that is part of the string itself.
template <typename Char>
void moveElements(Char* target, const Char* source, std::size_t count) {
    std::char_traits<Char>::move(target, source, count);
}

template <typename Char>
bool startsWithPair(std::basic_string_view<Char> text, char first, char second) {
    return text.size() >= 2 && text[0] == first && text[1] == second;
}

/// The length of the comment that the text starts with; 0 when it starts with none.
template <typename Char>
std::size_t commentLength(std::basic_string_view<Char> text) {
    static constexpr Char blockEnd[] = {'*', '/', 0};
    if (startsWithPair(text, '-', '-')) {
        // Without a line feed `find` answers the largest possible value, so the minimum is the
        // rest of the text. The line feed is not counted and so survives the removal.
        return std::min(text.find('\n'), text.size());
    }
    if (startsWithPair(text, '/', '*')) {
        const std::size_t end = text.find(blockEnd, 2);
        return end == notFound ? text.size() : end + 2;
    }
    return 0;
}

// The target must have room for the terminator as well. ICU refuses a text with an unpaired
// surrogate; the whole text then goes through `strCopy` instead, from the start of the target.
void encodeUtf8(std::span<char> target, std::u16string_view text) {
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8(target.data(), static_cast<std::int32_t>(target.size()), nullptr, text.data(),
                static_cast<std::int32_t>(text.size()), &error);
    if (U_FAILURE(error)) {
        strCopy(target, text);
    }
}

/// A byte that a single-byte locale does not know, such as any but ASCII in "C", was widened on its way in. It goes
/// out as it came, so that a file name survives the round trip.
char substituteInLocale(char32_t character) {
    // With "C" as the locale, U+00E9 goes out as the byte 0xE9 if `btowc` does not know that byte,
    // while U+20AC is above `UCHAR_MAX` and becomes "?". In a multibyte locale a byte on its own
    // could be taken for part of a character, so there the answer is "?" as well.
    const bool wasWidened =
        MB_CUR_MAX == 1 && character <= UCHAR_MAX && std::btowc(static_cast<int>(character)) == WEOF;
    return wasWidened ? static_cast<char>(character) : '?';
}

// Writes without a bounds check: the caller provides `MB_CUR_MAX` bytes for each unit and as many
// again for the terminator, as `asCStr` does.
void encodeInLocale(char* target, std::u16string_view text) {
    std::mbstate_t state{};
    for (std::size_t index = 0; index < text.size(); index = zoCharNext(text, index)) {
        const char32_t character = zoCodePointAt(text, index);
        const std::size_t size = std::wcrtomb(target, static_cast<wchar_t>(character), &state);
        if (size == invalidSequence) {
            // The conversion state is unspecified after an encoding error, so it starts afresh
            // before the next character.
            state = {};
            *target++ = substituteInLocale(character);
        } else {
            target += size;
        }
    }
    // This also lets out a character that was held back in case the next one combined with it.
    std::wcrtomb(target, L'\0', &state);
}

} // namespace

template <typename Char>
BasicString<Char>::~BasicString() {
    unInitialize();
    releaseNarrowCopy();
}

// The source ends up null and can be used again, but keeps its class. The narrow copy moves along,
// so a pointer from `asCStr` now lives as long as this string's copy. The secrecy flag is only
// ever added, never taken away: a string that once held secrets goes on wiping its buffers,
// whatever is moved into it. The move constructor relies on this operator too.
template <typename Char>
BasicString<Char>& BasicString<Char>::operator=(BasicString&& other) noexcept {
    if (this != &other) {
        unInitialize();
        releaseNarrowCopy();
        this->data_ = std::exchange(other.data_, nullptr);
        this->length_ = std::exchange(other.length_, 0);
        this->traits_ = other.traits_;
        capacity_ = std::exchange(other.capacity_, 0);
        narrowCopy_ = std::exchange(other.narrowCopy_, {});
        ownsBuffer_ = std::exchange(other.ownsBuffer_, true);
        holdsSecrets_ = holdsSecrets_ || other.holdsSecrets_;
    }
    return *this;
}

template <typename Char>
Status BasicString<Char>::initialize(View text) {
    // A null string has capacity 0, so even an empty text goes on to allocate one element, and the
    // string is not null afterwards. A lent buffer is not reused here; the string leaves it for
    // one of its own.
    if (ownsBuffer_ && text.size() < capacity_) {
        moveElements(data(), text.data(), text.size());
        setLength(text.size());
        setCodePageClass(text.codePageClass());
        return Status::Ok;
    }
    RamBlock<Char> buffer = ramAllocBlock<Char>(text.size() + 1);
    if (!buffer) {
        return Status::Failed;
    }
    // The copy is made before `initializeTakeBuffer` frees the old buffer, since the text may lie
    // in that buffer.
    moveElements(buffer.get(), text.data(), text.size());
    initializeTakeBuffer(std::move(buffer), text.size() + 1, text.size(), text.codePageClass());
    return Status::Ok;
}

template <typename Char>
Status BasicString<Char>::initialize(std::size_t length, zoCPType type) {
    if (ownsBuffer_ && length < capacity_) {
        // An empty view always fits here, so this only empties the string, sets the class and
        // keeps the buffer.
        return initialize(View(type));
    }
    if (length >= capacityLimit) {
        return failOutOfMemory();
    }
    RamBlock<Char> buffer = ramAllocBlock<Char>(length + 1);
    if (!buffer) {
        return Status::Failed;
    }
    initializeTakeBuffer(std::move(buffer), length + 1, 0, type);
    return Status::Ok;
}

template <typename Char>
Status BasicString<Char>::initialize(std::string_view text, zoCPType type) {
    if constexpr (!isWide) {
        return initialize(View(text, type));
    } else {
        if (type != zoCPType::Utf16) {
            // Emptied first, so that a failure further on does not leave the old text standing.
            clear();
            return type == zoCPType::Locale ? decodeLocale(text) : decodeUtf8(text);
        }
        // The bytes need not be aligned, and may be the string's own.
        const std::size_t units = text.size() / sizeof(Char);
        // A text within the string's own buffer has fewer units than the capacity, so an owned
        // buffer is not freed under it. A lent buffer is given up but not freed, so its bytes can
        // still be read. An odd last byte is dropped: 5 bytes give 2 units.
        if (!ownsBuffer_ || units >= capacity_) {
            RETURN_IF_FAILED(initialize(units));
        }
        moveElements(reinterpret_cast<char*>(data()), text.data(), units * sizeof(Char));
        setLength(units);
        return Status::Ok;
    }
}

template <typename Char>
Status BasicString<Char>::decodeUtf8(std::string_view text) requires isWide {
    if (text.size() > longestIcuText) {
        return failOutOfMemory();
    }
    // UTF-8 never yields more UTF-16 units than it has bytes: 3 bytes make at most one unit, 4
    // bytes make two. The buffer thus needs no measuring pass, and the element beyond `size` is
    // left for the terminator.
    RETURN_IF_FAILED(initialize(text.size()));
    const auto size = static_cast<std::int32_t>(text.size());
    std::int32_t units = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8(data(), size, &units, text.data(), size, &error);
    if (U_FAILURE(error)) {
        clear();
        return failMalformedText();
    }
    setLength(static_cast<std::size_t>(units));
    return Status::Ok;
}

template <typename Char>
Status BasicString<Char>::decodeLocale(std::string_view text) requires isWide {
    // No character takes more units than bytes.
    RETURN_IF_FAILED(initialize(text.size()));
    Char* out = data();
    while (!text.empty()) {
        wchar_t character = 0;
        std::mbstate_t state{};
        // ASCII skips the library call: size 0 sends it to the branch below, which takes the byte
        // as it is. That branch also widens a byte that does not decode and steps over just that
        // one. The state is new for each character, so an error does not carry over to the next.
        std::size_t size = isAsciiByte(text[0]) ? 0 : std::mbrtowc(&character, text.data(), text.size(), &state);
        if (size == incompleteSequence) {
            break;
        }
        if (size == 0 || size == invalidSequence) {
            character = static_cast<unsigned char>(text[0]);
            size = 1;
        }
        if (const auto codePoint = static_cast<char32_t>(character); codePoint < firstSupplementaryCodePoint) {
            *out++ = static_cast<Char>(codePoint);
        } else {
            *out++ = leadSurrogateOf(codePoint);
            *out++ = trailSurrogateOf(codePoint);
        }
        text.remove_prefix(size);
    }
    setLength(static_cast<std::size_t>(out - data()));
    return Status::Ok;
}

// The previous buffer is released first, so the new one must not be part of it. The capacity has
// to be set before `setLength`, which writes the terminator only below the capacity. The buffer is
// not freed by the string and must outlive its use here.
template <typename Char>
void BasicString<Char>::initializeWithBuffer(std::span<Char> buffer, std::size_t length, zoCPType type) {
    unInitialize();
    this->data_ = buffer.data();
    capacity_ = buffer.size();
    ownsBuffer_ = false;
    setLength(length);
    setCodePageClass(type);
}

template <typename Char>
void BasicString<Char>::initializeTakeBuffer(RamBlock<Char> buffer, std::size_t capacity, std::size_t length,
                                             zoCPType type) {
    initializeWithBuffer({buffer.release(), capacity}, length, type);
    // Set last, because `initializeWithBuffer` marks the buffer as lent.
    ownsBuffer_ = true;
}

// Only an owned buffer is wiped or freed. Ownership then returns to true, so that a string that
// worked in a lent buffer can allocate again.
template <typename Char>
void BasicString<Char>::unInitialize() noexcept {
    if (ownsBuffer_) {
        if (holdsSecrets_) {
            // The whole capacity is wiped, not just the length, as a longer earlier text may still
            // stand behind the terminator.
            ramWipe(data(), capacity_ * sizeof(Char));
        }
        ramFreeC(data());
    }
    this->data_ = nullptr;
    this->length_ = 0;
    capacity_ = 0;
    ownsBuffer_ = true;
}

// Is const because `asCStr`, itself const, replaces its earlier result through it.
template <typename Char>
void BasicString<Char>::releaseNarrowCopy() const noexcept {
    if (holdsSecrets_) {
        ramWipe(narrowCopy_.data(), narrowCopy_.size());
    }
    ramFreeC(narrowCopy_.data());
    narrowCopy_ = {};
}

template <typename Char>
Status BasicString<Char>::grow(std::size_t length) {
    if (length >= capacityLimit) {
        return failOutOfMemory();
    }
    // Growing by half keeps repeated appends from reallocating each time. With capacity 16 and a
    // needed length of 16, the choice is between 17, 24 and 16, so the new capacity is 24.
    return resize(std::max({length + 1, std::min(capacity_ + capacity_ / 2, capacityLimit), firstCapacity}));
}

template <typename Char>
Status BasicString<Char>::resize(std::size_t capacity) {
    // A lent buffer cannot be reallocated, so even a request to shrink it fails.
    if (!ownsBuffer_) {
        return failText(TextMessage::FixedBufferFull);
    }
    if (capacity > capacityLimit) {
        return failOutOfMemory();
    }
    capacity = std::max<std::size_t>(capacity, 1);
    const std::size_t length = std::min(this->length_, capacity - 1);

    // `realloc` could leave a secret behind in the old block.
    auto* buffer = static_cast<Char*>(ramResize(holdsSecrets_ ? nullptr : data(), capacity * sizeof(Char)));
    if (buffer == nullptr) {
        return Status::Failed;
    }
    // The old block is still intact here. `unInitialize` wipes and frees it, and also resets the
    // length, which is why the length to keep was taken earlier.
    if (holdsSecrets_) {
        moveElements(buffer, this->data_, length);
        unInitialize();
    }
    this->data_ = buffer;
    capacity_ = capacity;
    setLength(length);
    return Status::Ok;
}

// Compares through `std::less`, which orders unrelated pointers too, where the built-in operators
// promise nothing. The range covers the whole capacity, not just the text.
template <typename Char>
bool BasicString<Char>::contains(const Char* element) const {
    return !std::less{}(element, this->data_) && std::less{}(element, this->data_ + capacity_);
}

/// Makes a text that lies in the buffer refer to a copy instead, so that the buffer can change under it.
template <typename Char>
Status BasicString<Char>::detachFromBuffer(View& text, BasicString& copy) const {
    if (!text.empty() && contains(text.data())) {
        // Set before the copy is filled, so that a copied secret is wiped when the copy goes. The
        // caller must keep `copy` alive as long as it uses `text`.
        copy.holdsSecrets_ = holdsSecrets_;
        RETURN_IF_FAILED(copy.initialize(text));
        text = copy;
    }
    return Status::Ok;
}

template <typename Char>
Status BasicString<Char>::concat(View text) {
    const std::size_t length = this->length_ + text.size();
    // The sum must stay below the capacity to leave room for the terminator: at capacity 16, a
    // length of 10 takes 5 more elements in place, but 6 go to `changeChars`. In place, a part of
    // the string itself can be appended without a detour, as the elements before the old end do
    // not change.
    if (length >= capacity_) {
        return changeChars(this->length_, 0, text);
    }
    moveElements(data() + this->length_, text.data(), text.size());
    setLength(length);
    return Status::Ok;
}

template <typename Char>
Status BasicString<Char>::concat(std::string_view bytes) requires isWide {
    RETURN_IF_FAILED(reserve(this->length_ + bytes.size()));
    this->length_ += strCopy(std::span(data() + this->length_, bytes.size() + 1), bytes);
    return Status::Ok;
}

// The digits lie in a temporary that lives until the end of the statement, long enough for
// `concat` to copy them.
template <typename Char>
Status BasicString<Char>::concatDecimal(std::int64_t number) {
    return concat(BasicDecimalText<Char>(number).view());
}

template <typename Char>
Status BasicString<Char>::concatDecimal(std::uint64_t number) {
    return concat(BasicDecimalText<Char>(number).view());
}

// Replacing 2 elements at position 1 of "abcdef" by "XYZ" leaves a tail of 3 and a length of 1 + 3
// + 3 = 7; "def" moves from 3 to 4 and the result is "aXYZdef". The text is detached before
// `reserve`, which may free the block it lies in. A range beyond the end would make the unsigned
// tail wrap.
template <typename Char>
Status BasicString<Char>::changeChars(std::size_t position, std::size_t count, View text) {
    BasicString copy;
    RETURN_IF_FAILED(detachFromBuffer(text, copy));
    const std::size_t tail = this->length_ - position - count;
    const std::size_t length = position + text.size() + tail;
    RETURN_IF_FAILED(reserve(length));
    // The tail moves first; a text longer than the replaced range would overwrite its beginning.
    moveElements(data() + position + text.size(), data() + position + count, tail);
    moveElements(data() + position, text.data(), text.size());
    setLength(length);
    return Status::Ok;
}

// Builds the result in a second string and copies it back at the end. Until then this string is
// unchanged, so the pattern and the text may lie in it, and a failure on the way leaves it as it
// was. `findSubString` answers the length when there is no further match, which ends the loop.
template <typename Char>
Status BasicString<Char>::replaceSubString(View pattern, View text) {
    std::size_t match = this->findSubString(pattern);
    if (match == this->length_) {
        return Status::Ok;
    }
    BasicString result;
    result.holdsSecrets_ = holdsSecrets_;
    std::size_t start = 0;
    for (; match < this->length_; match = this->findSubString(pattern, start)) {
        RETURN_IF_FAILED(result.concatAll(this->substr(start, match - start), text));
        start = match + pattern.size();
    }
    RETURN_IF_FAILED(result.concat(this->substr(start)));
    return changeChars(0, this->length_, result);
}

template <typename Char>
Status BasicString<Char>::replacePart(View part, View text) {
    // The position comes from the distance between pointers, so `part` must still point into the
    // current buffer; a view taken before a reallocation no longer does.
    return changeChars(static_cast<std::size_t>(part.data() - this->data_), part.size(), text);
}

// The literal is built apart because quoting makes the text longer, and writing in place would
// overrun elements not yet read.
template <typename Char>
Status BasicString<Char>::addQuotes(Char quote) {
    BasicString literal;
    literal.holdsSecrets_ = holdsSecrets_;
    RETURN_IF_FAILED(literal.addQuotedChars(*this, quote));
    return changeChars(0, this->length_, literal);
}

template <typename Char>
Status BasicString<Char>::addQuotedChars(View text, Char quote) {
    BasicString copy;
    RETURN_IF_FAILED(detachFromBuffer(text, copy));
    // Measuring and writing must be given the same quote and class, or the reserved room would not
    // match what is written. A detached copy keeps the class for this reason.
    const std::size_t added = quotedLength(text.view(), quote, text.codePageClass());
    RETURN_IF_FAILED(reserve(this->length_ + added));
    this->length_ += strCopyQuoted({data() + this->length_, added + 1}, text.view(), quote, text.codePageClass());
    return Status::Ok;
}

template <typename Char>
std::size_t BasicString<Char>::removeQuotes() {
    // Source and target are the same buffer, which works because the unquoted text is no longer
    // than the quoted one.
    setLength(strCopyUnquoted(elements(), this->view()));
    return this->length_;
}

template <typename Char>
void BasicString<Char>::rightBlankTrim() {
    View::rightBlankTrim();
    // The base class only lowers the length; this writes the terminator at the new end.
    setLength(this->length_);
}

template <typename Char>
Status BasicString<Char>::forceEol(std::size_t count) {
    const std::size_t lastText = this->view().find_last_not_of('\n');
    // Line feeds already at the end count: "ab" with one line feed and a count of 2 needs length 4
    // and gets one more. A surplus is not removed. An empty text, or one of line feeds alone,
    // counts from 0.
    const std::size_t length = (lastText == notFound ? 0 : lastText + 1) + count;
    if (length > this->length_) {
        RETURN_IF_FAILED(reserve(length));
        std::fill(data() + this->length_, data() + length, '\n');
        setLength(length);
    }
    return Status::Ok;
}

template <typename Char>
void BasicString<Char>::insertLineBreaks(std::size_t width, StdView quotes) {
    QuoteTracker<Char> tracker(quotes);
    std::size_t lineStart = 0;
    std::size_t lastBlank = 0;
    for (std::size_t index = 0; index < this->length_; ++index) {
        // `isQuoted` stands first so that the tracker sees each element in turn; behind the other
        // test it would miss quotes.
        if (!tracker.isQuoted(data()[index]) && data()[index] == ' ') {
            lastBlank = index;
        }
        // With width 5, "aa bb cc" breaks at the blank at index 5, giving a line of exactly 5. A
        // blank must lie behind the start of the line to be used, so a word longer than the width
        // stays whole and the break comes at the next blank.
        if (index - lineStart >= width && lastBlank > lineStart) {
            data()[lastBlank] = '\n';
            lineStart = lastBlank + 1;
        }
    }
}

// A blank is owed for a run and paid only when another element follows, so a run at the end
// vanishes while one at the start leaves a blank. Writing never overtakes reading, as each blank
// stands for at least one dropped separator.
template <typename Char>
void BasicString<Char>::replaceRunsByBlank(StdView separators, StdView quotes) {
    QuoteTracker<Char> tracker(quotes);
    std::size_t written = 0;
    bool owesBlank = false;
    for (const Char element : this->view()) {
        if (!tracker.isQuoted(element) && separators.find(element) != notFound) {
            owesBlank = true;
            continue;
        }
        if (std::exchange(owesBlank, false)) {
            data()[written++] = ' ';
        }
        data()[written++] = element;
    }
    setLength(written);
}

template <typename Char>
void BasicString<Char>::removeLineBreaks(StdView quotes) {
    static constexpr Char lineFeed[] = {'\n', 0};
    replaceRunsByBlank(lineFeed, quotes);
}

template <typename Char>
void BasicString<Char>::removeTabs(StdView quotes) {
    static constexpr Char tab[] = {'\t', 0};
    replaceRunsByBlank(tab, quotes);
}

template <typename Char>
void BasicString<Char>::removeLineFeeds(StdView quotes) {
    static constexpr Char lineEnds[] = {'\r', '\n', 0};
    replaceRunsByBlank(lineEnds, quotes);
}

template <typename Char>
void BasicString<Char>::removeComments() {
    static constexpr Char sqlQuotes[] = {'\'', '"', 0};
    QuoteTracker<Char> tracker(sqlQuotes);
    std::size_t written = 0;
    for (StdView rest = this->view(); !rest.empty();) {
        // Only elements that are kept reach the tracker. An apostrophe inside a comment is skipped
        // with it and cannot open a quoted part.
        const std::size_t comment = tracker.isQuoted(rest.front()) ? 0 : commentLength(rest);
        if (comment == 0) {
            data()[written++] = rest.front();
        }
        rest.remove_prefix(std::max<std::size_t>(comment, 1));
    }
    setLength(written);
}

template <typename Char>
const char* BasicString<Char>::asCStr(zoCPType type) const requires isWide {
    constexpr const char* noMemory = "Out Of Memory";
    // Done before the checks, so an earlier result becomes invalid even if this call fails.
    releaseNarrowCopy();
    const std::size_t bytesPerUnit = type == zoCPType::Utf8 ? mostUtf8BytesPerUnit : MB_CUR_MAX;
    // Keeps the size computed below within ICU's 32 bits, the terminator's share included.
    if (this->length_ >= longestIcuText / bytesPerUnit) {
        ramAddMemoryError();
        return noMemory;
    }
    const std::size_t size = (this->length_ + 1) * bytesPerUnit;
    auto* copy = static_cast<char*>(ramAllocC(size));
    if (copy == nullptr) {
        return noMemory;
    }
    narrowCopy_ = {copy, size};
    if (type == zoCPType::Utf8) {
        encodeUtf8(narrowCopy_, this->view());
    } else {
        encodeInLocale(copy, this->view());
    }
    return copy;
}

// The members are defined in this source file, so a string of another element type would not link
// without a line here.
template class BasicString<char>;
template class BasicString<char16_t>;

} // namespace vantorel
