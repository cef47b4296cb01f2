#pragma once

#include "support/base/status.h"
#include "support/text/decimal.h"
#include "support/text/string.h"

#include <concepts>
#include <cstdint>
#include <span>
#include <utility>

namespace vantorel {

enum class PlaceholderType : char { Text = 's', Number = 'd' };

/// A text with numbered placeholders: %s1 takes a text and %d2 a number; from ten on they read %sx10. The Nth
/// parameter replaces every occurrence of placeholder N of its type, and is lost when there is none.
template <typename Char>
class BasicParamString : public BasicString<Char> {
    using Base = BasicString<Char>;

public:
    using View = BasicSubString<Char>;

    /// The room that the longest placeholder needs.
    static constexpr std::size_t placeholderSize = 8;

    BasicParamString() = default;
    explicit BasicParamString(zoCPType type) : Base(type) {}

    /// Starts over with a text in any form that the string class takes.
    template <typename... Arguments>
    Status initialize(Arguments&&... arguments) {
        return startOver(Base::initialize(std::forward<Arguments>(arguments)...));
    }

    Status initializeFromCodePage(std::string_view text, std::int32_t codePage) requires std::same_as<Char, char16_t> {
        return startOver(Base::initializeFromCodePage(text, codePage));
    }

    Status setParam(View text) { return fill(PlaceholderType::Text, text); }

    template <std::integral Number>
    Status setParam(Number number) {
        return fill(PlaceholderType::Number, BasicDecimalText<Char>(number).view());
    }

    Status setQuotedParam(View text, Char quote) {
        Base quoted(text.codePageClass());
        RETURN_IF_FAILED(note(quoted.addQuotedChars(text, quote)));
        return setParam(quoted);
    }

    /// `setParam`, unless an earlier operation has failed.
    template <typename Value>
    BasicParamString& operator<<(const Value& value) {
        if (!paramFailed_) {
            ignoreOutcome(setParam(value));
        }
        return *this;
    }

    /// Moves on to the next parameter and answers its placeholder, which is built in `out`.
    View buildMatchString(std::span<Char, placeholderSize> out, PlaceholderType type) {
        constexpr std::uint16_t firstTwoDigitIndex = 10;
        std::size_t length = 0;
        out[length++] = '%';
        out[length++] = static_cast<Char>(type);
        if (++paramIndex_ >= firstTwoDigitIndex) {
            out[length++] = 'x';
        }
        return {out.data(), length + convert(out.subspan(length), paramIndex_)};
    }

    /// The next parameter is the first again.
    void restartParameters() { paramIndex_ = 0; }

    [[nodiscard]] std::uint16_t paramIndex() const { return paramIndex_; }
    [[nodiscard]] bool paramFailed() const { return paramFailed_; }

private:
    Status startOver(Status outcome) {
        paramIndex_ = 0;
        paramFailed_ = false;
        return note(outcome);
    }

    Status note(Status outcome) {
        paramFailed_ = paramFailed_ || failed(outcome);
        return outcome;
    }

    Status fill(PlaceholderType type, View value) {
        Char placeholder[placeholderSize];
        return note(this->replaceSubString(buildMatchString(placeholder, type), value));
    }

    std::uint16_t paramIndex_ = 0;
    bool paramFailed_ = false;
};

using ZoParamString = BasicParamString<char>;
using ZoParamStringW = BasicParamString<char16_t>;

} // namespace vantorel
