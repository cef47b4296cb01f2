/*
 * Turns inputs into byte values and results back into short strings, so that tests can compare a
 * whole conversion with one literal. A Value copies what it is given, show decodes a result by its
 * kind, and outcome joins that text with the states collected in the error list. Since outcome
 * clears the list, it is called once per conversion, after the result has been shown.
 */
#include "tests/framework/convert/conversion_fixture.h"

#include <charconv>
#include <cstdio>

namespace vantorel::test {
namespace {

// std::to_chars writes no terminator, so the string is built from the start and the returned end
// pointer. Eight-bit kinds appear as numbers too: 65 gives "65", not "A". The bytes must hold a
// complete Number, at whatever alignment.
template <typename Number>
std::string showNumber(ByteView bytes) {
    char text[64];
    return {text, std::to_chars(text, std::end(text), loadUnaligned<Number>(bytes.data())).ptr};
}

// Small integer fields are promoted to int when passed on, so %d suits the 16-bit members of the
// date and time structures.
template <typename... Numbers>
std::string printed(const char* format, Numbers... numbers) {
    char text[80];
    std::snprintf(text, sizeof text, format, numbers...);
    return text;
}

} // namespace

Value::Value(ValueKind valueKind, std::string_view content, std::int32_t page)
    : kind(valueKind), bytes(bytesOf(content).begin(), bytesOf(content).end()), codePage(page) {}

// The value is 0.digits times ten to the exponent: "125" with exponent 2 is 12.5. The digits must
// fit the record's array, as the copy is bounded by their own count.
Value digitRecord(std::string_view digits, int exponent, bool negative) {
    DecimalDigitRecord record{static_cast<std::int16_t>(exponent), static_cast<std::uint16_t>(digits.size()), negative};
    digits.copy(record.digits, digits.size());
    // Copies the header and the used digits, not the rest of the array. The view refers to the
    // local record, which is fine because Value copies the bytes before the function returns.
    return {ValueKind::DigitRecord, charsOf(bytesOf(&record, offsetof(DecimalDigitRecord, digits) + digits.size()))};
}

Value binary(std::string_view bytes) {
    return {ValueKind::Bytes, bytes};
}

// Code units keep the machine's own byte order, so on a little-endian one u"12" becomes 31 00 32
// 00, matching the tests' utf16Le results.
std::string wide(std::u16string_view text) {
    return std::string(charsOf(bytesOf(text)));
}

std::string show(ValueKind kind, ByteView bytes) {
    switch (kind) {
    case ValueKind::Int8:
        return showNumber<std::int8_t>(bytes);
    case ValueKind::Bit:
    case ValueKind::UInt8:
        return showNumber<std::uint8_t>(bytes);
    case ValueKind::Int16:
        return showNumber<std::int16_t>(bytes);
    case ValueKind::UInt16:
        return showNumber<std::uint16_t>(bytes);
    case ValueKind::Int32:
        return showNumber<std::int32_t>(bytes);
    case ValueKind::UInt32:
        return showNumber<std::uint32_t>(bytes);
    case ValueKind::Int64:
        return showNumber<std::int64_t>(bytes);
    case ValueKind::UInt64:
        return showNumber<std::uint64_t>(bytes);
    case ValueKind::Real:
        return showNumber<float>(bytes);
    case ValueKind::Double:
        return showNumber<double>(bytes);
    case ValueKind::DigitRecord: {
        // Loads a whole record even when bytes ends after the last digit, so the storage behind
        // the view has to be that large. The digits have no terminator and are taken by their
        // count.
        const auto record = loadUnaligned<DecimalDigitRecord>(bytes.data());
        return (record.negative ? "-0." : "0.") + std::string(record.digits, record.digitCount) + "e" +
               std::to_string(record.exponent);
    }
    case ValueKind::Date: {
        const auto date = loadUnaligned<SQL_DATE_STRUCT>(bytes.data());
        return printed("%d/%d/%d", date.year, date.month, date.day);
    }
    case ValueKind::Time: {
        const auto time = loadUnaligned<SQL_TIME_STRUCT>(bytes.data());
        return printed("%d:%d:%d", time.hour, time.minute, time.second);
    }
    case ValueKind::TimeWithFraction: {
        const auto time = loadUnaligned<TimeWithFraction>(bytes.data());
        return printed("%d:%d:%d+%u", time.hour, time.minute, time.second, time.fraction);
    }
    case ValueKind::Timestamp: {
        const auto stamp = loadUnaligned<SQL_TIMESTAMP_STRUCT>(bytes.data());
        // The cast makes the fraction match %u on platforms where SQLUINTEGER is not unsigned int.
        return printed("%d/%d/%d %d:%d:%d+%u", stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute,
                       stamp.second, static_cast<unsigned>(stamp.fraction));
    }
    default:
        return std::string(charsOf(bytes));
    }
}

// A failure discards the result, so stale text can't reach the comparison. States are separated by
// blanks, and only the first one after a failure has none before it: "[22003]", but "5 [01S07]".
std::string ConversionTest::outcome(Status status, const std::string& result) {
    std::string text = failed(status) ? "" : result;
    for (const std::string& state : errors.states()) {
        text += (text.empty() && failed(status) ? "[" : " [") + state + "]";
    }
    // Without this the next call would report these states again.
    errors.clear();
    return text;
}

} // namespace vantorel::test
