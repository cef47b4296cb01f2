#pragma once

#include "framework/connection/connection.h"
#include "support/text/decimal.h"

#include <optional>
#include <string>

namespace vantorel {

/// Reads a series of options. Behind the first failure it looks nothing up and posts nothing more, so its user checks
/// `status` once at the end, and before acting on a value.
class OptionReader {
public:
    /// There is no parser for SQLConnect.
    OptionReader(BaseConnection& connection, ZoValueParserW* parser) : connection_(connection), parser_(parser) {}

    BaseConnection& connection() const { return connection_; }
    ZoValueParserW* parser() const { return parser_; }
    Status status() const { return status_; }

    /// Takes the outcome of a step of the user's own.
    void note(Status outcome) { status_ = failed(outcome) ? outcome : status_; }

    /// Fails the series with a general error.
    template <typename... Params>
    void refuse(MessageId message, const Params&... parameters) {
        if (succeeded(status_)) {
            status_ = fail(Error::General, message, parameters...);
        }
    }

    OptionValue find(const OptionKey& key);
    /// For an option that is accepted without having an effect here.
    void markUsed(const OptionKey& key) { find(key); }

    /// 0 for an empty value.
    char16_t firstCharacter(const OptionKey& key);
    bool isOne(const OptionKey& key) { return find(key).text == u"1"; }
    bool startsWithOne(const OptionKey& key) { return firstCharacter(key) == u'1'; }
    bool isOnUnlessZero(const OptionKey& key) { return firstCharacter(key) != u'0'; }

    /// In the connection's SQL-text encoding.
    std::string sqlText(const OptionKey& key);
    /// The same for a password, which may be stored scrambled and loses one blank in front.
    ZoStringEx secretSqlText(std::u16string_view shortKeyword, std::u16string_view longKeyword);

    /// Nothing when the option is not given. A value that is no such number fails the series.
    template <std::integral Number>
    std::optional<Number> number(const OptionKey& key) {
        return numberOf<Number>(find(key), key);
    }

    /// The same for a value that has been looked up.
    template <std::integral Number>
    std::optional<Number> numberOf(const OptionValue& value, const OptionKey& key) {
        Number result{};
        if (!value.found() || failed(status_)) {
            return std::nullopt;
        }
        if (failed(convert(value.text.view(), &result))) {
            blameOption(key);
            return std::nullopt;
        }
        return result;
    }

    /// The fall-back stands for an option that is not given, and for a value that is no such number.
    template <std::integral Number>
    Number numberOr(const OptionKey& key, Number fallBack) {
        if (const OptionValue value = find(key); value.found()) {
            const ErrorMark mark;
            ignoreOutcome(convert(value.text.view(), &fallBack));
            mark.removeSince();
        }
        return fallBack;
    }

private:
    void blameOption(const OptionKey& key);

    BaseConnection& connection_;
    ZoValueParserW* parser_;
    Status status_ = Status::Ok;
};

} // namespace vantorel
