#pragma once

// Reading and writing an application's connection strings.

#include "framework/connection/connection.h"
#include "framework/diag/in_string.h"
#include "support/parse/value_parser.h"

#include <memory>
#include <string_view>

namespace vantorel {

/// The two keywords of an option.
struct KeywordPair {
    std::u16string_view shortKeyword;
    std::u16string_view longKeyword;

    bool matches(std::u16string_view keyword) const;
    /// The short keyword, where there is one.
    std::u16string_view preferred() const { return shortKeyword.empty() ? longKeyword : shortKeyword; }
    bool isIn(const ZoValueParserW& parser) const;
    void removeFrom(ZoValueParserW& parser) const;
};

inline constexpr KeywordPair userNameKeywords{u"UID", u"LOGONID"};
inline constexpr KeywordPair passwordKeywords{u"PWD", u"PASSWORD"};
inline constexpr std::u16string_view dataSourceKeyword = u"DSN";
inline constexpr std::u16string_view driverKeyword = u"DRIVER";

/// A connection string's length is a 16-bit count, so a longer string reaches the driver with a negative one, or from
/// 65,536 characters on with one that wrapped round; either is refused with HY090 and a message that gives the limit.
Status checkConnectStringLength(const BaseInStringW& text);

/// Null after a failure. The user name and the password are held under the letters' key.
std::unique_ptr<ZoValueParserW> parseConnectString(std::u16string_view text, const KeyLetters& letters);

/// Appends keyword=value, with the value in braces where it would not read back otherwise.
Status appendAttribute(ZoStringW& text, std::u16string_view keyword, std::u16string_view value);

/// The connection string that stands for the arguments of SQLConnect.
Status buildLogonString(ZoStringWEx& text, std::u16string_view dataSource, std::u16string_view userName,
                        std::u16string_view password);

// For a driver that works in 8 bits.

/// The same attributes in the connection's SQL-text encoding; null after a failure.
std::unique_ptr<ZoValueParser> makeNarrowParser(const BaseConnection& connection, const ZoValueParserW& wide);
Status copyUsedMarks(const BaseConnection& connection, ZoValueParser& narrow, ZoValueParserW& wide);
/// Leaves out the user name and the password, which the connection holds itself.
Status copyAttributesToWide(const BaseConnection& connection, const ZoValueParser& narrow, ZoValueParserW& wide);

} // namespace vantorel
