#pragma once

#include "framework/convert/conversion_settings.h"
#include "framework/convert/value.h"
#include "support/codepage/handle_cache.h"
#include "tests/error_fixture/error_fixture.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

constexpr std::int32_t latin1 = 4;
constexpr std::int32_t shiftJis = 17;
constexpr std::int32_t utf8 = 106;
constexpr std::int32_t utf16Be = 1013;
constexpr std::int32_t utf16Le = 1014;
constexpr std::int32_t utf16 = 1015;
constexpr std::int32_t utf32Be = 1018;
constexpr std::int32_t utf32Le = 1019;
constexpr std::int32_t ebcdic = -2028;

/// A value that owns exactly its bytes, so that the sanitizers see a read beyond them.
struct Value {
    ValueKind kind;
    std::vector<std::byte> bytes;
    std::int32_t codePage = 0;

    Value(ValueKind valueKind, std::string_view content, std::int32_t page = 0);
    Value(const char* text) : Value(ValueKind::Text, text, utf8) {}
    Value(const std::string& text) : Value(ValueKind::Text, text, utf8) {}
    Value(const char16_t* text) : Value(std::u16string(text)) {}
    Value(const std::u16string& text) : Value(ValueKind::Text, charsOf(bytesOf<char16_t>(text)), utf16Le) {}
    Value(const SQL_NUMERIC_STRUCT& numeric) : Value(ValueKind::Bytes, charsOf(bytesOf(&numeric, sizeof numeric))) {}
    Value(const SQL_INTERVAL_STRUCT& span) : Value(ValueKind::Bytes, charsOf(bytesOf(&span, sizeof span))) {}

    template <typename Fixed>
    Value(const Fixed& value) : Value(valueKindOf<Fixed>(), charsOf(bytesOf(&value, sizeof value))) {}

    ValueSource source() const { return {kind, bytes.data(), bytes.size(), codePage}; }
};

/// A digit record that ends after its last digit.
Value digitRecord(std::string_view digits, int exponent, bool negative = false);

Value binary(std::string_view bytes);

/// The bytes of UTF-16 text.
std::string wide(std::u16string_view text);

/// A result as the tables of the tests spell it: text and bytes as they are, a digit record as 0.125e2.
std::string show(ValueKind kind, ByteView bytes);

class ConversionTest : public ErrorTest {
protected:
    /// "result", "result [01S07]" with a warning, or "[22003]" for a failure. Empties the error list.
    std::string outcome(Status status, const std::string& result = "");

    ConversionSettings settings;
    ZoICUHandleCache cache;
    ConversionContext context{&settings, &cache};
};

} // namespace vantorel::test
