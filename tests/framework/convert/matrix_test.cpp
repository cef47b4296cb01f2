/*
 * Runs every pair of rows from the SQL and C type tables through both directions of the
 * conversion, at many buffer sizes, and compares the outcome with the verdict of the type rules.
 * Samples are made to suit both types, so a pair that the rules allow has to convert, apart from
 * those named by hasNoForm. The attempt method adds checks that hold for any pair: no silent
 * failure and no success without output. The last two tests check single answers of the type rules
 * and of the bulk export helpers.
 */
#include "framework/convert/bulk_types.h"
#include "framework/convert/c_to_sql.h"
#include "framework/convert/data_types.h"
#include "framework/convert/messages.h"
#include "framework/convert/sql_to_c.h"
#include "framework/convert/type_rules.h"
#include "framework/diag/out_string.h"
#include "tests/framework/convert/conversion_fixture.h"

#include <algorithm>
#include <memory>

namespace vantorel::test {
namespace {

using enum TypeFamily;
using testing::ElementsAre;

// The largest buffer tried. A GUID as UTF-16 text with its terminator takes 74 bytes, so it fits
// with room to spare.
constexpr std::size_t ampleCapacity = 100;
// Fills a buffer before each conversion, so that any other byte found afterwards must have been
// written.
constexpr std::byte untouched{0xEE};
// Replaces the type code in rows of the Unknown family, so the converters also meet a code that
// belongs to no row.
constexpr SQLSMALLINT unknownType = 77;
// The same GUID that sampleText spells, field by field.
constexpr SQLGUID someGuid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

// Every sample stands for the number 1, for 2 January 2024 at midnight, or for a GUID.

std::string sampleText(TypeFamily family, SQLSMALLINT type) {
    // Indexed by the distance from SQL_INTERVAL_YEAR, so the order must follow the ODBC interval
    // codes: six single fields, then year to month and the combinations of day, hour, minute and
    // second.
    constexpr const char* intervals[] = {"1",   "1",     "1",       "1",   "1",     "1",  "1-0",
                                         "1 0", "1 0:0", "1 0:0:0", "1:0", "1:0:0", "1:0"};
    switch (family) {
    case Date:
        return "2024-01-02";
    case Time:
        return "00:00:00";
    case Timestamp:
        return "2024-01-02 00:00:00";
    case Guid:
        return "00000001-0002-0003-0405-060708090A0B";
    case Interval:
        return std::string("INTERVAL '") + intervals[type - SQL_INTERVAL_YEAR] + "'";
    default:
        // "01" serves twice: it is the number 1 and also a valid pair of hexadecimal digits for a
        // binary column.
        return "01";
    }
}

Value sampleOf(ValueKind kind, const std::string& text, bool isWide) {
    switch (kind) {
    case ValueKind::Bytes:
        return binary("\x01\x02");
    case ValueKind::Text:
        // Widening character by character is enough because the samples are plain ASCII.
        return isWide ? Value(std::u16string(text.begin(), text.end())) : Value(text);
    case ValueKind::DigitRecord:
        return digitRecord("1", 1);
    case ValueKind::Real:
        return 1.0f;
    case ValueKind::Double:
        return 1.0;
    case ValueKind::Date:
        return SQL_DATE_STRUCT{2024, 1, 2};
    case ValueKind::Time:
        return SQL_TIME_STRUCT{};
    case ValueKind::Timestamp:
        return SQL_TIMESTAMP_STRUCT{2024, 1, 2};
    case ValueKind::Guid:
        return someGuid;
    default:
        // A one followed by zero bytes is the integer 1 at any width in little-endian order. The
        // kind must have a fixed size of at least one byte.
        return {kind, '\1' + std::string(fixedSizeOfKind(kind) - 1, '\0')};
    }
}

// Decimal columns get a single digit to match the one-digit packed sample in applicationSample;
// the others get 48, enough for the 36 characters of a GUID.
SqlDescription describe(const SqlTypeProperties& sql) {
    return {sql.type, sql.family == Decimal ? 1U : 48U};
}

// A character column can hold anything, so its text follows the C type that will read it: a date
// for a date structure, a literal for an interval. Other columns hold a value of their own type.
Value columnSample(const SqlTypeProperties& sql, const CTypeProperties& c) {
    const std::string text =
        isCharacterType(sql.type) ? sampleText(c.family, c.type) : sampleText(sql.family, sql.type);
    return sampleOf(sql.signedKind, text, sql.family == WideCharacter);
}

// The mirror image of columnSample: application text follows the column that will receive it.
// Binary input must already have the column's own layout, so for a decimal it is the packed byte
// 0x1C, digit 1 with a plus sign.
Value applicationSample(const CTypeProperties& c, const SqlTypeProperties& sql) {
    switch (c.family) {
    case Decimal:
        return SQL_NUMERIC_STRUCT{1, 0, 1, {1}};
    case Interval:
        return SQL_INTERVAL_STRUCT{.intval = {.day_second = {1, 1, 1, 1}}};
    case Binary:
        return sql.family == Decimal ? binary("\x1C") : sampleOf(sql.signedKind, "01", false);
    default:
        return sampleOf(c.signedKind, sampleText(sql.family, sql.type), c.family == WideCharacter);
    }
}

class MatrixTest : public ConversionTest {
protected:
    MatrixTest() { settings.graphicAsCharacter = true; }

    /// Runs a conversion into a buffer of exactly this size, and holds it to what is true of every conversion.
    template <typename Conversion>
    std::string attempt(std::size_t size, Conversion conversion) {
        // Allocated at exactly the requested size, zero included, so that a write beyond the end
        // leaves the allocation.
        const auto memory = std::make_unique<std::byte[]>(size);
        const ByteSpan buffer(memory.get(), size);
        std::fill(buffer.begin(), buffer.end(), untouched);
        const Status status = conversion(buffer);
        const bool wrote = std::count(buffer.begin(), buffer.end(), untouched) != std::ssize(buffer);
        // Either something is reported, or the call succeeds and has changed the buffer. A quiet
        // failure or a success that wrote nothing breaks this.
        EXPECT_TRUE(!errors.empty() || (succeeded(status) && wrote)) << "silent with " << size << " bytes";
        // "converted" has nine letters, so cutting there drops any warning after it, and a
        // truncated result counts as converted. Failures keep their states, such as "[07006]".
        return failed(status) ? outcome(status) : outcome(status, "converted").substr(0, 9);
    }

    /// Every row of the tables, and one type that has none.
    template <typename Check>
    static void forEachPair(Check check) {
        // Both rows are taken by copy, because the type code of an Unknown row is replaced before
        // the check sees it.
        for (SqlTypeProperties sql : type_tables::sqlTypes) {
            for (CTypeProperties c : type_tables::cTypes) {
                sql.type = sql.family == Unknown ? unknownType : sql.type;
                c.type = c.family == Unknown ? unknownType : c.type;
                SCOPED_TRACE("SQL type " + std::to_string(sql.type) + ", C type " + std::to_string(c.type));
                check(sql, c);
            }
        }
    }

    /// Whether the conversion of a pair that the type rules let pass has nothing to go by.
    static bool hasNoForm(const SqlTypeProperties& sql, const CTypeProperties& c) {
        return sql.family == Unknown || c.family == Unknown || (sql.family == Interval && c.family == Binary);
    }
};

TEST_F(MatrixTest, EveryColumnIsDeliveredOrRefusedInEveryCType) {
    forEachPair([&](const SqlTypeProperties& sql, const CTypeProperties& c) {
        const Value value = columnSample(sql, c);
        const SqlToCConverter converter(context, describe(sql), c.type);
        std::string result;
        for (std::size_t capacity = 0; capacity <= ampleCapacity; ++capacity) {
            // For C types of fixed size the declared capacity does not count. They run once, with
            // a declared capacity of 0 but a buffer of the real size, and must still be filled.
            // GUIDs are left out and go through all capacities.
            const bool ignoresCapacity = c.size != 0 && c.family != Guid;
            result = attempt(ignoresCapacity ? c.size : capacity, [&](ByteSpan buffer) {
                // A new piece for each attempt makes the conversion start at the beginning of the
                // value instead of continuing the previous one.
                PiecewiseValue piece;
                // Starts as the null indicator, which is negative, so the check below fails unless
                // a successful conversion sets the length.
                SQLLEN length = SQL_NULL_DATA;
                const Status status =
                    converter.convert(value.source(), {buffer.data(), static_cast<SQLLEN>(capacity), &length}, piece);
                EXPECT_TRUE(failed(status) || length > 0);
                return status;
            });
            if (ignoresCapacity) {
                break;
            }
        }
        const std::string verdict = outcome(checkSqlToCConversion(1, sql.type, c.type), "converted");
        if (verdict == "converted") {
            // result is that of the last attempt, the one with the largest capacity, or the single
            // one for a fixed size.
            EXPECT_EQ(result, hasNoForm(sql, c) ? "[07006]" : "converted");
            PiecewiseValue piece;
            // Without a buffer the call must come to the same verdict as with one; warnings are
            // cut off before comparing.
            EXPECT_EQ(outcome(converter.convert(value.source(), BaseOutString(), piece), "converted").substr(0, 9),
                      result)
                << "without a buffer";
        } else {
            // For a refused pair just the rules' state is checked. The converter ran as well, but
            // may have succeeded or failed.
            EXPECT_EQ(verdict, "[07006]");
        }
    });
}

TEST_F(MatrixTest, EveryCTypeIsSentOrRefusedForEveryColumn) {
    forEachPair([&](const SqlTypeProperties& sql, const CTypeProperties& c) {
        const Value value = applicationSample(c, sql);
        const CToSqlConverter converter(context, c.type, describe(sql));
        const std::string verdict = outcome(checkCToSqlConversion(1, c.type, sql.type), "converted");
        // Each value is sent in the column's own form and as UTF-16 text.
        const std::pair<ValueKind, std::int32_t> forms[] = {{sql.signedKind, latin1}, {ValueKind::Text, utf16Le}};
        for (const auto& form : forms) {
            const auto send = [&](ByteSpan room) {
                std::size_t length = 0;
                const Status status =
                    converter.convert(value.bytes, {form.first, room.data(), room.size(), form.second}, length);
                EXPECT_TRUE(failed(status) || length <= room.size());
                return status;
            };
            for (std::size_t capacity = 0; capacity <= ampleCapacity; ++capacity) {
                // Every third capacity runs under ODBC 2, so both ways of treating a value that is
                // too long meet small buffers.
                settings.odbc2 = capacity % 3 == 0;
                // The returned string is ignored; the expectations inside attempt and send do the
                // checking.
                attempt(capacity, send);
            }
            // Reset so that the deciding attempt below does not depend on the last capacity of the
            // loop.
            settings.odbc2 = false;
            const std::string result = attempt(sizeof(DecimalDigitRecord), send);
            if (verdict == "converted") {
                EXPECT_EQ(result, hasNoForm(sql, c) ? "[07006]" : "converted");
            } else {
                EXPECT_EQ(verdict, "[07006]");
            }
        }
    });
}

TEST_F(MatrixTest, TypeRulesAreThoseOfOdbc) {
    // Each pair is checked in both directions with the same answer. An integer goes with an
    // interval of a single field but not with day to hour, and approximate numbers go with no
    // interval. Year and month intervals don't mix with those of days. A variant column accepts a
    // GUID, which a VARBINARY column refuses.
    const std::tuple<SQLSMALLINT, SQLSMALLINT, bool> pairs[] = {
        {SQL_INTEGER, SQL_C_INTERVAL_DAY, true},
        {SQL_REAL, SQL_C_INTERVAL_DAY, false},
        {SQL_INTEGER, SQL_C_INTERVAL_DAY_TO_HOUR, false},
        {SQL_INTERVAL_DAY, SQL_C_NUMERIC, true},
        {SQL_INTERVAL_DAY, SQL_C_DOUBLE, false},
        {SQL_INTERVAL_DAY, SQL_C_BIT, false},
        {SQL_INTERVAL_YEAR, SQL_C_INTERVAL_YEAR_TO_MONTH, true},
        {SQL_INTERVAL_MONTH, SQL_C_INTERVAL_DAY, false},
        {SQL_TYPE_DATE, SQL_C_TYPE_TIMESTAMP, true},
        {SQL_TYPE_DATE, SQL_C_TYPE_TIME, false},
        {SQL_TYPE_TIMESTAMP, SQL_C_DOUBLE, false},
        {SQL_BIT, SQL_C_DOUBLE, true},
        {SQL_VARBINARY, SQL_C_LONG, false},
        {SQL_VARBINARY, SQL_C_GUID, false},
        {sqlVariant, SQL_C_GUID, true},
    };
    for (const auto& [sqlType, cType, allowed] : pairs) {
        SCOPED_TRACE("SQL type " + std::to_string(sqlType) + ", C type " + std::to_string(cType));
        EXPECT_EQ(succeeded(checkSqlToCConversion(1, sqlType, cType)), allowed);
        EXPECT_EQ(succeeded(checkCToSqlConversion(1, cType, sqlType)), allowed);
        if (!allowed) {
            // The order matters: the column check above runs first and reports its message, then
            // the parameter check adds its own.
            EXPECT_THAT(errors.numbers(), ElementsAre(ConvertMessage::ColumnTypeNotConvertible,
                                                      ConvertMessage::ParameterTypeNotConvertible));
        }
        // Empties the list so that the next refused pair finds exactly its two messages.
        errors.clear();
    }
    EXPECT_EQ(checkSqlToCConversion(1, SQL_GUID, SQL_ARD_TYPE), Status::Ok);
    // The flag turns the wide default into a narrow one for the same column type.
    EXPECT_EQ(defaultCTypeForSqlType(SQL_WVARCHAR, false), SQL_C_WCHAR);
    EXPECT_EQ(defaultCTypeForSqlType(SQL_WVARCHAR, true), SQL_C_CHAR);
    EXPECT_EQ(defaultCTypeForSqlType(sqlVariant, false), SQL_C_CHAR) << "its low byte is that of an interval type";
}

TEST_F(MatrixTest, ExportChoosesTypesNamesAndCodePages) {
    // The flag selects the unsigned C type for an integer column. It has no effect on VARCHAR,
    // which keeps its own code.
    EXPECT_EQ(exportTypeForSqlType(SQL_INTEGER, true), SQL_C_ULONG);
    EXPECT_EQ(exportTypeForSqlType(SQL_BIGINT, false), SQL_C_SBIGINT);
    EXPECT_EQ(exportTypeForSqlType(SQL_VARCHAR, true), SQL_VARCHAR);
    EXPECT_EQ(bulkDataTypeName(SQL_C_SLONG, false), "INTEGER");
    EXPECT_EQ(bulkDataTypeName(SQL_C_SLONG, true), "SIGNED INTEGER");
    EXPECT_EQ(bulkDataTypeName(SQL_FLOAT, true), "SINGLE_PRECISION");
    EXPECT_EQ(bulkDataTypeName(999, false), "UNKNOWN");
    // With the last argument true, the first code page is kept unless it is UTF-16, which gives
    // way to the second. With false the second is used, and UTF-16 without a stated byte order
    // becomes little-endian.
    EXPECT_EQ(exportCodePageForColumn(context, utf16Le, latin1, true), latin1);
    EXPECT_EQ(exportCodePageForColumn(context, shiftJis, latin1, true), shiftJis);
    EXPECT_EQ(exportCodePageForColumn(context, latin1, utf16, false), utf16Le);
    EXPECT_EQ(exportCodePageForColumn(context, latin1, utf8, false), utf8);
}

} // namespace
} // namespace vantorel::test
