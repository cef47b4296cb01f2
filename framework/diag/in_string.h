#pragma once

#include "framework/diag/errors.h"
#include "framework/diag/odbc.h"
#include "support/text/substring.h"

#include <type_traits>

namespace vantorel {

/// Refuses a negative length other than SQL_NTS.
inline Status checkInputLength(SQLLEN length) {
    return length >= 0 || length == SQL_NTS ? Status::Ok : fail(Error::InvalidStringLength);
}

/// A view of an application's input text, which is neither copied nor need be terminated. A null pointer gives the
/// null view whatever the length. Call `check` before use: a text with an invalid length reads as empty.
template <typename Char>
class BasicInString : public BasicSubString<Char> {
public:
    using SqlChar = std::conditional_t<std::is_same_v<Char, char>, SQLCHAR, SQLWCHAR>;

    BasicInString() = default;

    /// The length counts elements, or is SQL_NTS.
    BasicInString(const Char* text, SQLLEN length, zoCPType type = zoCPType::Locale)
        : BasicSubString<Char>(text, countElements(text, length), type), givenLength_(length) {}

    BasicInString(const SqlChar* text, SQLLEN length, zoCPType type = zoCPType::Locale)
        : BasicInString(reinterpret_cast<const Char*>(text), length, type) {}

    /// A text of our own in the place of an application's.
    explicit BasicInString(BasicSubString<Char> text)
        : BasicSubString<Char>(text), givenLength_(static_cast<SQLLEN>(text.size())) {}

    Status check() const { return this->isNull() ? Status::Ok : checkInputLength(givenLength_); }

    SQLLEN givenLength() const { return givenLength_; }

private:
    static std::size_t countElements(const Char* text, SQLLEN length) {
        if (text != nullptr && length == SQL_NTS) {
            return std::char_traits<Char>::length(text);
        }
        return text != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
    }

    SQLLEN givenLength_ = 0;
};

using BaseInString = BasicInString<char>;
using BaseInStringW = BasicInString<char16_t>;

} // namespace vantorel
