// Every C type that ODBC converts to a column type of Derby's, bound as a parameter into such a column: on a
// statement's first execution and on its second, the value lands as the driver reads it back and as Derby's own client
// reads it back, or both executions fail with the same SQLSTATE, out of range (22003), not a value of the type (22018),
// not a valid date (22007), too long (22001) or a datetime overflow (22008), and nothing is stored.
//
// Each pair runs in the two bindings that applications use: with the column's own SQL type (an application that knows
// its table, or asked SQLDescribeParam), and with the SQL type that goes with its C type (an application that binds
// what it holds, as most do). And each runs the second time in the two ways that applications do: with the binding
// of the first execution, and bound again after SQL_RESET_PARAMS with the same types, as pyodbc runs every execute.
//
// And each runs in both forms of a first execution: described first, as the driver runs it where the server describes
// input, and prepared in the chain of its command, as where the server does not. In that form nothing describes the
// parameter, so a value bound with its own SQL type goes in that type on every execution, and Derby's conversion
// decides what becomes of it.

#include "tests/harness/derby_suite.h"
#include "tests/harness/odbc.h"
#include "tests/harness/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

/// A column type of Derby's and the SQL type that describes it.
struct ColumnType {
    const char* sql;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
};

// Short names for the columns, as the table below uses them.
enum Column : std::uint8_t {
    Smallint,
    Integer,
    Bigint,
    Decimal,
    Numeric,
    Real,
    Double,
    Float,
    Boolean,
    Char,
    Varchar,
    LongVarchar,
    Clob,
    CharBits,
    VarcharBits,
    LongVarcharBits,
    Blob,
    Date,
    Time,
    Timestamp,
    columnCount,
};

constexpr std::array<ColumnType, columnCount> columns{{
    {"SMALLINT", SQL_SMALLINT, 5, 0},
    {"INTEGER", SQL_INTEGER, 10, 0},
    {"BIGINT", SQL_BIGINT, 19, 0},
    {"DECIMAL(10,2)", SQL_DECIMAL, 10, 2},
    {"NUMERIC(10,2)", SQL_NUMERIC, 10, 2},
    {"REAL", SQL_REAL, 7, 0},
    {"DOUBLE", SQL_DOUBLE, 15, 0},
    {"FLOAT", SQL_FLOAT, 15, 0},
    {"BOOLEAN", SQL_BIT, 1, 0},
    {"CHAR(10)", SQL_CHAR, 10, 0},
    {"VARCHAR(40)", SQL_VARCHAR, 40, 0},
    {"LONG VARCHAR", SQL_LONGVARCHAR, 32700, 0},
    {"CLOB(1K)", SQL_LONGVARCHAR, 1024, 0},
    {"CHAR(4) FOR BIT DATA", SQL_BINARY, 4, 0},
    {"VARCHAR(8) FOR BIT DATA", SQL_VARBINARY, 8, 0},
    {"LONG VARCHAR FOR BIT DATA", SQL_LONGVARBINARY, 32700, 0},
    {"BLOB(1K)", SQL_LONGVARBINARY, 1024, 0},
    {"DATE", SQL_TYPE_DATE, 10, 0},
    {"TIME", SQL_TYPE_TIME, 8, 0},
    {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 29, 9},
}};

/// A value as the application holds it, and the SQL type, column size and digits that go with its C type.
struct CValue {
    SQLSMALLINT cType;
    std::vector<unsigned char> bytes;
    /// SQL_NTS or a byte count.
    SQLLEN length;
    SQLSMALLINT ownSqlType;
    SQLULEN ownSize;
    SQLSMALLINT ownDigits;
    std::string label;
};

template <typename Value>
std::vector<unsigned char> bytesOf(const Value& value) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

CValue text(std::string_view value) {
    std::vector<unsigned char> bytes(value.begin(), value.end());
    bytes.push_back(0);
    return {SQL_C_CHAR,
            bytes,
            SQL_NTS,
            SQL_VARCHAR,
            std::max<SQLULEN>(value.size(), 1),
            0,
            "SQL_C_CHAR '" + std::string(value) + "'"};
}

CValue wide(std::u16string_view value) {
    std::vector<unsigned char> bytes((value.size() + 1) * 2);
    std::memcpy(bytes.data(), value.data(), value.size() * 2);
    std::string shown;
    for (const char16_t unit : value) {
        shown += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return {SQL_C_WCHAR,
            bytes,
            SQL_NTS,
            SQL_WVARCHAR,
            std::max<SQLULEN>(value.size(), 1),
            0,
            "SQL_C_WCHAR '" + shown + "'"};
}

CValue binary(std::vector<unsigned char> bytes) {
    const auto size = static_cast<SQLLEN>(bytes.size());
    return {SQL_C_BINARY,
            std::move(bytes),
            size,
            SQL_VARBINARY,
            static_cast<SQLULEN>(std::max<SQLLEN>(size, 1)),
            0,
            "SQL_C_BINARY of " + std::to_string(size) + " bytes"};
}

/// A C type of fixed size, with the SQL type and column size that go with it; called with a value, it gives that value.
template <typename Value>
struct FixedType {
    SQLSMALLINT cType;
    const char* name;
    SQLSMALLINT ownSqlType;
    SQLULEN ownSize;

    CValue operator()(Value value) const {
        return {cType, bytesOf(value), 0, ownSqlType, ownSize, 0, std::string(name) + " " + std::to_string(value)};
    }
};

constexpr FixedType<SQLSMALLINT> sshort{SQL_C_SSHORT, "SQL_C_SSHORT", SQL_SMALLINT, 5};
constexpr FixedType<SQLUSMALLINT> ushort{SQL_C_USHORT, "SQL_C_USHORT", SQL_INTEGER, 10};
constexpr FixedType<SQLINTEGER> slong{SQL_C_SLONG, "SQL_C_SLONG", SQL_INTEGER, 10};
constexpr FixedType<SQLUINTEGER> ulong{SQL_C_ULONG, "SQL_C_ULONG", SQL_BIGINT, 19};
constexpr FixedType<SQLBIGINT> sbigint{SQL_C_SBIGINT, "SQL_C_SBIGINT", SQL_BIGINT, 19};
constexpr FixedType<SQLUBIGINT> ubigint{SQL_C_UBIGINT, "SQL_C_UBIGINT", SQL_BIGINT, 20};
constexpr FixedType<SQLSCHAR> stinyint{SQL_C_STINYINT, "SQL_C_STINYINT", SQL_TINYINT, 3};
constexpr FixedType<SQLCHAR> utinyint{SQL_C_UTINYINT, "SQL_C_UTINYINT", SQL_SMALLINT, 5};
constexpr FixedType<SQLCHAR> bit{SQL_C_BIT, "SQL_C_BIT", SQL_BIT, 1};
constexpr FixedType<SQLREAL> real{SQL_C_FLOAT, "SQL_C_FLOAT", SQL_REAL, 7};
constexpr FixedType<SQLDOUBLE> dbl{SQL_C_DOUBLE, "SQL_C_DOUBLE", SQL_DOUBLE, 15};

/// The value bound as SQL_TINYINT, where its own binding names another SQL type.
CValue signedTinyint(CValue value) {
    value.ownSqlType = SQL_TINYINT;
    value.ownSize = 3;
    value.label += " as SQL_TINYINT";
    return value;
}

/// A decimal number of the digits of `value` with `scale` of them behind the point, its precision 10.
CValue numeric(std::int64_t value, SQLSCHAR scale) {
    SQL_NUMERIC_STRUCT number{};
    number.precision = 10;
    number.scale = scale;
    number.sign = value < 0 ? 0 : 1;
    std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    for (unsigned char& byte : number.val) {
        byte = static_cast<unsigned char>(magnitude & 0xFFU);
        magnitude >>= 8;
    }
    return {SQL_C_NUMERIC,
            bytesOf(number),
            0,
            SQL_NUMERIC,
            10,
            scale,
            "SQL_C_NUMERIC " + std::to_string(value) + " scale " + std::to_string(scale)};
}
CValue date(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day) {
    return {SQL_C_TYPE_DATE,
            bytesOf(SQL_DATE_STRUCT{year, month, day}),
            0,
            SQL_TYPE_DATE,
            10,
            0,
            "SQL_C_TYPE_DATE " + std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day)};
}
CValue time(SQLUSMALLINT hour, SQLUSMALLINT minute, SQLUSMALLINT second) {
    return {SQL_C_TYPE_TIME,
            bytesOf(SQL_TIME_STRUCT{hour, minute, second}),
            0,
            SQL_TYPE_TIME,
            8,
            0,
            "SQL_C_TYPE_TIME " + std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second)};
}
CValue timestamp(const SQL_TIMESTAMP_STRUCT& value) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%04d-%02u-%02u %02u:%02u:%02u.%09u", value.year, value.month, value.day,
                  value.hour, value.minute, value.second, static_cast<unsigned>(value.fraction));
    return {SQL_C_TYPE_TIMESTAMP,
            bytesOf(value),
            0,
            SQL_TYPE_TIMESTAMP,
            29,
            9,
            std::string("SQL_C_TYPE_TIMESTAMP ") + shown};
}

/// What becomes of a value: the text in which the driver reads it back and the one that Derby's client prints
/// (nullptr: the driver's), or the SQLSTATE with which every execution fails, storing nothing.
struct Outcome {
    const char* driverText = nullptr;
    const char* derbyText = nullptr;
    const char* state = nullptr;
};

/// One value into one column, and what becomes of it. Bound with its own SQL type, a value is of that type, which
/// the server takes into the column by its own rules; where those differ from ODBC's conversion into the column's
/// type, `own` says what becomes of it then.
struct Pair {
    Column column;
    CValue value;
    Outcome outcome;
    std::optional<Outcome> own = std::nullopt;
    /// Bound with its own SQL type, where the first execution is prepared in the chain of its command: nothing
    /// describes the parameter, so on both executions the value goes in its binding's type and the server's own
    /// conversion decides, where its rules differ from ODBC's. Where this is not given, `own` (or `outcome`) holds.
    std::optional<Outcome> ownInChain = std::nullopt;

    Pair&& ownType(Outcome other) && {
        own = other;
        return std::move(*this);
    }
    Pair&& ownTypeInChain(Outcome other) && {
        ownInChain = other;
        return std::move(*this);
    }
};

Pair lands(Column column, CValue value, const char* driverText, const char* derbyText = nullptr) {
    return {column, std::move(value), {driverText, derbyText, nullptr}};
}

Pair fails(Column column, CValue value, const char* state) {
    return {column, std::move(value), {nullptr, nullptr, state}};
}

Outcome landing(const char* driverText, const char* derbyText = nullptr) {
    return {driverText, derbyText, nullptr};
}

Outcome failing(const char* state) {
    return {nullptr, nullptr, state};
}

/// The SQLSTATE with which Derby refuses a value of a type that it does not convert to the column's: bytes into any
/// column but bit data, text into bit data, a time into a timestamp.
constexpr const char* derbyRefusesType = "XCL12";
/// Derby's answer to a text that is no value of the column's number or boolean type, or out of its range.
constexpr const char* derbyRefusesNumberText = "22018";
/// Derby's answer to a text that is no valid date, time or timestamp.
constexpr const char* derbyRefusesDatetimeText = "22007";

bool isFloatingCType(SQLSMALLINT cType) {
    return cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE;
}

bool isTextColumn(Column column) {
    return column == Varchar || column == LongVarchar || column == Char;
}

/// The integer C types, each holding `value`.
std::vector<CValue> integersOf(int value) {
    std::vector<CValue> values{sshort(static_cast<SQLSMALLINT>(value)),
                               slong(value),
                               sbigint(value),
                               stinyint(static_cast<SQLSCHAR>(value)),
                               numeric(value, 0),
                               real(static_cast<float>(value)),
                               dbl(value)};
    if (value >= 0) {
        values.push_back(ushort(static_cast<SQLUSMALLINT>(value)));
        values.push_back(ulong(static_cast<SQLUINTEGER>(value)));
        values.push_back(ubigint(static_cast<SQLUBIGINT>(value)));
        values.push_back(utinyint(static_cast<SQLCHAR>(value)));
    }
    if (value == 0 || value == 1) {
        values.push_back(bit(static_cast<SQLCHAR>(value)));
    }
    return values;
}

/// Every number C type holding a whole number lands in every number column and in text columns.
void addWholeNumbers(std::vector<Pair>& pairs) {
    struct Shape {
        Column column;
        const char* driverSuffix;
        const char* derbySuffix;
    };
    const Shape shapes[] = {
        {Smallint, "", ""},      {Integer, "", ""},     {Bigint, "", ""},   {Decimal, ".00", ".00"},
        {Numeric, ".00", ".00"}, {Real, "", ".0"},      {Double, "", ".0"}, {Float, "", ".0"},
        {Varchar, "", ""},       {LongVarchar, "", ""}, {Clob, "", ""},
    };
    static std::vector<std::unique_ptr<std::string>> texts;
    const auto keep = [](std::string value) {
        return texts.emplace_back(std::make_unique<std::string>(value))->c_str();
    };
    for (const int number : {-42, 0, 1, 100}) {
        for (const CValue& value : integersOf(number)) {
            for (const Shape& shape : shapes) {
                const std::string digits = std::to_string(number);
                Pair pair =
                    lands(shape.column, value, keep(digits + shape.driverSuffix), keep(digits + shape.derbySuffix));
                if (shape.column == Clob) {
                    // Derby takes no number into a CLOB, as its own client finds.
                    pair.own = failing(derbyRefusesType);
                } else if (isFloatingCType(value.cType) && isTextColumn(shape.column)) {
                    // Derby writes a REAL or DOUBLE as text with at least one digit behind the point.
                    pair.ownInChain = landing(keep(digits + ".0"));
                }
                pairs.push_back(std::move(pair));
            }
        }
    }
    // A CHAR column pads the number's text with blanks.
    for (const CValue& value : integersOf(7)) {
        Pair pair = lands(Char, value, "7         ", "7");
        if (isFloatingCType(value.cType)) {
            pair.ownInChain = landing("7.0       ", "7.0");
        }
        pairs.push_back(std::move(pair));
    }
    for (const CValue& value : integersOf(1)) {
        pairs.push_back(lands(Boolean, value, "1", "true"));
    }
    for (const CValue& value : integersOf(0)) {
        pairs.push_back(lands(Boolean, value, "0", "false"));
    }
}

/// Derby takes bytes given for a text column two to a character, as UTF-16 big-endian, an odd last byte with a zero
/// byte behind it; as UTF-8 here.
struct DerbyBytesAsText {
    const char* abc;
    const char* xy;
    const char* xyPadded;
    const char* ok;
    const char* eleven;
    const char* elevenPadded;
};
constexpr DerbyBytesAsText derbyBytesAsText{
    "\xE6\x85\xA2\xE6\x8C\x80",
    "\xE7\xA1\xB9",
    "\xE7\xA1\xB9         ",
    "\xE6\xBD\xAB",
    "\xE6\x85\xA2\xE6\x8D\xA4\xE6\x95\xA6\xE6\x9D\xA8\xE6\xA5\xAA\xE6\xAC\x80",
    "\xE6\x85\xA2\xE6\x8D\xA4\xE6\x95\xA6\xE6\x9D\xA8\xE6\xA5\xAA\xE6\xAC\x80    ",
};

/// Pairs of the other values, and the errors that ODBC gives.
std::vector<Pair> otherPairs() {
    const SQL_TIMESTAMP_STRUCT moment{2024, 1, 2, 3, 4, 5, 123456000};
    const SQL_TIMESTAMP_STRUCT midnight{2024, 2, 29, 0, 0, 0, 0};
    const SQL_TIMESTAMP_STRUCT wholeSecond{1999, 12, 31, 23, 59, 58, 0};
    return {
        // Text into numbers, and numbers that ODBC refuses for their range or their form.
        lands(Smallint, text("-32768"), "-32768"),
        lands(Integer, text("42"), "42"),
        lands(Integer, wide(u" 42 "), "42"),
        lands(Bigint, text("9007199254740993"), "9007199254740993"),
        lands(Decimal, text("-12345.67"), "-12345.67"),
        lands(Numeric, wide(u"12.5"), "12.50"),
        lands(Real, text("-1.5"), "-1.5"),
        lands(Double, text("2440.5"), "2440.5"),
        lands(Float, wide(u"1E3"), "1000", "1000.0"),
        lands(Boolean, text("1"), "1", "true").ownTypeInChain(failing(derbyRefusesNumberText)),
        lands(Numeric, text("7.25"), "7.25"),
        lands(Float, text("-2.5"), "-2.5"),
        lands(Smallint, wide(u"12"), "12"),
        lands(Bigint, wide(u"-9"), "-9"),
        lands(Decimal, wide(u"0.5"), ".50", "0.50"),
        lands(Real, wide(u"2.5"), "2.5"),
        lands(Double, wide(u"-0.25"), "-.25", "-0.25"),
        lands(Boolean, wide(u"0"), "0", "false").ownTypeInChain(failing(derbyRefusesNumberText)),
        fails(Smallint, text("40000"), "22003").ownTypeInChain(failing(derbyRefusesNumberText)),
        fails(Smallint, ushort(40000), "22003"),
        fails(Smallint, slong(-40000), "22003"),
        fails(Integer, ulong(4000000000U), "22003"),
        fails(Integer, sbigint((std::int64_t{1} << 40) + 5), "22003"),
        fails(Integer, dbl(1e10), "22003"),
        fails(Bigint, ubigint(18446744073709551615ULL), "22003"),
        fails(Bigint, text("9223372036854775808"), "22003").ownTypeInChain(failing(derbyRefusesNumberText)),
        fails(Decimal, text("123456789012"), "22003"),
        fails(Decimal, numeric(12345678901LL, 0), "22003"),
        fails(Real, dbl(1e40), "22003"),
        // The server takes any number other than 0 as true.
        fails(Boolean, slong(2), "22003").ownType(landing("1", "true")),
        fails(Integer, text("abc"), "22018"),
        fails(Integer, wide(u"4 2"), "22018"),
        fails(Double, text("x1"), "22018"),
        fails(Decimal, text("12a"), "22018"),
        fails(Boolean, text("maybe"), "22018"),
        // SQL_TINYINT is signed, whatever C type holds the value.
        lands(Integer, signedTinyint(utinyint(200)), "200").ownType(failing("22003")),
        // Fractions into numbers.
        lands(Decimal, dbl(1.25), "1.25"),
        lands(Numeric, real(-0.5F), "-.50", "-0.50"),
        lands(Decimal, numeric(1234, 2), "12.34"),
        lands(Real, dbl(-1.5), "-1.5"),
        lands(Double, real(0.25F), ".25", "0.25"),
        lands(Double, numeric(-1234, 2), "-12.34"),
        lands(Varchar, dbl(2.5), "2.5"),
        lands(LongVarchar, dbl(0.5), ".5").ownTypeInChain(landing("0.5")),
        lands(Char, real(-0.5F), "-.5       ", "-.5").ownTypeInChain(landing("-0.5      ", "-0.5")),
        lands(Varchar, numeric(-1234, 2), "-12.34"),
        // Binary data of a number's size goes as that number.
        lands(Integer, binary(bytesOf(SQLINTEGER{-7})), "-7").ownTypeInChain(failing(derbyRefusesType)),
        lands(Double, binary(bytesOf(2.5)), "2.5").ownTypeInChain(failing(derbyRefusesType)),
        lands(Smallint, binary(bytesOf(SQLSMALLINT{-3})), "-3").ownTypeInChain(failing(derbyRefusesType)),
        lands(Bigint, binary(bytesOf(SQLBIGINT{5})), "5").ownTypeInChain(failing(derbyRefusesType)),
        lands(Real, binary(bytesOf(1.5F)), "1.5").ownTypeInChain(failing(derbyRefusesType)),
        lands(Float, binary(bytesOf(-0.5)), "-.5", "-0.5").ownTypeInChain(failing(derbyRefusesType)),
        // A DECIMAL(10,2) takes six bytes of packed decimal digits.
        lands(Decimal, binary({0x00, 0x00, 0x12, 0x34, 0x56, 0x7C}), "12345.67")
            .ownTypeInChain(failing(derbyRefusesType)),
        lands(Numeric, binary({0x00, 0x00, 0x00, 0x00, 0x05, 0x0D}), "-.50", "-0.50")
            .ownTypeInChain(failing(derbyRefusesType)),
        // Derby describes a BOOLEAN parameter as SMALLINT, of two bytes: one byte given as VARBINARY is no such value.
        lands(Boolean, binary({1}), "1", "true").ownType(failing("22003")).ownTypeInChain(failing(derbyRefusesType)),
        fails(Integer, binary({1, 2}), "22003").ownTypeInChain(failing(derbyRefusesType)),

        // Text and binary into text.
        lands(Char, text("ab"), "ab        ", "ab"),
        // SQL_C_CHAR text is in the application's code page, here ISO-8859-1.
        lands(Varchar,
              text("Gr\xFC\xDF"
                   "e"),
              "Gr\xC3\xBC\xC3\x9F"
              "e"),
        lands(Varchar, wide(u"\u65e5\u672c"), "\xE6\x97\xA5\xE6\x9C\xAC"),
        lands(LongVarchar, wide(u"long \u00e9"), "long \xC3\xA9"),
        lands(Clob, text("clob text"), "clob text"),
        lands(Clob, wide(u"\u00e9t\u00e9"), "\xC3\xA9t\xC3\xA9"),
        lands(Varchar, text(""), ""),
        lands(Varchar, binary({'a', 'b', 'c'}), "abc").ownTypeInChain(landing(derbyBytesAsText.abc)),
        lands(Char, binary({'x', 'y'}), "xy        ", "xy")
            .ownTypeInChain(landing(derbyBytesAsText.xyPadded, derbyBytesAsText.xy)),
        lands(Clob, binary({'b', 'i', 'n'}), "bin").ownType(failing(derbyRefusesType)),
        fails(Char, text("abcdefghijk"), "22001"),
        fails(Char, wide(u"\u00e9bcdefghijk"), "22001"),
        // The column counts characters, each of them three bytes in UTF-8; none is cut.
        lands(Char, wide(u"\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5"),
              "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5"
              "\xE6\x97\xA5\xE6\x97\xA5"),
        fails(Char, wide(u"\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5"), "22001"),
        fails(Char, sbigint(12345678901LL), "22001"),
        fails(Char, binary({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'}), "22001")
            .ownTypeInChain(landing(derbyBytesAsText.elevenPadded, derbyBytesAsText.eleven)),

        // Text and binary into binary columns: text holds hexadecimal digits.
        lands(CharBits, binary({0x01, 0xFF, 0x00, 0x7F}), "01FF007F", "01ff007f"),
        // A fixed binary value is padded with zero bytes.
        lands(CharBits, binary({0xAB}), "AB000000", "ab000000").ownTypeInChain(landing("AB202020", "ab202020")),
        lands(VarcharBits, binary({0x00, 0x80}), "0080"),
        lands(LongVarcharBits, binary({0xCA, 0xFE}), "CAFE", "cafe"),
        lands(Blob, binary({0xAB, 0xCD, 0xEF}), "ABCDEF", "abcdef"),
        // Bound as text, text goes into bit data as its characters' bytes, which the server takes as they are; eight
        // of them do not fit four bytes.
        lands(CharBits, text("C0FFEE00"), "C0FFEE00", "c0ffee00")
            .ownTypeInChain(failing(derbyRefusesType))
            .ownType(failing("22001")),
        lands(VarcharBits, text("0a1b"), "0A1B", "0a1b")
            .ownType(landing("30613162"))
            .ownTypeInChain(failing(derbyRefusesType)),
        lands(LongVarcharBits, wide(u"DEAD"), "DEAD", "dead")
            .ownType(landing("44454144"))
            .ownTypeInChain(failing(derbyRefusesType)),
        lands(Blob, text("0102"), "0102").ownTypeInChain(failing(derbyRefusesType)),
        lands(LongVarcharBits, text("00FF"), "00FF", "00ff")
            .ownType(landing("30304646"))
            .ownTypeInChain(failing(derbyRefusesType)),
        lands(CharBits, wide(u"0a0b0c0d"), "0A0B0C0D", "0a0b0c0d")
            .ownType(failing("22001"))
            .ownTypeInChain(failing(derbyRefusesType)),
        lands(VarcharBits, wide(u"ff"), "FF", "ff").ownType(landing("6666")).ownTypeInChain(failing(derbyRefusesType)),
        lands(Blob, wide(u"abcd"), "ABCD", "abcd").ownTypeInChain(failing(derbyRefusesType)),
        fails(CharBits, binary({1, 2, 3, 4, 5}), "22001"),
        fails(VarcharBits, binary({1, 2, 3, 4, 5, 6, 7, 8, 9}), "22001"),
        fails(VarcharBits, text("0102030405060708090A"), "22001").ownTypeInChain(failing(derbyRefusesType)),
        fails(VarcharBits, text("0g"), "22018").ownType(landing("3067")).ownTypeInChain(failing(derbyRefusesType)),

        // Dates, times and timestamps, from their structures, from text and from bytes.
        lands(Date, date(2024, 2, 29), "2024-02-29"),
        lands(Date, timestamp(midnight), "2024-02-29"),
        lands(Date, text("2024-02-29"), "2024-02-29"),
        lands(Date, wide(u"1999-12-31"), "1999-12-31"),
        lands(Date, text("2024-02-29 00:00:00"), "2024-02-29"),
        lands(Date, binary(bytesOf(SQL_DATE_STRUCT{2001, 9, 9})), "2001-09-09")
            .ownTypeInChain(failing(derbyRefusesType)),
        fails(Date, timestamp(moment), "22008").ownTypeInChain(landing("2024-01-02")),
        // A date or time text that does not read as one is no value of the type (22018), and a time part that a
        // date would lose is out of its range (22003).
        fails(Date, text("2024-01-02 03:04:05"), "22003").ownTypeInChain(landing("2024-01-02")),
        fails(Date, text("2024-02-30"), "22018").ownTypeInChain(failing(derbyRefusesDatetimeText)),
        fails(Date, text("yesterday"), "22018").ownTypeInChain(failing(derbyRefusesDatetimeText)),
        lands(Time, time(10, 20, 30), "10:20:30"),
        lands(Time, time(0, 0, 0), "00:00:00"),
        lands(Time, time(23, 59, 59), "23:59:59"),
        lands(Time, timestamp(wholeSecond), "23:59:58"),
        lands(Time, text("10:20:30"), "10:20:30"),
        lands(Time, wide(u"07:08:09"), "07:08:09"),
        lands(Time, binary(bytesOf(SQL_TIME_STRUCT{1, 2, 3})), "01:02:03").ownTypeInChain(failing(derbyRefusesType)),
        fails(Time, timestamp(moment), "22008").ownTypeInChain(landing("03:04:05")),
        fails(Time, text("25:00:00"), "22018").ownTypeInChain(failing(derbyRefusesDatetimeText)),
        lands(Timestamp, timestamp(moment), "2024-01-02 03:04:05.123456", "2024-01-02 03:04:05.123456"),
        lands(Timestamp, date(2024, 2, 29), "2024-02-29 00:00:00.000000", "2024-02-29 00:00:00.0"),
        lands(Timestamp, text("2024-01-02 03:04:05"), "2024-01-02 03:04:05.000000", "2024-01-02 03:04:05.0"),
        lands(Timestamp, wide(u"2024-01-02 03:04:05.5"), "2024-01-02 03:04:05.500000", "2024-01-02 03:04:05.5"),
        lands(Timestamp, text("2024-02-29"), "2024-02-29 00:00:00.000000", "2024-02-29 00:00:00.0")
            .ownTypeInChain(failing(derbyRefusesDatetimeText)),
        lands(Timestamp, binary(bytesOf(moment)), "2024-01-02 03:04:05.123456", "2024-01-02 03:04:05.123456")
            .ownTypeInChain(failing(derbyRefusesType)),
        fails(Timestamp, text("2024-01-02 25:04:05"), "22018").ownTypeInChain(failing(derbyRefusesDatetimeText)),
        fails(Timestamp, date(2024, 2, 30), "22007"),

        // Dates, times and timestamps into text.
        lands(Char, date(2024, 2, 29), "2024-02-29"),
        lands(Varchar, time(10, 20, 30), "10:20:30"),
        lands(LongVarchar, timestamp(moment), "2024-01-02 03:04:05.123456000")
            .ownTypeInChain(landing("2024-01-02 03:04:05.123456")),
        lands(Clob, date(1999, 12, 31), "1999-12-31").ownType(failing(derbyRefusesType)),
        lands(Clob, time(1, 2, 3), "01:02:03").ownType(failing(derbyRefusesType)),
        lands(Clob, timestamp(wholeSecond), "1999-12-31 23:59:58.000000000").ownType(failing(derbyRefusesType)),
        lands(Char, time(10, 20, 30), "10:20:30  ", "10:20:30"),
        lands(Char, bit(1), "1         ", "1"),
        lands(Varchar, date(2024, 2, 29), "2024-02-29"),
        lands(Varchar, timestamp(wholeSecond), "1999-12-31 23:59:58.000000000")
            .ownTypeInChain(landing("1999-12-31 23:59:58.0")),
        lands(LongVarchar, text("long"), "long"),
        lands(LongVarchar, binary({'o', 'k'}), "ok").ownTypeInChain(landing(derbyBytesAsText.ok)),
        lands(LongVarchar, date(2001, 9, 9), "2001-09-09"),
        lands(LongVarchar, time(23, 0, 1), "23:00:01"),
        // Bound as a timestamp, a value that its column cannot hold whole is a datetime overflow.
        fails(Char, timestamp(moment), "22001").ownType(failing("22008")).ownTypeInChain(failing("22001")),
    };
}

/// Today's date in the form of Derby's client, for a time that a timestamp column takes with today's date.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

/// How the application binds the parameter.
enum class Binding : std::uint8_t {
    /// With the column's SQL type, size and digits.
    ColumnType,
    /// With the SQL type that goes with the C type, as applications bind without asking for the parameter's type.
    OwnType,
};

/// How the application runs the statement the second time.
enum class Again : std::uint8_t {
    /// With the binding of the first execution.
    AsBound,
    /// After SQL_RESET_PARAMS and the same binding again, as pyodbc runs each execute.
    BoundAgain,
};

/// How the statement's first execution is prepared.
enum class FirstExecution : std::uint8_t {
    /// With the describe of its input, in a round trip of its own, as the driver does where the server describes
    /// input: every value is converted into its parameter's type.
    Described,
    /// In the chain of its command, as the driver does where the server describes no input (a copy of the driver
    /// that takes this form everywhere): every value goes in its binding's type.
    InChain,
};

struct Mode {
    Binding binding;
    Again again;
    FirstExecution first = FirstExecution::Described;
};

class ParameterPairsTest : public DerbySuite, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        DerbySuite::SetUp();
        if (!IsSkipped()) {
            connection_ = std::make_unique<Connection>(environment_, connectionString());
        }
    }

    /// Derby takes no DECFLOAT, which FloatingPointParameters would send for doubles; a statement that waits for a
    /// reply that never comes fails instead of holding the test.
    static std::string connectionString() {
        const char* const driver = GetParam().first == FirstExecution::InChain ? "drdawire_in_chain" : "drdawire";
        return "Driver=" + libraryFile(driver) + ";IpAddress=" + derby_->host() +
               ";TcpPort=" + std::to_string(derby_->port()) + ";LogonID=" + DerbyServer::user +
               ";Password=" + DerbyServer::password + ";Database=" + DerbyServer::database +
               ";ValidatePackage=0;FloatingPointParameters=0;QueryTimeout=30;";
    }

    std::string tableOf(Column column) const {
        return std::string("PAIRS_") + (GetParam().binding == Binding::ColumnType ? "C" : "O") +
               (GetParam().again == Again::BoundAgain ? "B" : "") +
               (GetParam().first == FirstExecution::InChain ? "I" : "") + std::to_string(column);
    }

    void createTables() {
        Statement ddl(*connection_);
        for (std::size_t column = 0; column < columnCount; ++column) {
            const std::string name = tableOf(static_cast<Column>(column));
            static_cast<void>(ddl.execDirect("DROP TABLE " + name));
            ddl.require(ddl.execDirect("CREATE TABLE " + name + " (K INTEGER, V " + columns[column].sql + ")"));
        }
    }

    /// What becomes of the pair's value in this test's binding.
    const Outcome& outcomeOf(const Pair& pair) const {
        if (GetParam().binding != Binding::OwnType) {
            return pair.outcome;
        }
        if (GetParam().first == FirstExecution::InChain && pair.ownInChain) {
            return *pair.ownInChain;
        }
        return pair.own ? *pair.own : pair.outcome;
    }

    /// Inserts the pair's value twice with one statement, rows `key` and `key` + 1; answers the description of each
    /// execution that went otherwise than the pair says.
    std::vector<std::string> insert(const Pair& pair, SQLINTEGER key) {
        const ColumnType& column = columns[pair.column];
        const bool own = GetParam().binding == Binding::OwnType;
        const SQLSMALLINT sqlType = own ? pair.value.ownSqlType : column.sqlType;
        const SQLULEN size = own ? pair.value.ownSize : column.size;
        const SQLSMALLINT digits = own ? pair.value.ownDigits : column.digits;
        std::vector<unsigned char> bytes = pair.value.bytes;
        SQLLEN length = pair.value.length;
        Statement statement(*connection_);
        statement.require(statement.prepare("INSERT INTO " + tableOf(pair.column) + " (K, V) VALUES (?, ?)"));
        const auto bind = [&] {
            statement.require(
                SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr));
            statement.require(SQLBindParameter(statement, 2, SQL_PARAM_INPUT, pair.value.cType, sqlType, size, digits,
                                               bytes.data(), static_cast<SQLLEN>(bytes.size()), &length));
            if (pair.value.cType == SQL_C_NUMERIC) {
                // The structure's precision and scale are those of the application's descriptor, which the binding
                // leaves at their defaults.
                SQLHDESC apd = statement.descriptor(SQL_ATTR_APP_PARAM_DESC);
                SQL_NUMERIC_STRUCT number{};
                std::memcpy(&number, bytes.data(), sizeof number);
                statement.require(SQLSetDescField(apd, 2, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(10), 0));
                statement.require(SQLSetDescField(apd, 2, SQL_DESC_SCALE,
                                                  reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(number.scale)), 0));
                statement.require(SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, bytes.data(), 0));
            }
        };
        bind();
        const Outcome& outcome = outcomeOf(pair);
        std::vector<std::string> faults;
        for (int execution = 1; execution <= 2; ++execution, ++key) {
            if (execution == 2 && GetParam().again == Again::BoundAgain) {
                statement.require(SQLFreeStmt(statement, SQL_RESET_PARAMS));
                bind();
            }
            const SQLRETURN result = SQLExecute(statement);
            const std::string where = "execution " + std::to_string(execution) + ": ";
            if (outcome.state != nullptr) {
                const std::vector<std::string> states = statement.states();
                if (result != SQL_ERROR || states.empty() || states.front() != outcome.state) {
                    faults.push_back(where + "answered " + std::to_string(result) + " " + statement.messages() +
                                     ", not " + outcome.state);
                }
            } else if (!SQL_SUCCEEDED(result)) {
                faults.push_back(where + statement.messages());
            }
        }
        return faults;
    }

    OdbcSandbox sandbox_;
    Environment environment_;
    std::unique_ptr<Connection> connection_;
};

TEST_P(ParameterPairsTest, EveryValueLandsOnBothExecutionsOrFailsAlikeStoringNothing) {
    std::vector<Pair> pairs = otherPairs();
    addWholeNumbers(pairs);
    // A time into a timestamp takes today's date.
    const std::string todayAt = today() + " 10:20:30";
    const std::string todayAtDriver = todayAt + ".000000";
    const std::string todayAtDerby = todayAt + ".0";
    pairs.push_back(lands(Timestamp, time(10, 20, 30), todayAtDriver.c_str(), todayAtDerby.c_str())
                        .ownTypeInChain(failing(derbyRefusesType)));
    createTables();

    // The rows that each column's table should hold, by key; a pair that fails holds none. The key tells the pair
    // and the execution.
    std::array<std::map<SQLINTEGER, const Pair*>, columnCount> expected;
    const auto describe = [&](const Pair& pair, SQLINTEGER key) {
        return std::string(columns[pair.column].sql) + " from " + pair.value.label + ", execution " +
               std::to_string(key % 2 == 1 ? 1 : 2);
    };
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        const Pair& pair = pairs[index];
        const auto key = static_cast<SQLINTEGER>(index * 2 + 1);
        for (const std::string& fault : insert(pair, key)) {
            ADD_FAILURE() << columns[pair.column].sql << " from " << pair.value.label << ", " << fault;
        }
        if (outcomeOf(pair).state == nullptr) {
            expected[pair.column][key] = &pair;
            expected[pair.column][key + 1] = &pair;
        }
    }

    std::string readBack;
    for (std::size_t column = 0; column < columnCount; ++column) {
        const std::string query = "SELECT K, V FROM " + tableOf(static_cast<Column>(column)) + " ORDER BY K";
        readBack += query + ";\n";
        Statement select(*connection_);
        const Rows rows = select.run(query);
        std::map<SQLINTEGER, std::string> found;
        for (const std::vector<std::string>& row : rows) {
            found[std::stoi(row[0])] = row[1];
        }
        for (const auto& [key, pair] : expected[column]) {
            const auto row = found.find(key);
            if (row == found.end()) {
                continue; // Its execution failed, which is reported above.
            }
            EXPECT_EQ(row->second, outcomeOf(*pair).driverText) << describe(*pair, key);
            found.erase(row);
        }
        for (const auto& [key, value] : found) {
            ADD_FAILURE() << describe(pairs[static_cast<std::size_t>((key - 1) / 2)], key) << " stored " << value
                          << " where it should have failed";
        }
    }

    // Derby's own client reads every row back.
    const std::vector<std::vector<std::string>> printed = DerbyServer::printedRows(derby_->query(readBack));
    ASSERT_EQ(printed.size(), static_cast<std::size_t>(columnCount));
    for (std::size_t column = 0; column < columnCount; ++column) {
        EXPECT_EQ(printed[column].size(), expected[column].size()) << "rows of " << columns[column].sql;
        for (const std::string& line : printed[column]) {
            const std::size_t bar = line.find('|');
            ASSERT_NE(bar, std::string::npos) << line;
            const SQLINTEGER key = std::stoi(line.substr(0, bar));
            std::string value = line.substr(bar + 1);
            value.erase(0, value.find_first_not_of(' '));
            const auto entry = expected[column].find(key);
            if (entry == expected[column].end()) {
                continue; // Reported above.
            }
            const Outcome& outcome = outcomeOf(*entry->second);
            EXPECT_EQ(value, outcome.derbyText != nullptr ? outcome.derbyText : outcome.driverText)
                << describe(*entry->second, key) << ", as Derby's client reads it";
        }
    }
}

// Bound with its column's type, a value that goes in its binding's type goes in its column's, converted by the
// driver as a described parameter's is: both forms of the first execution end alike. Bound with its own type, a value
// prepared in the chain goes to the server's conversion instead (`ownInChain`).
INSTANTIATE_TEST_SUITE_P(
    Bindings, ParameterPairsTest,
    ::testing::Values(Mode{Binding::ColumnType, Again::AsBound}, Mode{Binding::OwnType, Again::AsBound},
                      Mode{Binding::ColumnType, Again::BoundAgain}, Mode{Binding::OwnType, Again::BoundAgain},
                      Mode{Binding::ColumnType, Again::AsBound, FirstExecution::InChain},
                      Mode{Binding::ColumnType, Again::BoundAgain, FirstExecution::InChain},
                      Mode{Binding::OwnType, Again::AsBound, FirstExecution::InChain},
                      Mode{Binding::OwnType, Again::BoundAgain, FirstExecution::InChain}),
    [](const ::testing::TestParamInfo<Mode>& mode) {
        std::string name = mode.param.binding == Binding::ColumnType ? "ColumnsType" : "ValuesOwnType";
        if (mode.param.again == Again::BoundAgain) {
            name += "BoundAgain";
        }
        return mode.param.first == FirstExecution::InChain ? name + "PreparedInChain" : name;
    });

} // namespace
} // namespace vantorel::test
