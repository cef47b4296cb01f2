#include "framework/connect/option_reader.h"

#include "framework/connect/messages.h"
#include "support/base/scope_exit.h"
#include "support/text/messages.h"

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

std::optional<std::int64_t> OptionReader::wholeNumberOf(const OptionValue& value, std::int64_t least,
                                                        std::int64_t greatest) {
    const std::u16string_view text = value.text.view();
    std::int64_t number = 0;
    bool outOfRange = false;
    bool isNumber = true;
    {
        // The conversion's own message names no option; one that does is posted in its place.
        const PrivateErrorList complaints;
        if (failed(convert(text, &number))) {
            const ZoError* complaint = complaints.getLastError();
            outOfRange = complaint != nullptr && complaint->messageNumber() == MessageId(TextMessage::NumberOutOfRange);
            isNumber = outOfRange;
        }
    }
    if (!isNumber) {
        refuse(ConnectMessage::OptionNotANumber, value.keyword, text);
        return std::nullopt;
    }
    const bool below = outOfRange ? text.find(u'-') != text.npos : number < least;
    if (below) {
        refuse(ConnectMessage::OptionBelowLeast, value.keyword, text, least);
        return std::nullopt;
    }
    if (outOfRange || number > greatest) {
        refuse(ConnectMessage::OptionAboveGreatest, value.keyword, text, greatest);
        return std::nullopt;
    }
    return number;
}

std::u16string OptionReader::portText(const OptionKey& key) {
    constexpr std::int64_t highestPort = 65535;
    const OptionValue value = find(key);
    if (!value.found() || value.text.view().empty()) {
        return {};
    }
    ignoreOutcome(numberOf<std::int32_t>(value, 1, highestPort).has_value());
    return std::u16string(value.text.view());
}

void OptionReader::warnReplaced(const OptionValue& value, std::u16string_view replacement) {
    if (succeeded(status_)) {
        warn(Error::OptionValueChanged, ConnectMessage::OptionValueReplaced, value.keyword, value.text.view(),
             replacement);
    }
}

} // namespace vantorel
