#pragma once

#include "support/base/array.h"
#include "support/base/status.h"
#include "support/crypto/memory_buffer.h"
#include "support/parse/scanner.h"
#include "support/text/string.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace vantorel {

/// What a keyword does that is given again. In neither case does it change the first value.
enum class RepeatedKeywords { Refuse, Ignore };

/// An attribute string, keyword=value;keyword={value}, as an ordered set whose keywords ignore case. It remembers
/// which values were asked for. The UTF-16 parser holds the values of PWD, PASSWORD, UID and LOGONID encrypted.
///
/// Keys and values are copies; a pointer to one is valid until that attribute is replaced or removed.
template <typename Char>
class BasicValueParser {
    static constexpr bool isWide = std::is_same_v<Char, char16_t>;

public:
    using View = BasicSubString<Char>;
    using StdView = std::basic_string_view<Char>;
    using String = BasicString<Char>;

    /// The text must live until `initialize` returns; a parser without one is an empty list that needs no
    /// `initialize`. The separator is a one-character operator. Errors name `sourceName`, which outlives the parser.
    explicit BasicValueParser(View text = {}, Char separator = ';', View sourceName = {},
                              RepeatedKeywords repeated = RepeatedKeywords::Refuse);

    /// Between two equal quote characters a separator does not end a value. 0 stands for none.
    void setQuotingChars(Char first, Char second, Char third) { scanner_.quoteChars = {first, second, third}; }

    /// Without brace quoting, parentheses and braces enclose groups, and "}}" is nothing special.
    void setBraceQuoting(bool braceQuoting) { scanner_.braceQuoting = braceQuoting; }

    /// Allows further characters in keywords.
    Status setValidChars(View characters);
    void resetValidChars();

    /// The settings for an application's connection string: no quote characters, "_.()" in keywords, and repeated
    /// keywords ignored.
    Status useConnectionStringSyntax();

    /// Parses the text, once. Of DSN and DRIVER only the first is kept. Without a key a protected value is an error.
    Status initialize() { return parse(nullptr); }
    Status initialize(const MemoryBufferKey& key) requires isWide { return parse(&key); }

    /// Posts a syntax error at the current token.
    Status raiseParseError() const;

    /// Null when the keyword is absent or its value is protected. Every `getAttributeValue` marks what it finds.
    const String* getAttributeValue(StdView key);

    /// The value of either of two synonyms, or null. Both at once are an error, which the UTF-16 parser lowers to a
    /// warning when their values are equal.
    Status getAttributeValue(StdView key1, StdView key2, const String*& value);

    /// An encrypted copy of a protected value; a clear value is an error, and so are both synonyms at once.
    Status getAttributeValue(StdView key, bool& found, ZoMemoryBuffer& out) requires isWide;
    Status getAttributeValue(StdView key1, StdView key2, bool& found, ZoMemoryBuffer& out) requires isWide;

    // These mark nothing.
    std::optional<std::size_t> getAttributeIndex(StdView key) const;
    bool isAttributeValue(StdView key) const { return getAttributeIndex(key).has_value(); }
    std::size_t getCount() const { return attributes_.getCount(); }
    const String& getAttributeKey(std::size_t index) const { return attributes_[index]->key; }

    /// Null for a protected value.
    const String* getValueAtIndex(std::size_t index) const { return attributes_[index]->clearValue(); }

    std::size_t getUnusedCount() const;

    /// The keyword of the next attribute that nobody asked for; null when none is left.
    const String* getUnusedAttribute();

    /// Clears all marks, and `getUnusedAttribute` starts again.
    void resetUnused();

    /// Keeps the marks of the first `count` attributes only.
    void resizeUnused(std::size_t count);

    /// Replaces the value of the keyword, or else of its alias, or else adds the keyword at the end. A value that holds
    /// a quote or the separator is stored in single quotes.
    Status addAttribute(StdView key, View value, StdView alias = {});

    /// The same, but the value is stored as it is.
    Status addVerbatimAttribute(StdView key, View value, StdView alias = {});

    /// The same with a copy of an encrypted value.
    Status addAttribute(StdView key, const ZoMemoryBuffer& protectedValue, StdView alias = {}) requires isWide;

    void removeAttribute(StdView key);
    void removeAttribute(std::size_t index);

    /// Writes the attributes, with braces around the values that need them. A value that is one well-formed braced
    /// value already is written as it stands, and a protected value is an error.
    Status buildString(String& result, Char separator = ';') const { return build(result, nullptr, separator); }

    /// Writes every value, protected ones decrypted, so that it parses back to itself. The result should be a string
    /// that wipes.
    Status buildString(String& result, const MemoryBufferKey& key, Char separator = ';') const requires isWide {
        return build(result, &key, separator);
    }

private:
    struct AttributeObject {
        const String* clearValue() const { return protectedValue ? nullptr : &value; }

        String key;
        BasicSecretString<Char> value;
        std::optional<ZoMemoryBuffer> protectedValue;
        bool used = false;
    };

    Status parse(const MemoryBufferKey* key);
    Status attributeParse(const MemoryBufferKey* key);
    View keywordParse();
    Status passEqualsSign();
    Status valueParse(View keyword, const MemoryBufferKey* key);
    bool isOverruled(View keyword) const;
    Status storeParsed(View keyword, View text, const MemoryBufferKey* key);
    Status store(StdView key, StdView alias, AttributeObject attribute);
    AttributeObject* findAndMark(StdView key);
    Status failSynonyms(StdView key1, StdView key2) const;
    Status build(String& result, const MemoryBufferKey* key, Char separator) const;
    Status writeValue(String& result, View value, Char separator) const;
    bool needsBraces(View value, Char separator) const;

    BasicScanner<Char> scanner_;
    Char separator_;
    View sourceName_;
    RepeatedKeywords repeated_;
    ZoOwningArray<AttributeObject> attributes_;
    BasicToken<Char> token_;
    std::size_t nextUnused_ = 0;
};

using ZoValueParser = BasicValueParser<char>;
using ZoValueParserW = BasicValueParser<char16_t>;

} // namespace vantorel
