#pragma once

#include "support/text/substring.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantorel {

/// A number, or a view of a text, on its way into a message. It owns nothing and is meant for arguments only.
class MessageParam {
public:
    enum class Kind {
        Signed,
        Unsigned,
        Wide,
        /// 8-bit text that is read in the code-page class of the message.
        PlainNarrow,
        /// 8-bit text that has a class of its own.
        Narrow,
    };

    /// Characters are left out so that none is printed as its code by mistake.
    template <std::integral Number>
    requires(!std::same_as<Number, char> && !std::same_as<Number, char16_t>) constexpr MessageParam(Number number)
        : kind_(std::is_signed_v<Number> ? Kind::Signed : Kind::Unsigned), bits_(static_cast<std::uint64_t>(number)) {}

    constexpr MessageParam(ZoSubString text) : kind_(Kind::Narrow), narrow_(text) {}
    constexpr MessageParam(const char* text) : kind_(Kind::PlainNarrow), narrow_(text) {}
    constexpr MessageParam(std::string_view text) : kind_(Kind::PlainNarrow), narrow_(text) {}
    MessageParam(const std::string& text) : kind_(Kind::PlainNarrow), narrow_(text) {}

    constexpr MessageParam(ZoSubStringW text) : kind_(Kind::Wide), wide_(text) {}
    constexpr MessageParam(const char16_t* text) : kind_(Kind::Wide), wide_(text) {}
    constexpr MessageParam(std::u16string_view text) : kind_(Kind::Wide), wide_(text) {}
    MessageParam(const std::u16string& text) : kind_(Kind::Wide), wide_(text) {}

    [[nodiscard]] constexpr Kind kind() const { return kind_; }
    [[nodiscard]] constexpr std::int64_t asSigned() const { return static_cast<std::int64_t>(bits_); }
    [[nodiscard]] constexpr std::uint64_t asUnsigned() const { return bits_; }
    [[nodiscard]] constexpr ZoSubString narrow() const { return narrow_; }
    [[nodiscard]] constexpr ZoSubStringW wide() const { return wide_; }

private:
    Kind kind_;
    std::uint64_t bits_ = 0;
    ZoSubString narrow_;
    ZoSubStringW wide_;
};

} // namespace vantorel
