/*
 * Checks how a value bound to a sql_variant parameter is laid out, and which values are refused.
 * The expected bytes are the type 62, a maximum and an actual length of four bytes each, the base
 * type, the count of its property bytes, the properties and the data. Both lengths count from the
 * base type on, so an int has 1 + 1 + 4 = 6. sent() binds parameter 1 anew and passes the value
 * through one writer that lives as long as the test, so successive calls also show that nothing of
 * the previous base type lingers. The protocol version decides which types dates and times may
 * take.
 */
#include "framework/convert/messages.h"
#include "tds/writers/variant_writer.h"
#include "tests/tds/writers/writer_fixture.h"

#include <cstring>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr SQLSMALLINT sqlVariant = -150;
// A protocol version at which timestamps go as datetime or smalldatetime, not as the newer date
// and time types.
constexpr std::uint32_t tds71 = 0x71000001;

// Copies the object as it lies in memory, so the type must be trivially copyable. A literal such
// as "abc" arrives as an array of four bytes with its terminator; the length given beside it, 3,
// keeps the terminator out of the value.
template <typename Value>
std::vector<std::byte> bytesOfValue(const Value& value) {
    std::vector<std::byte> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

class VariantWriter : public WriterTest {
protected:
    /// The bytes of a sql_variant parameter bound in the C type; empty when it was refused.
    std::string sent(SQLSMALLINT cType, const std::vector<std::byte>& value, SQLLEN length, SQLULEN columnSize = 0,
                     SQLSMALLINT digits = 0) {
        // Binding on each call lets the C type, column size and digits change under the same
        // writer.
        bind(1, cType, sqlVariant, columnSize, digits);
        // A value that cannot even be set gives a text of its own. A test that expects an empty
        // string therefore demands that setting succeeds and that the refusal comes when the bytes
        // are produced.
        if (failed(writer.setFromClient(value.data(), length))) {
            return "not set";
        }
        return parameterBytes(writer);
    }

    // Built once for a test, before the first bind, so it has to take the description of parameter
    // 1 from each later binding.
    VariantDataWriter writer{*statement, engine->writer, 1};
};

TEST_F(VariantWriter, ValuesGoBehindTheHeaderOfTheirBaseType) {
    // Precision 5, scale 2 and a sign of 1 for positive. The value bytes run from the lowest:
    // 0x3039 is 12345, so the number is 123.45.
    SQL_NUMERIC_STRUCT numeric{5, 2, 1, {}};
    numeric.val[0] = 0x39;
    numeric.val[1] = 0x30;
    struct Case {
        SQLSMALLINT cType;
        std::vector<std::byte> value;
        SQLLEN length;
        std::string wire;
    };
    // Unsigned C types go as signed base types of the same width, which is why their values here
    // are the largest that still fit. The text has 2 + 7 + 3 = 12 bytes, its seven property bytes
    // being the collation and the maximum length. In the timestamp, a08c00 is 36,000 seconds, or
    // 10:00, and 90400b is 737,424 days since 0001-01-01.
    const Case cases[] = {
        {SQL_C_SLONG, bytesOfValue(std::int32_t{5}), 4,
         "62"
         "06000000"
         "06000000"
         "3800"
         "05000000"},
        {SQL_C_ULONG, bytesOfValue(std::uint32_t{0x7FFFFFFF}), 4,
         "62"
         "06000000"
         "06000000"
         "3800"
         "ffffff7f"},
        {SQL_C_USHORT, bytesOfValue(std::uint16_t{32767}), 2,
         "62"
         "04000000"
         "04000000"
         "3400"
         "ff7f"},
        {SQL_C_UTINYINT, bytesOfValue(std::uint8_t{255}), 1,
         "62"
         "03000000"
         "03000000"
         "3000"
         "ff"},
        // A double goes as FLT8: FLTN is no base type of a sql_variant.
        {SQL_C_DOUBLE, bytesOfValue(2.5), 8,
         "62"
         "0a000000"
         "0a000000"
         "3e00"
         "0000000000000440"},
        {SQL_C_CHAR, bytesOfValue("abc"), 3,
         "62"
         "0c000000"
         "0c000000"
         "a707"
         "0904d00034"
         "401f"
         "616263"},
        {SQL_C_NUMERIC, bytesOfValue(numeric), sizeof numeric,
         "62"
         "15000000"
         "15000000"
         "6a02"
         "0502"
         "01"
         "39300000000000000000000000000000"},
        {SQL_C_TYPE_TIMESTAMP, bytesOfValue(SQL_TIMESTAMP_STRUCT{2020, 1, 1, 10, 0, 0, 0}),
         sizeof(SQL_TIMESTAMP_STRUCT),
         "62"
         "09000000"
         "09000000"
         "2a01"
         "00"
         "a08c00"
         "90400b"},
        {SQL_C_TYPE_DATE, bytesOfValue(SQL_DATE_STRUCT{2020, 2, 29}), sizeof(SQL_DATE_STRUCT),
         "62"
         "05000000"
         "05000000"
         "2800"
         "cb400b"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.wire);
        EXPECT_EQ(sent(test.cType, test.value, test.length), test.wire) << errors.describe();
    }
    // The decimal digits of the parameter, set anew, give the scale.
    const std::vector<std::byte> timestamp = bytesOfValue(SQL_TIMESTAMP_STRUCT{2020, 1, 1, 10, 0, 0, 0});
    // With seven digits the time counts units of 100 nanoseconds and takes five bytes where three
    // were enough before: 36,000 seconds become 360,000,000,000. The length follows: 2 + 1 + 5 + 3
    // = 11, or 0b.
    EXPECT_EQ(sent(SQL_C_TYPE_TIMESTAMP, timestamp, sizeof(SQL_TIMESTAMP_STRUCT), 27, 7), "62"
                                                                                          "0b000000"
                                                                                          "0b000000"
                                                                                          "2a01"
                                                                                          "07"
                                                                                          "0010acd153"
                                                                                          "90400b");
    EXPECT_THAT(errors.states(), IsEmpty());
}

TEST_F(VariantWriter, OlderProtocolCarriesTimestampsAsTheColumnSizeAsks) {
    // The version has to be set before the first value is sent, since the choice of base type
    // depends on it.
    useTdsVersion(tds71);
    const std::vector<std::byte> timestamp = bytesOfValue(SQL_TIMESTAMP_STRUCT{2020, 1, 1, 10, 0, 0, 0});
    const SQLLEN length = sizeof(SQL_TIMESTAMP_STRUCT);
    // The same parameter, rebound from one execution to the next, changes between the two base types.
    EXPECT_EQ(sent(SQL_C_TYPE_TIMESTAMP, timestamp, length, 16), "62"
                                                                 "06000000"
                                                                 "06000000"
                                                                 "3a00"
                                                                 "35ab"
                                                                 "5802");
    // A size of 23 asks for datetime, with four bytes for the days and four for the time in 1/300
    // of a second: 36,000 * 300 = 10,800,000, or 80cba400.
    EXPECT_EQ(sent(SQL_C_TYPE_TIMESTAMP, timestamp, length, 23), "62"
                                                                 "0a000000"
                                                                 "0a000000"
                                                                 "3d00"
                                                                 "35ab0000"
                                                                 "80cba400");
    // Going back to 16 must bring back the shorter form in full, its lengths included.
    EXPECT_EQ(sent(SQL_C_TYPE_TIMESTAMP, timestamp, length, 16), "62"
                                                                 "06000000"
                                                                 "06000000"
                                                                 "3a00"
                                                                 "35ab"
                                                                 "5802");
    // A date alone becomes midnight of that day.
    EXPECT_EQ(sent(SQL_C_TYPE_DATE, bytesOfValue(SQL_DATE_STRUCT{2020, 1, 1}), sizeof(SQL_DATE_STRUCT)), "62"
                                                                                                         "06000000"
                                                                                                         "06000000"
                                                                                                         "3a00"
                                                                                                         "35ab"
                                                                                                         "0000");
    EXPECT_THAT(errors.states(), IsEmpty());
}

TEST_F(VariantWriter, ValuesThatTheBaseTypeCannotHoldAreRefused) {
    // An interval of three days: a valid value, but one that has no base type to go as.
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY;
    interval.intval.day_second.day = 3;
    struct Case {
        SQLSMALLINT cType;
        std::vector<std::byte> value;
        SQLLEN length;
        std::string state;
        MessageId message;
    };
    const MessageId doesNotFit = MessageId(ConvertMessage::ValueDoesNotFit);
    const MessageId unsupported = MessageId(6059);
    // The unsigned values lie one beyond the largest signed value of their width, such as 32768
    // for 16 bits, and -1 lies one below the range of tinyint. The interval fails for its type, so
    // it has a different state and message.
    const Case cases[] = {
        {SQL_C_ULONG, bytesOfValue(std::uint32_t{0x80000000}), 4, "22003", doesNotFit},
        {SQL_C_USHORT, bytesOfValue(std::uint16_t{32768}), 2, "22003", doesNotFit},
        {SQL_C_UBIGINT, bytesOfValue(std::uint64_t{1} << 63), 8, "22003", doesNotFit},
        {SQL_C_STINYINT, bytesOfValue(std::int8_t{-1}), 1, "22003", doesNotFit},
        {SQL_C_INTERVAL_DAY, bytesOfValue(interval), sizeof interval, "HY000", unsupported},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.cType);
        // The list must hold the one error of this case, so what the previous case left is
        // removed.
        errors.clear();
        // Empty and not "not set": the writer accepts the value and refuses it only on sending.
        EXPECT_EQ(sent(test.cType, test.value, test.length), "");
        EXPECT_THAT(errors.states(), ElementsAre(test.state));
        EXPECT_THAT(errors.numbers(), ElementsAre(test.message));
    }
}

TEST_F(VariantWriter, DatesAndTimesAreCheckedAsForTheirOwnTypes) {
    // The older protocol has no date or time type of its own and sends a timestamp instead; the
    // checks must be just as strict there.
    for (const std::uint32_t version : {0x74000004U, tds71}) {
        SCOPED_TRACE(version);
        useTdsVersion(version);
        // The errors of the first version would otherwise be counted with those of the second.
        errors.clear();
        // The three values are a day, an hour and a month just out of range: 30 February, 24:00
        // and month 13.
        EXPECT_EQ(sent(SQL_C_TYPE_DATE, bytesOfValue(SQL_DATE_STRUCT{2021, 2, 30}), sizeof(SQL_DATE_STRUCT)), "");
        EXPECT_EQ(sent(SQL_C_TYPE_TIME, bytesOfValue(SQL_TIME_STRUCT{24, 0, 0}), sizeof(SQL_TIME_STRUCT)), "");
        EXPECT_EQ(sent(SQL_C_TYPE_TIMESTAMP, bytesOfValue(SQL_TIMESTAMP_STRUCT{2020, 13, 1, 0, 0, 0, 0}),
                       sizeof(SQL_TIMESTAMP_STRUCT)),
                  "");
        // One error for each refused value, in the order of sending. Nothing is cleared between
        // the calls, so a doubled or missing error shows up here.
        EXPECT_THAT(errors.states(), ElementsAre("22007", "22007", "22007"));
    }
}

} // namespace
} // namespace vantorel::test
