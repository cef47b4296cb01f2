#pragma once

#include "framework/connection/connection.h"
#include "support/text/decimal.h"

#include <limits>
#include <optional>
#include <string>
#include <type_traits>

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

    /// Nothing when the option is not given. A value that is no whole number from `least` to `greatest` fails the
    /// series, with a message that names the option as it was written and its value.
    template <std::integral Number>
    std::optional<Number> number(const OptionKey& key, Number least = std::numeric_limits<Number>::min(),
                                 Number greatest = std::numeric_limits<Number>::max()) {
        return numberOf<Number>(find(key), least, greatest);
    }

    /// The same for a value that has been looked up.
    template <std::integral Number>
    std::optional<Number> numberOf(const OptionValue& value, Number least = std::numeric_limits<Number>::min(),
                                   Number greatest = std::numeric_limits<Number>::max()) {
        static_assert(sizeof(Number) < sizeof(std::int64_t) || std::is_signed_v<Number>);
        if (!value.found() || failed(status_)) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> whole = wholeNumberOf(value, least, greatest);
        return whole ? std::optional(static_cast<Number>(*whole)) : std::nullopt;
    }

    /// The text of a TCP port. A value that is no whole number from 1 to 65535 fails the series with a message that
    /// names the option, rather than passing for a port that was not given.
    std::u16string portText(const OptionKey& key);

    /// Tells with 01S02 that the value of an option was replaced by one that works.
    void warnReplaced(const OptionValue& value, std::u16string_view replacement);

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
    std::optional<std::int64_t> wholeNumberOf(const OptionValue& value, std::int64_t least, std::int64_t greatest);

    BaseConnection& connection_;
    ZoValueParserW* parser_;
    Status status_ = Status::Ok;
};

} // namespace vantorel
