/*
 * Translates escape bodies for several server families and compares the resulting statement, or
 * the number of the recorded error, with tables of expectations. The family constants at the top
 * are shared by the suites and stay unchanged, so no row depends on another or on the order of the
 * table. EscapeTable runs each row as a parameterized test of its own, while NamedFunctions
 * crosses its whole table with four families inside one test. Smaller tests cover the SQLSTATE,
 * the message text and the length limit of CONVERT, which the tables have no column for. All of
 * them reach translateNrqEscapeClause through the translate helper.
 */
#include "drda/sql/escape_translation.h"
#include "tests/drda/sql/escape_support.h"

#include "framework/diag/error_codes.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vantorel::test {
namespace {

// The defaults stand for SQLAM level 7 and version 9 release 0, so a constant below spells out
// only what sets its family apart. Members not assigned here, such as longDataDescriptorLimit,
// keep what NrqSqlServer gives them.
NrqSqlServer server(std::uint16_t type, bool databaseNamed, std::uint16_t sqlam = 7, std::uint16_t version = 9,
                    std::uint16_t release = 0) {
    NrqSqlServer result;
    result.profile.serverType = type;
    result.profile.version = version;
    result.profile.release = release;
    result.sqlamLevel = sqlam;
    result.databaseNamed = databaseNamed;
    // Levels above 9 get 32, which is exactly the length of a literal with twelve fraction digits:
    // 19 characters for 2024-01-31-10.20.30, a point and 12 digits. The row TimestampLevel10
    // expects that form, and the level 7 rows expect six digits.
    result.longestTimestampLiteral = sqlam > 9 ? 32 : 29;
    return result;
}

// The families as the escapes tell them apart: Linux, UNIX and Windows named by Database or by Location, Hostra
// (from SQLAM level 10), and Midra of version 5 release 20 and release 10.
const NrqSqlServer luw = server(6, true);
// Differs from luw in databaseNamed alone, so a row that passes on luw and fails here, as ASCII
// does, shows that the naming decides and not the server type.
const NrqSqlServer luwByLocation = server(6, false);
// Level 10 also selects the longer timestamp literal, so this constant serves both the Hostra rows
// and the twelve-digit timestamp row.
const NrqSqlServer hostra = server(3, false, 10);
const NrqSqlServer midra = server(8, false, 7, 5, 20);
// Only the release differs from midra. TIMESTAMPDIFF is translated for release 20 and refused with
// 6022 for release 10, so the pair pins down that the release is looked at.
const NrqSqlServer midraOld = server(8, false, 7, 5, 10);
// Server type 8 named by Database: REPEAT is refused on midra but goes through here, so
// databaseNamed outweighs the server type for that function.
const NrqSqlServer midraByDatabase = server(8, true, 7, 5, 20);

// Cuts each UTF-16 unit down to one char, which keeps the text intact only while it is ASCII, as
// SQLSTATEs are.
std::string narrow(const std::u16string& text) {
    return {text.begin(), text.end()};
}

// One row of the table. `expected` holds the whole statement, `before` included, since the test
// compares everything that translate returns. For INSERT on midra with (a, 2, 3, 'x') it reads
// SUBSTR(a, 1, 2-1), one leading character, then 'x', then a from position 2+3 = 5 on, so
// positions 2 to 4 are replaced. The parentheses count too: n+1 quarters become (( n+1) * 3)
// MONTHS, so that the sum is taken before the factor.
struct EscapeCase {
    // Becomes part of the test's name, so it must be unique in the table and consist of letters,
    // digits or underscores; GoogleTest refuses other names.
    const char* name;
    // A pointer to one of the constants above. The framework copies the rows, and the copies stay
    // valid because the constants live as long as the program.
    const NrqSqlServer* on;
    // Similar bodies come out differently by kind. At level 7 a Timestamp has its fraction padded
    // or cut to six digits, .5 to .500000 and .1234567 to .123456, while a TimestampWithZone keeps
    // .123 as written and gets no TIMESTAMP( ) around it.
    EscapeKind kind;
    // Unknown in the rows whose kind is not Function. Together with the kind Function it is
    // refused with 6022, as the last row of namedFunctions expects.
    ScalarFunction function;
    // The text ahead of the escape is input as well, because it decides whether a literal is
    // wrapped. A date stays bare behind INSERT INTO t VALUES ( but becomes DATE('2024-01-31')
    // behind SELECT, even with parentheses ahead of the SELECT. Behind CALL p( it is bare on
    // hostra and wrapped on luw.
    const char* before;
    // The inside of the escape, without braces and keyword. Blanks around arguments are carried
    // over, not tidied: CONCAT of (a, b) gives a ||  b with two blanks, one from the operator and
    // one from the argument. A change in spacing therefore breaks rows although the SQL means the
    // same.
    const char* body;
    /// The statement afterwards, or empty when the translation fails with `message`.
    const char* expected;
    // Zero, the default, means that the translation must succeed. The test branches on this field
    // and not on an empty `expected`, so a failing row has to name its error number.
    std::int32_t message = 0;
};

using enum EscapeKind;
using F = ScalarFunction;

// Parameter markers are bound by position, so a translation that would repeat or reorder them has
// to fail. RIGHT writes its first argument twice: (?, 3) is refused with 6022, while (name, ?)
// passes. INSERT on midra puts the fourth argument ahead of the third: (a, 2, ?, ?) is refused,
// while a single ? in fourth place passes. TIMESTAMPDIFF swaps its operands and refuses two
// markers but takes one. A ? inside a comment is no marker, so RIGHT may repeat that argument.
const EscapeCase escapeCases[] = {
    // Literals, and when they are wrapped.
    {"DateAnySeparator", &luw, Date, F::Unknown, "SELECT ", "2024/01/31", "SELECT DATE('2024-01-31')"},
    {"DateInInsert", &luw, Date, F::Unknown, "INSERT INTO t VALUES ( ", "2024-01-31",
     "INSERT INTO t VALUES ( '2024-01-31'"},
    {"DateInCallHostra", &hostra, Date, F::Unknown, "CALL p( ", "2024-01-31", "CALL p( '2024-01-31'"},
    {"DateInCallOther", &luw, Date, F::Unknown, "CALL p( ", "2024-01-31", "CALL p( DATE('2024-01-31')"},
    {"DateAfterParentheses", &luw, Date, F::Unknown, "((SELECT ", "2024-01-31", "((SELECT DATE('2024-01-31')"},
    {"TimeAlone", &luw, Time, F::Unknown, " ", "10:20:30", " '10.20.30'"},
    {"TimeInSelect", &luw, Time, F::Unknown, "SELECT ", "10:20:30", "SELECT TIME('10.20.30')"},
    {"TimestampLevel7", &luw, Timestamp, F::Unknown, "SELECT ", "2024-01-31 10:20:30",
     "SELECT TIMESTAMP('2024-01-31-10.20.30.000000')"},
    {"TimestampLevel10", &hostra, Timestamp, F::Unknown, "SELECT ", "2024-01-31 10:20:30",
     "SELECT TIMESTAMP('2024-01-31-10.20.30.000000000000')"},
    {"TimestampCutAtLevel9", &luw, Timestamp, F::Unknown, "SELECT ", "2024-01-31 10:20:30.1234567",
     "SELECT TIMESTAMP('2024-01-31-10.20.30.123456')"},
    {"TimestampPadded", &luw, Timestamp, F::Unknown, "SELECT ", "2024-01-31 10:20:30.5",
     "SELECT TIMESTAMP('2024-01-31-10.20.30.500000')"},
    {"TimestampWithZone", &luw, TimestampWithZone, F::Unknown, "SELECT ", "2024-01-31 10:20:30+05:30",
     "SELECT '2024-01-31-10.20.30+05:30'"},
    {"TimestampWithZoneAndFraction", &luw, TimestampWithZone, F::Unknown, "SELECT ", "2024-01-31 10:20:30.123-01:00",
     "SELECT '2024-01-31-10.20.30.123-01:00'"},
    // The other kinds.
    {"OuterJoin", &luw, OuterJoin, F::Unknown, "SELECT * FROM ", "a LEFT OUTER JOIN b ON a.x = b.x",
     "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x"},
    {"LikeEscape", &luw, LikeEscape, F::Unknown, "WHERE a LIKE 'x' ", "'\\'", "WHERE a LIKE 'x' ESCAPE '\\'"},
    {"Call", &luw, Call, F::Unknown, " ", "p(?)", " CALL p(?)"},
    {"CallWithReturn", &luw, CallWithReturnValue, F::Unknown, " ", "p(?)", " CALL ? = p(?)"},
    {"ByteString", &luw, QuotedLiteral, F::Unknown, "SELECT ", "FF00", "SELECT X'FF00'"},
    {"FreeText", &luw, FreeText, F::Unknown, "SELECT ", "xyz", "SELECT x"},
    {"Interval", &luw, IntervalDay, F::Unknown, "SELECT ", "'3' DAY", "", 6022},
    // String functions.
    {"Ascii", &luw, Function, F::Ascii, "SELECT ", "(a)", "SELECT ASCII(a)"},
    {"AsciiByLocation", &luwByLocation, Function, F::Ascii, "SELECT ", "(a)", "", 6022},
    {"Char", &luw, Function, F::Char, "SELECT ", "(65)", "SELECT CHR(65)"},
    {"Concat", &midra, Function, F::Concat, "SELECT ", "(a, b)", "SELECT a ||  b"},
    {"ConcatTextBehind", &luw, Function, F::Concat, "SELECT ", "(a, b) c", "", 6041},
    {"InsertHostra", &hostra, Function, F::Insert, "SELECT ", "(a, 2, 3, 'x')", "SELECT INSERT(a, 2, 3, 'x')"},
    {"InsertMidra", &midra, Function, F::Insert, "SELECT ", "(a, 2, 3, 'x')",
     "SELECT SUBSTR(a, 1,  2-1) CONCAT  'x' CONCAT SUBSTR(a,  2+ 3)"},
    {"InsertMidraRepeatedMarker", &midra, Function, F::Insert, "SELECT ", "(?, 2, 3, 'x')", "", 6022},
    {"InsertMidraSwappedMarkers", &midra, Function, F::Insert, "SELECT ", "(a, 2, ?, ?)", "", 6022},
    {"InsertMidraOneMarkerInPlace", &midra, Function, F::Insert, "SELECT ", "(a, 2, 3, ?)",
     "SELECT SUBSTR(a, 1,  2-1) CONCAT  ? CONCAT SUBSTR(a,  2+ 3)"},
    {"InsertByLocation", &luwByLocation, Function, F::Insert, "SELECT ", "(a, 2, 3, 'x')", "", 6022},
    {"Left", &luw, Function, F::Left, "SELECT ", "('abc', 2)", "SELECT SUBSTR('abc', 1, 2)"},
    {"LeftMarkers", &luw, Function, F::Left, "SELECT ", "(?, ?)", "SELECT SUBSTR(?, 1, ?)"},
    {"LeftOneArgument", &luw, Function, F::Left, "SELECT ", "('abc')", "", 6040},
    {"LTrim", &luw, Function, F::LTrim, "SELECT ", "(a)", "SELECT LTRIM(a)"},
    {"LTrimHostra", &hostra, Function, F::LTrim, "SELECT ", "(a)", "SELECT STRIP(a, LEADING)"},
    {"Locate", &hostra, Function, F::LocateFromStart, "SELECT ", "('b', a, 2)", "SELECT LOCATE('b', a, 2)"},
    {"LocateMidra", &midra, Function, F::Locate, "SELECT ", "('b', a)", "", 6022},
    {"Repeat", &hostra, Function, F::Repeat, "SELECT ", "(x, 3)", "SELECT REPEAT(x, 3)"},
    {"RepeatMidra", &midra, Function, F::Repeat, "SELECT ", "(x, 3)", "", 6022},
    {"Right", &luw, Function, F::Right, "SELECT ", "(name, 3)", "SELECT SUBSTR(name, LENGTH(name) +1-( 3))"},
    {"RepeatMidraByDatabase", &midraByDatabase, Function, F::Repeat, "SELECT ", "(x, 3)", "SELECT REPEAT(x, 3)"},
    {"RightMarkerCount", &luw, Function, F::Right, "SELECT ", "(name, ?)", "SELECT SUBSTR(name, LENGTH(name) +1-( ?))"},
    {"RightRepeatedMarker", &luw, Function, F::Right, "SELECT ", "(?, 3)", "", 6022},
    {"RightMarkerInComment", &luw, Function, F::Right, "SELECT ", "(a /* ? */, 3)",
     "SELECT SUBSTR(a /* ? */, LENGTH(a /* ? */) +1-( 3))"},
    {"RTrimMidra", &midra, Function, F::RTrim, "SELECT ", "(a)", "SELECT STRIP(a, TRAILING)"},
    {"Substring", &midra, Function, F::Substring, "SELECT ", "(a, 1, 2)", "SELECT SUBSTR(a, 1, 2)"},
    {"UCaseMidra", &midra, Function, F::UCase, "SELECT ", "(x)", "SELECT TRANSLATE(x)"},
    {"UCaseHostra", &hostra, Function, F::UCase, "SELECT ", "(x)", "SELECT UCASE(x)"},
    // Numeric functions.
    {"AbsMidra", &midra, Function, F::Abs, "SELECT ", "(-1)", "SELECT ABS(-1)"},
    {"AbsByLocation", &luwByLocation, Function, F::Abs, "SELECT ", "(-1)", "", 6022},
    {"Atan2Hostra", &hostra, Function, F::Atan2, "SELECT ", "(1, 2)", "", 6022},
    {"CeilingMidra", &midra, Function, F::Ceiling, "SELECT ", "(1.5)", "", 6022},
    {"CotMidra", &midra, Function, F::Cot, "SELECT ", "(1)", "SELECT COT(1)"},
    {"CotHostra", &hostra, Function, F::Cot, "SELECT ", "(1)", "", 6022},
    {"LogMidra", &midra, Function, F::Log, "SELECT ", "(2)", "SELECT LN(2)"},
    {"Log10Midra", &midra, Function, F::Log10, "SELECT ", "(2)", "SELECT LOG(2)"},
    {"Log10", &luw, Function, F::Log10, "SELECT ", "(2)", "SELECT LOG10(2)"},
    {"Pi", &luw, Function, F::Pi, "SELECT ", "()", "SELECT 3.14159265359 AS PI"},
    // Date and time functions.
    {"CurrentDate", &luw, Function, F::CurrentDate, "SELECT ", "()", "SELECT CURRENT DATE"},
    {"CurTime", &luw, Function, F::CurTime, "SELECT ", "()", "SELECT CURRENT TIME"},
    {"CurrentTime", &luw, Function, F::CurrentTime, "SELECT ", "()", "", 6022},
    {"CurrentTimestamp", &luw, Function, F::CurrentTimestamp, "SELECT ", "()", "", 6022},
    {"Now", &midra, Function, F::Now, "SELECT ", "()", "SELECT CURRENT TIMESTAMP"},
    {"DayName", &luw, Function, F::DayName, "SELECT ", "(d)",
     "SELECT SYSFUN.DAYNAME(TIMESTAMP(SYSFUN.TIMESTAMP_ISO(d)))"},
    {"DayOfMonth", &luw, Function, F::DayOfMonth, "SELECT ", "(d)", "SELECT DAY(DATE(d))"},
    {"DayOfMonthMidra", &midra, Function, F::DayOfMonth, "SELECT ", "(d)", "SELECT DAY(d)"},
    {"DayOfWeek", &luw, Function, F::DayOfWeek, "SELECT ", "(d)",
     "SELECT SYSFUN.DAYOFWEEK(TIMESTAMP(SYSFUN.TIMESTAMP_ISO(d)))"},
    {"DayOfWeekHostra", &hostra, Function, F::DayOfWeek, "SELECT ", "(d)", "SELECT DAYOFWEEK(d)"},
    {"Hour", &luw, Function, F::Hour, "SELECT ", "(t)", "SELECT HOUR(t)"},
    {"MonthDropsTheRest", &luw, Function, F::Month, "SELECT ", "(d, x) y", "SELECT MONTH(d)"},
    {"WeekMidra", &midra, Function, F::Week, "SELECT ", "(d)", "SELECT WEEK(d)"},
    {"WeekHostra", &hostra, Function, F::Week, "SELECT ", "(d)", "", 6022},
    {"TimestampAddWeek", &luw, Function, F::TimestampAdd, "SELECT ", "(SQL_TSI_WEEK, 2, ts)",
     "SELECT TIMESTAMP(SYSFUN.TIMESTAMP_ISO( ts) + ( 2 * 7) DAYS ) "},
    {"TimestampAddQuarterSum", &luw, Function, F::TimestampAdd, "SELECT ", "(SQL_TSI_QUARTER, n+1, ts)",
     "SELECT TIMESTAMP(SYSFUN.TIMESTAMP_ISO( ts) + (( n+1) * 3) MONTHS ) "},
    {"TimestampAddDayMidraDate", &midra, Function, F::TimestampAdd, "SELECT ", "(SQL_TSI_DAY, 1, {d '2024-01-31'})",
     "SELECT TIMESTAMP( {d '2024-01-31'},TIME('00:00:00')) + ( 1) DAYS "},
    {"TimestampAddDayMidraNoBlank", &midra, Function, F::TimestampAdd, "SELECT ", "(SQL_TSI_DAY, 1,{d '2024-01-31'})",
     "SELECT TIMESTAMP({d '2024-01-31'}) + ( 1) DAYS "},
    {"TimestampAddLowerCase", &midra, Function, F::TimestampAdd, "SELECT ", "(sql_tsi_hour, ?, ts)",
     "SELECT TIMESTAMP( ts) + ( ?) HOURS "},
    {"TimestampAddSwappedMarkers", &midra, Function, F::TimestampAdd, "SELECT ", "(SQL_TSI_DAY, ?, ?)", "", 6022},
    {"TimestampAddBadInterval", &luw, Function, F::TimestampAdd, "SELECT ", "(SQL_TSI_CENTURY, 1, ts)", "", 6022},
    {"TimestampAddHostra", &hostra, Function, F::TimestampAdd, "SELECT ", "(SQL_TSI_DAY, 1, ts)", "", 6022},
    {"TimestampDiff", &midra, Function, F::TimestampDiff, "SELECT ", "(SQL_TSI_HOUR, a, b)",
     "SELECT TIMESTAMPDIFF(8, CAST((CAST( b AS TIMESTAMP)-CAST( a AS TIMESTAMP)) AS VARCHAR(26)))"},
    {"TimestampDiffOneMarker", &midra, Function, F::TimestampDiff, "SELECT ", "(SQL_TSI_YEAR, ?, b)",
     "SELECT TIMESTAMPDIFF(256, CAST((CAST( b AS TIMESTAMP)-CAST( ? AS TIMESTAMP)) AS VARCHAR(26)))"},
    {"TimestampDiffSwappedMarkers", &midra, Function, F::TimestampDiff, "SELECT ", "(SQL_TSI_HOUR, ?, ?)", "", 6022},
    {"TimestampDiffOldMidra", &midraOld, Function, F::TimestampDiff, "SELECT ", "(SQL_TSI_HOUR, a, b)", "", 6022},
    {"TimestampDiffDatabase", &luw, Function, F::TimestampDiff, "SELECT ", "(SQL_TSI_HOUR, a, b)", "", 6022},
    // System functions and CONVERT.
    {"User", &luw, Function, F::User, "SELECT ", "()", "SELECT USER"},
    {"DatabaseHostra", &hostra, Function, F::Database, "SELECT ", "()", "SELECT CURRENT SQLID"},
    {"DatabaseMidra", &midra, Function, F::Database, "SELECT ", "()", "SELECT CURRENT SERVER"},
    {"IfNull", &luw, Function, F::IfNull, "SELECT ", "(a, 0)", "SELECT VALUE(a, 0)"},
    {"ConvertInteger", &luw, Function, F::Convert, "SELECT ", "(x, SQL_INTEGER)", "SELECT INTEGER(x)"},
    {"ConvertNested", &luw, Function, F::Convert, "SELECT ", "(f(a, b), sql_varchar)", "SELECT VARCHAR(f(a, b))"},
    {"ConvertBigint", &luw, Function, F::Convert, "SELECT ", "(x, SQL_BIGINT)", "", 6045},
    {"ConvertNoType", &luw, Function, F::Convert, "SELECT ", "(x)", "", 6045},
    {"Extract", &luw, Function, F::Extract, "SELECT ", "(YEAR FROM d)", "", 6022},
};

// ErrorTest supplies `errors`, from which the failing rows read the recorded number; the parameter
// interface supplies the row.
class EscapeTable : public ErrorTest, public ::testing::WithParamInterface<EscapeCase> {};

// The wide run comes first and a successful row is then repeated with char, which must give the
// same text. A failing row is run with char16_t only.
TEST_P(EscapeTable, TranslatesBothWidths) {
    const EscapeCase& row = GetParam();
    Status status = Status::Ok;
    const std::string wideResult = translate<char16_t>(*row.on, row.before, row.body, row.kind, row.function, status);
    if (row.message == 0) {
        // An assertion that ends the test, so that a refused translation reports its recorded
        // errors and not a confusing difference in text as well.
        ASSERT_EQ(status, Status::Ok) << errors.describe();
        EXPECT_EQ(wideResult, row.expected);
        const std::string narrowResult = translate<char>(*row.on, row.before, row.body, row.kind, row.function, status);
        EXPECT_EQ(status, Status::Ok) << errors.describe();
        EXPECT_EQ(narrowResult, row.expected);
    } else {
        EXPECT_EQ(status, Status::Failed);
        // Calling back() on an empty list is undefined, so the test must stop here when no error
        // was recorded.
        ASSERT_FALSE(errors.numbers().empty());
        // Looks at the latest error only; the row says nothing about entries recorded ahead of it.
        EXPECT_EQ(errors.numbers().back().number(), row.message) << errors.describe();
    }
}

// The generator names each test after its row, so a failure shows up as
// Escapes/EscapeTable.TranslatesBothWidths/RightMarkers and the like would, and a single row can
// be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Escapes, EscapeTable, ::testing::ValuesIn(escapeCases),
                         [](const auto& row) { return std::string(row.param.name); });

class EscapeErrors : public ErrorTest {};

// The table checks the number of the error; this test checks the SQLSTATE that goes with it, using
// REPEAT on midra as the example.
TEST_F(EscapeErrors, UnsupportedEscapesAreSyntaxErrorsOfTheEscape) {
    Status status = Status::Ok;
    translate<char16_t>(midra, "SELECT ", "(x, 3)", EscapeKind::Function, ScalarFunction::Repeat, status);
    EXPECT_EQ(status, Status::Failed);
    // Comparing the whole list also demands that the refusal records exactly one error.
    EXPECT_EQ(errors.states(),
              std::vector<std::string>{narrow(std::u16string(sqlStateOf(Error::InvalidEscapeSyntax)))});
}

TEST_F(EscapeErrors, ConvertNamesTheTypeItLacks) {
    Status status = Status::Ok;
    translate<char16_t>(luw, "SELECT ", "(x, SQL_BIGINT)", EscapeKind::Function, ScalarFunction::Convert, status);
    // Exactly one text must be there before the next line indexes it.
    ASSERT_EQ(errors.texts().size(), 1U);
    EXPECT_NE(errors.texts()[0].find("SQL_BIGINT"), std::string::npos) << errors.describe();
}

// The limit shows up as a second argument of the type function. The three settings are tried in
// turn on one object, so the order of the assignments matters: each call sees the value set last.
TEST(ConvertOnMidra, AddsTheLongDataLimit) {
    // A copy, since midra is const and shared with the other tests.
    NrqSqlServer limited = midra;
    Status status = Status::Ok;
    EXPECT_EQ(translate<char16_t>(limited, "SELECT ", "(x, SQL_INTEGER)", EscapeKind::Function, F::Convert, status),
              "SELECT INTEGER(x)");
    // With -1 the length written is the fixed 32672, not the value of the field.
    limited.longDataDescriptorLimit = -1;
    EXPECT_EQ(translate<char16_t>(limited, "SELECT ", "(x, SQL_INTEGER)", EscapeKind::Function, F::Convert, status),
              "SELECT INTEGER(x,32672)");
    // A positive limit is written as it stands, here 100.
    limited.longDataDescriptorLimit = 100;
    EXPECT_EQ(translate<char16_t>(limited, "SELECT ", "(x, SQL_CHAR)", EscapeKind::Function, F::Convert, status),
              "SELECT CHAR(x,100)");
    EXPECT_EQ(translate<char16_t>(luw, "SELECT ", "(x, SQL_CHAR)", EscapeKind::Function, F::Convert, status),
              "SELECT CHAR(x)");
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

/// The functions that go to the server under a name of its own, with the argument list as written, and the
/// families that have them: Database-named, Location-named Linux, UNIX or Windows, Hostra, Midra.
struct NamedFunction {
    // Two enumerators may share a server name: Locate and LocateFromStart both go out as LOCATE.
    ScalarFunction function;
    // Not always the name in the escape: Substring goes out as SUBSTR and IfNull as VALUE. It is
    // empty where no family has the function, and the test does not read it then.
    const char* name;
    // Indexed by the position of the family in the test's `families` array, so both must keep the
    // same order.
    std::array<bool, 4> supported;
};

constexpr bool Y = true;
constexpr bool N = false;

// Functions whose arguments are rearranged or wrapped, such as LEFT or DAYNAME, belong in
// escapeCases, because this table can only express a changed name. A row with four N entries
// states that the function is refused everywhere, as EXTRACT is.
const NamedFunction namedFunctions[] = {
    {F::Ascii, "ASCII", {Y, N, N, N}},
    {F::Difference, "DIFFERENCE", {Y, N, N, N}},
    {F::LCase, "LCASE", {Y, N, N, N}},
    {F::Length, "LENGTH", {Y, Y, Y, Y}},
    {F::Locate, "LOCATE", {Y, N, Y, N}},
    {F::LocateFromStart, "LOCATE", {Y, N, Y, N}},
    {F::Replace, "REPLACE", {Y, N, Y, N}},
    {F::Soundex, "SOUNDEX", {Y, N, N, N}},
    {F::Space, "SPACE", {Y, N, Y, N}},
    {F::Substring, "SUBSTR", {Y, Y, Y, Y}},
    {F::Abs, "ABS", {Y, N, Y, Y}},
    {F::Acos, "ACOS", {Y, N, Y, Y}},
    {F::Asin, "ASIN", {Y, N, Y, Y}},
    {F::Atan, "ATAN", {Y, N, Y, Y}},
    {F::Cos, "COS", {Y, N, Y, Y}},
    {F::Degrees, "DEGREES", {Y, N, Y, Y}},
    {F::Exp, "EXP", {Y, N, Y, Y}},
    {F::Floor, "FLOOR", {Y, N, Y, Y}},
    {F::Power, "POWER", {Y, N, Y, Y}},
    {F::Sin, "SIN", {Y, N, Y, Y}},
    {F::Sqrt, "SQRT", {Y, N, Y, Y}},
    {F::Tan, "TAN", {Y, N, Y, Y}},
    {F::Atan2, "ATAN2", {Y, N, N, N}},
    {F::Ceiling, "CEILING", {Y, N, Y, N}},
    {F::Mod, "MOD", {Y, N, Y, N}},
    {F::Radians, "RADIANS", {Y, N, Y, N}},
    {F::Rand, "RAND", {Y, N, Y, N}},
    {F::Round, "ROUND", {Y, N, Y, N}},
    {F::Sign, "SIGN", {Y, N, Y, N}},
    {F::Truncate, "TRUNCATE", {Y, N, Y, N}},
    {F::Cot, "COT", {Y, N, N, Y}},
    {F::DayOfYear, "DAYOFYEAR", {Y, N, Y, Y}},
    {F::MonthName, "MONTHNAME", {Y, N, N, N}},
    {F::Quarter, "QUARTER", {Y, Y, Y, Y}},
    {F::Week, "WEEK", {N, N, N, Y}},
    {F::IfNull, "VALUE", {Y, Y, Y, Y}},
    {F::Extract, "", {N, N, N, N}},
    {F::SecondsSinceMidnight, "", {N, N, N, N}},
    {F::JulianDay, "", {N, N, N, N}},
    {F::BitLength, "", {N, N, N, N}},
    {F::CharLength, "", {N, N, N, N}},
    {F::CharacterLength, "", {N, N, N, N}},
    {F::OctetLength, "", {N, N, N, N}},
    {F::Position, "", {N, N, N, N}},
    {F::CurrentTime, "", {N, N, N, N}},
    {F::CurrentTimestamp, "", {N, N, N, N}},
    {F::Unknown, "", {N, N, N, N}},
};

class NamedFunctions : public ErrorTest {};

TEST_F(NamedFunctions, GoUnderTheirNameWhereTheFamilyHasThem) {
    // The order gives the columns of `supported` their meaning; swapping two entries here would
    // test each row against the wrong flags.
    const NrqSqlServer* families[] = {&luw, &luwByLocation, &hostra, &midra};
    for (const NamedFunction& row : namedFunctions) {
        for (std::size_t family = 0; family < std::size(families); ++family) {
            // A single test covers the full cross product, so the trace is what tells which
            // function and family a failure belongs to.
            SCOPED_TRACE(std::to_string(static_cast<int>(row.function)) + " on family " + std::to_string(family));
            Status status = Status::Ok;
            // Every function gets the same two arguments, even LENGTH or PI-like ones that take
            // fewer, because the list must come through as written and its count is not what is
            // tested.
            const std::string result =
                translate<char16_t>(*families[family], "SELECT ", "(x, 1)", EscapeKind::Function, row.function, status);
            if (row.supported[family]) {
                EXPECT_EQ(status, Status::Ok) << errors.describe();
                EXPECT_EQ(result, "SELECT " + std::string(row.name) + "(x, 1)");
            } else {
                EXPECT_EQ(status, Status::Failed);
                // The fixture lives through the whole loop and earlier refusals may still be
                // listed, so the latest entry is the one to look at.
                EXPECT_EQ(errors.numbers().back().number(), 6022);
            }
        }
    }
}

} // namespace
} // namespace vantorel::test
