/*
 * Finds a code page by consuming a connection string attribute by attribute from the front of a
 * view, and turns to the profile sections when the string settles nothing. An 8-bit string is
 * first widened to UTF-16, so that one scanner serves both forms. Between the steps, `noCodePage`
 * means that the search goes on. A data source name met on the way belongs to a `RamBlock`, serves
 * the profile lookup, and passes to the caller last.
 */
#include "support/codepage/app_code_page.h"

#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/conversions.h"
#include "support/codepage/profile_copies.h"
#include "support/codepage/unicode_forms.h"
#include "support/text/trim.h"

#include <algorithm>
#include <string_view>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace vantorel {
namespace {

using Text = std::u16string_view;

struct Keyword {
    const char* upper;
    const char* lower;
};

void skipWhiteSpace(Text& text) {
    while (!text.empty() && u_isWhitespace(text.front())) {
        text.remove_prefix(1);
    }
}

bool take(Text& text, char16_t unit) {
    const bool found = text.starts_with(unit);
    text.remove_prefix(found ? 1 : 0);
    return found;
}

bool takeKeyword(Text& text, Keyword keyword) {
    const bool found = ucnvEquals(text.data(), text.data() + text.size(), keyword.upper, keyword.lower) != 0;
    // The text may have ended before the keyword did, and removing more than it holds would be
    // undefined.
    text.remove_prefix(found ? std::min(wnUnicodeLen(keyword.upper), text.size()) : 0);
    return found;
}

bool takeEquals(Text& text) {
    skipWhiteSpace(text);
    const bool found = take(text, u'=');
    skipWhiteSpace(text);
    return found;
}

std::int32_t takeNumber(Text& text) {
    if (!takeEquals(text)) {
        return noCodePage;
    }
    const bool negative = take(text, u'-');
    const Text digits = text.substr(0, text.find_first_not_of(u"0123456789"));
    text.remove_prefix(digits.size());
    // An empty value counts as 0 only in front of a separator: "=;" gives 0, while "=" at the end
    // of the text gives `noCodePage`.
    if (digits.empty() && !text.starts_with(u';')) {
        return noCodePage;
    }
    std::int64_t number = 0;
    for (const char16_t digit : digits) {
        number = number * 10 + (digit - u'0');
        // Checking after each digit keeps the next multiplication within 64 bits, however many
        // digits follow.
        if (number > INT32_MAX) {
            return noCodePage;
        }
    }
    return static_cast<std::int32_t>(negative ? -number : number);
}

/// The position of the brace that closes the value at the start of the text, or the text's length.
std::size_t closingBrace(Text text) {
    // A doubled brace stands for a brace within the value. In "{a}}b}" the search finds the pair
    // at 2, goes on from 4 and answers 5.
    std::size_t position = text.find(u'}');
    while (position != Text::npos && text.substr(position).starts_with(u"}}")) {
        position = text.find(u'}', position + 2);
    }
    return std::min(position, text.size());
}

/// The length of the attribute at the start of the text, with its separator.
std::size_t attributeLength(Text text) {
    // A separator inside braces belongs to the value, so the search for the end starts at the
    // closing brace. For "DSN={a;b};UID=x" that is position 8, the separator follows at 9, and the
    // length is 10. Without a separator the attribute reaches to the end of the text.
    Text rest = text.substr(std::min(text.find_first_of(u"=;"), text.size()));
    if (takeEquals(rest) && rest.starts_with(u'{')) {
        rest.remove_prefix(closingBrace(rest));
    }
    return std::min(text.find(u';', text.size() - rest.size()), text.size() - 1) + 1;
}

/// The value that the text starts with, without the white space at its end.
Text bareValue(Text text) {
    const Text value = text.substr(0, text.find(u';'));
    return value.substr(0, strRightTrim(value));
}

/// A terminated copy of the value that the text starts with, without its braces; null for an empty one.
RamBlock<char16_t> copyValue(Text text) {
    const bool braced = take(text, u'{');
    const Text value = braced ? text.substr(0, closingBrace(text)) : bareValue(text);
    // Halving the doubled braces can only shorten the value, so its own size plus a terminator is
    // enough.
    RamBlock<char16_t> copy = value.empty() ? nullptr : ramAllocBlock<char16_t>(value.size() + 1);
    if (copy) {
        std::size_t length = 0;
        // Within braces, a closing brace is always the first of a pair here, so the step of 2
        // skips its twin: "a}}b" becomes "a}b".
        for (std::size_t index = 0; index < value.size(); index += braced && value[index] == u'}' ? 2 : 1) {
            copy[length++] = value[index];
        }
        copy[length] = 0;
    }
    return copy;
}

// The newer keywords end the scan once they give a number, while the older ones let it go on, so a
// newer one further along still wins. A data source name behind the end of the scan is not seen.
std::int32_t scanConnectString(Text text, RamBlock<char16_t>& dsn) {
    std::int32_t codePage = noCodePage;
    for (skipWhiteSpace(text); !text.empty(); skipWhiteSpace(text)) {
        Text attribute = text.substr(0, attributeLength(text));
        text.remove_prefix(attribute.size());
        if (takeKeyword(attribute, {"IANAAPPCODEPAGE", "ianaappcodepage"}) ||
            takeKeyword(attribute, {"IACP", "iacp"})) {
            codePage = takeNumber(attribute);
            if (codePage != noCodePage) {
                break;
            }
        } else if (takeKeyword(attribute, {"APPCODEPAGE", "appcodepage"}) || takeKeyword(attribute, {"ACP", "acp"})) {
            codePage = ucnvRizeriToIANA(takeNumber(attribute));
        } else if (!dsn && takeKeyword(attribute, {"DSN", "dsn"}) && takeEquals(attribute)) {
            // An empty value leaves the name null, so a later DSN attribute gets its turn.
            dsn = copyValue(attribute);
        }
    }
    return codePage;
}

template <typename Char>
std::basic_string_view<Char> viewOf(const Char* text, std::int32_t length) {
    return {text, text != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0};
}

/// In the platform's default code page; null for no name.
RamBlock<char> narrowName(const char16_t* name) {
    constexpr std::size_t bytesPerUnit = 4;
    const std::size_t capacity = wnUCS2Len(name) * bytesPerUnit;
    RamBlock<char> narrow = name != nullptr ? ramAllocBlock<char>(capacity + 1) : nullptr;
    if (narrow) {
        u_austrncpy(narrow.get(), name, static_cast<std::int32_t>(capacity));
        // `u_austrncpy` adds no terminator when the bytes fill the whole capacity.
        narrow[capacity] = '\0';
    }
    return narrow;
}

std::int32_t scanConnectString(std::string_view text, RamBlock<char>& dsn) {
    constexpr std::size_t unitsPerByte = 2;
    const std::size_t capacity = text.size() * unitsPerByte + 1;
    const auto converter = IcuConverter::tryOpen(codePagePlatformDefault);
    const RamBlock<char16_t> wide = converter ? ramAllocBlock<char16_t>(capacity) : nullptr;
    if (!wide) {
        return noCodePage;
    }
    // Declared after the buffer, so that it runs before the buffer is freed. A connection string
    // may carry a password.
    const ScopeExit wipePasswords([&] { ramWipe(wide.get(), capacity * sizeof(char16_t)); });
    const ZoConvertResult result = wnAnsiToUCS2({wide.get(), capacity}, text, *converter, ConversionForm::Stream);
    if (result.code != ZoConvertReturn::Done) {
        return noCodePage;
    }
    RamBlock<char16_t> wideName;
    const std::int32_t codePage = scanConnectString({wide.get(), result.written}, wideName);
    dsn = narrowName(wideName.get());
    return codePage;
}

template <typename Char>
void handOut(RamBlock<Char>& name, Char** dsn) {
    if (dsn != nullptr && name) {
        *dsn = name.release();
    }
}

template <typename Char>
std::int32_t scanAndHandOut(const Char* text, std::int32_t length, Char** dsn) {
    RamBlock<Char> name;
    const std::int32_t codePage = scanConnectString(viewOf(text, length), name);
    handOut(name, dsn);
    return codePage;
}

// The reader is a parameter so that the same two keys can be looked up in either profile file. A
// stored -1 counts as not set.
std::int32_t codePageOfSection(decltype(ucnvGetProfileInt)& readInteger, std::string_view section) {
    constexpr std::int32_t notSet = -1;
    if (const std::int32_t codePage = readInteger(section, "IANAAppCodePage", notSet); codePage != notSet) {
        return codePage;
    }
    const std::int32_t olderNumber = readInteger(section, "AppCodePage", notSet);
    return olderNumber != notSet ? ucnvRizeriToIANA(olderNumber) : noCodePage;
}

} // namespace
} // namespace vantorel

using namespace vantorel;

std::int32_t ucnvGetAppCodePageW(const char16_t* connectString, std::int32_t length, char16_t** dsn) {
    RamBlock<char16_t> name;
    std::int32_t codePage = scanConnectString(viewOf(connectString, length), name);
    if (codePage == noCodePage) {
        // The temporary narrow copy lives until the call returns.
        codePage = ucnvGetAppCodePageFromDSN(narrowName(name.get()).get());
    }
    handOut(name, dsn);
    return codePage;
}

std::int32_t ucnvGetAppCodePage(const char* connectString, std::int32_t length, char** dsn) {
    RamBlock<char> name;
    std::int32_t codePage = scanConnectString(viewOf(connectString, length), name);
    if (codePage == noCodePage) {
        codePage = ucnvGetAppCodePageFromDSN(name.get());
    }
    // This comes after the lookup, since it takes the name away from the block that the lookup
    // reads.
    handOut(name, dsn);
    return codePage;
}

std::int32_t ucnvGetAppCodePageFromDSN(const char* dsn) {
    constexpr std::string_view commonSection = "ODBC";
    std::int32_t codePage = dsn != nullptr ? codePageOfSection(ucnvGetProfileInt, dsn) : noCodePage;
    if (codePage == noCodePage) {
        codePage = codePageOfSection(ucnvGetProfileInt, commonSection);
    }
    if (codePage == noCodePage) {
        codePage = codePageOfSection(ucnvGetProfileIntInst, commonSection);
    }
    return codePage != noCodePage ? codePage : codePageLatin1;
}

std::int32_t ucnvUnicodeIANAAppCodePage(const char16_t* text, std::int32_t length, char16_t** dsn) {
    return scanAndHandOut(text, length, dsn);
}

std::int32_t ucnvAnsiIANAAppCodePage(const char* text, std::int32_t length, char** dsn) {
    return scanAndHandOut(text, length, dsn);
}

void ucnv_free(const void* block) {
    ramFreeC(const_cast<void*>(block));
}

int ucnvEquals(const char16_t* text, const char16_t* end, const char* upper, const char* lower) {
    // Each position accepts either case, so mixed spelling matches. Both keyword forms must have
    // the same length, since only the upper one is tested for its end. A text that ends early
    // still matches: "AC" passes for "ACP".
    for (; text != end && *upper != '\0'; ++text, ++upper, ++lower) {
        if (*text != static_cast<unsigned char>(*upper) && *text != static_cast<unsigned char>(*lower)) {
            return 0;
        }
    }
    return 1;
}

std::int32_t ucnvGetNumericValue(const char16_t** position, const char16_t* end) {
    // The caller's position moves even when the answer is `noCodePage`, past white space, a sign
    // or digits already read.
    Text text(*position, end);
    const std::int32_t number = takeNumber(text);
    *position = text.data();
    return number;
}
