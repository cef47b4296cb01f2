/*
 * Turns the name written in a function escape into a `ScalarFunction` by a search through a
 * constant table. Case does not matter, but the whole name must match, so a mere prefix finds
 * nothing. A name outside the table gives `Unknown`, which is an ordinary result and no error:
 * `readKeyword` stores it in the clause and goes on.
 */
#include "framework/sqltext/escape_kinds.h"

#include "support/text/compare.h"

namespace vantorel {
namespace {

using enum ScalarFunction;

struct FunctionName {
    std::u16string_view name;
    ScalarFunction function;
};

// Each name occurs once, so the order of the entries has no effect on the result.
// `LocateFromStart` has no entry, as its name is LOCATE too; `examineArgument` chooses it by the
// number of arguments.
constexpr FunctionName functionNames[] = {
    {u"ABS", Abs},
    {u"ACOS", Acos},
    {u"ASCII", Ascii},
    {u"ASIN", Asin},
    {u"ATAN", Atan},
    {u"ATAN2", Atan2},
    {u"BIT_LENGTH", BitLength},
    {u"CEILING", Ceiling},
    {u"CHAR", Char},
    {u"CHARACTER_LENGTH", CharacterLength},
    {u"CHAR_LENGTH", CharLength},
    {u"CONCAT", Concat},
    {u"CONVERT", Convert},
    {u"COS", Cos},
    {u"COT", Cot},
    {u"CURDATE", CurDate},
    {u"CURRENT_DATE", CurrentDate},
    {u"CURRENT_TIME", CurrentTime},
    {u"CURRENT_TIMESTAMP", CurrentTimestamp},
    {u"CURTIME", CurTime},
    {u"DATABASE", Database},
    {u"DAYNAME", DayName},
    {u"DAYOFMONTH", DayOfMonth},
    {u"DAYOFWEEK", DayOfWeek},
    {u"DAYOFYEAR", DayOfYear},
    {u"DEGREES", Degrees},
    {u"DIFFERENCE", Difference},
    {u"EXP", Exp},
    {u"EXTRACT", Extract},
    {u"FLOOR", Floor},
    {u"HOUR", Hour},
    {u"IFNULL", IfNull},
    {u"INSERT", Insert},
    {u"JULIAN_DAY", JulianDay},
    {u"LCASE", LCase},
    {u"LEFT", Left},
    {u"LENGTH", Length},
    {u"LOCATE", Locate},
    {u"LOG", Log},
    {u"LOG10", Log10},
    {u"LTRIM", LTrim},
    {u"MINUTE", Minute},
    {u"MOD", Mod},
    {u"MONTH", Month},
    {u"MONTHNAME", MonthName},
    {u"NOW", Now},
    {u"OCTET_LENGTH", OctetLength},
    {u"PI", Pi},
    {u"POSITION", Position},
    {u"POWER", Power},
    {u"QUARTER", Quarter},
    {u"RADIANS", Radians},
    {u"RAND", Rand},
    {u"REPEAT", Repeat},
    {u"REPLACE", Replace},
    {u"RIGHT", Right},
    {u"ROUND", Round},
    {u"RTRIM", RTrim},
    {u"SECOND", Second},
    {u"SECONDS_SINCE_MIDNIGHT", SecondsSinceMidnight},
    {u"SIGN", Sign},
    {u"SIN", Sin},
    {u"SOUNDEX", Soundex},
    {u"SPACE", Space},
    {u"SQRT", Sqrt},
    {u"SUBSTRING", Substring},
    {u"TAN", Tan},
    {u"TIMESTAMPADD", TimestampAdd},
    {u"TIMESTAMPDIFF", TimestampDiff},
    {u"TRUNCATE", Truncate},
    {u"UCASE", UCase},
    {u"USER", User},
    {u"WEEK", Week},
    {u"YEAR", Year},
};

} // namespace

ScalarFunction findScalarFunction(std::u16string_view name) {
    for (const FunctionName& known : functionNames) {
        // The lengths are compared first, which is cheap and keeps ATAN from standing for ATAN2: 4
        // units against 5.
        if (known.name.size() == name.size() && strEqualCi(known.name, name)) {
            return known.function;
        }
    }
    return Unknown;
}

} // namespace vantorel
