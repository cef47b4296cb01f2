// Every SQL Server type as a parameter into a table of the stand-in server and back as a column, bound and read in
// pieces, with NULL, its empty value and both bounds of its range, on TDS 7.4 and, where the type exists, TDS 7.1,
// with long values cached and streamed.

#include "tests/harness/odbc.h"
#include "tests/harness/sql_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

// ODBC's own headers name no type for sql_variant or datetimeoffset, so the rows for those two
// columns pass these codes to SQLBindParameter as the SQL type.
constexpr SQLSMALLINT sqlVariant = -150;
constexpr SQLSMALLINT timestampWithZone = 131;

/// An application's buffer for one parameter value.
struct Buffer {
    // The C type says how the driver must read the bytes. readBound also takes it from the first
    // value of a type to choose the third column's binding.
    SQLSMALLINT cType = SQL_C_WCHAR;
    std::vector<char> bytes;
    // A length in bytes, or SQL_NULL_DATA. insert passes its address to SQLBindParameter, so it
    // must live until SQLExecute.
    SQLLEN indicator = 0;
};

// Copies the object's memory, so Value must be a trivially copyable C type. Padding would be
// copied too and then compared byte by byte in readBound, so a struct with padding does not belong
// here.
template <typename Value>
Buffer native(SQLSMALLINT cType, const Value& value) {
    Buffer buffer{cType, std::vector<char>(sizeof value), static_cast<SQLLEN>(sizeof value)};
    std::memcpy(buffer.bytes.data(), &value, sizeof value);
    return buffer;
}

// The buffer has two zero bytes more than the text, but the indicator leaves them out: "abc" takes
// 8 bytes and has the indicator 6. Empty text still has a 2-byte buffer and the indicator 0, which
// keeps it distinct from NULL.
Buffer wide(std::string_view utf8Text) {
    const std::u16string text = utf16(utf8Text);
    Buffer buffer{SQL_C_WCHAR, std::vector<char>(text.size() * 2 + 2), static_cast<SQLLEN>(text.size() * 2)};
    std::memcpy(buffer.bytes.data(), text.data(), text.size() * 2);
    return buffer;
}

/// An empty value has a buffer all the same, as a null pointer stands for no value at all.
Buffer binary(std::string_view bytes) {
    Buffer buffer{SQL_C_BINARY, std::vector<char>(std::max<std::size_t>(bytes.size(), 1)),
                  static_cast<SQLLEN>(bytes.size())};
    std::copy(bytes.begin(), bytes.end(), buffer.bytes.begin());
    return buffer;
}

// The size matters only to the buffer length that SQLBindParameter is given, as the indicator
// alone makes the value NULL.
Buffer null(SQLSMALLINT cType, std::size_t size = 1) {
    return {cType, std::vector<char>(size), SQL_NULL_DATA};
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        // A plain char may be signed, and a byte from 0x80 up would then shift to a negative
        // index. The cast keeps both halves within 0 to 15.
        text += digits[static_cast<unsigned char>(byte) >> 4];
        text += digits[static_cast<unsigned char>(byte) & 0x0F];
    }
    return text;
}

// The reverse of hex: "007F" gives the bytes 0x00 and 0x7F. An odd last digit is dropped, and a
// pair that does not start with a hexadecimal digit makes std::stoi throw, so the marker "NULL"
// must not come here.
std::string unhex(std::string_view text) {
    std::string bytes;
    for (std::size_t index = 0; index + 1 < text.size(); index += 2) {
        bytes += static_cast<char>(std::stoi(std::string(text.substr(index, 2)), nullptr, 16));
    }
    return bytes;
}

/// Bytes in which every offset of a piece and of a packet sees a different value.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        // The factor 7 is odd, so it alone would repeat every 256 bytes. The second term shifts
        // the sequence by one after each 251 bytes: offset 0 holds 0, but offset 256 holds (1792 +
        // 1) & 0xFF = 1. A piece that is lost, doubled or moved by 256 bytes therefore shows.
        bytes[index] = static_cast<char>((index * 7 + index / 251) & 0xFF);
    }
    return bytes;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t index = 0; index < times; ++index) {
        text += piece;
    }
    return text;
}

/// Equal, or where and how the two differ, without printing megabytes.
std::string difference(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return {};
    }
    // With both ends given, the search stops at the end of the shorter string. "abc" against
    // "abcd" is reported as 3 bytes instead of 4 with the first difference at 3.
    const auto [at, ignored] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const std::size_t offset = static_cast<std::size_t>(at - actual.begin());
    const auto around = [offset](const std::string& text) {
        // The excerpt starts up to 8 bytes before the difference and has at most 40 bytes. The
        // offset is never beyond the end of either string, so substr does not throw.
        return "\"" + text.substr(offset < 8 ? 0 : offset - 8, 40) + "\"";
    };
    return std::to_string(actual.size()) + " bytes instead of " + std::to_string(expected.size()) +
           ", first difference at " + std::to_string(offset) + ": " + around(actual) + " instead of " +
           around(expected);
}

// One value on its way in and its expected form on the way back. The word "NULL" in the text is
// the marker for NULL that the readers compare with, so no real value may have that text.
struct Value {
    Buffer parameter;
    /// As SQLGetData gives it in SQL_C_WCHAR: binary as hexadecimal digits, "NULL" for NULL.
    std::string text;
};

// The lowest protocol that has the type. FromVersion71 types run under each setting, while
// FromVersion74 types are left out when the setting is for the older protocol.
enum class Protocols : bool { FromVersion74, FromVersion71 };

enum class Reading : std::uint8_t {
    /// Only characters and bytes can be read in pieces; a number, a date or a GUID must fit the buffer whole.
    Whole,
    // Read by SQLGetData with small buffers, and in addition as narrow text unless the values are
    // binary.
    Pieces,
    /// The column also comes back into a buffer of the parameters' C type, which must hold the bytes that went.
    Native,
    /// Floating-point text has no one form, so it must read back as the same number.
    NativeNumber,
};

// One column type and the values that go through it. The first value stands for the whole type:
// its C type and buffer size set up the native column, and its C type tells binary from text and
// real from float. It must therefore not be NULL.
struct TypeCase {
    const char* column;
    SQLSMALLINT sqlType;
    /// 0: the length of each value, which only a long type may change from one execution to the next.
    SQLULEN size;
    // The decimal digits for SQLBindParameter: the scale of a number or the fractional digits of a
    // time.
    SQLSMALLINT digits;
    Protocols protocols;
    Reading reading;
    std::vector<Value> values;
};

// The fraction is in nanoseconds, as ODBC defines it: 997'000'000 reads back as .997, and
// 999'999'900 as .9999999, the last step that seven digits can express.
SQL_TIMESTAMP_STRUCT timestamp(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day, SQLUSMALLINT hour = 0,
                               SQLUSMALLINT minute = 0, SQLUSMALLINT second = 0, SQLUINTEGER fraction = 0) {
    return {year, month, day, hour, minute, second, fraction};
}

/// 10^38 - 1, the largest magnitude of precision 38.
SQL_NUMERIC_STRUCT largestNumeric(bool positive) {
    // ODBC stores the magnitude with the least significant byte first. The literal has 16 bytes
    // and a terminator, and the copy takes just the 16 that fit val.
    constexpr char magnitude[] = "\xFF\xFF\xFF\xFF\x3F\x22\x8A\x09\x7A\xC4\x86\x5A\xA8\x4C\x3B\x4B";
    // Precision 38 and scale 0, then the sign, where 1 is positive and 0 negative.
    SQL_NUMERIC_STRUCT number{38, 0, static_cast<SQLCHAR>(positive ? 1 : 0), {}};
    std::memcpy(number.val, magnitude, sizeof number.val);
    return number;
}

// Builds the table that drives the test. Each row gives the column, SQL type, size, digits, lowest
// protocol, way of reading and values. In a new row put a value that is not NULL first, and with a
// native reading give all values the same C type, as readBound binds just one.
std::vector<TypeCase> typeCases() {
    const std::string supplementary = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units
    // 21 characters 150000 times over, which makes 3150000 bytes.
    const std::string longText = repeated("The quick brown fox. ", 150'000);
    // Each round is 7 bytes of UTF-8 but 4 units of UTF-16, so the whole is 3500000 bytes narrow
    // and 2000000 units wide. The characters of one, two and four bytes let a piece end inside a
    // character in either form.
    const std::string longWide = repeated("a" + supplementary + "\xC3\xA9", 500'000);
    const std::string longBytes = pattern(4'500'000);
    const std::string textBytes = pattern(1'200'000);
    const SQLGUID zeroGuid{};
    const SQLGUID fullGuid{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    // The first three fields are integers and the last eight bytes are an array, so their byte
    // orders differ on the wire. Distinct bytes show a swap that the GUIDs of all zeros and all
    // ones would hide.
    const SQLGUID someGuid{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    const SQL_DATE_STRUCT firstDate{1, 1, 1};
    const SQL_DATE_STRUCT lastDate{9999, 12, 31};
    // Short names for the rows below: the first runs under every setting, the second only under
    // those for TDS 7.4.
    constexpr auto all = Protocols::FromVersion71;
    constexpr auto newer = Protocols::FromVersion74;
    using std::string;
    // Fixed columns come back padded: "abc" in char(10) gains 7 spaces, and one byte in binary(4)
    // gains three zero bytes. In nchar(10) the supplementary character counts as two units, so
    // with "x" it gets 7 spaces, and five of them fill the column. A numeric(38, 10) leaves 28
    // digits before the point, and 12.5 returns with ten decimals. The bounds of money are those
    // of a 64-bit integer divided by 10000. Binary text with a zero byte needs an explicit length,
    // or the literal would end there.
    return {
        {"bit",
         SQL_BIT,
         1,
         0,
         all,
         Reading::Native,
         {{native(SQL_C_BIT, SQLCHAR{0}), "0"}, {native(SQL_C_BIT, SQLCHAR{1}), "1"}, {null(SQL_C_BIT), "NULL"}}},
        {"tinyint",
         SQL_TINYINT,
         3,
         0,
         all,
         Reading::Native,
         {{native(SQL_C_UTINYINT, SQLCHAR{0}), "0"},
          {native(SQL_C_UTINYINT, SQLCHAR{255}), "255"},
          {null(SQL_C_UTINYINT), "NULL"}}},
        {"smallint",
         SQL_SMALLINT,
         5,
         0,
         all,
         Reading::Native,
         {{native(SQL_C_SSHORT, SQLSMALLINT{-32768}), "-32768"},
          {native(SQL_C_SSHORT, SQLSMALLINT{32767}), "32767"},
          {null(SQL_C_SSHORT, 2), "NULL"}}},
        {"int",
         SQL_INTEGER,
         10,
         0,
         all,
         Reading::Native,
         {{native(SQL_C_SLONG, SQLINTEGER{-2147483647 - 1}), "-2147483648"},
          {native(SQL_C_SLONG, SQLINTEGER{2147483647}), "2147483647"},
          {native(SQL_C_SLONG, SQLINTEGER{0}), "0"},
          {null(SQL_C_SLONG, 4), "NULL"}}},
        {"bigint",
         SQL_BIGINT,
         19,
         0,
         all,
         Reading::Native,
         {{native(SQL_C_SBIGINT, SQLBIGINT{INT64_MIN}), "-9223372036854775808"},
          {native(SQL_C_SBIGINT, SQLBIGINT{INT64_MAX}), "9223372036854775807"},
          {null(SQL_C_SBIGINT, 8), "NULL"}}},
        // The documented ranges: -3.40E+38 to -1.18E-38, 0, 1.18E-38 to 3.40E+38, and likewise 1.79E+308 and
        // 2.23E-308 for float.
        {"real",
         SQL_REAL,
         7,
         0,
         all,
         Reading::NativeNumber,
         {{native(SQL_C_FLOAT, -3.40E+38F), "-3.4E+38"},
          {native(SQL_C_FLOAT, -1.18E-38F), "-1.18E-38"},
          {native(SQL_C_FLOAT, 0.0F), "0"},
          {native(SQL_C_FLOAT, 1.18E-38F), "1.18E-38"},
          {native(SQL_C_FLOAT, 3.40E+38F), "3.4E+38"},
          {native(SQL_C_FLOAT, 1.5F), "1.5"},
          {null(SQL_C_FLOAT, 4), "NULL"}}},
        {"float",
         SQL_DOUBLE,
         15,
         0,
         all,
         Reading::NativeNumber,
         {{native(SQL_C_DOUBLE, -1.79E+308), "-1.79E+308"},
          {native(SQL_C_DOUBLE, -2.23E-308), "-2.23E-308"},
          {native(SQL_C_DOUBLE, 0.0), "0"},
          {native(SQL_C_DOUBLE, 2.23E-308), "2.23E-308"},
          {native(SQL_C_DOUBLE, 1.79E+308), "1.79E+308"},
          {native(SQL_C_DOUBLE, -2.25), "-2.25"},
          {null(SQL_C_DOUBLE, 8), "NULL"}}},
        {"decimal(38, 0)",
         SQL_DECIMAL,
         38,
         0,
         all,
         Reading::Whole,
         {{wide(string(38, '9')), string(38, '9')},
          {wide("-" + string(38, '9')), "-" + string(38, '9')},
          {wide("0"), "0"},
          {native(SQL_C_NUMERIC, largestNumeric(true)), string(38, '9')},
          {native(SQL_C_NUMERIC, largestNumeric(false)), "-" + string(38, '9')},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"numeric(38, 10)",
         SQL_NUMERIC,
         38,
         10,
         all,
         Reading::Whole,
         {{wide(string(28, '9') + "." + string(10, '9')), string(28, '9') + "." + string(10, '9')},
          {wide("-" + string(28, '9') + "." + string(10, '9')), "-" + string(28, '9') + "." + string(10, '9')},
          {wide("12.5"), "12.5000000000"},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"money",
         SQL_DECIMAL,
         19,
         4,
         all,
         Reading::Whole,
         {{wide("-922337203685477.5808"), "-922337203685477.5808"},
          {wide("922337203685477.5807"), "922337203685477.5807"},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"smallmoney",
         SQL_DECIMAL,
         10,
         4,
         all,
         Reading::Whole,
         {{wide("-214748.3648"), "-214748.3648"}, {wide("214748.3647"), "214748.3647"}, {null(SQL_C_WCHAR), "NULL"}}},
        {"char(10)",
         SQL_CHAR,
         10,
         0,
         all,
         Reading::Pieces,
         {{wide(""), string(10, ' ')},
          {wide("abc"), "abc       "},
          {wide("\xC3\xA9tude 1234"), "\xC3\xA9tude 1234"},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"varchar(8000)",
         SQL_VARCHAR,
         8000,
         0,
         all,
         Reading::Pieces,
         {{wide(""), ""},
          {wide(string(8000, 'v')), string(8000, 'v')},
          {wide("h\xC3\xA9llo"), "h\xC3\xA9llo"},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"nchar(10)",
         SQL_WCHAR,
         10,
         0,
         all,
         Reading::Pieces,
         {{wide(""), string(10, ' ')},
          {wide(supplementary + "x"), supplementary + "x       "},
          {wide(repeated(supplementary, 5)), repeated(supplementary, 5)},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"nvarchar(4000)",
         SQL_WVARCHAR,
         4000,
         0,
         all,
         Reading::Pieces,
         {{wide(""), ""},
          {wide(repeated(supplementary, 2000)), repeated(supplementary, 2000)},
          {wide("a" + supplementary + "\xC3\xA9"), "a" + supplementary + "\xC3\xA9"},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"varchar(max)",
         SQL_VARCHAR,
         longText.size(),
         0,
         all,
         Reading::Pieces,
         {{wide(""), ""}, {wide(longText), longText}, {wide("short"), "short"}, {null(SQL_C_WCHAR), "NULL"}}},
        {"nvarchar(max)",
         SQL_WVARCHAR,
         utf16(longWide).size(),
         0,
         all,
         Reading::Pieces,
         {{wide(""), ""},
          {wide(longWide), longWide},
          {wide(supplementary), supplementary},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"binary(4)",
         SQL_BINARY,
         4,
         0,
         all,
         Reading::Pieces,
         {{binary(""), "00000000"},
          {binary("\x01"), "01000000"},
          {binary("\xFF\xFF\xFF\xFF"), "FFFFFFFF"},
          {null(SQL_C_BINARY), "NULL"}}},
        {"varbinary(8000)",
         SQL_VARBINARY,
         8000,
         0,
         all,
         Reading::Pieces,
         {{binary(""), ""},
          {binary(pattern(8000)), hex(pattern(8000))},
          {binary(string("\x00\x7F", 2)), "007F"},
          {null(SQL_C_BINARY), "NULL"}}},
        {"varbinary(max)",
         SQL_VARBINARY,
         longBytes.size(),
         0,
         all,
         Reading::Pieces,
         {{binary(""), ""}, {binary(longBytes), hex(longBytes)}, {null(SQL_C_BINARY), "NULL"}}},
        {"text",
         SQL_LONGVARCHAR,
         0,
         0,
         all,
         Reading::Pieces,
         {{wide(""), ""},
          {wide(longText), longText},
          {wide("caf\xC3\xA9"), "caf\xC3\xA9"},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"ntext",
         SQL_WLONGVARCHAR,
         0,
         0,
         all,
         Reading::Pieces,
         {{wide(""), ""}, {wide(longWide), longWide}, {null(SQL_C_WCHAR), "NULL"}}},
        {"image",
         SQL_LONGVARBINARY,
         0,
         0,
         all,
         Reading::Pieces,
         {{binary(""), ""}, {binary(textBytes), hex(textBytes)}, {null(SQL_C_BINARY), "NULL"}}},
        {"date",
         SQL_TYPE_DATE,
         10,
         0,
         newer,
         Reading::Native,
         {{native(SQL_C_TYPE_DATE, firstDate), "0001-01-01"},
          {native(SQL_C_TYPE_DATE, lastDate), "9999-12-31"},
          {null(SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)), "NULL"}}},
        {"time(7)",
         SQL_TYPE_TIME,
         16,
         7,
         newer,
         Reading::Whole,
         {{wide("00:00:00.0000000"), "00:00:00.0000000"},
          {wide("23:59:59.9999999"), "23:59:59.9999999"},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"datetime",
         SQL_TYPE_TIMESTAMP,
         23,
         3,
         all,
         Reading::Native,
         {{native(SQL_C_TYPE_TIMESTAMP, timestamp(1753, 1, 1)), "1753-01-01 00:00:00.000"},
          {native(SQL_C_TYPE_TIMESTAMP, timestamp(9999, 12, 31, 23, 59, 59, 997'000'000)), "9999-12-31 23:59:59.997"},
          {null(SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)), "NULL"}}},
        {"datetime2(7)",
         SQL_TYPE_TIMESTAMP,
         27,
         7,
         newer,
         Reading::Native,
         {{native(SQL_C_TYPE_TIMESTAMP, timestamp(1, 1, 1)), "0001-01-01 00:00:00.0000000"},
          {native(SQL_C_TYPE_TIMESTAMP, timestamp(9999, 12, 31, 23, 59, 59, 999'999'900)),
           "9999-12-31 23:59:59.9999999"},
          {null(SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)), "NULL"}}},
        {"smalldatetime",
         SQL_TYPE_TIMESTAMP,
         16,
         0,
         all,
         Reading::Native,
         {{native(SQL_C_TYPE_TIMESTAMP, timestamp(1900, 1, 1)), "1900-01-01 00:00:00"},
          {native(SQL_C_TYPE_TIMESTAMP, timestamp(2079, 6, 6, 23, 59)), "2079-06-06 23:59:00"},
          {null(SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)), "NULL"}}},
        // Both ends of the range in UTC as well.
        {"datetimeoffset(7)",
         timestampWithZone,
         34,
         7,
         newer,
         Reading::Whole,
         {{wide("0001-01-01 00:00:00.0000000 -14:00"), "0001-01-01 00:00:00.0000000 -14:00"},
          {wide("9999-12-31 23:59:59.9999999 +14:00"), "9999-12-31 23:59:59.9999999 +14:00"},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"uniqueidentifier",
         SQL_GUID,
         36,
         0,
         all,
         Reading::Native,
         {{native(SQL_C_GUID, zeroGuid), "00000000-0000-0000-0000-000000000000"},
          {native(SQL_C_GUID, fullGuid), "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
          {native(SQL_C_GUID, someGuid), "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
          {null(SQL_C_GUID, sizeof(SQLGUID)), "NULL"}}},
        {"xml",
         SQL_WLONGVARCHAR,
         0,
         0,
         newer,
         Reading::Pieces,
         {{wide(""), ""},
          {wide("<a b=\"1\">" + supplementary + "</a>"), "<a b=\"1\">" + supplementary + "</a>"},
          {wide("<r>" + longWide + "</r>"), "<r>" + longWide + "</r>"},
          {null(SQL_C_WCHAR), "NULL"}}},
        {"sql_variant",
         sqlVariant,
         0,
         0,
         all,
         Reading::Whole,
         {{wide(""), ""},
          {wide("v" + supplementary), "v" + supplementary},
          {native(SQL_C_SLONG, SQLINTEGER{-2147483647 - 1}), "-2147483648"},
          {native(SQL_C_DOUBLE, 2.5), "2.5"},
          {null(SQL_C_WCHAR), "NULL"}}},
    };
}

// Decides in readBound both whether the third column is bound and whether its buffer is looked at.
// The two must agree, as an unbound column leaves the buffer and its length untouched.
bool hasNativeColumn(const TypeCase& type) {
    return type.reading == Reading::Native || type.reading == Reading::NativeNumber;
}

/// Empty when the text is the expected one.
std::string textDifference(const TypeCase& type, const std::string& actual, const std::string& expected) {
    // NULL is compared as a word even for numbers, because strtof and strtod turn "NULL" into 0,
    // which would pass for a real zero.
    if (type.reading != Reading::NativeNumber || expected == "NULL") {
        return difference(actual, expected);
    }
    // The text is parsed at the precision of the column. As a float, "3.4E+38" and
    // "3.39999995E+38" are the same number, but as doubles they differ, so a real column must not
    // go through strtod.
    const bool same = type.values.front().parameter.cType == SQL_C_FLOAT
                          ? std::strtof(actual.c_str(), nullptr) == std::strtof(expected.c_str(), nullptr)
                          : std::strtod(actual.c_str(), nullptr) == std::strtod(expected.c_str(), nullptr);
    return same ? std::string() : "\"" + actual + "\" is not the number " + expected;
}

struct Setting {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores, as GoogleTest demands.
    const char* name;
    /// Added to the connection string.
    const char* options;
    // Must be kept in step with the protocol in the options, as nothing derives it from them. It
    // makes the tests leave out the types that TDS 7.1 lacks.
    bool olderProtocol;
};

/// TDS 7.4 and 7.1, each with long values cached and streamed. Narrow text is UTF-8, so that every value has a form.
const Setting settings[] = {
    {"Tds74", "WireProtocolMode=3", false},
    {"Tds74Streamed", "WireProtocolMode=3;LongDataCacheSize=-1", false},
    {"Tds71", "WireProtocolMode=0", true},
    {"Tds71Streamed", "WireProtocolMode=0;LongDataCacheSize=-1", true},
};

class TypeRoundTrip : public ::testing::TestWithParam<Setting> {
protected:
    // The setting's options come last in the connection string. The code page is the IANA number
    // of UTF-8, which lets narrow reads carry characters beyond one national code page.
    TypeRoundTrip()
        : connection(environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                      ";Password=" + SqlServer::password + ";Database=" + SqlServer::database +
                                      ";IANAAppCodePage=106;" + GetParam().options) {}

    bool olderProtocol() const { return GetParam().olderProtocol; }

    /// Each value goes in by one prepared statement, executed once for each, with its own binding.
    void insert(Statement& statement, const TypeCase& type) {
        ASSERT_SQL(statement, statement.prepare("INSERT round_trip VALUES (?, ?)"));
        SQLINTEGER key = 0;
        // The key is bound once by address, and the driver reads it at each SQLExecute. The
        // increment at the end of the loop is thus enough to send the next key.
        ASSERT_SQL(statement,
                   SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr));
        for (const Value& value : type.values) {
            SCOPED_TRACE(key);
            // SQLBindParameter wants pointers that are not const, and the values are const, so
            // each is copied. The copy lives through SQLExecute, which is when the driver reads
            // it.
            Buffer parameter = value.parameter;
            // SQL_NULL_DATA is negative and would become a huge size in the cast, so NULL counts
            // as length 0.
            const std::size_t length = parameter.indicator > 0 ? static_cast<std::size_t>(parameter.indicator) : 0;
            // For a type without a fixed size the value's own length is used, in characters for
            // wide text and in bytes otherwise: 6 bytes of wide text give 3. Empty values and NULL
            // give 1, so the size is never 0.
            const SQLULEN size =
                type.size != 0 ? type.size : std::max<SQLULEN>(1, parameter.cType == SQL_C_WCHAR ? length / 2 : length);
            // The second parameter is bound anew for each value, because the buffer, the C type
            // and possibly the size change. The first keeps its binding.
            ASSERT_SQL(statement, SQLBindParameter(statement, 2, SQL_PARAM_INPUT, parameter.cType, type.sqlType, size,
                                                   type.digits, parameter.bytes.data(),
                                                   static_cast<SQLLEN>(parameter.bytes.size()), &parameter.indicator));
            ASSERT_SQL(statement, SQLExecute(statement));
            // Keys run from 0 in the order of the values. Both readers sort by key and walk the
            // same list, which pairs each row with its value.
            ++key;
        }
        // The bindings point at the local key and at a copy that is already gone, so they must be
        // dropped before the statement is used again.
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_RESET_PARAMS));
    }

    /// Into a buffer that holds the longest value, and with a native type into one of the parameters' C type.
    void readBound(Statement& statement, const TypeCase& type) {
        // Counted in UTF-16 units of the expected text, for the wide buffer, which gets one unit
        // more for the terminator.
        std::size_t longest = 0;
        for (const Value& value : type.values) {
            longest = std::max(longest, utf16(value.text).size());
        }
        std::vector<char16_t> text(longest + 1);
        SQLLEN textLength = 0;
        // One UTF-16 unit takes at most 3 bytes in UTF-8 and a surrogate pair takes 4, so 4 bytes
        // for each unit are always enough.
        std::vector<char> narrow(4 * longest + 1);
        SQLLEN narrowLength = 0;
        const Buffer& first = type.values.front().parameter;
        std::vector<char> bytes(first.bytes.size());
        SQLLEN bytesLength = 0;
        // The same column is selected three times, so that one fetch delivers it as wide text, as
        // narrow text and in the native C type.
        ASSERT_SQL(statement, statement.execDirect("SELECT v, v, v FROM round_trip ORDER BY k"));
        ASSERT_SQL(statement, SQLBindCol(statement, 1, SQL_C_WCHAR, text.data(), static_cast<SQLLEN>(text.size() * 2),
                                         &textLength));
        ASSERT_SQL(statement, SQLBindCol(statement, 2, SQL_C_CHAR, narrow.data(), static_cast<SQLLEN>(narrow.size()),
                                         &narrowLength));
        if (hasNativeColumn(type)) {
            ASSERT_SQL(statement, SQLBindCol(statement, 3, first.cType, bytes.data(), static_cast<SQLLEN>(bytes.size()),
                                             &bytesLength));
        }
        for (const Value& value : type.values) {
            SCOPED_TRACE(value.text.substr(0, 40));
            ASSERT_SQL(statement, SQLFetch(statement));
            if (value.text == "NULL") {
                // For NULL only the indicators are checked, as the buffers may still hold the
                // previous row.
                EXPECT_EQ(textLength, SQL_NULL_DATA);
                EXPECT_EQ(narrowLength, SQL_NULL_DATA);
            } else {
                // The conversion stops at the terminator. The check of the length after it
                // therefore shows that the indicator and the terminator agree, which a comparison
                // of the text alone would not.
                const std::string actual = utf8(text.data());
                EXPECT_EQ(textLength, static_cast<SQLLEN>(utf16(actual).size() * 2));
                EXPECT_EQ(textDifference(type, actual, value.text), "");
                const std::string actualNarrow = narrow.data();
                EXPECT_EQ(narrowLength, static_cast<SQLLEN>(actualNarrow.size()));
                EXPECT_EQ(textDifference(type, actualNarrow, value.text), "") << "as narrow text";
            }
            if (hasNativeColumn(type)) {
                // The length must be the one that went in, or SQL_NULL_DATA. The bytes are
                // compared exactly even for floating-point columns, whose text is allowed to vary.
                EXPECT_EQ(bytesLength, value.parameter.indicator);
                if (value.parameter.indicator != SQL_NULL_DATA) {
                    EXPECT_TRUE(bytes == value.parameter.bytes) << "as " << first.cType;
                }
            }
        }
        // One more fetch proves that the table has no row beyond the values.
        EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
        // Closing the cursor keeps column bindings. Without this step the next fetch on the same
        // statement, in readInPieces, would write into vectors that no longer exist.
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_UNBIND));
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }

    /// Reads the current row's value with SQLGetData in pieces of the given size. Binary as bytes, else as text.
    static std::string readInPieces(Statement& statement, SQLSMALLINT cType, std::size_t pieceSize,
                                    const std::string* expected) {
        std::vector<char> piece(pieceSize);
        std::string value;
        std::u16string wideValue;
        const std::size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
        // Floating-point text has a length of its own choice.
        const std::size_t total = !expected ? 0 : cType == SQL_C_WCHAR ? utf16(*expected).size() * 2 : expected->size();
        // The loop ends in one of two ways: SQL_SUCCESS marks the last piece, or SQL_NO_DATA
        // follows a piece that was reported as cut.
        for (int call = 0;; ++call) {
            SQLLEN length = 0;
            const SQLRETURN result =
                SQLGetData(statement, 1, cType, piece.data(), static_cast<SQLLEN>(piece.size()), &length);
            // SQL_NO_DATA on the first call is a failure, since even an empty value must be
            // delivered once, with SQL_SUCCESS and length 0.
            if (result == SQL_NO_DATA && call > 0) {
                break;
            }
            if (!SQL_SUCCEEDED(result)) {
                ADD_FAILURE() << "piece " << call << ": " << statement.messages();
                return "failed";
            }
            if (length == SQL_NULL_DATA) {
                // The same marker as in the expected text, so the caller compares NULL like any
                // other value.
                return "NULL";
            }
            // The length is what remained before the call, so only the first call gives the whole.
            // A driver that does not know it yet may answer SQL_NO_TOTAL.
            if (call == 0 && expected && length != SQL_NO_TOTAL) {
                EXPECT_EQ(length, static_cast<SQLLEN>(total)) << "the whole length on the first call";
            }
            std::size_t received = 0;
            // Only on SQL_SUCCESS is the length also the number of bytes in the buffer. For a cut
            // piece it counts what was left of the value, so the bytes received must be found in
            // the buffer itself.
            if (result == SQL_SUCCESS) {
                received = static_cast<std::size_t>(length);
            } else if (cType == SQL_C_WCHAR) {
                // A surrogate pair is never split, so a piece may hold a unit less than it could.
                received = std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(piece.data())) * 2;
                // The terminator must fit too: a buffer of 9 bytes has room for 3 units and a
                // terminator in 8 bytes, and at least 2 bytes of text are demanded. With 65537
                // bytes the minimum is 65530. This also ensures that each call makes progress.
                EXPECT_GE(received + 2 * unit, pieceSize - pieceSize % 2 - 2);
            } else if (cType == SQL_C_CHAR) {
                // Likewise the bytes of one UTF-8 character.
                received = std::strlen(piece.data());
                // One byte goes to the terminator, and a 4-byte character that does not fit leaves
                // at most 3 bytes unused. A buffer of 9 must therefore bring at least 5.
                EXPECT_GE(received + 3, pieceSize - 1);
            } else {
                // Binary data has no terminator and no characters to keep whole, so a cut piece
                // fills the buffer.
                received = pieceSize;
            }
            // Wide pieces are joined as UTF-16 and converted once at the end.
            if (cType == SQL_C_WCHAR) {
                wideValue.append(reinterpret_cast<const char16_t*>(piece.data()), received / 2);
            } else {
                value.append(piece.data(), received);
            }
            if (result == SQL_SUCCESS) {
                // After the last piece a further call must report that the value is used up,
                // rather than deliver it again.
                EXPECT_EQ(SQLGetData(statement, 1, cType, piece.data(), static_cast<SQLLEN>(piece.size()), &length),
                          SQL_NO_DATA);
                break;
            }
        }
        return cType == SQL_C_WCHAR ? utf8(wideValue) : value;
    }

    /// Text in the given C type, binary values as bytes.
    void readInPieces(Statement& statement, const TypeCase& type, SQLSMALLINT textType) {
        // The expected text of a binary value is in hexadecimal digits, while SQLGetData in
        // SQL_C_BINARY gives raw bytes, so such a value is converted back before the comparison.
        const bool isBinary = type.reading == Reading::Pieces && type.values.front().parameter.cType == SQL_C_BINARY;
        ASSERT_SQL(statement, statement.execDirect("SELECT v FROM round_trip ORDER BY k"));
        for (const Value& value : type.values) {
            SCOPED_TRACE(value.text.substr(0, 40));
            ASSERT_SQL(statement, SQLFetch(statement));
            const bool isNull = value.text == "NULL";
            const std::string expected = isBinary && !isNull ? unhex(value.text) : value.text;
            // Odd sizes, so that a piece of text ends inside a character as often as it can.
            const std::size_t pieceSize = type.reading != Reading::Pieces ? 256
                                          : expected.size() > 100'000     ? 65'537
                                                                          : 9;
            // For floating-point types no expected text is passed, which turns off the check of
            // the first length. The value itself is still compared as a number afterwards.
            const std::string actual = readInPieces(statement, isBinary ? SQL_C_BINARY : textType, pieceSize,
                                                    type.reading == Reading::NativeNumber ? nullptr : &expected);
            EXPECT_EQ(textDifference(type, actual, expected), "");
        }
        EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
    }

    // Members are built in this order and destroyed in reverse. The connection comes last because
    // its constructor uses the environment and the server's host and port, and it must be gone
    // before either of them.
    SqlServer server;
    OdbcSandbox sandbox;
    Environment environment;
    Connection connection;
};

// Each type gets a table of its own under one name, and the same statement inserts, reads through
// bound columns and reads in pieces. A failed check carries the column type and the value in its
// trace.
TEST_P(TypeRoundTrip, EveryTypeComesBackFromATableAsItWent) {
    for (const TypeCase& type : typeCases()) {
        if (olderProtocol() && type.protocols == Protocols::FromVersion74) {
            continue;
        }
        SCOPED_TRACE(type.column);
        server.execute("CREATE TABLE round_trip (k int PRIMARY KEY, v " + std::string(type.column) + ")");
        {
            // The inner block destroys the statement before the table is dropped.
            Statement statement(connection);
            insert(statement, type);
            readBound(statement, type);
            readInPieces(statement, type, SQL_C_WCHAR);
            // Character types are read in pieces a second time as UTF-8, where characters have
            // other lengths and so are cut at other places. Binary values would only repeat the
            // first pass.
            if (type.reading == Reading::Pieces && type.values.front().parameter.cType != SQL_C_BINARY) {
                readInPieces(statement, type, SQL_C_CHAR);
            }
        }
        server.execute("DROP TABLE round_trip");
    }
}

// Binds a buffer of 16 bytes to values of 300000 characters or more and checks four things: the
// warning, the length, the bytes that fit, and that the next column of the row can still be read.
TEST_P(TypeRoundTrip, LongValueInAShortBoundBufferIsCutAndTellsItsLength) {
    struct LongCase {
        const char* type;
        /// A T-SQL expression of 300000 characters or bytes.
        const char* value;
        SQLSMALLINT cType;
        /// The bytes of the whole value in the C type, and the start that fits a buffer of 16 bytes.
        SQLLEN length;
        // Without the terminator: 15 bytes of narrow text, 7 units or 14 bytes of wide text, and
        // the full 16 bytes of binary data, which has none.
        std::string start;
        bool newer;
    };
    const std::string wideStart = std::string("ab\0c\0a\0b\0c\0a\0b\0", 14);
    // The inner CAST to a max type is needed because REPLICATE in T-SQL otherwise stops at 8000
    // bytes. The xml value adds 7 characters of tags to the 300000, so its wide length is 300007 *
    // 2 = 600014. Wide starts are built with an explicit length, as every second byte is zero.
    const LongCase cases[] = {
        {"varchar(max)", "REPLICATE(CAST('abc' AS varchar(max)), 100000)", SQL_C_CHAR, 300'000, "abcabcabcabcabc",
         false},
        {"nvarchar(max)", "REPLICATE(CAST(N'abc' AS nvarchar(max)), 100000)", SQL_C_WCHAR, 600'000,
         std::string("a\0b\0c\0a\0b\0c\0a\0", 14), false},
        {"varbinary(max)", "CAST(REPLICATE(CAST('abc' AS varchar(max)), 100000) AS varbinary(max))", SQL_C_BINARY,
         300'000, "abcabcabcabcabca", false},
        {"text", "REPLICATE(CAST('abc' AS varchar(max)), 100000)", SQL_C_CHAR, 300'000, "abcabcabcabcabc", false},
        {"ntext", "REPLICATE(CAST(N'abc' AS nvarchar(max)), 100000)", SQL_C_WCHAR, 600'000,
         std::string("a\0b\0c\0a\0b\0c\0a\0", 14), false},
        {"image", "CAST(REPLICATE(CAST('abc' AS varchar(max)), 100000) AS varbinary(max))", SQL_C_BINARY, 300'000,
         "abcabcabcabcabca", false},
        {"xml", "'<a>' + REPLICATE(CAST('abc' AS varchar(max)), 100000) + '</a>'", SQL_C_WCHAR, 600'014,
         std::string("<\0a\0>\0a\0b\0c\0a\0", 14), true},
    };
    for (const LongCase& value : cases) {
        if (olderProtocol() && value.newer) {
            continue;
        }
        SCOPED_TRACE(value.type);
        server.execute(std::string("CREATE TABLE long_values (v ") + value.type + ")\nINSERT long_values VALUES (" +
                       value.value + ")");
        Statement statement(connection);
        // One byte more than the driver is told about. It starts as zero and must still be zero
        // after the fetch.
        char buffer[17] = {};
        SQLLEN length = 0;
        // The second column lies behind the long value in the row, so reading it shows that the
        // driver skipped the rest of that value correctly.
        ASSERT_SQL(statement, statement.execDirect("SELECT v, 'after' FROM long_values"));
        ASSERT_SQL(statement, SQLBindCol(statement, 1, value.cType, buffer, 16, &length));
        // The cut must be a warning and not an error, with the single state 01004, which ODBC
        // defines as string data, right truncated.
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(statement.states(), std::vector<std::string>{"01004"});
        // The whole length before the cut, unless the driver reports that it does not know it.
        if (length != SQL_NO_TOTAL) {
            EXPECT_EQ(length, value.length);
        }
        EXPECT_EQ(std::string(buffer, value.start.size()), value.start);
        // Nothing beyond the buffer was written, and the row went on.
        EXPECT_EQ(buffer[16], '\0');
        EXPECT_EQ(statement.text(2), "after");
        EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
        // The cursor is closed before the table is dropped, and the name is then free for the next
        // type.
        ASSERT_SQL(statement, SQLFreeStmt(statement, SQL_CLOSE));
        server.execute("DROP TABLE long_values");
    }
}

// Runs both tests once for each setting and names them after it, so that a failure shows the
// protocol and whether long values were streamed.
INSTANTIATE_TEST_SUITE_P(Settings, TypeRoundTrip, ::testing::ValuesIn(settings),
                         [](const auto& setting) { return std::string(setting.param.name); });

} // namespace
} // namespace vantorel::test
