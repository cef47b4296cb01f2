// The ODBC escapes as an Oracle connection writes them, through the framework's escape scan, for the server versions
// and options on which their forms depend.

#include "framework/connection/environment.h"
#include "framework/sqltext/messages.h"
#include "framework/sqltext/sql_string.h"
#include "oracle/connection/connection.h"
#include "oracle/sql/messages.h"
#include "tests/error_fixture/error_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

constexpr std::int32_t v8 = 81700;
constexpr std::int32_t v9 = 90200;
constexpr std::int32_t v10 = 102000;

struct Settings {
    std::int32_t version = v10;
    std::uint32_t timestampEscapeMapping = 0;
    std::uint32_t timeLiteralCompatibility = 0;
};

struct EscapeCase {
    const char* name;
    Settings on;
    std::u16string_view given;
    /// The statement afterwards; empty when the translation fails with `state` and `message`.
    std::u16string_view expected;
    const char* state = "";
    std::int32_t message = 0;
};

std::string narrow(std::u16string_view text) {
    return {text.begin(), text.end()};
}

class Escapes : public ErrorTest {
protected:
    Status translate(const Settings& on, std::u16string_view text) {
        connection.connData.serverVersion = on.version;
        connection.ora.timestampEscapeMapping = on.timestampEscapeMapping;
        connection.ora.timeLiteralCompatibility = on.timeLiteralCompatibility;
        RETURN_IF_FAILED(sql.assign(text));
        EscapeOutcome outcome;
        return connection.translateEscapes(sql, EscapePurpose::Prepare, outcome);
    }

    void check(const EscapeCase& entry) {
        SCOPED_TRACE(entry.name);
        errors.clear();
        const Status status = translate(entry.on, entry.given);
        if (entry.expected.empty()) {
            ASSERT_EQ(status, Status::Failed) << narrow(sql.view());
            EXPECT_THAT(errors.states(), ::testing::ElementsAre(entry.state));
            if (entry.message != 0) {
                EXPECT_THAT(errors.numbers(), ::testing::ElementsAre(MessageId(entry.message)));
            }
            return;
        }
        ASSERT_EQ(status, Status::Ok) << errors.describe();
        EXPECT_EQ(narrow(sql.view()), narrow(entry.expected));
    }

    DummyEnv environment;
    BaseStubConnection handle{environment};
    Or8Connection& connection = static_cast<Or8Connection&>(handle.attachConnection(environment.createConnection()));
    BaseSqlStringW sql;
};

const Settings v10Dates{v10, 1, 0};
const Settings v10DayTimes{v10, 0, 1};
const Settings v8DayTimes{v8, 0, 1};

TEST_F(Escapes, DateTimeAndTimestampLiteralsBecomeConversions) {
    const EscapeCase cases[] = {
        {"DateAsTimestamp", {}, u"SELECT {d '1999-01-02'}", u"SELECT  TO_TIMESTAMP('1999-01-02','YYYY-MM-DD')"},
        {"DateMappedToDate", v10Dates, u"SELECT {d '1999-01-02'}", u"SELECT  TO_DATE('1999-01-02','YYYY-MM-DD')"},
        {"DateOn8", {v8}, u"SELECT {d '1999/01/02'}", u"SELECT  TO_DATE('1999-01-02','YYYY-MM-DD')"},
        {"TimestampWithFraction",
         {},
         u"{ts '1999-01-02 03:04:05.123'}",
         u" TO_TIMESTAMP('1999-01-02 03:04:05.123','YYYY-MM-DD HH24:MI:SSXFF')"},
        {"TimestampWithoutFraction",
         {},
         u"{ts '1999-01-02 03:04:05'}",
         u" TO_TIMESTAMP('1999-01-02 03:04:05','YYYY-MM-DD HH24:MI:SSXFF')"},
        {"TimestampOn8DropsTheFraction",
         {v8},
         u"{ts '1999-01-02 03:04:05.123'}",
         u" TO_DATE('1999-01-02 03:04:05','YYYY-MM-DD HH24:MI:SS')"},
        {"TimestampMappedToDate", v10Dates, u"{ts '1999-01-02T03:04:05.5'}",
         u" TO_DATE('1999-01-02 03:04:05','YYYY-MM-DD HH24:MI:SS')"},
        {"TimeOfToday", v10DayTimes, u"{t '03:04:05'}",
         u" TO_TIMESTAMP(TO_CHAR (SYSDATE, 'DD') || '03:04:05','DDHH24:MI:SSXFF')"},
        {"TimeOfTodayOn8", v8DayTimes, u"{t '03:04:05'}",
         u" TO_DATE(TO_CHAR (SYSDATE, 'DD') || '03:04:05','DDHH24:MI:SS')"},
        {"PlainTime", {}, u"{t '03:04:05'}", u" TO_TIMESTAMP('03:04:05','HH24:MI:SSXFF')"},
        {"PlainTimeOn9", {v9}, u"{t '03:04:05'}", u" TO_TIMESTAMP('03:04:05','HH24:MI:SSXFF')"},
        {"TimestampWithZone", {}, u"{ts '1999-01-02 03:04:05+01:00'}", u"", "42000", 6022},
    };
    for (const EscapeCase& entry : cases) {
        check(entry);
    }
}

TEST_F(Escapes, FunctionsWithAnOracleNameKeepTheirArguments) {
    const EscapeCase cases[] = {
        {"Ascii", {}, u"{fn ASCII(a)}", u" ASCII(a)"},
        {"Char", {}, u"{fn CHAR(65)}", u" CHR(65)"},
        {"LCase", {}, u"{fn LCASE(a)}", u" LOWER(a)"},
        {"LTrim", {}, u"{fn LTRIM(a)}", u" LTRIM(a)"},
        {"Length", {}, u"{fn LENGTH(a)}", u" LENGTH(a)"},
        {"Replace", {}, u"{fn REPLACE(a, 'x', ?)}", u" REPLACE(a, 'x', ?)"},
        {"RTrim", {}, u"{fn RTRIM(a)}", u" RTRIM(a)"},
        {"Soundex", {}, u"{fn SOUNDEX(a)}", u" SOUNDEX(a)"},
        {"Substring", {}, u"{fn SUBSTRING(?, ?, ?)}", u" SUBSTR(?, ?, ?)"},
        {"UCase", {}, u"{fn UCASE(a)}", u" UPPER(a)"},
        {"Abs", {}, u"{fn ABS(a)}", u" ABS(a)"},
        {"Ceiling", {}, u"{fn CEILING(a)}", u" CEIL(a)"},
        {"Cos", {}, u"{fn COS(a)}", u" COS(a)"},
        {"Exp", {}, u"{fn EXP(a)}", u" EXP(a)"},
        {"Floor", {}, u"{fn FLOOR(a)}", u" FLOOR(a)"},
        {"Log", {}, u"{fn LOG(a)}", u" LN(a)"},
        {"Mod", {}, u"{fn MOD(a, 2)}", u" MOD(a, 2)"},
        {"Power", {}, u"{fn POWER(a, 2)}", u" POWER(a, 2)"},
        {"Round", {}, u"{fn ROUND(a, 2)}", u" ROUND(a, 2)"},
        {"Sign", {}, u"{fn SIGN(a)}", u" SIGN(a)"},
        {"Sin", {}, u"{fn SIN(a)}", u" SIN(a)"},
        {"Sqrt", {}, u"{fn SQRT(a)}", u" SQRT(a)"},
        {"Tan", {}, u"{fn TAN(a)}", u" TAN(a)"},
        {"Truncate", {}, u"{fn TRUNCATE(a, 1)}", u" TRUNC(a, 1)"},
        {"IfNull", {}, u"{fn IFNULL(a, 0)}", u" NVL(a, 0)"},
        {"CurDate", {}, u"{fn CURDATE()}", u" TRUNC(SYSDATE,'J')"},
        {"Now", {}, u"{fn NOW()}", u" SYSDATE"},
        {"User", {}, u"{fn USER()}", u" USER"},
        {"Nested", {}, u"{fn UCASE({fn LTRIM(a)})}", u" UPPER( LTRIM(a))"},
    };
    for (const EscapeCase& entry : cases) {
        check(entry);
    }
}

TEST_F(Escapes, DatePartsReadTheirFieldThroughToChar) {
    const EscapeCase cases[] = {
        {"DayOfMonth", {}, u"{fn DAYOFMONTH(d)}", u" TO_NUMBER(TO_CHAR(d,'DD'))"},
        {"DayOfWeek", {}, u"{fn DAYOFWEEK(d)}", u" TO_NUMBER(TO_CHAR(d,'D'))"},
        {"DayOfYear", {}, u"{fn DAYOFYEAR(d)}", u" TO_NUMBER(TO_CHAR(d,'DDD'))"},
        {"Hour", {}, u"{fn HOUR( d )}", u" TO_NUMBER(TO_CHAR(d,'HH24'))"},
        {"Minute", {}, u"{fn MINUTE(d)}", u" TO_NUMBER(TO_CHAR(d,'MI'))"},
        {"Month", {}, u"{fn MONTH(d)}", u" TO_NUMBER(TO_CHAR(d,'MM'))"},
        {"Quarter", {}, u"{fn QUARTER(d)}", u" TO_NUMBER(TO_CHAR(d,'Q'))"},
        {"Second", {}, u"{fn SECOND(d)}", u" TO_NUMBER(TO_CHAR(d,'SS'))"},
        {"Week", {}, u"{fn WEEK(d)}", u" TO_NUMBER(TO_CHAR(d,'WW'))"},
        {"Year", {}, u"{fn YEAR(?)}", u" TO_NUMBER(TO_CHAR(?,'YYYY'))"},
        {"JulianDay", {}, u"{fn JULIAN_DAY(d)}", u" TO_NUMBER(TO_CHAR(d,'J'))"},
        {"DayName", {}, u"{fn DAYNAME(d)}", u" TO_CHAR(d,'FMDay')"},
        {"MonthName", {}, u"{fn MONTHNAME(d)}", u" TO_CHAR(d,'FMMonth')"},
        {"TextAfterTheList", {}, u"{fn YEAR(d) x}", u"", "42000", 6041},
        {"NoArgument", {}, u"{fn YEAR()}", u"", "42000", 6040},
    };
    for (const EscapeCase& entry : cases) {
        check(entry);
    }
}

TEST_F(Escapes, BuiltFormsKeepTheOrderOfTheirMarkers) {
    const EscapeCase cases[] = {
        {"LocateTwo", {}, u"SELECT {fn LOCATE('b', col)} FROM t", u"SELECT  INSTR(col,'b') FROM t"},
        {"LocateThree", {}, u"{fn LOCATE('b', col, 3)}", u" INSTR(col,'b',3)"},
        {"LocateOneMarker", {}, u"{fn LOCATE(?, col)}", u" INSTR(col,?)"},
        {"LocateSwapsMarkers", {}, u"{fn LOCATE(?, ?)}", u"", "42000", 6022},
        {"Concat", {}, u"{fn CONCAT(?, ?)}", u" ((?)||(?))"},
        {"Insert", {}, u"{fn INSERT(a, 2, 3, 'x')}", u" (SUBSTR(a,1,(2)-1)||'x'||SUBSTR(a,(2)+(3)))"},
        {"InsertRepeatsAMarker", {}, u"{fn INSERT(?, 2, 3, 'x')}", u"", "42000", 6022},
        {"InsertSwapsMarkers", {}, u"{fn INSERT(a, 2, ?, ?)}", u"", "42000", 6022},
        {"Left", {}, u"{fn LEFT(?, ?)}", u" SUBSTR(?,1,?)"},
        {"Repeat", {}, u"{fn REPEAT('ab', 3)}", u" RPAD('ab',(3)*LENGTH('ab'),'ab')"},
        {"RepeatWithMarker", {}, u"{fn REPEAT(?, 3)}", u"", "42000", 6022},
        {"RepeatCountMarker", {}, u"{fn REPEAT('ab', ?)}", u" RPAD('ab',(?)*LENGTH('ab'),'ab')"},
        {"Right", {}, u"{fn RIGHT(a, n + 1)}", u" SUBSTR(a,-(n + 1))"},
        {"Space", {}, u"{fn SPACE(4)}", u" RPAD(' ',4)"},
        {"Log10", {}, u"{fn LOG10(a)}", u" LOG(10,a)"},
        {"SecondsSinceMidnight",
         {},
         u"{fn SECONDS_SINCE_MIDNIGHT(d)}",
         u" ((TO_NUMBER(TO_CHAR(d,'HH24'))*60+TO_NUMBER(TO_CHAR(d,'MI')))*60+TO_NUMBER(TO_CHAR(d,'SS')))"},
        {"SecondsSinceMidnightOfAMarker", {}, u"{fn SECONDS_SINCE_MIDNIGHT(?)}", u"", "42000", 6022},
        {"ArgumentWithCommaInside", {}, u"{fn LEFT(f(a, b), 2)}", u" SUBSTR(f(a, b),1,2)"},
    };
    for (const EscapeCase& entry : cases) {
        check(entry);
    }
}

TEST_F(Escapes, ConvertWritesTheConversionOfTheTargetType) {
    const EscapeCase cases[] = {
        {"ToNumber", {}, u"{fn CONVERT(x, SQL_INTEGER)}", u" TO_NUMBER(x)"},
        {"ToChar", {}, u"{fn CONVERT(x, sql_varchar)}", u" TO_CHAR(x)"},
        {"ToTimestamp", {}, u"{fn CONVERT(x, SQL_TIMESTAMP)}", u" TO_TIMESTAMP(x, 'YYYY-MM-DD HH24:MI:SSXFF')"},
        {"ToDateOn8", {v8}, u"{fn CONVERT(x, SQL_DATE)}", u" TO_DATE(x)"},
        {"ToWideText", {}, u"{fn CONVERT(x, SQL_WCHAR)}", u"", "42000", 6045},
        {"ToTime", {}, u"{fn CONVERT(x, SQL_TIME)}", u"", "42000", 6045},
        {"NoType", {}, u"{fn CONVERT(x)}", u"", "42000", 6045},
    };
    for (const EscapeCase& entry : cases) {
        check(entry);
    }
}

TEST_F(Escapes, TimestampArithmeticKnowsDaysAndMonths) {
    const EscapeCase cases[] = {
        {"AddDays", {}, u"{fn TIMESTAMPADD(SQL_TSI_DAY, 1, d)}", u" (d+1)"},
        // Both markers keep their order: the sum is written the other way round.
        {"AddDaysOfMarkers", {}, u"{fn TIMESTAMPADD(SQL_TSI_DAY, ?, ?)}", u" (?+?)"},
        {"AddMonths", {}, u"{fn TIMESTAMPADD( SQL_TSI_MONTH , 2, d)}", u" ADD_MONTHS (d,2)"},
        {"AddMonthsOfMarkers", {}, u"{fn TIMESTAMPADD(SQL_TSI_MONTH, ?, ?)}", u"", "42000", 6022},
        {"DiffDays",
         {},
         u"{fn TIMESTAMPDIFF(SQL_TSI_DAY, a, b)}",
         u" TRUNC (TO_DATE(TO_CHAR(b,'YYYY-MM-DD'),'YYYY-MM-DD')-TO_DATE(TO_CHAR(a,'YYYY-MM-DD'),'YYYY-MM-DD'))"},
        {"DiffDaysOn8", {v8}, u"{fn TIMESTAMPDIFF(SQL_TSI_DAY, d+1, b)}", u" TRUNC (b-(d+1))"},
        {"DiffMonths", {}, u"{fn TIMESTAMPDIFF(SQL_TSI_MONTH, a, ?)}", u" TRUNC (MONTHS_BETWEEN (?,a))"},
        {"DiffOfMarkers", {}, u"{fn TIMESTAMPDIFF(SQL_TSI_DAY, ?, ?)}", u"", "42000", 6022},
        {"Hours", {}, u"{fn TIMESTAMPDIFF(SQL_TSI_HOUR, a, b)}", u"", "HYC00"},
        {"LowerCaseInterval", {}, u"{fn TIMESTAMPADD(sql_tsi_day, 1, d)}", u"", "42000"},
        {"UnknownUnit", {}, u"{fn TIMESTAMPADD(SQL_TSI_DECADE, 1, d)}", u"", "42000"},
        {"NoComma", {}, u"{fn TIMESTAMPADD(SQL_TSI_DAY)}", u"", "42000", 6040},
    };
    for (const EscapeCase& entry : cases) {
        check(entry);
    }
}

TEST_F(Escapes, FunctionsWithoutAnOracleFormAreRefused) {
    for (std::u16string_view given : {u"{fn PI()}", u"{fn ACOS(a)}", u"{fn DIFFERENCE(a, b)}", u"{fn CURTIME()}",
                                      u"{fn DATABASE()}", u"{fn CHAR_LENGTH(a)}", u"{fn NOSUCH(a)}"}) {
        check({"Unsupported", {}, given, u"", "42000", 6022});
    }
}

TEST_F(Escapes, CallsBecomeBlocks) {
    const EscapeCase cases[] = {
        {"WithoutArguments", {}, u"{call P()}", u" BEGIN P; END;"},
        {"EmptyListWithBlank", {}, u"{call P( )}", u" BEGIN P; END;"},
        {"WithArguments", {}, u"{call P(1)}", u" BEGIN P(1); END;"},
        {"WithMarkers", {}, u"{call APP.P(?, ?)}", u" BEGIN APP.P(?, ?); END;"},
        {"WithoutList", {}, u"{call P}", u" BEGIN P; END;"},
        {"ReturnValue", {}, u"{? = call f(?)}", u" BEGIN ? := f(?); END;"},
        {"LikeEscape",
         {},
         u"SELECT * FROM t WHERE a LIKE 'x\\_%' {escape '\\'}",
         u"SELECT * FROM t WHERE a LIKE 'x\\_%'  ESCAPE '\\'"},
        {"Binary", {}, u"SELECT {b '0A1B'}", u"SELECT  '0A1B'"},
        {"Interval", {}, u"SELECT {INTERVAL '1' DAY}", u"", "42000", 6022},
    };
    for (const EscapeCase& entry : cases) {
        check(entry);
    }
}

TEST_F(Escapes, ALongBinaryLiteralIsSentAsHexadecimalText) {
    const std::u16string digits(4000, u'A');
    ASSERT_EQ(translate({}, u"{b '" + digits + u"'}"), Status::Ok) << errors.describe();
    EXPECT_EQ(sql.view(), u" '0x" + digits + u"'");
}

TEST_F(Escapes, OuterJoinsStayAnsiFrom9AndTakeTheMarkBefore) {
    const EscapeCase cases[] = {
        {"Ansi",
         {v9},
         u"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.y}",
         u"SELECT * FROM  a LEFT OUTER JOIN b ON a.x = b.y"},
        {"LeftWithWhere",
         {v8},
         u"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.y} WHERE a.z = 1",
         u"SELECT * FROM  a , b WHERE a.x = b.y (+) AND ( a.z = 1)"},
        {"LeftWithoutWhere",
         {v8},
         u"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.y AND a.v > 2} ORDER BY 1",
         u"SELECT * FROM  a , b  WHERE a.x = b.y (+) AND a.v > 2 ORDER BY 1"},
        {"Right",
         {v8},
         u"SELECT * FROM {oj a RIGHT OUTER JOIN b ON a.x = b.y}",
         u"SELECT * FROM  a , b WHERE a.x (+) = b.y "},
        {"MarkInsideParentheses",
         {v8},
         u"SELECT * FROM {oj a LEFT OUTER JOIN b ON (a.x = b.y)}",
         u"SELECT * FROM  a , b WHERE (a.x = b.y (+)) "},
        {"NoMarkBehindALiteral",
         {v8},
         u"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = 'k'}",
         u"SELECT * FROM  a , b WHERE a.x = 'k' "},
        {"InASubquery",
         {v8},
         u"SELECT * FROM t WHERE c IN (SELECT a.c FROM {oj a LEFT OUTER JOIN b ON a.x = b.y})",
         u"SELECT * FROM t WHERE c IN (SELECT a.c FROM  a , b WHERE a.x = b.y (+) )"},
        {"JoinsInARow",
         {v8},
         u"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON b.y = c.y} WHERE a.z = 1",
         u"SELECT * FROM  a , b , c WHERE a.x = b.x (+) AND b.y = c.y (+) AND ( a.z = 1)"},
        {"NestedJoin",
         {v8},
         u"SELECT * FROM {oj a LEFT OUTER JOIN b RIGHT OUTER JOIN c ON b.y = c.y ON a.x = b.x}",
         u"SELECT * FROM  a , b , c WHERE a.x = b.x (+) AND b.y (+) = c.y "},
        {"Full", {v8}, u"SELECT * FROM {oj a FULL OUTER JOIN b ON a.x = b.y}", u"", "42000", 6022},
        {"NoJoin", {v8}, u"SELECT * FROM {oj a, b}", u"", "42000", 6046},
        {"NoOn", {v8}, u"SELECT * FROM {oj a LEFT OUTER JOIN b}", u"", "42000", 6047},
    };
    for (const EscapeCase& entry : cases) {
        check(entry);
    }
}

} // namespace
} // namespace vantorel::test
