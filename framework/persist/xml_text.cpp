/*
 * Turns column names and raw column bytes into the UTF-8 text of an XML record set, without any
 * shared state. `formatXmlValue` chooses by SQL type and reads the bytes as an integer, a
 * floating-point number, a date or time structure, binary data or characters. Names and character
 * values are both walked with `takeCharacter`, but they treat bad input differently: a malformed
 * name is an error, while malformed bytes in a value are replaced and the value is still written.
 */
#include "framework/persist/xml_text.h"

#include "framework/persist/name_characters.h"
#include "support/codepage/unicode_forms.h"
#include "support/errors/errors.h"
#include "support/text/hex.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace vantorel {
namespace {

// Few enough digits to hide the noise of binary fractions: a float of 0.1 widens to about
// 0.100000001, and seven digits bring it back to .1.
constexpr int realDigits = 7;
constexpr int doubleDigits = 15;
constexpr int widthBeyondDigits = 2;
constexpr std::size_t hexDigitsPerByte = 2;
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

using ShortText = std::array<char, 48>;

void appendCharacter(std::string& text, char32_t character) {
    std::array<char, U8_MAX_LENGTH> bytes{};
    // Appended by length, since a character of four bytes fills the array and leaves no
    // terminator.
    text.append(bytes.data(), wnAppendUTF8(bytes.data(), character));
}

void appendCharacterCode(std::string& text, char32_t character) {
    ShortText code{};
    // Four digits are the minimum, not the limit: a space gives _x0020_, and U+1F600 gives
    // _x1F600_.
    std::snprintf(code.data(), code.size(), "_x%04X_", static_cast<unsigned>(character));
    text += code.data();
}

/// Takes the first character off a text that is not empty; negative for malformed bytes.
UChar32 takeCharacter(std::string_view& text) {
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // One character needs no more bytes than this, and the cap keeps the cast from overflowing on
    // a very long text.
    const auto available = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), U8_MAX_LENGTH));
    std::int32_t length = 0;
    UChar32 character = 0;
    // Moves on by at least one byte even when the bytes are malformed, which is what ends the
    // callers' loops.
    U8_NEXT(bytes, length, available, character);
    text.remove_prefix(static_cast<std::size_t>(length));
    return character;
}

bool isXmlCharacter(char32_t character) {
    if (character < U' ') {
        return character == U'\t' || character == U'\n' || character == U'\r';
    }
    // Surrogates need no test here, because `takeCharacter` reports them as malformed.
    return character != U'\uFFFE' && character != U'\uFFFF';
}

std::string_view entityFor(UChar32 character) {
    switch (character) {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '\'':
        return "&apos;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return {};
    }
}

/// A positive number without trailing zeros; the exponent is the power of ten of the first digit.
struct RoundedNumber {
    // Without a decimal point: 1250 is kept as 125 with the exponent 3.
    std::string digits;
    int exponent = 0;
};

// The magnitude must be finite and above zero, since a zero would lose its only digit with the
// trailing zeros.
RoundedNumber roundToDigits(double magnitude, int significantDigits) {
    ShortText buffer{};
    char* const start = buffer.data();
    // Scientific form puts one digit before the point, so the precision is one less than the
    // digits wanted.
    char* const end =
        std::to_chars(start, start + buffer.size(), magnitude, std::chars_format::scientific, significantDigits - 1)
            .ptr;
    char* const marker = std::find(start, end, 'e');
    RoundedNumber rounded{std::string(start, marker)};
    std::erase(rounded.digits, '.');
    rounded.digits.erase(rounded.digits.find_last_not_of('0') + 1);
    // `from_chars` accepts a minus but no plus, so a plus is skipped: 1.25e+03 is read from 03.
    std::from_chars(marker + (marker[1] == '+' ? 2 : 1), end, rounded.exponent);
    return rounded;
}

// No zero is written before the point: digits 125 with exponent -3 give .00125. With exponent 1
// they give 12.5, and with exponent 4 they are filled up to 12500.
std::string fixedNotation(const RoundedNumber& number) {
    if (number.exponent < 0) {
        return '.' + std::string(static_cast<std::size_t>(-number.exponent - 1), '0') + number.digits;
    }
    const std::size_t point = static_cast<std::size_t>(number.exponent) + 1;
    std::string text = number.digits;
    if (point < text.size()) {
        text.insert(point, 1, '.');
    } else {
        text.resize(point, '0');
    }
    return text;
}

// Digits 125 with exponent 20 give 1.25E20; a single digit gets no point, as in 1E20.
std::string scientificNotation(const RoundedNumber& number) {
    std::string text = number.digits;
    if (text.size() > 1) {
        text.insert(1, 1, '.');
    }
    return text + 'E' + std::to_string(number.exponent);
}

template <typename Value>
Value valueOf(ByteView bytes) {
    // Starts at zero and copies at most its own size, so a short value leaves the remaining bytes
    // zero and a long one is cut. Copying also spares the source any alignment.
    Value value{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof value), reinterpret_cast<std::byte*>(&value));
    return value;
}

template <typename Signed>
std::string integerText(ByteView value, bool isUnsigned) {
    // Both readings have the same width, so the single byte FF is 255 when unsigned and -1 when
    // signed.
    return isUnsigned ? std::to_string(valueOf<std::make_unsigned_t<Signed>>(value))
                      : std::to_string(valueOf<Signed>(value));
}

template <typename Date>
std::string dateText(const Date& date) {
    ShortText text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", date.year, date.month, date.day);
    return text.data();
}

template <typename Time>
std::string timeText(const Time& time) {
    ShortText text{};
    std::snprintf(text.data(), text.size(), "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return text.data();
}

/// The bytes by which the value of a column of fixed length falls short of it.
std::size_t paddingOf(const XmlColumnInfo& column, ByteView value) {
    const bool isFixed = column.sqlType == SQL_CHAR || column.sqlType == SQL_WCHAR || column.sqlType == SQL_BINARY;
    const std::size_t length = isFixed && column.length > 0 ? static_cast<std::size_t>(column.length) : 0;
    // The smaller of the two is subtracted, so a value longer than its column gives 0 instead of
    // wrapping around. Three bytes in a column of length 5 give 2.
    return length - std::min(length, value.size());
}

} // namespace

Status convertNameToUtf8(std::u16string_view name, std::string& converted) {
    converted.clear();
    for (std::size_t index = 0; index < name.size();) {
        UChar32 character = 0;
        U16_NEXT(name, index, name.size(), character);
        // `U16_NEXT` joins a proper pair into one character, so a surrogate seen here has no
        // partner.
        if (U_IS_SURROGATE(character)) {
            return fail(TextMessage::ConversionFailed);
        }
        appendCharacter(converted, static_cast<char32_t>(character));
    }
    return Status::Ok;
}

Status makeXmlName(std::u16string_view name, std::string& xmlName) {
    std::string converted;
    RETURN_IF_FAILED(convertNameToUtf8(name, converted));
    xmlName = converted.empty() ? "_" : "";
    for (std::string_view rest = converted; !rest.empty();) {
        const auto character = static_cast<char32_t>(takeCharacter(rest));
        // Both branches append something, so the name is empty only at the first character. By the
        // XML rules 2nd col becomes _x0032_nd_x0020_col.
        if (xmlName.empty() ? canStartXmlName(character) : canContinueXmlName(character)) {
            appendCharacter(xmlName, character);
        } else {
            appendCharacterCode(xmlName, character);
        }
    }
    return Status::Ok;
}

void escapeXmlText(std::string_view text, std::string& escaped) {
    while (!text.empty()) {
        const char* const start = text.data();
        const UChar32 character = takeCharacter(text);
        // Must come first, as the later branches treat the character as a valid one.
        if (character < 0) {
            escaped += replacementCharacter;
        } else if (const std::string_view entity = entityFor(character); !entity.empty()) {
            escaped += entity;
        } else if (isXmlCharacter(static_cast<char32_t>(character))) {
            // Copies the original bytes, which lie between the old and the new start of the text.
            escaped.append(start, text.data());
        } else {
            appendCharacterCode(escaped, static_cast<char32_t>(character));
        }
    }
}

std::string formatXmlNumber(double number, int significantDigits) {
    if (std::isnan(number)) {
        return "NaN";
    }
    // Catches negative zero as well, which is thus written without a sign.
    if (number == 0) {
        return "0";
    }
    const std::string sign = number < 0 ? "-" : "";
    if (std::isinf(number)) {
        return sign + "INF";
    }
    const RoundedNumber rounded = roundToDigits(std::fabs(number), significantDigits);
    const std::string fixed = sign + fixedNotation(rounded);
    // The sign counts towards the width. With seven digits, 123456800 has nine characters and
    // stays fixed, while 1234568000 has ten and becomes 1.234568E9.
    return std::ssize(fixed) <= significantDigits + widthBeyondDigits ? fixed : sign + scientificNotation(rounded);
}

void formatXmlValue(const XmlColumnInfo& column, ByteView value, std::string& text) {
    switch (column.sqlType) {
    case SQL_TINYINT:
        text = integerText<std::int8_t>(value, column.isUnsigned);
        break;
    case SQL_SMALLINT:
        text = integerText<std::int16_t>(value, column.isUnsigned);
        break;
    case SQL_INTEGER:
        text = integerText<std::int32_t>(value, column.isUnsigned);
        break;
    case SQL_BIGINT:
        text = integerText<std::int64_t>(value, column.isUnsigned);
        break;
    case SQL_BIT:
        text = valueOf<std::uint8_t>(value) != 0 ? "true" : "false";
        break;
    case SQL_REAL:
        text = formatXmlNumber(static_cast<double>(valueOf<float>(value)), realDigits);
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        text = formatXmlNumber(valueOf<double>(value), doubleDigits);
        break;
    case SQL_TYPE_DATE:
        text = dateText(valueOf<SQL_DATE_STRUCT>(value));
        break;
    case SQL_TYPE_TIME:
        text = timeText(valueOf<SQL_TIME_STRUCT>(value));
        break;
    case SQL_TYPE_TIMESTAMP:
        text = dateText(valueOf<SQL_TIMESTAMP_STRUCT>(value)) + 'T' + timeText(valueOf<SQL_TIMESTAMP_STRUCT>(value));
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        // The text is first filled with zeros at its full length, so those behind the digits of
        // the value remain as padding. Two bytes in a binary column of length 4 make eight digits,
        // the last four of them 0.
        text.assign((value.size() + paddingOf(column, value)) * hexDigitsPerByte, '0');
        hexify(std::span<char>(text), value);
        break;
    default:
        // `escapeXmlText` appends, so the old text must go first. The padding is measured on the
        // raw value: a<b in a column of length 5 gets two spaces, however long its entity is.
        text.clear();
        escapeXmlText({reinterpret_cast<const char*>(value.data()), value.size()}, text);
        text.append(paddingOf(column, value), ' ');
    }
}

} // namespace vantorel
