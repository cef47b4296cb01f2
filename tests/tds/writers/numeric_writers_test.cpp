/*
 * Checks how numbers are converted and laid out, as parameters with type and size in front and as
 * row fields with only a length. ParameterCase and MoneyCase are tables of input and expected hex
 * digits, each run by one parameterised test on top of WriterTest. A case goes from bind or a
 * column to a writer, then through setFromClient or setFromStream, and last to parameterBytes or
 * rowBytes. Refused values are told by the returned status together with the SQLSTATE in errors.
 */
#include "tds/writers/numeric_writers.h"
#include "tests/tds/writers/writer_fixture.h"

#include <cstring>
#include <functional>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using MakeWriter = std::function<std::unique_ptr<DataWriter>(TdsEngineStatement&, TdsNetWriteBuffer&)>;

// The cases are built when the suite is registered, before a fixture with a statement exists. So a
// case holds a function that makes the writer later, inside the test. The number is spelled as
// uint16_t because make_unique passes on exactly the type it is given.
template <typename Writer>
MakeWriter parameterWriter() {
    return [](TdsEngineStatement& statement, TdsNetWriteBuffer& writer) {
        return std::make_unique<Writer>(statement, writer, std::uint16_t{1});
    };
}

// What one parameter is bound with, the client's value and the bytes it must become.
struct ParameterCase {
    std::string name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN columnSize;
    SQLSMALLINT digits;
    std::vector<std::byte> value;
    // Given apart from the value, since SQL_NULL_DATA cannot be told from the bytes: null cases
    // have an empty value and are null by this field alone.
    SQLLEN length;
    MakeWriter make;
    // Hex digits of the type, the size, for decimals also precision and scale, then the length and
    // the data. After a null the length is 00 and nothing follows.
    std::string expected;
};

// Copies the value in the host's byte order, as an application's buffer would hold it. The type
// decides the count, so the cases name it: a plain 7 would be an int, and
// bytesOfValue<std::int16_t>(-2) gives two bytes. Only types that may be copied with memcpy fit.
template <typename Value>
std::vector<std::byte> bytesOfValue(Value value) {
    std::vector<std::byte> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Leaves out a terminating zero, so these cases pass the exact length and not SQL_NTS.
std::vector<std::byte> textBytes(std::string_view text) {
    const auto* data = reinterpret_cast<const std::byte*>(text.data());
    return {data, data + text.size()};
}

class NumericParameter : public WriterTest, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(NumericParameter, GoesOutInItsNullableForm) {
    const ParameterCase& given = GetParam();
    bind(1, given.cType, given.sqlType, given.columnSize, given.digits);
    // The bound parameter is number 1, the number that parameterWriter gives every writer. An
    // empty value may give a null data pointer here, which is why the length has to say that it is
    // null.
    const std::unique_ptr<DataWriter> writer = given.make(*statement, engine->writer);
    ASSERT_EQ(writer->setFromClient(given.value.data(), given.length), Status::Ok) << errors.describe();
    EXPECT_EQ(parameterBytes(*writer), given.expected);
    EXPECT_THAT(errors.states(), IsEmpty());
}

// A decimal is sent as 17 bytes, 0x11: a sign, 00 for negative and 01 otherwise, and a 16-byte
// little-endian integer without its point. At scale 2, -1.5 becomes 150, which is 0x96, so the
// value has to be scaled up to the declared digits. 123456789.01 becomes 12345678901, or
// 0x2dfdc1c35, which needs a fifth byte. Bits use the one-byte integer form, and the signed -1 for
// a tinyint keeps its byte ff and is not refused.
INSTANTIATE_TEST_SUITE_P(
    Values, NumericParameter,
    ::testing::Values(ParameterCase{"IntegerAsLong", SQL_C_LONG, SQL_INTEGER, 10, 0, bytesOfValue<std::int32_t>(7), 4,
                                    parameterWriter<IntegerDataWriter>(), "26040407000000"},
                      ParameterCase{"IntegerAsText", SQL_C_CHAR, SQL_INTEGER, 10, 0, textBytes("7"), 1,
                                    parameterWriter<IntegerDataWriter>(), "26040407000000"},
                      ParameterCase{"NullBigInt",
                                    SQL_C_SBIGINT,
                                    SQL_BIGINT,
                                    19,
                                    0,
                                    {},
                                    SQL_NULL_DATA,
                                    parameterWriter<BigIntDataWriter>(),
                                    "260800"},
                      ParameterCase{"NegativeSmallInt", SQL_C_SSHORT, SQL_SMALLINT, 5, 0,
                                    bytesOfValue<std::int16_t>(-2), 2, parameterWriter<SmallIntDataWriter>(),
                                    "260202feff"},
                      ParameterCase{"BitOne", SQL_C_BIT, SQL_BIT, 1, 0, bytesOfValue<std::uint8_t>(1), 1,
                                    parameterWriter<TinyIntDataWriter>(), "26010101"},
                      ParameterCase{"BitFromText", SQL_C_CHAR, SQL_BIT, 1, 0, textBytes("1"), 1,
                                    parameterWriter<TinyIntDataWriter>(), "26010101"},
                      ParameterCase{"TinyIntByteAsItIs", SQL_C_TINYINT, SQL_TINYINT, 3, 0,
                                    bytesOfValue<std::int8_t>(-1), 1, parameterWriter<TinyIntDataWriter>(), "260101ff"},
                      ParameterCase{"Real", SQL_C_FLOAT, SQL_REAL, 7, 0, bytesOfValue(1.5F), 4,
                                    parameterWriter<RealDataWriter>(), "6d04040000c03f"},
                      ParameterCase{"DoubleFromLong", SQL_C_LONG, SQL_DOUBLE, 15, 0, bytesOfValue<std::int32_t>(-3), 4,
                                    parameterWriter<FloatDataWriter>(), "6d080800000000000008c0"},
                      ParameterCase{"NegativeDecimal", SQL_C_CHAR, SQL_DECIMAL, 5, 2, textBytes("-1.5"), 4,
                                    parameterWriter<DecimalDataWriter>(),
                                    "6a1105021100"
                                    "96000000000000000000000000000000"},
                      ParameterCase{"DecimalBelowOne", SQL_C_CHAR, SQL_DECIMAL, 5, 2, textBytes("0.05"), 4,
                                    parameterWriter<DecimalDataWriter>(),
                                    "6a1105021101"
                                    "05000000000000000000000000000000"},
                      ParameterCase{"DecimalBeyond32Bits", SQL_C_CHAR, SQL_NUMERIC, 12, 2, textBytes("123456789.01"),
                                    12, parameterWriter<DecimalDataWriter>(),
                                    "6a110c021101"
                                    "351cdcdf020000000000000000000000"},
                      ParameterCase{"NullDecimal",
                                    SQL_C_CHAR,
                                    SQL_DECIMAL,
                                    5,
                                    2,
                                    {},
                                    SQL_NULL_DATA,
                                    parameterWriter<DecimalDataWriter>(),
                                    "6a11050200"}),
    [](const ::testing::TestParamInfo<ParameterCase>& given) { return given.param.name; });

// Two kinds of refusal: text that is no number gives 22018, while a number with five digits for a
// precision of 3 gives 22003.
TEST_F(WriterTest, ValueThatDoesNotConvertIsRefused) {
    bind(1, SQL_C_CHAR, SQL_INTEGER, 10);
    IntegerDataWriter writer(*statement, engine->writer, 1);
    ASSERT_EQ(writer.setFromClient("seven", 5), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("22018"));

    bind(1, SQL_C_CHAR, SQL_DECIMAL, 3, 0);
    DecimalDataWriter decimal(*statement, engine->writer, 1);
    // Without this the 22018 from the integer would be listed before the 22003.
    errors.clear();
    ASSERT_EQ(decimal.setFromClient("12345", 5), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("22003"));
}

struct MoneyCase {
    std::string text;
    // Chooses the four-byte writer instead of the eight-byte one.
    bool small;
    std::string expected; ///< empty: refused as out of range
};

class MoneyField : public WriterTest, public ::testing::WithParamInterface<MoneyCase> {};

TEST_P(MoneyField, KeepsItsRange) {
    const MoneyCase& given = GetParam();
    SswpIRDRecord column(statement->ird());
    std::unique_ptr<DataWriter> writer;
    if (given.small) {
        writer = std::make_unique<SmallMoneyDataWriter>(*statement, engine->writer, column);
    } else {
        writer = std::make_unique<MoneyDataWriter>(*statement, engine->writer, column);
    }
    // The field comes as text with its exact length and code page. No sink is passed, as the whole
    // text is at hand.
    const Status status =
        writer->setFromStream(given.text.data(), static_cast<SQLLEN>(given.text.size()), nullptr, 2252);
    if (given.expected.empty()) {
        EXPECT_EQ(status, Status::Failed);
        EXPECT_THAT(errors.states(), ElementsAre("22003"));
        // A refused value leaves nothing to write, so the test stops before rowBytes.
        return;
    }
    ASSERT_EQ(status, Status::Ok) << errors.describe();
    EXPECT_EQ(rowBytes(*writer), given.expected);
}

// Money counts ten-thousandths. The eight-byte form sends its high four bytes first and each half
// little-endian: 1.5 is 15000, or 0x3a98, and goes out as 00000000 983a0000 after the length 08.
// The bounds are those of signed 64-bit and 32-bit integers, so 214748.3647 is 2147483647 and just
// fits, while 214748.3648 is one too many. The negative side reaches one step further.
INSTANTIATE_TEST_SUITE_P(Bounds, MoneyField,
                         ::testing::Values(MoneyCase{"-922337203685477.5808", false, "080000008000000000"},
                                           MoneyCase{"922337203685477.5807", false, "08ffffff7fffffffff"},
                                           MoneyCase{"922337203685477.5808", false, ""},
                                           MoneyCase{"1.5", false, "0800000000983a0000"},
                                           MoneyCase{"214748.3647", true, "04ffffff7f"},
                                           MoneyCase{"-214748.3648", true, "0400000080"},
                                           MoneyCase{"214748.3648", true, ""}));

TEST_F(WriterTest, NumberFieldOfADataFileIsConvertedFromItsText) {
    SswpIRDRecord column(statement->ird());
    IntegerDataWriter writer(*statement, engine->writer, column);
    ASSERT_EQ(writer.setFromStream("-42", 3, nullptr, 2252), Status::Ok);
    // The length 04 and then -42, which is 0xffffffd6, with its low byte first. A row field has no
    // type or size in front, unlike the 2604 of a parameter.
    EXPECT_EQ(rowBytes(writer), "04d6ffffff");
    ASSERT_EQ(writer.setFromStream(nullptr, SQL_NULL_DATA, nullptr, 2252), Status::Ok);
    // The null replaces the -42 held before, and a lone zero length stands for it.
    EXPECT_EQ(rowBytes(writer), "00");
}

} // namespace
} // namespace vantorel::test
