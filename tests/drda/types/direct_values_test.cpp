// The direct deliveries of values that no server in the tests sends: each must either write exactly the value or
// leave it, untouched in its length, to the framework's conversion.

#include "drda/types/direct_values.h"

#include "framework/convert/conversion_settings.h"
#include "framework/convert/number_text.h"
#include "framework/diag/out_string.h"
#include "support/codepage/code_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel {
namespace {

// The view borrows the text, which has to outlive it. A literal passed here ends at its first zero
// byte, so values that contain zeros are built as std::string with an explicit length.
ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// Describes a column under default settings and asks for its delivery. The result tests as false
// when the combination has no direct form, which is a different outcome from a form that later
// refuses a single value.
DrdaDirectDelivery choose(DrdaColumnDecoder decoder, SQLSMALLINT sqlType, SQLSMALLINT cType,
                          std::int32_t textCodePage = 0, std::uint8_t precision = 0, std::uint8_t scale = 0) {
    const ConversionSettings settings{};
    const DrdaDirectColumnType column{.decoder = decoder,
                                      .sqlType = sqlType,
                                      .precision = precision,
                                      .scale = scale,
                                      .describedScale = scale,
                                      .textCodePage = textCodePage};
    return drdaChooseDirectDelivery(column, cType, settings, 2);
}

/// Two pages, the second of which cannot be read: a value placed at the end of the first has nothing readable behind
/// it, so that a delivery that reads one byte beyond the value faults.
class PageEnd {
public:
    PageEnd() : size_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
        // Both pages come from one mapping, which guarantees that the second follows the first
        // without a gap.
        void* pages = ::mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            throw std::runtime_error("no pages");
        }
        start_ = static_cast<std::byte*>(pages);
        // The destructor does not run for an object whose constructor throws, so a mapping that
        // cannot be protected has to be released here before the throw.
        if (::mprotect(start_ + size_, size_, PROT_NONE) != 0) {
            ::munmap(start_, 2 * size_);
            throw std::runtime_error("the second page stays readable");
        }
    }
    ~PageEnd() { ::munmap(start_, 2 * size_); }
    // The destructor unmaps the pages, so a copy would release the same mapping a second time.
    PageEnd(const PageEnd&) = delete;
    PageEnd& operator=(const PageEnd&) = delete;

    /// The value, copied so that its last byte is the last of the readable page; valid until the next one.
    ByteView place(std::string_view value) {
        // Counts back from the page boundary: with a page of 4096 bytes, a value of 3 bytes starts
        // at offset 4093. The value must fit into one page. Bytes of an earlier, longer value stay
        // in front of the new one, so only overruns at the end are caught, not reads before the
        // start.
        std::byte* at = start_ + size_ - value.size();
        std::memcpy(at, value.data(), value.size());
        return {at, value.size()};
    }

private:
    std::size_t size_;
    std::byte* start_ = nullptr;
};

// Proves the tool that the other tests lean on: if the byte behind a placed value could be read,
// their use of PageEnd would show nothing.
TEST(DirectValuesDeathTest, AByteBeyondAValueAtThePageEndFaults) {
    PageEnd edge;
    const ByteView value = edge.place("\x12\x3C");
    EXPECT_EQ(std::to_integer<int>(*(value.data() + 1)), 0x3C);
    // The read goes through a volatile pointer because its result is unused and the compiler could
    // otherwise drop it. EXPECT_DEATH runs the statement in a child process, so the fault does not
    // end the test run.
    EXPECT_DEATH(static_cast<void>(*static_cast<const volatile std::byte*>(value.data() + value.size())), "");
}

// A negative number that no length written in these tests can equal, so finding it afterwards
// shows that the length was left alone.
constexpr SQLLEN untouched = -777;

// The outcome of one delivery. The bytes are the whole buffer, including what was not written, so
// that a test can also look behind the text.
struct Delivered {
    bool direct = false;
    SQLLEN length = untouched;
    std::vector<unsigned char> bytes;
};

// Runs one delivery into a fresh buffer of exactly the given number of bytes. The 0xEE fill makes
// bytes that were not written recognizable.
Delivered deliver(const DrdaDirectDelivery& delivery, ByteView value, std::size_t capacity) {
    Delivered result;
    result.bytes.assign(capacity, 0xEE);
    // The output keeps pointers to the buffer and to the length, so the buffer must have its final
    // size before this line; a later resize could move it.
    const BaseOutString output(result.bytes.data(), static_cast<SQLLEN>(capacity), &result.length);
    result.direct = drdaDeliverDirect(delivery, value, output);
    return result;
}

// The columns here all have a direct form, and it is the single value, or the room for it, that
// makes the delivery step back. Stepping back means returning false with the length as it was, so
// that the conversion can start afresh.
TEST(DirectValuesTest, ValuesNotInThePlainFormAreLeftToTheConversion) {
    const DrdaDirectDelivery timestamp = choose(DrdaColumnDecoder::Timestamp, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP);
    const DrdaDirectDelivery packed = choose(DrdaColumnDecoder::PackedDecimal, SQL_DECIMAL, SQL_C_CHAR, 0, 5, 2);
    const DrdaDirectDelivery wide = choose(DrdaColumnDecoder::VarMixed, SQL_VARCHAR, SQL_C_WCHAR, codePageUtf8);
    const DrdaDirectDelivery narrow = choose(DrdaColumnDecoder::VarMixed, SQL_VARCHAR, SQL_C_CHAR, codePageUtf8);
    const DrdaDirectDelivery integer = choose(DrdaColumnDecoder::Integer, SQL_INTEGER, SQL_C_SLONG);
    const DrdaDirectDelivery bigIntegerText = choose(DrdaColumnDecoder::BigInt, SQL_BIGINT, SQL_C_CHAR);
    struct Case {
        const char* what;
        // A reference to one of the deliveries above, which live until the end of the test.
        const DrdaDirectDelivery& delivery;
        std::string value;
        std::size_t capacity;
    };
    // The capacities count bytes and include the terminator. Packed 12 34 5C with scale 2 is
    // 123.45, six characters that need seven bytes and get six. The text of two letters and a
    // surrogate pair needs 4 + 4 + 2 = 10 bytes and gets eight.
    const std::vector<Case> cases{
        {"no 30 February", timestamp, "2021-02-30 10:00:00.000000", 16},
        {"hour 24", timestamp, "2020-01-05 24:00:00.000000", 16},
        {"a point without digits", timestamp, "2020-01-05 10:00:00.", 16},
        {"ten digits of fraction", timestamp, "2020-01-05 10:00:00.1234567890", 16},
        {"a digit that is none", timestamp, "2020-01-05 1x:00:00", 16},
        {"a half-byte above 9", packed, "\x12\xA4\x5C", 10},
        {"a half-byte above 9 among eight digits", packed, "\x12\x34\x5F\x78\x9C", 14},
        {"a half-byte above 9 after eight digits", packed, "\x12\x34\x56\x78\x9A\x1C", 14},
        {"negative zero", packed, std::string("\x00\x00\x0D", 3), 10},
        {"too long for the buffer", packed, "\x12\x34\x5C", 6},
        {"a stray continuation byte", wide, "a\x80z", 20},
        {"a surrogate in UTF-8", wide, "\xED\xA0\x80", 20},
        {"an overlong form", wide, "\xC0\xAF", 20},
        {"cut inside a character", wide, "\xF0\x9F\x98", 20},
        {"a pair that does not fit", wide, "ab\xF0\x9F\x98\x80", 8},
        {"text that would be cut", narrow, "abcdef", 6},
        {"an INTEGER of two bytes", integer, std::string("\x00\x07", 2), 8},
        {"a BIGINT of four bytes", bigIntegerText, std::string("\x00\x00\x00\x07", 4), 24},
    };
    PageEnd edge;
    for (const Case& entry : cases) {
        // Without this check a column with no direct form at all would look like a value that was
        // refused.
        ASSERT_TRUE(entry.delivery) << entry.what;
        // The page end matters for refused values too: F0 announces a character of four bytes, and
        // where the value stops after three, fetching the fourth before checking the length would
        // fault.
        const Delivered result = deliver(entry.delivery, edge.place(entry.value), entry.capacity);
        EXPECT_FALSE(result.direct) << entry.what;
        EXPECT_EQ(result.length, untouched) << entry.what;
    }
}

// The counterpart of the refusals: values at the edge of what a form takes, in buffers with no
// byte to spare, have to be delivered directly.
TEST(DirectValuesTest, TheLimitsOfEachFormAreWrittenWhole) {
    // One letter and a character outside the basic plane take 2 + 4 bytes, and the terminator
    // brings them to exactly 8. U+1F600 becomes the units D83D DE00, which lie in memory as 3D D8
    // 00 DE.
    const Delivered pair = deliver(choose(DrdaColumnDecoder::VarMixed, SQL_VARCHAR, SQL_C_WCHAR, codePageUtf8),
                                   bytesOf("a\xF0\x9F\x98\x80"), 8);
    ASSERT_TRUE(pair.direct);
    // The length is in bytes and leaves out the two of the terminator.
    EXPECT_EQ(pair.length, 6);
    EXPECT_EQ(pair.bytes, (std::vector<unsigned char>{'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));

    // The magnitude of this number has no positive counterpart in 64 signed bits, so a formatter
    // that simply negates it would overflow. Its text has 20 characters, 21 bytes with the
    // terminator.
    const std::int64_t lowest = INT64_MIN;
    // The bytes are taken straight from the variable, in the host's order, because choose does not
    // set bigEndianNumbers.
    const Delivered integer = deliver(choose(DrdaColumnDecoder::BigInt, SQL_BIGINT, SQL_C_CHAR),
                                      ByteView(reinterpret_cast<const std::byte*>(&lowest), sizeof lowest), 21);
    ASSERT_TRUE(integer.direct);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(integer.bytes.data())), "-9223372036854775808");

    // 19 digits, the most that the form takes, and a scale of 19.
    const Delivered digits = deliver(choose(DrdaColumnDecoder::PackedDecimal, SQL_DECIMAL, SQL_C_CHAR, 0, 19, 19),
                                     bytesOf("\x99\x99\x99\x99\x99\x99\x99\x99\x99\x9D"), 22);
    ASSERT_TRUE(digits.direct);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(digits.bytes.data())), "-.9999999999999999999");

    // 29 February exists in 2024, and nine digits are the longest fraction that the fraction
    // field, counted in nanoseconds, can hold. The 16 bytes are the size of SQL_TIMESTAMP_STRUCT.
    const Delivered leap = deliver(choose(DrdaColumnDecoder::Timestamp, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP),
                                   bytesOf("2024-02-29 23:59:59.123456789"), 16);
    ASSERT_TRUE(leap.direct);
    SQL_TIMESTAMP_STRUCT read{};
    // Copied out because the vector holds plain bytes; reading them through a pointer to the
    // structure would break the aliasing rules.
    std::memcpy(&read, leap.bytes.data(), sizeof read);
    EXPECT_EQ(read.day, 29);
    EXPECT_EQ(read.fraction, 123456789U);
}

// Here the decision falls before any value is seen: the column type, the target type and the
// settings rule a direct form out, or in one case still allow it.
TEST(DirectValuesTest, OnlyPlainSettingsAndTypesHaveADirectForm) {
    // One digit more than the largest precision that has a form. 19 nines fit into 64 unsigned
    // bits, 20 nines do not.
    EXPECT_FALSE(choose(DrdaColumnDecoder::PackedDecimal, SQL_DECIMAL, SQL_C_CHAR, 0, 20, 2));
    EXPECT_FALSE(choose(DrdaColumnDecoder::FixedBytes, SQL_BINARY, SQL_C_CHAR));
    EXPECT_FALSE(choose(DrdaColumnDecoder::VarBytes, SQL_VARBINARY, SQL_C_CHAR, 0));
    EXPECT_FALSE(choose(DrdaColumnDecoder::Double, SQL_DOUBLE, SQL_C_CHAR));
    // The decoder alone does not decide: with the SQL type of a character column, the timestamp
    // decoder gets no form.
    EXPECT_FALSE(choose(DrdaColumnDecoder::Timestamp, SQL_VARCHAR, SQL_C_TYPE_TIMESTAMP));

    // The same UTF-8 column is asked for twice, so the different answers come from the settings
    // and the target type rather than from the column.
    ConversionSettings wideUtf8;
    wideUtf8.wideCodePage = codePageUtf8;
    const DrdaDirectColumnType text{
        .decoder = DrdaColumnDecoder::VarMixed, .sqlType = SQL_VARCHAR, .textCodePage = codePageUtf8};
    EXPECT_FALSE(drdaChooseDirectDelivery(text, SQL_C_WCHAR, wideUtf8, 1));
    // ASCII characters have the same bytes in UTF-8 and in Windows-1252, so a form exists although
    // the two pages differ.
    ConversionSettings latin;
    latin.applicationCodePage = codePageWindows1252;
    EXPECT_EQ(drdaChooseDirectDelivery(text, SQL_C_CHAR, latin, 2).form, DrdaDirectForm::AsciiText);

    // A server's hexadecimal floats, and an EBCDIC timestamp's digits, are the conversion's.
    const ConversionSettings settings{};
    EXPECT_FALSE(drdaChooseDirectDelivery(
        {.decoder = DrdaColumnDecoder::Double, .sqlType = SQL_DOUBLE, .hexadecimalFloats = true}, SQL_C_DOUBLE,
        settings, 2));
    EXPECT_FALSE(drdaChooseDirectDelivery(
        {.decoder = DrdaColumnDecoder::Timestamp, .sqlType = SQL_TYPE_TIMESTAMP, .dateTimeInEbcdic = true},
        SQL_C_TYPE_TIMESTAMP, settings, 2));
}

// The values as a server sends them: numbers in its byte order, a timestamp with the period and hyphen of its text.
TEST(DirectValuesTest, ValuesAreReadAsTheRowHoldsThem) {
    const ConversionSettings settings{};
    // Does the work of choose for a column whose numbers arrive with the most significant byte
    // first, a flag that choose leaves at its default.
    const auto bigEndian = [&](DrdaColumnDecoder decoder, SQLSMALLINT sqlType, SQLSMALLINT cType) {
        return drdaChooseDirectDelivery({.decoder = decoder, .sqlType = sqlType, .bigEndianNumbers = true}, cType,
                                        settings, 2);
    };
    struct Case {
        const char* what;
        // Held by value, since the lambda returns a temporary that a reference member would not
        // keep alive in the vector.
        DrdaDirectDelivery delivery;
        std::string value;
        std::size_t capacity;
        // Compared with the whole buffer, so the fill behind a short text has to be listed as
        // well.
        std::vector<unsigned char> expected;
    };
    // FF FF FE FF is -257 and comes out as FF FE FF FF in the host's order. 80 01 is -32767, and
    // widening it to eight bytes must repeat the sign as FF. The BIGINT is 65536: five digits, a
    // terminator, and two bytes of fill that stay. 3F F8 followed by zeros is 1.5.
    const std::vector<Case> cases{
        {"INTEGER",
         bigEndian(DrdaColumnDecoder::Integer, SQL_INTEGER, SQL_C_SLONG),
         std::string("\xFF\xFF\xFE\xFF", 4),
         4,
         {0xFF, 0xFE, 0xFF, 0xFF}},
        {"SMALLINT as BIGINT",
         bigEndian(DrdaColumnDecoder::SmallInt, SQL_SMALLINT, SQL_C_SBIGINT),
         std::string("\x80\x01", 2),
         8,
         {0x01, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"BIGINT as text",
         bigEndian(DrdaColumnDecoder::BigInt, SQL_BIGINT, SQL_C_CHAR),
         std::string("\x00\x00\x00\x00\x00\x01\x00\x00", 8),
         8,
         {'6', '5', '5', '3', '6', 0, 0xEE, 0xEE}},
        {"DOUBLE",
         bigEndian(DrdaColumnDecoder::Double, SQL_DOUBLE, SQL_C_DOUBLE),
         std::string("\x3F\xF8\x00\x00\x00\x00\x00\x00", 8),
         8,
         {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
    };
    for (const Case& entry : cases) {
        const Delivered result = deliver(entry.delivery, bytesOf(entry.value), entry.capacity);
        EXPECT_TRUE(result.direct) << entry.what;
        EXPECT_EQ(result.bytes, entry.expected) << entry.what;
    }

    const DrdaDirectDelivery timestamp = choose(DrdaColumnDecoder::Timestamp, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP);
    // The form with a hyphen before the hour and periods in the time goes through the same
    // delivery that takes a space and colons in the tests above.
    const Delivered wire = deliver(timestamp, bytesOf("2024-01-31-12.30.45.123456"), 16);
    ASSERT_TRUE(wire.direct);
    SQL_TIMESTAMP_STRUCT read{};
    std::memcpy(&read, wire.bytes.data(), sizeof read);
    EXPECT_EQ(read.year, 2024);
    EXPECT_EQ(read.month, 1);
    EXPECT_EQ(read.day, 31);
    EXPECT_EQ(read.hour, 12);
    EXPECT_EQ(read.minute, 30);
    EXPECT_EQ(read.second, 45);
    // Six digits count microseconds and the field counts nanoseconds, so 123456 has to become
    // 123456000.
    EXPECT_EQ(read.fraction, 123456000U);
    // Without a fraction the text ends after 19 characters. The copy below replaces the whole
    // structure, so a zero fraction cannot be left over from the value before.
    const Delivered whole = deliver(timestamp, bytesOf("1999-12-31-23.59.59"), 16);
    ASSERT_TRUE(whole.direct);
    std::memcpy(&read, whole.bytes.data(), sizeof read);
    EXPECT_EQ(read.fraction, 0U);
}

/// The packed bytes of `digits` (most significant first, an odd count) with its sign.
std::string packedOf(std::string_view digits, bool negative) {
    std::string packed;
    // Two digits go into each byte, and the last digit shares its byte with the sign: 120 becomes
    // 12 0C, or 12 0D when negative. The loop stops before that last digit only if the count is
    // odd; with an even count the last digit would be packed twice. An empty text is not allowed,
    // because back() needs a character.
    for (std::size_t at = 0; at + 1 < digits.size(); at += 2) {
        packed += static_cast<char>(((digits[at] - '0') << 4) | (digits[at + 1] - '0'));
    }
    packed += static_cast<char>(((digits.back() - '0') << 4) | (negative ? 0x0D : 0x0C));
    return packed;
}

// The text written from the digits is the framework's text of the same scaled number, padded or trimmed alike.
TEST(DirectValuesTest, PackedTextIsTheConversionsTextOfTheNumber) {
    // Of every size from one byte to the ten of nineteen digits, each at the end of what can be read.
    PageEnd edge;
    // Zeros in front, inside and at the end are what the text has to treat differently: leading
    // ones go, inner ones stay, and trailing ones depend on the scale and on trimming. Every entry
    // has an odd number of digits, as packedOf requires.
    const std::vector<std::string> numbers{"0000000",
                                           "0000001",
                                           "0000010",
                                           "1000000",
                                           "0000100",
                                           "1234567",
                                           "9999999",
                                           "0100200",
                                           "0010000",
                                           "5000000",
                                           "0",
                                           "7",
                                           "120",
                                           "000003333",
                                           "0000000000000003333",
                                           "1234567890123456789",
                                           "9999999999999999999",
                                           "0000000003330000000",
                                           "1000000000000000000"};
    for (const std::string& digits : numbers) {
        // Runs up to and including the number of digits. Scale 0 leaves no fraction, and a scale
        // equal to the count puts every digit behind the point.
        for (std::uint8_t scale = 0; scale <= digits.size(); ++scale) {
            for (const bool trim : {false, true}) {
                for (const bool negative : {false, true}) {
                    ConversionSettings settings;
                    // Trimming is set before the delivery is chosen, because drdaDeliverDirect is
                    // not given the settings.
                    settings.trimTrailingZeros = trim;
                    const DrdaDirectColumnType column{.decoder = DrdaColumnDecoder::PackedDecimal,
                                                      .sqlType = SQL_DECIMAL,
                                                      .precision = static_cast<std::uint8_t>(digits.size()),
                                                      .scale = scale,
                                                      .describedScale = scale,
                                                      .textCodePage = 0};
                    const DrdaDirectDelivery delivery = drdaChooseDirectDelivery(column, SQL_C_CHAR, settings, 2);
                    ASSERT_TRUE(delivery);
                    const std::string what = (negative ? "-" : "") + digits + " scale " + std::to_string(scale) +
                                             (trim ? " trimmed" : " padded");
                    // The longest entry has 19 digits, which 64 unsigned bits can hold.
                    const std::uint64_t magnitude = std::stoull(digits);
                    const Delivered result = deliver(delivery, edge.place(packedOf(digits, negative)), 24);
                    // Packed decimal can carry a minus sign on zero. Such a value is left to the
                    // conversion, so there is no direct text to compare and the rest of the pass
                    // is skipped.
                    if (negative && magnitude == 0) {
                        EXPECT_FALSE(result.direct) << what;
                        continue;
                    }
                    std::array<char, 24> room{};
                    // The framework's own formatter gives the text to compare with. Its fourth
                    // argument separates the two styles: at scale 4 the digits 0100200 read
                    // 10.0200 when padded and 10.02 when trimmed.
                    const std::optional<std::size_t> length =
                        formatScaledInteger(magnitude, negative, scale, trim ? 0 : scale, room);
                    ASSERT_TRUE(length) << what;
                    ASSERT_TRUE(result.direct) << what;
                    EXPECT_EQ(result.length, static_cast<SQLLEN>(*length)) << what;
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes.data())),
                              std::string(room.data(), *length))
                        << what;
                    // Exactly room for the text and its terminator, and one byte less.
                    EXPECT_TRUE(deliver(delivery, edge.place(packedOf(digits, negative)), *length + 1).direct) << what;
                    // The buffer holds every character but not the terminator, and that already
                    // has to count as too small.
                    const Delivered cut = deliver(delivery, edge.place(packedOf(digits, negative)), *length);
                    EXPECT_FALSE(cut.direct) << what;
                    EXPECT_EQ(cut.length, untouched) << what;
                }
            }
        }
    }
}

// Every size of packed value, from one byte to ten, with digits of a seeded random sweep at every scale, each at the
// end of what can be read: the text is the framework's, no byte behind its terminator is written, and a half-byte
// above 9 in any digit's place, or a sign of zero on a value of no digit but zeros, leaves the value to the conversion.
TEST(DirectValuesTest, PackedTextOfEverySizeIsTheConversionsText) {
    // The seed is fixed, so each run draws the same values and a failure can be repeated. Adding
    // or removing a draw shifts all the values after it.
    std::mt19937_64 random(20261230);
    // More than twice the longest text, so there is fill behind the terminator in which a stray
    // write shows.
    constexpr std::size_t capacity = 48;
    PageEnd edge;
    for (std::size_t precision = 1; precision <= 19; ++precision) {
        // An odd count of digits fills the bytes. Of an even precision, the half-byte in front of its digits is read
        // as one digit more, and the sweep gives it any digit, not only the zero that a server puts there.
        const std::size_t count = precision | 1U;
        for (int round = 0; round < 40; ++round) {
            std::string digits(count, '0');
            // Some leading zeros, so that every place can hold the first digit that is not zero.
            const std::size_t zeros = random() % (count + 1);
            for (std::size_t at = zeros; at < count; ++at) {
                digits[at] = static_cast<char>('0' + random() % 10);
            }
            const bool negative = random() % 2 == 0;
            const std::uint64_t magnitude = std::stoull(digits);
            // Goes up to the declared precision, not to the count of digits, which is one larger
            // when the precision is even.
            for (std::uint8_t scale = 0; scale <= precision; ++scale) {
                for (const bool trim : {false, true}) {
                    ConversionSettings settings;
                    settings.trimTrailingZeros = trim;
                    const DrdaDirectColumnType column{.decoder = DrdaColumnDecoder::PackedDecimal,
                                                      .sqlType = SQL_NUMERIC,
                                                      .precision = static_cast<std::uint8_t>(precision),
                                                      .scale = scale,
                                                      .describedScale = scale,
                                                      .textCodePage = 0};
                    const DrdaDirectDelivery delivery = drdaChooseDirectDelivery(column, SQL_C_CHAR, settings, 2);
                    ASSERT_TRUE(delivery);
                    const std::string packed = packedOf(digits, negative);
                    const std::string what = (negative ? "-" : "") + digits + " scale " + std::to_string(scale) +
                                             (trim ? " trimmed" : " padded");
                    const Delivered result = deliver(delivery, edge.place(packed), capacity);
                    // With a valid column and valid digits, a minus on zero is the one reason in
                    // this sweep, before a digit is spoiled, for a refusal.
                    if (negative && magnitude == 0) {
                        EXPECT_FALSE(result.direct) << what;
                        EXPECT_EQ(result.length, untouched) << what;
                        continue;
                    }
                    std::array<char, capacity> room{};
                    const std::optional<std::size_t> length =
                        formatScaledInteger(magnitude, negative, scale, trim ? 0 : scale, room);
                    ASSERT_TRUE(length) << what;
                    ASSERT_TRUE(result.direct) << what;
                    ASSERT_EQ(result.length, static_cast<SQLLEN>(*length)) << what;
                    // Built as the full buffer, namely text, one zero byte and then fill, so that
                    // a single comparison covers the content and everything behind it.
                    std::vector<unsigned char> expected(capacity, 0xEE);
                    std::memcpy(expected.data(), room.data(), *length);
                    expected[*length] = 0;
                    EXPECT_EQ(result.bytes, expected) << what;

                    // A half-byte above 9 in one digit's place.
                    std::string bad = packed;
                    // Even places are the upper half of a byte and odd ones the lower. In 12 34
                    // 5C, place 3 is the 4 in the second byte. As the count is odd, the last place
                    // is even, so the sign's half is never the one overwritten.
                    const std::size_t place = random() % count;
                    // From 10 to 15, the values a half-byte can have that are no decimal digit.
                    const auto badDigit = static_cast<unsigned char>(10 + random() % 6);
                    auto& byte = reinterpret_cast<unsigned char&>(bad[place / 2]);
                    byte = place % 2 == 0 ? static_cast<unsigned char>((byte & 0x0FU) | (badDigit << 4))
                                          : static_cast<unsigned char>((byte & 0xF0U) | badDigit);
                    // The capacity is the one that sufficed above, so the refusal can only come
                    // from the spoiled digit.
                    const Delivered refused = deliver(delivery, edge.place(bad), capacity);
                    EXPECT_FALSE(refused.direct) << what << " with a bad half-byte at " << place;
                    EXPECT_EQ(refused.length, untouched) << what;
                }
            }
        }
    }
}

// The common 26 characters are checked eight at a time: a character that is no digit, wherever it stands, leaves the
// value to the conversion, and the separators that the row decoding writes are not read.
TEST(DirectValuesTest, EveryDigitOfATimestampIsChecked) {
    const DrdaDirectDelivery timestamp = choose(DrdaColumnDecoder::Timestamp, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP);
    const std::string plain = "2024-02-29-23.59.58.123456";
    // One character at a time is replaced in a text that is otherwise accepted, which ties each
    // refusal to a single place.
    for (std::size_t at = 0; at < plain.size(); ++at) {
        // The slash and the colon are the neighbours of 0 and 9 in ASCII and catch a range check
        // that is off by one. The byte 80 has its top bit set, which matters to arithmetic on
        // several bytes at once and to signed characters.
        for (const char stray : {'/', ':', 'x', '\x80'}) {
            std::string text = plain;
            text[at] = stray;
            // The places between the date and the hour, the hour and the minute, and the minute
            // and the second. The hyphens at 4 and 7 and the point at 19 are checked, so a stray
            // character there is refused like a bad digit.
            const bool separatorUnread = at == 10 || at == 13 || at == 16;
            const Delivered result = deliver(timestamp, bytesOf(text), 16);
            EXPECT_EQ(result.direct, separatorUnread) << text;
            if (!separatorUnread) {
                EXPECT_EQ(result.length, untouched) << text;
            }
        }
    }
    struct Case {
        std::string text;
        bool direct;
    };
    // Digits alone are not enough; the date must exist. 2023 has no 29 February and April no 31st,
    // month, day and year must not be zero, and hour 24, minute 60 and second 60 are past the end.
    // The accepted entries lie right beside these limits.
    const std::vector<Case> dates{
        {"2023-02-29-00.00.00.000000", false}, {"2024-02-29-00.00.00.000000", true},
        {"2023-04-31-00.00.00.000000", false}, {"2023-12-31-00.00.00.000000", true},
        {"2023-00-10-00.00.00.000000", false}, {"2023-13-10-00.00.00.000000", false},
        {"2023-01-00-00.00.00.000000", false}, {"0000-01-01-00.00.00.000000", false},
        {"0001-01-01-00.00.00.000000", true},  {"9999-12-31-23.59.59.999999", true},
        {"2023-01-01-24.00.00.000000", false}, {"2023-01-01-00.60.00.000000", false},
        {"2023-01-01-00.00.60.000000", false}, {"2023-01-01-00.00.59.000000", true},
    };
    for (const Case& entry : dates) {
        EXPECT_EQ(deliver(timestamp, bytesOf(entry.text), 16).direct, entry.direct) << entry.text;
    }
}

/// ICU's UTF-16 of the UTF-8 text; false where ICU refuses it.
bool icuUtf16Of(const std::string& text, std::u16string& utf16) {
    // UTF-16 never needs more units than UTF-8 has bytes, since even four bytes give only two
    // units. The extra unit leaves room for a terminator.
    utf16.assign(text.size() + 1, u'\0');
    std::int32_t units = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(utf16.data(), static_cast<std::int32_t>(utf16.size()), &units, text.data(),
                  static_cast<std::int32_t>(text.size()), &status);
    // Cuts the string to the units that ICU reported. The lower bound keeps a negative count from
    // turning into a huge size.
    utf16.resize(static_cast<std::size_t>(std::max(units, 0)));
    return U_SUCCESS(status);
}

// UTF-8 as UTF-16 is ICU's conversion of the same text, whether the buffer has room for twice the text's bytes or
// only for the text's units; with one unit less it is left to the conversion, which cuts it. Each text ends where
// what can be read ends.
TEST(DirectValuesTest, Utf8TextIsWidenedAsIcuConvertsIt) {
    const DrdaDirectDelivery wide = choose(DrdaColumnDecoder::VarMixed, SQL_VARCHAR, SQL_C_WCHAR, codePageUtf8);
    PageEnd edge;
    // The lengths lie around eight and sixteen bytes, with longer characters before, across and
    // after those borders. Some literals are split because a hexadecimal escape swallows any
    // following hexadecimal digits, such as abc. The last text holds zero bytes as data, so its
    // length is given and cannot be found by searching for a terminator.
    const std::vector<std::string> texts{
        "a",
        "abcdefgh",
        "abcdefghi",
        "yyyyyyyyyyyyy\xC3\xA9"
        "1234567",
        "\xC3\xA9"
        "abcdefghijklmnop",
        "abcdefg\xC3\xA9",
        "\xC2\x80\xDF\xBF",
        "\xC3\xA9"
        "abc",
        "abcdefgh\xC3\xA9xyz",
        "abcdefghijk\xC3\xA9",
        "euro \xE2\x82\xAC and more text here",
        "face \xF0\x9F\x98\x80 abcdefgh",
        "abcdefghijklmnop",
        "abcdefghijklmnopqrstuvwxyz0123456789\xC3\xA9",
        std::string("nul\0inside text", 16),
    };
    for (const std::string& text : texts) {
        std::u16string expected;
        ASSERT_TRUE(icuUtf16Of(text, expected)) << text;
        // Seven letters and one character of two bytes are 9 bytes but 8 units, which gives
        // capacities of 20 and 18. For pure ASCII the two are equal.
        for (const std::size_t capacity : {2 * text.size() + 2, 2 * expected.size() + 2}) {
            const Delivered result = deliver(wide, edge.place(text), capacity);
            ASSERT_TRUE(result.direct) << text << " in " << capacity;
            EXPECT_EQ(result.length, static_cast<SQLLEN>(2 * expected.size())) << text;
            std::u16string written(expected.size(), u'\0');
            std::memcpy(written.data(), result.bytes.data(), 2 * expected.size());
            EXPECT_TRUE(written == expected) << text << " in " << capacity;
            // The terminator is a whole UTF-16 unit, so both of its bytes have to be zero.
            EXPECT_EQ(result.bytes[2 * expected.size()], 0) << text;
            EXPECT_EQ(result.bytes[2 * expected.size() + 1], 0) << text;
        }
        // One byte short of the text with its terminator; for the 8 units above that is 17.
        const Delivered cut = deliver(wide, edge.place(text), 2 * expected.size() + 1);
        EXPECT_FALSE(cut.direct) << text;
        EXPECT_EQ(cut.length, untouched) << text;
    }
}

// Texts of every length up to 40 bytes, all ASCII or with a two-byte character at any place, each at the end of what
// can be read: the widened text is ICU's, and no byte behind its terminator, nor behind the buffer that is too small
// for it, is written.
TEST(DirectValuesTest, Utf8TextOfEveryLengthWritesNoByteBeyondItsText) {
    const DrdaDirectDelivery wide = choose(DrdaColumnDecoder::VarMixed, SQL_VARCHAR, SQL_C_WCHAR, codePageUtf8);
    PageEnd edge;
    // Spare bytes behind the stated capacity but still inside the vector, so a write past the
    // buffer shows up as changed fill instead of damaging other memory. The helper deliver
    // allocates exactly the capacity and could not show this.
    constexpr std::size_t guard = 16;
    for (std::size_t length = 1; length <= 40; ++length) {
        // The last round, where the place equals the length, replaces nothing and leaves the text
        // all ASCII.
        for (std::size_t place = 0; place <= length; ++place) {
            std::string text;
            for (std::size_t at = 0; at < length; ++at) {
                text += static_cast<char>('a' + at % 26);
            }
            if (place < length) {
                // One letter gives way to a character of two bytes: the text grows by a byte while
                // its number of units stays the same. Three letters with one replaced are 4 bytes
                // and 3 units, and need 8 bytes of room.
                text.replace(place, 1, "\xC3\xA9");
            }
            std::u16string expected;
            ASSERT_TRUE(icuUtf16Of(text, expected)) << text;
            const std::size_t needed = 2 * expected.size() + 2;
            for (const std::size_t capacity : {needed, needed - 1}) {
                std::vector<unsigned char> bytes(capacity + guard, 0xEE);
                SQLLEN written = untouched;
                const BaseOutString output(bytes.data(), static_cast<SQLLEN>(capacity), &written);
                const bool direct = drdaDeliverDirect(wide, edge.place(text), output);
                if (capacity < needed) {
                    EXPECT_FALSE(direct) << text;
                    EXPECT_EQ(written, untouched) << text;
                    // After a refusal only the bytes behind the capacity must be intact. What lies
                    // within the buffer is not compared, since the conversion that takes over
                    // writes there anyway.
                    EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(capacity), bytes.end(),
                                            [](unsigned char byte) { return byte == 0xEE; }))
                        << text;
                    continue;
                }
                ASSERT_TRUE(direct) << text;
                ASSERT_EQ(written, static_cast<SQLLEN>(2 * expected.size())) << text;
                // Covers the guard as well, so one comparison checks the text, both zero bytes and
                // the untouched rest.
                std::vector<unsigned char> wanted(capacity + guard, 0xEE);
                std::memcpy(wanted.data(), expected.data(), 2 * expected.size());
                wanted[2 * expected.size()] = 0;
                wanted[2 * expected.size() + 1] = 0;
                EXPECT_EQ(bytes, wanted) << text;
            }
        }
    }
}

} // namespace
} // namespace vantorel
