#pragma once

// The text of a query over the server's data dictionary, and the columns that it is described with.
//
// Values go into the text only as string literals with each apostrophe doubled; names only as quoted identifiers with
// each double quote doubled; the catalog, which names a database link, only when every character of it belongs to
// such a name. No argument can so change what the query does.

#include "framework/diag/errors.h"
#include "framework/diag/odbc.h"
#include "oracle/cursor/entries.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// How a dictionary query reaches its views.
struct DictionaryViews {
    /// The DBA views are usable; otherwise the ALL views are read.
    bool dba = false;
    /// "@" and the database link, or empty for the local dictionary.
    std::u16string link;
    /// A LIKE literal is followed by its escape clause.
    bool escapeClause = true;
    /// Dropped tables, whose names begin "BIN$", are left out.
    bool hideRecycleBin = false;

    std::u16string_view viewSet() const { return dba ? u"dba" : u"all"; }
};

/// The link suffix of a catalog argument: nothing for none, an empty one or "%" (which stands for every catalog);
/// else "@" and the catalog. A catalog with a character that no database link's name has fails (HYC00).
[[nodiscard]] Status linkSuffixOf(const std::optional<std::u16string>& catalog, std::u16string& suffix);

/// A result column of a dictionary query, as the query's row is defined.
struct DictionaryColumn {
    OracleType type = OracleType::Varchar2;
    /// Bytes of the define.
    std::uint32_t length = 0;
    SQLSMALLINT sqlType = SQL_VARCHAR;

    static constexpr DictionaryColumn text(std::uint32_t length) { return {OracleType::Varchar2, length, SQL_VARCHAR}; }
    static constexpr DictionaryColumn integer() { return {OracleType::Integer, 4, SQL_INTEGER}; }
    static constexpr DictionaryColumn fixedText(std::uint32_t length) { return {OracleType::Char, length, SQL_CHAR}; }
};

/// A dictionary query that a catalog hook runs.
struct DictionaryQuery {
    std::u16string text;
    std::vector<DictionaryColumn> columns;
};

/// Builds the text of a dictionary query piece by piece.
class DictionaryText {
public:
    explicit DictionaryText(const DictionaryViews& views) : views_(views) {}

    DictionaryText& operator<<(std::u16string_view piece) {
        text_ += piece;
        return *this;
    }
    /// "'", the value with every "'" doubled, "'".
    DictionaryText& literal(std::u16string_view value);
    /// The literal of a pattern and, unless escapes are ignored, "escape'\'" right behind it.
    DictionaryText& likeLiteral(std::u16string_view pattern);
    /// The escape clause alone, where it follows something other than a literal.
    DictionaryText& escapeClause();
    /// A double quote, the name with every double quote doubled, a double quote.
    DictionaryText& quotedName(std::u16string_view name);
    /// The view set, the view's name and the link suffix: "dba_tables@REMOTE".
    DictionaryText& view(std::u16string_view name);
    /// The view, a blank and what follows it: "dba_indexes@REMOTE a, ".
    DictionaryText& view(std::u16string_view name, std::u16string_view alias);
    /// The condition that leaves dropped tables out, with the alias "a." of a joined query or without one.
    DictionaryText& recycleBinFilter(bool joined);
    /// The link suffix alone.
    DictionaryText& link();

    const DictionaryViews& views() const { return views_; }
    std::u16string& text() { return text_; }
    std::u16string take() { return std::move(text_); }

private:
    const DictionaryViews& views_;
    std::u16string text_;
};

/// A string literal of a value, alone.
std::u16string literalOf(std::u16string_view value);

/// A name up to its first ".", or whole.
std::u16string_view beforeFirstDot(std::u16string_view name);

} // namespace vantorel
