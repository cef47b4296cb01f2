#pragma once

// The UTF-8 texts of names and values in an XML record set.

#include "framework/descriptor/xml_columns.h"
#include "support/base/bytes.h"
#include "support/base/status.h"

#include <string>
#include <string_view>

namespace vantorel {

/// Fails for malformed UTF-16.
Status convertNameToUtf8(std::u16string_view name, std::string& converted);

/// A column's name as an XML name: a character that may not stand at its place becomes _xHHHH_, and no name at all
/// becomes an underscore.
Status makeXmlName(std::u16string_view name, std::string& xmlName);

/// Appends the text with entities for the five markup characters. A character that no XML document can hold becomes
/// _xHHHH_, and bytes that are not UTF-8 become U+FFFD.
void escapeXmlText(std::string_view text, std::string& escaped);

/// Rounds to so many digits. The notation is fixed where that takes at most two characters more, else scientific.
std::string formatXmlNumber(double number, int significantDigits);

/// Replaces `text`. The value has the column's `xmlCTypeForSqlType`, with characters in UTF-8.
void formatXmlValue(const XmlColumnInfo& column, ByteView value, std::string& text);

} // namespace vantorel
