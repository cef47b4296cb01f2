#include "framework/connect/option_reader.h"

#include "support/base/scope_exit.h"

namespace vantorel {

OptionValue OptionReader::find(const OptionKey& key) {
    OptionValue value;
    if (succeeded(status_)) {
        status_ = connection_.lookupOption(parser_, key, value);
    }
    return value;
}

char16_t OptionReader::firstCharacter(const OptionKey& key) {
    return find(key).text.c_str()[0];
}

std::string OptionReader::sqlText(const OptionKey& key) {
    std::string text;
    if (const OptionValue value = find(key); !value.text.empty()) {
        note(connection_.newSqlTextFromUtf16(value.text, text));
    }
    return text;
}

ZoStringEx OptionReader::secretSqlText(std::u16string_view shortKeyword, std::u16string_view longKeyword) {
    std::string text = sqlText({.shortKeyword = shortKeyword, .longKeyword = longKeyword, .secret = true});
    const ScopeExit wipe([&text] { ramWipe(text.data(), text.size()); });
    ZoStringEx secret;
    note(secret.initialize(ZoSubString(text).substr(text.starts_with(' ') ? 1 : 0)));
    return secret;
}

void OptionReader::blameOption(const OptionKey& key) {
    status_ = Status::Failed;
    ZoErrorKeeper::appendTextToLastError(u" (" + std::u16string(key.longKeyword) + u")");
}

} // namespace vantorel
