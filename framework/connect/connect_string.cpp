#include "framework/connect/connect_string.h"

#include "framework/connect/messages.h"
#include "support/base/scope_exit.h"
#include "support/text/characters.h"
#include "support/text/compare.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include <sys/uio.h>
#include <unistd.h>

namespace vantorel {
namespace {

bool needsBraces(std::u16string_view value) {
    return !value.empty() && (ZoSubStringW(value).hasSpecialChars() || zoIsWhiteSpace(value, 0) ||
                              zoIsWhiteSpace(value, value.size() - 1));
}

/// Copies the units from `from` up to the end of its memory page, or fewer, into `to`, and gives how many it copied:
/// none where that page cannot be read. The kernel does the copy, so an address that is not mapped fails the call and
/// never the process.
std::size_t copyWithinPage(const char16_t* from, std::size_t most, char16_t* to) {
    static const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto address = reinterpret_cast<std::uintptr_t>(from);
    const std::size_t bytes = std::min<std::size_t>(most * sizeof(char16_t), pageSize - address % pageSize);
    iovec local{to, bytes};
    iovec remote{const_cast<char16_t*>(from), bytes};
    const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return copied <= 0 ? 0 : static_cast<std::size_t>(copied) / sizeof(char16_t);
}

/// unixODBC hands the length of the string that it widened for the driver on as a 16-bit count. From 65,536 characters
/// on the count wraps round to a length that looks valid and would cut the string; the terminator that unixODBC wrote
/// still stands where the string ends, a whole number of 65,536 characters further on. An application that gives a
/// length of its own need not end its string at all, so what lies past that length is read only where it can be read:
/// the search stops at a page that cannot.
bool lengthWrappedRound(const BaseInStringW& text) {
    constexpr std::size_t wrap = std::size_t{1} << 16;
    // A connection string is never near this long; the search ends there.
    constexpr std::size_t longestSearch = std::size_t{1} << 24;
    const char16_t* const units = text.data();
    const auto given = static_cast<std::size_t>(text.givenLength());
    std::array<char16_t, 2048> piece{};
    for (std::size_t end = given; end - given < longestSearch;) {
        const std::size_t copied = copyWithinPage(units + end, piece.size(), piece.data());
        if (copied == 0) {
            return false;
        }
        const auto* const terminator = std::find(piece.begin(), piece.begin() + copied, u'\0');
        if (terminator != piece.begin() + copied) {
            end += static_cast<std::size_t>(terminator - piece.begin());
            return end > given && (end - given) % wrap == 0;
        }
        end += copied;
    }
    return false;
}

} // namespace

Status checkConnectStringLength(const BaseInStringW& text) {
    const SQLLEN length = text.givenLength();
    if (text.isNull() || length == SQL_NTS || (length >= 0 && !lengthWrappedRound(text))) {
        return Status::Ok;
    }
    return fail(Error::InvalidStringLength, ConnectMessage::ConnectStringTooLong, length,
                std::numeric_limits<SQLSMALLINT>::max());
}

bool KeywordPair::matches(std::u16string_view keyword) const {
    return !keyword.empty() && (strEqualCi(keyword, longKeyword) || strEqualCi(keyword, shortKeyword));
}

bool KeywordPair::isIn(const ZoValueParserW& parser) const {
    return parser.isAttributeValue(shortKeyword) || parser.isAttributeValue(longKeyword);
}

void KeywordPair::removeFrom(ZoValueParserW& parser) const {
    parser.removeAttribute(shortKeyword);
    parser.removeAttribute(longKeyword);
}

std::unique_ptr<ZoValueParserW> parseConnectString(std::u16string_view text, const KeyLetters& letters) {
    auto parser = std::make_unique<ZoValueParserW>(text);
    if (failed(parser->useConnectionStringSyntax()) || failed(parser->initialize(letters.key()))) {
        return nullptr;
    }
    return parser;
}

Status appendAttribute(ZoStringW& text, std::u16string_view keyword, std::u16string_view value) {
    RETURN_IF_FAILED(text.concatAll(ZoSubStringW(keyword), u'='));
    return needsBraces(value) ? text.addQuotedChars(value, u'{') : text.concat(ZoSubStringW(value));
}

Status buildLogonString(ZoStringWEx& text, std::u16string_view dataSource, std::u16string_view userName,
                        std::u16string_view password) {
    text.clear();
    RETURN_IF_FAILED(appendAttribute(text, dataSourceKeyword, dataSource));
    RETURN_IF_FAILED(text.concat(u';'));
    RETURN_IF_FAILED(appendAttribute(text, userNameKeywords.shortKeyword, userName));
    RETURN_IF_FAILED(text.concat(u';'));
    return appendAttribute(text, passwordKeywords.shortKeyword, password);
}

std::unique_ptr<ZoValueParser> makeNarrowParser(const BaseConnection& connection, const ZoValueParserW& wide) {
    ZoStringWEx wideText;
    std::string text;
    const ScopeExit wipe([&text] { ramWipe(text.data(), text.size()); });
    if (failed(wide.buildString(wideText, connection.credentials.letters.key())) ||
        failed(connection.newSqlTextFromUtf16(wideText, text))) {
        return nullptr;
    }
    auto parser = std::make_unique<ZoValueParser>(text);
    if (failed(parser->useConnectionStringSyntax()) || failed(parser->initialize())) {
        return nullptr;
    }
    return parser;
}

Status copyUsedMarks(const BaseConnection& connection, ZoValueParser& narrow, ZoValueParserW& wide) {
    std::vector<const ZoString*> unused;
    while (const ZoString* keyword = narrow.getUnusedAttribute()) {
        unused.push_back(keyword);
    }
    for (std::size_t index = 0; index < narrow.getCount(); ++index) {
        const ZoString& keyword = narrow.getAttributeKey(index);
        if (std::ranges::find(unused, &keyword) == unused.end()) {
            std::u16string wideKeyword;
            RETURN_IF_FAILED(connection.newUtf16FromSqlText(keyword, wideKeyword));
            wide.getAttributeValue(wideKeyword);
        }
    }
    return Status::Ok;
}

Status copyAttributesToWide(const BaseConnection& connection, const ZoValueParser& narrow, ZoValueParserW& wide) {
    for (std::size_t index = 0; index < narrow.getCount(); ++index) {
        std::u16string keyword;
        RETURN_IF_FAILED(connection.newUtf16FromSqlText(narrow.getAttributeKey(index), keyword));
        if (!userNameKeywords.matches(keyword) && !passwordKeywords.matches(keyword)) {
            std::u16string value;
            RETURN_IF_FAILED(connection.newUtf16FromSqlText(*narrow.getValueAtIndex(index), value));
            RETURN_IF_FAILED(wide.addVerbatimAttribute(keyword, value));
        }
    }
    return Status::Ok;
}

} // namespace vantorel
