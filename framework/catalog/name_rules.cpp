#include "framework/catalog/name_rules.h"

#include "framework/catalog/messages.h"
#include "support/text/characters.h"
#include "support/text/compare.h"
#include "support/text/quoting.h"

namespace vantorel {
namespace {

CatalogMessage tooLongMessage(NameKind kind) {
    switch (kind) {
    case NameKind::Catalog:
        return CatalogMessage::CatalogNameTooLong;
    case NameKind::Schema:
        return CatalogMessage::SchemaNameTooLong;
    case NameKind::Table:
        return CatalogMessage::TableNameTooLong;
    case NameKind::Procedure:
        return CatalogMessage::ProcedureNameTooLong;
    case NameKind::Column:
        break;
    }
    return CatalogMessage::ColumnNameTooLong;
}

std::u16string_view withoutOuterBlanks(std::u16string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(u' '), text.size()));
    return text.substr(0, text.find_last_not_of(u' ') + 1);
}

bool changesUnder(std::u16string_view text, char32_t (*mapCase)(char32_t)) {
    for (std::size_t index = 0; index < text.size(); index = zoCharNext(text, index)) {
        const char32_t character = zoCodePointAt(text, index);
        if (mapCase(character) != character) {
            return true;
        }
    }
    return false;
}

} // namespace

Status NameRules::load() {
    BaseConnection& connection = statement_.connection();
    std::uint16_t quote = 0;
    std::uint16_t escape = 0;
    RETURN_IF_FAILED(connection.getInfoSmallInt(SQL_IDENTIFIER_QUOTE_CHAR, quote));
    RETURN_IF_FAILED(connection.getInfoSmallInt(SQL_SEARCH_PATTERN_ESCAPE, escape));
    quote_ = quote;
    escape_ = escape;
    RETURN_IF_FAILED(connection.getInfoSmallInt(SQL_IDENTIFIER_CASE, identifierCase_));
    return connection.getInfoSmallInt(SQL_QUOTED_IDENTIFIER_CASE, quotedIdentifierCase_);
}

Status NameRules::getMaximumLength(NameKind kind, std::size_t& maximum) const {
    std::uint32_t length = 0;
    RETURN_IF_FAILED(statement_.connection().getInfoNumber(static_cast<SQLUSMALLINT>(kind), length));
    maximum = length;
    return Status::Ok;
}

Status NameRules::acceptAbsentArgument(NameKind kind) const {
    std::size_t maximum = 0;
    if (takesIdentifiers_) {
        RETURN_IF_FAILED(getMaximumLength(kind, maximum));
    }
    return maximum == 0 ? Status::Ok : fail(Error::InvalidNullPointer);
}

std::u16string NameRules::unquoteOrFold(std::u16string_view text) const {
    std::u16string name(text);
    if (hasQuotes()) {
        name.resize(strRemoveQuotes(std::span(name), quote_));
    }
    if (name.size() != text.size()) {
        return name;
    }
    if (hasQuotes() && takesIdentifiers_ && identifierCase_ == SQL_IC_LOWER) {
        strLower(std::span(name));
    } else if (hasQuotes() && takesIdentifiers_ && identifierCase_ != SQL_IC_SENSITIVE) {
        strUpper(std::span(name));
    }
    if (statement_.connection().has(Workaround::UpperCaseCatalogArguments)) {
        strUpper(std::span(name));
    }
    return name;
}

/// An escape character that has nothing to escape stands for itself.
void NameRules::splitPattern(std::u16string_view text, std::u16string& name, std::u16string& pattern) const {
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == escape_) {
            pattern += escape_;
            index += index + 1 < text.size() && needsEscape(text[index + 1]) ? 1 : 0;
        }
        name += text[index];
        pattern += text[index];
    }
}

Status NameRules::checkLength(std::u16string_view name, NameKind kind, SQLLEN givenLength) const {
    std::size_t maximum = 0;
    RETURN_IF_FAILED(getMaximumLength(kind, maximum));
    if (zoCharLen(name) > maximum) {
        return fail(Error::InvalidStringLength, tooLongMessage(kind), name, maximum);
    }
    return maximum == 0 && givenLength != 0 && givenLength != SQL_NTS ? fail(Error::NotImplemented) : Status::Ok;
}

Status NameRules::prepareCatalogArgument(BaseInStringW text, NameKind kind, CatalogArgument& name,
                                         CatalogArgument* pattern) const {
    if (text.isNull()) {
        return acceptAbsentArgument(kind);
    }
    RETURN_IF_FAILED(text.check());
    if (pattern != nullptr && !takesIdentifiers_ && isAllPattern(text)) {
        return Status::Ok;
    }
    // Some applications count the terminator in the length.
    std::u16string_view given = text.view().substr(0, text.view().find(u'\0'));
    if (takesIdentifiers_) {
        given = withoutOuterBlanks(given);
    }
    std::u16string prepared = unquoteOrFold(given);
    if (pattern == nullptr) {
        name = std::move(prepared);
    } else if (takesIdentifiers_ || kind == NameKind::Catalog) {
        *pattern = takesIdentifiers_ ? patternFor(prepared) : prepared;
        name = std::move(prepared);
    } else {
        splitPattern(prepared, name.emplace(), pattern->emplace());
    }
    return checkLength(*name, kind, takesIdentifiers_ ? static_cast<SQLLEN>(given.size()) : text.givenLength());
}

bool NameRules::isCaseSensitive(std::u16string_view pattern, PatternKind kind) const {
    const BaseConnection& connection = statement_.connection();
    const CatalogOptions& options = connection.options.catalog;
    if (takesIdentifiers_) {
        // A pattern that is not in the folded case was a quoted identifier.
        return options.identifierNameCaseSensitive && hasQuotes() && identifierCase_ != SQL_IC_SENSITIVE &&
               changesUnder(pattern, identifierCase_ == SQL_IC_LOWER ? javaToLower : javaToUpper);
    }
    if (kind == PatternKind::Object && connection.driver.exemptsObjectNameCase) {
        return false;
    }
    return (options.identifierNameCaseSensitive && !options.metadataIdOffCaseInsensitive) ||
           (hasQuotes() ? quotedIdentifierCase_ : identifierCase_) == SQL_IC_SENSITIVE;
}

bool NameRules::matchPattern(const CatalogCell& value, const CatalogArgument& pattern, PatternKind kind) const {
    const auto* const text = std::get_if<std::u16string>(&value);
    if (!pattern || text == nullptr) {
        return !pattern;
    }
    const bool caseSensitive = isCaseSensitive(*pattern, kind);
    if (takesIdentifiers_ && escape_ == 0) {
        return caseSensitive ? strEqual(*text, *pattern) : strEqualCi(*text, *pattern);
    }
    return strLike(*text, *pattern, {.escape = escape_, .caseSensitive = caseSensitive});
}

std::u16string NameRules::patternFor(std::u16string_view name) const {
    std::u16string pattern;
    for (const char16_t character : name) {
        if (escape_ != 0 && needsEscape(character)) {
            pattern += escape_;
        }
        pattern += character;
    }
    return pattern;
}

std::u16string NameRules::quoteIdentifier(std::u16string_view name) const {
    return hasQuotes() ? quotedText(name, quote_) : std::u16string(name);
}

} // namespace vantorel
