#include "framework/params/literal_substitution.h"

#include "framework/connection/driver_traits.h"

namespace vantorel {

Status appendTextLiteral(const BaseStatement& statement, ZoReplaceStringW& text, SQLSMALLINT sqlType,
                         std::optional<std::u16string_view> value) {
    if (!value && driverTraits().substitutesNullLiteral) {
        return text.concat(ZoSubStringW(statement.getNullLiteral(sqlType)));
    }
    const char16_t quote = statement.connection().driver.quoteChars.front();
    return text.addQuotedChars(value.value_or(u""), quote != 0 ? quote : u'\'');
}

} // namespace vantorel
