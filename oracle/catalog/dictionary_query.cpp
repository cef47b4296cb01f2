#include "oracle/catalog/dictionary_query.h"

#include "oracle/catalog/messages.h"

#include <algorithm>

namespace vantorel {
namespace {

bool belongsToLinkName(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' ||
           c == u'#' || c == u'.' || c == u'@';
}

void appendDoubling(std::u16string& text, std::u16string_view value, char16_t quote) {
    text += quote;
    for (const char16_t c : value) {
        text += c;
        if (c == quote) {
            text += quote;
        }
    }
    text += quote;
}

} // namespace

Status linkSuffixOf(const std::optional<std::u16string>& catalog, std::u16string& suffix) {
    suffix.clear();
    if (!catalog || catalog->empty() || *catalog == u"%") {
        return Status::Ok;
    }
    if (!std::ranges::all_of(*catalog, belongsToLinkName)) {
        return fail(Error::NotImplemented, OracleCatalogMessage::NotADatabaseLink, *catalog);
    }
    suffix = u"@" + *catalog;
    return Status::Ok;
}

DictionaryText& DictionaryText::literal(std::u16string_view value) {
    appendDoubling(text_, value, u'\'');
    return *this;
}

DictionaryText& DictionaryText::likeLiteral(std::u16string_view pattern) {
    literal(pattern);
    return escapeClause();
}

DictionaryText& DictionaryText::escapeClause() {
    if (views_.escapeClause) {
        text_ += u"escape'\\'";
    }
    return *this;
}

DictionaryText& DictionaryText::quotedName(std::u16string_view name) {
    appendDoubling(text_, name, u'"');
    return *this;
}

DictionaryText& DictionaryText::view(std::u16string_view name) {
    text_ += views_.viewSet();
    text_ += name;
    return link();
}

DictionaryText& DictionaryText::view(std::u16string_view name, std::u16string_view alias) {
    view(name);
    text_ += u' ';
    text_ += alias;
    return *this;
}

DictionaryText& DictionaryText::recycleBinFilter(bool joined) {
    if (views_.hideRecycleBin) {
        text_ += joined ? u" and a.table_name not like 'BIN$%' " : u" and table_name not like 'BIN$%' ";
    }
    return *this;
}

DictionaryText& DictionaryText::link() {
    text_ += views_.link;
    return *this;
}

std::u16string literalOf(std::u16string_view value) {
    std::u16string text;
    appendDoubling(text, value, u'\'');
    return text;
}

std::u16string_view beforeFirstDot(std::u16string_view name) {
    return name.substr(0, name.find(u'.'));
}

} // namespace vantorel
