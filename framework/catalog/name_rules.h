#pragma once

#include "framework/catalog/result_layouts.h"

namespace vantorel {

/// The kinds of names, by the information type that gives their greatest length.
enum class NameKind : SQLUSMALLINT {
    Catalog = SQL_MAX_CATALOG_NAME_LEN,
    Schema = SQL_MAX_SCHEMA_NAME_LEN,
    Table = SQL_MAX_TABLE_NAME_LEN,
    Column = SQL_MAX_COLUMN_NAME_LEN,
    Procedure = SQL_MAX_PROCEDURE_NAME_LEN,
};

/// How a data source quotes, folds and matches names, and how a statement's catalog arguments are meant.
class NameRules {
public:
    explicit NameRules(BaseStatement& statement)
        : statement_(statement), takesIdentifiers_(statement.options.metadataId) {}

    /// Asks the connection. Call it before any of the others.
    Status load();

    /// 0 when the data source has no names of the kind.
    Status getMaximumLength(NameKind kind, std::size_t& maximum) const;

    /// Checks an argument and brings it into the form of `CatalogArguments`. With a place for the pattern it is taken
    /// for a search pattern.
    Status prepareCatalogArgument(BaseInStringW text, NameKind kind, CatalogArgument& name,
                                  CatalogArgument* pattern = nullptr) const;

    /// Whether a cell, which may be NULL, matches. Everything matches an absent pattern.
    bool matchPattern(const CatalogCell& value, const CatalogArgument& pattern, PatternKind kind) const;

    /// The pattern that matches only the name, as far as the data source has an escape character for that.
    std::u16string patternFor(std::u16string_view name) const;
    /// The name as SQL text takes it.
    std::u16string quoteIdentifier(std::u16string_view name) const;

private:
    bool hasQuotes() const { return quote_ != u' ' && quote_ != 0; }
    bool needsEscape(char16_t character) const {
        return character == u'%' || character == u'_' || character == escape_;
    }

    Status acceptAbsentArgument(NameKind kind) const;
    std::u16string unquoteOrFold(std::u16string_view text) const;
    void splitPattern(std::u16string_view text, std::u16string& name, std::u16string& pattern) const;
    Status checkLength(std::u16string_view name, NameKind kind, SQLLEN givenLength) const;
    bool isCaseSensitive(std::u16string_view pattern, PatternKind kind) const;

    BaseStatement& statement_;
    /// SQL_ATTR_METADATA_ID.
    bool takesIdentifiers_;
    char16_t quote_ = u' ';
    /// 0 for none.
    char16_t escape_ = 0;
    std::uint16_t identifierCase_ = SQL_IC_UPPER;
    std::uint16_t quotedIdentifierCase_ = SQL_IC_SENSITIVE;
};

/// The argument "%", as it was given.
inline bool isAllPattern(BaseInStringW text) {
    return text.view() == u"%";
}

/// The argument is there, but empty.
inline bool isEmptyArgument(BaseInStringW text) {
    return !text.isNull() && text.view().empty();
}

} // namespace vantorel
