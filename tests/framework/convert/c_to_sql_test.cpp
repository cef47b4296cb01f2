/*
 * Drives the conversion of application values into column values, mainly through tables of rows
 * that pair an input with the one string it must produce. The check method converts a row into a
 * buffer of exactly its capacity, show spells the bytes written, and outcome appends the SQLSTATEs
 * and empties the error list, so one row's errors don't reach the next. The fixture's context
 * points at its settings, so a switch set in a test holds for the check calls after it. A bare
 * state such as [22001] means failure, while text followed by a state is a result with a warning.
 */
#include "framework/convert/c_to_sql.h"
#include "framework/convert/data_types.h"
#include "framework/convert/messages.h"
#include "tests/framework/convert/conversion_fixture.h"

namespace vantorel::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

constexpr ValueKind text = ValueKind::Text;
constexpr ValueKind bytes = ValueKind::Bytes;
constexpr SQLGUID someGuid{0x6BA7B810, 0x9DAD, 0x11D1, {0x80, 0xB4, 0x00, 0xC0, 0x4F, 0xD4, 0x30, 0xC8}};
// The value bytes are little-endian: 0x39, 0x30 is 0x3039, or 12345. With scale 2 and sign 0,
// which means negative, this is -123.45.
constexpr SQL_NUMERIC_STRUCT someNumeric{5, 2, 0, {0x39, 0x30}};
// The hours exceed a day on purpose. An hour column takes them as -26, while a day-to-hour column
// has to split them into one day and two hours.
constexpr SQL_INTERVAL_STRUCT minus26Hours{SQL_IS_HOUR, SQL_TRUE, {.day_second = {0, 26}}};

// One conversion and the string it must yield. The last three members have defaults, so a row
// spells them out just where the code page, the buffer size or the scale matters.
struct Case {
    SQLSMALLINT cType;
    Value value;
    SqlDescription column;
    ValueKind target;
    std::string expected;
    std::int32_t codePage = utf8;
    // The default is large enough for a whole digit record, which show loads in full. Rows that
    // test a short buffer set their own number of bytes.
    std::size_t capacity = sizeof(DecimalDigitRecord);
    // When set, this replaces the scale held in the numeric structure: 12345 with scale 3 is read
    // as 12.345 instead of 123.45.
    std::optional<std::int16_t> numericScale = {};
};

class CToSqlTest : public ConversionTest {
protected:
    void check(std::initializer_list<Case> rows) {
        for (const Case& row : rows) {
            // The buffer has exactly the capacity that the converter is told, so a write past it
            // leaves the vector's storage instead of landing unnoticed in spare room.
            std::vector<std::byte> room(row.capacity);
            std::size_t length = 0;
            const Status status =
                convertCToSql(context, row.cType, row.column, row.value.bytes,
                              {row.target, room.data(), room.size(), row.codePage}, length, row.numericScale);
            // On failure the bytes are not shown, because length and room hold no result then. The
            // expected string consists of the states alone.
            EXPECT_EQ(outcome(status, failed(status) ? "" : show(row.target, ByteView(room).first(length))),
                      row.expected)
                << "row " << &row - rows.begin();
        }
    }
};

TEST_F(CToSqlTest, TooLongAValueFailsOrWarnsByOdbcVersion) {
    // The expected text is what remains after the cut, which falls between whole characters. The
    // euro sign needs three bytes in UTF-8, so "ab" plus the sign would take five of the four
    // allowed and only "ab" stays. Likewise five bytes of room hold two hexadecimal pairs, "6162",
    // and not half of a third. Both the column size and the buffer's capacity can be the limit.
    const Case rows[] = {
        {SQL_C_CHAR, "abc   ", {SQL_CHAR, 4}, text, "abc "},
        {SQL_C_WCHAR, u"ab\u20AC", {SQL_VARCHAR, 4}, text, "ab"},
        {SQL_C_CHAR, "abc", {SQL_WVARCHAR, 2}, text, wide(u"ab"), utf16Le},
        {SQL_C_BINARY, binary("abc"), {SQL_VARBINARY, 2}, bytes, "ab"},
        {SQL_C_BINARY, binary("abc"), {SQL_VARBINARY, 3}, text, "6162", utf8, 5},
        {SQL_C_CHAR, "616200", {SQL_VARBINARY, 2}, bytes, "ab"},
        {SQL_C_CHAR, "616263", {SQL_VARBINARY, 3}, bytes, "ab", 0, 2},
        {SQL_C_GUID, someGuid, {SQL_CHAR, 8}, text, "6BA7B810"},
        {SQL_C_GUID, someGuid, {SQL_GUID, 36}, text, "6BA7", utf8, 4},
        {SQL_C_INTERVAL_HOUR, minus26Hours, {SQL_INTERVAL_HOUR, 2}, text, "INTERVAL", utf8, 8},
    };
    // Each row is copied because its expected string is rewritten twice: first with the warning
    // for ODBC 2, then with the bare error that replaces the result.
    for (Case row : rows) {
        // check gets one row at a time and would report each as row 0, so the trace, taken before
        // the string changes, tells which row failed.
        SCOPED_TRACE(row.expected);
        settings.odbc2 = true;
        row.expected += " [01004]";
        check({row});
        settings.odbc2 = false;
        row.expected = "[22001]";
        check({row});
    }
}

TEST_F(CToSqlTest, PaddingMayBeCutWhereTheDriverToleratesIt) {
    settings.tolerateTrailingBlanks = true;
    settings.tolerateTrailingZeroBytes = true;
    // Only padding may go: "abc  d" still fails because the cut would lose the d. The blank is
    // that of the source's code page, 0x40 in EBCDIC. Hexadecimal text is judged by the bytes it
    // stands for, so "616200" loses a zero byte quietly and "616201" does not. The s suffix keeps
    // the embedded zero bytes, at which a plain literal would end.
    check({
        {SQL_C_CHAR, "abc   ", {SQL_CHAR, 4}, text, "abc "},
        {SQL_C_CHAR, "abc  d", {SQL_CHAR, 4}, text, "[22001]"},
        {SQL_C_BINARY, binary("\xC1\x40\x40"), {SQL_CHAR, 1}, text, "\xC1", ebcdic, 1},
        {SQL_C_BINARY, binary("a\0\0"s), {SQL_BINARY, 1}, bytes, "a", 0, 1},
        {SQL_C_BINARY, binary("a\0b"s), {SQL_BINARY, 1}, bytes, "[22001]", 0, 1},
        {SQL_C_WCHAR, u"616200", {SQL_VARBINARY, 2}, bytes, "ab"},
        {SQL_C_WCHAR, u"616201", {SQL_VARBINARY, 2}, bytes, "[22001]"},
    });
}

TEST_F(CToSqlTest, ValuesBecomeTheTextOfACharacterColumn) {
    // The column size decides how much detail is written. A timestamp in 23 characters has 19 up
    // to the seconds, then the point and three digits, hence ".700". The interval literal takes
    // its leading precision from the size too, as in HOUR(30). Digits are not cut here: 1234 in
    // three characters is an error.
    check({
        {SQL_C_CHAR, "abc", {SQL_WVARCHAR, 3}, text, wide(u"abc"), utf16Le},
        {SQL_C_CHAR, "abc", {SQL_LONGVARCHAR, 0}, text, "abc"},
        {SQL_C_SLONG, 123, {SQL_WCHAR, 3}, text, wide(u"123"), utf16Le},
        {SQL_C_SLONG, 1234, {SQL_CHAR, 3}, text, "[22001]"},
        {SQL_C_NUMERIC, someNumeric, {SQL_VARCHAR, 9}, text, "-123.45"},
        {SQL_C_TYPE_TIMESTAMP,
         SQL_TIMESTAMP_STRUCT{1, 2, 3, 4, 5, 6, 700000000},
         {SQL_CHAR, 23},
         text,
         "0001-02-03 04:05:06.700"},
        {SQL_C_GUID, someGuid, {SQL_CHAR, 36}, text, "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},
        {SQL_C_GUID, someGuid, {SQL_WCHAR, 36}, text, wide(u"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), utf16Le},
        {SQL_C_INTERVAL_HOUR, minus26Hours, {SQL_WVARCHAR, 30}, text, wide(u"INTERVAL '-26' HOUR(30)"), utf16Le},
        {SQL_C_WCHAR, u"\u20AC", {SQL_VARCHAR, 1}, text, "[22001]"},
    });
    // The same euro sign failed above, where its three UTF-8 bytes were held against a size of 1.
    // Now the size counts characters and it fits.
    settings.columnSizeAsCharacter = true;
    check({{SQL_C_WCHAR, u"\u20AC", {SQL_VARCHAR, 1}, text, "\xE2\x82\xAC"}});
}

TEST_F(CToSqlTest, NumbersAreCheckedAgainstTheirColumn) {
    // Lost fraction digits and lost integer digits are treated differently: 7.9 becomes 7 without
    // a warning, but 3e9 exceeds the 32-bit maximum of 2147483647 and fails. DECIMAL(5,2) leaves
    // three places before the point, so 1000 is out of range. The binary row is packed decimal:
    // digits 01230 and the sign nibble D give -12.30 at scale 2.
    check({
        {SQL_C_NUMERIC, someNumeric, {SQL_DECIMAL, 9, 3}, ValueKind::DigitRecord, "-0.12345e3"},
        {SQL_C_NUMERIC, someNumeric, {SQL_DECIMAL, 9, 3}, text, "-12.345", utf8, 64, 3},
        {SQL_C_CHAR, "1.5", {SQL_DECIMAL, 9, 3}, text, "1.500"},
        {SQL_C_CHAR, "1000", {SQL_DECIMAL, 5, 2}, ValueKind::Double, "[22003]"},
        {SQL_C_CHAR, "1.25E100", {SQL_DOUBLE, 15}, ValueKind::DigitRecord, "0.125e101"},
        {SQL_C_DOUBLE, 7.9, {SQL_INTEGER, 10}, text, "7"},
        {SQL_C_DOUBLE, 3e9, {SQL_INTEGER, 10}, text, "[22003]"},
        {SQL_C_DOUBLE, 1e20, {SQL_REAL, 7}, text, "1E20"},
        {SQL_C_SLONG, 1234, {SQL_INTEGER, 10}, text, "[22001]", utf8, 3},
        {SQL_C_BINARY, binary("\x01\x23\x0D"), {SQL_DECIMAL, 4, 2}, text, "-12.30"},
        {SQL_C_INTERVAL_HOUR, minus26Hours, {SQL_INTEGER, 10}, ValueKind::Int32, "-26"},
    });
}

TEST_F(CToSqlTest, BytesForAFixedTypeMustHaveItsSize) {
    // The target could hold the result, so the failure comes from the source: three bytes for an
    // integer of four.
    DecimalDigitRecord record;
    std::size_t length = 0;
    EXPECT_EQ(convertCToSql(context, SQL_C_BINARY, {SQL_INTEGER}, binary("abc").bytes, ValueTarget::of(record), length),
              Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(ConvertMessage::WrongBinarySize));
    // The message must name the required size before the size received.
    EXPECT_THAT(errors.texts(), ElementsAre(testing::ContainsRegex("4 .* 3 ")));
}

TEST_F(CToSqlTest, DatesAndTimesAreValidated) {
    const SQL_DATE_STRUCT noDate{2001, 2, 29};
    const SQL_TIME_STRUCT endOfDay{24, 0, 0};
    // The state depends on the column: the same impossible date gives 22007 for a date column and
    // 22008 for a character column. A fraction counts nanoseconds, so 1'000'000'000 is one too
    // many. A date fetched as Int32 is a Julian day number, 2451545 for 1 January 2000.
    check({
        {SQL_C_TYPE_DATE, noDate, {SQL_TYPE_DATE}, ValueKind::Date, "[22007]"},
        {SQL_C_TYPE_DATE, noDate, {SQL_VARCHAR, 10}, text, "[22008]"},
        {SQL_C_BINARY, noDate, {SQL_TYPE_DATE}, ValueKind::Date, "[22007]"},
        {SQL_C_TYPE_TIME, endOfDay, {SQL_TYPE_TIME}, text, "[22007]"},
        {SQL_C_TYPE_TIMESTAMP,
         SQL_TIMESTAMP_STRUCT{1, 1, 1, 0, 0, 0, 1'000'000'000},
         {SQL_TYPE_TIMESTAMP},
         text,
         "[22007]"},
        {SQL_C_WCHAR, u"{ts '2024-02-29 10:20:30'}", {SQL_TYPE_DATE}, ValueKind::Date, "2024/2/29"},
        {SQL_C_CHAR, "{ts '2024-02-29 10:20:30.5'}", {SQL_TYPE_TIME}, text, "10:20:30"},
        {SQL_C_CHAR, "10:20:30.5", {SQL_TYPE_TIME}, ValueKind::TimeWithFraction, "10:20:30+500000000"},
        {SQL_C_CHAR, "2024-02-29", {SQL_TYPE_TIMESTAMP, 23, 3}, text, "2024-02-29 00:00:00.000"},
        {SQL_C_TYPE_DATE, SQL_DATE_STRUCT{2000, 1, 1}, {SQL_TYPE_DATE}, ValueKind::Int32, "2451545"},
    });
    // With these switches the end of day refused above is accepted, and a time column of scale 2
    // keeps the half second as ".50".
    settings.acceptHour24 = true;
    settings.keepTimeFraction = true;
    check({
        {SQL_C_TYPE_TIME, endOfDay, {SQL_VARCHAR, 8}, text, "24:00:00"},
        {SQL_C_CHAR, "10:20:30.5", {SQL_TYPE_TIME, 11, 2}, text, "10:20:30.50"},
    });
}

TEST_F(CToSqlTest, BinaryIntervalAndGuidColumnsTakeText) {
    // Hexadecimal digits are read in either case and written in upper case, in the target's code
    // page: F0 C1 is "0A" in EBCDIC. The 600 sevens make 300 bytes of 0x77, the letter w, which
    // exercises a longer input. For the interval, 26 hours become one day and two hours, and the
    // column size of 5 leaves DAY(2) beside the blank and two hour digits.
    check({
        {SQL_C_CHAR, "0a1B", {SQL_VARBINARY, 2}, text, wide(u"0A1B"), utf16Le},
        {SQL_C_CHAR, "0a", {SQL_VARBINARY, 2}, text, "\xF0\xC1", ebcdic},
        {SQL_C_WCHAR, std::u16string(600, u'7'), {SQL_VARBINARY, 300}, bytes, std::string(300, 'w')},
        {SQL_C_CHAR, "0g", {SQL_VARBINARY, 2}, bytes, "[22018]"},
        {SQL_C_WCHAR, u"INTERVAL -'3' DAY", {SQL_INTERVAL_DAY, 2}, text, "-3"},
        {SQL_C_CHAR, "INTERVAL '1-2' YEAR TO MONTH", {SQL_INTERVAL_YEAR_TO_MONTH, 5}, text, wide(u"1-2"), utf16Le},
        {SQL_C_INTERVAL_HOUR, minus26Hours, {SQL_INTERVAL_DAY_TO_HOUR, 5}, text, "INTERVAL '-1 2' DAY(2) TO HOUR"},
        {SQL_C_WCHAR,
         u"6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
         {SQL_GUID},
         ValueKind::Guid,
         std::string(charsOf(Value(someGuid).bytes))},
        {SQL_C_WCHAR, u"6BA7B810-9DAD-11D1-80B4", {SQL_GUID}, ValueKind::Guid, "[22018]"},
    });
}

TEST_F(CToSqlTest, HexadecimalTextInUtf32IsReadByWholeUnits) {
    settings.applicationCodePage = utf32Le;
    // In the first row two four-byte units spell "6a", the byte 0x6A or j. The second has eight
    // bytes as well, but as UTF-32 they form two units that are no hexadecimal digits, so it must
    // fail rather than be read bytewise.
    check({
        {SQL_C_CHAR, "6\0\0\0a\0\0\0"s, {SQL_VARBINARY, 1}, bytes, "j", 0, 1},
        {SQL_C_CHAR, "61626364", {SQL_VARBINARY, 1}, bytes, "[22018]", 0, 1},
    });
}

TEST_F(CToSqlTest, TextWithoutALengthIsTerminatedInsideTheTarget) {
    const CToSqlConverter converter(context, SQL_C_SLONG, {SQL_INTEGER});
    // The x filling proves that the terminator is really written. Six bytes take the two UTF-16
    // digits and a two-byte zero exactly.
    std::string room(6, 'x');
    const ValueTarget target = ValueTarget::text(writableBytesOf(room.data(), room.size()), utf16Le);
    EXPECT_EQ(converter.convert(Value(12).bytes, target), Status::Ok);
    EXPECT_EQ(room, wide(u"12") + "\0\0"s);
    // Three digits would fill all six bytes and leave no room for the terminator, so this fails
    // although the digits themselves fit.
    EXPECT_EQ(outcome(converter.convert(Value(123).bytes, target)), "[22001]");
}

} // namespace
} // namespace vantorel::test
