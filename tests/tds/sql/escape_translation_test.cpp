#include "tds/sql/escape_translation.h"

#include "framework/sqltext/sql_string.h"
#include "tests/error_fixture/error_fixture.h"

#include <string>

namespace vantorel::test {
namespace {

using testing::ElementsAre;

std::string utf8(std::u16string_view text) {
    return {text.begin(), text.end()};
}

struct Server {
    bool tds73 = true;
    bool timestampsAsString = true;
};

constexpr Server tds72{.tds73 = false};
constexpr Server tds73{};
constexpr Server tds73WithoutTimestampStrings{.timestampsAsString = false};

class EscapeTranslation : public ErrorTest {
protected:
    Status translate(std::u16string_view sql, Server server = tds73) {
        errors.clear();
        SswpEscapeSettings settings;
        settings.translateTime = server.tds73;
        settings.translateTimestamp = server.tds73 && server.timestampsAsString;
        EXPECT_EQ(text.assign(sql), Status::Ok);
        return translateSswpEscapes(text, settings, outcome);
    }

    BaseSqlStringW text;
    EscapeOutcome outcome;
};

TEST_F(EscapeTranslation, ClausesBecomeTransactSql) {
    const struct {
        std::u16string_view sql;
        std::u16string_view translated;
        Server server = tds73;
    } cases[] = {
        {u"{call p(?, ?)}", u" EXEC p ?, ?"},
        {u"{call p}", u" EXEC p"},
        {u"{ CALL dbo.p() }", u" EXEC dbo.p "},
        {u"{call p(, ?, )}", u" EXEC p DEFAULT, ?, DEFAULT"},
        {u"{call p('a,)', \"b(\")}", u" EXEC p 'a,)', \"b(\""},
        {u"{call p(f(1, 2), ?) trailing}", u" EXEC p f(1, 2), ?"},
        {u"{?=call p(?)}", u" EXEC ?=p ?"},
        {u"{ ? = call p}", u" EXEC ?=p"},
        {u"--(*vendor(Microsoft),product(ODBC) call p(?)*)--", u" EXEC p ?"},
        {u"--(*vendor(Other),product(ODBC) call p*)--", u"--(*vendor(Other),product(ODBC) call p*)--"},
        {u"select {fn UCASE(name)} from t", u"select {fn UCASE(name)} from t"},
        {u"{d '2020-01-31'}", u"{d '2020-01-31'}"},
        {u"{oj a left outer join b on a.x = b.x}", u"{oj a left outer join b on a.x = b.x}"},
        {u"{t '10:20:30'}", u"{t '10:20:30'}", tds72},
        {u"{ts '2020-01-31 10:20:30'}", u"{ts '2020-01-31 10:20:30'}", tds72},
        {u"{t '10:20:30'}", u" '10:20:30'"},
        {u"{ts '2020-01-31 10:20:30.123'}", u" '2020-01-31 10:20:30.123'"},
        {u"{ts '2020-01-31 10:20:30'}", u"{ts '2020-01-31 10:20:30'}", tds73WithoutTimestampStrings},
        {u"{INTERVAL '1' YEAR}", u" 'INTERVAL''1'' YEAR'"},
        {u"{b '0A1B'}", u" 0x0A1B"},
        {u"{b ''}", u" 0x"},
        {u"where x like 'a\\_%' {escape '\\'}", u"where x like 'a\\_%'  ESCAPE'\\'"},
        {u"select 1 {L anything}", u"select 1  "},
        {u"select '{call p}', [{call q}] from t -- {call r}", u"select '{call p}', [{call q}] from t -- {call r}"},
        {u"{call p({fn ucase(?)}, {b '0F'})}", u" EXEC p {fn ucase(?)},  0x0F"},
    };
    for (const auto& test : cases) {
        ASSERT_EQ(translate(test.sql, test.server), Status::Ok) << utf8(test.sql) << errors.describe();
        EXPECT_EQ(utf8(text.view()), utf8(test.translated)) << utf8(test.sql);
    }
}

TEST_F(EscapeTranslation, CallsAreReportedWithTheirMarkers) {
    ASSERT_EQ(translate(u"{?=call p(?, {fn ucase(?)})}"), Status::Ok);
    EXPECT_EQ(outcome.callKind, CallEscapeKind::CallWithReturnValue);
    EXPECT_EQ(outcome.markerCount, 3U);
    EXPECT_FALSE(outcome.returnMarkerDropped);

    ASSERT_EQ(translate(u"select ? from t where {fn abs(?)} > 0"), Status::Ok);
    EXPECT_EQ(outcome.callKind, CallEscapeKind::None);
    EXPECT_EQ(outcome.markerCount, 2U);

    ASSERT_EQ(translate(u"{call p(?)}"), Status::Ok);
    EXPECT_EQ(outcome.callKind, CallEscapeKind::Call);
}

TEST_F(EscapeTranslation, MalformedClausesAreSyntaxErrors) {
    const struct {
        std::u16string_view sql;
        std::int32_t message;
    } cases[] = {
        {u"{call p(?)", 6021},
        {u"--(*vendor(Microsoft),product(ODBC) call p", 6021},
        {u"--(*vendor(Microsoft),product(ODBC) unknown p*)--", 6005},
        {u"--(*vendor Microsoft call p*)--", 6028},
        {u"{? call p}", 6005},
        {u"{?= p}", 6005},
        {u"{t 10:20:30}", 6079},
        {u"{t '10:20'}", 6030},
        {u"{t '10:2a:30'}", 6030},
        {u"{ts '2020-01-31 10:20:30.'}", 6031},
        {u"{ts '2020-01-31'}", 6031},
        {u"{ts '2020-01-31 10:20:30.1234567890'}", 6031},
        {u"{ts 2020-01-31 10:20:30}", 6079},
        {u"{encrypt 'abc'}", 6005},
        {u"{encrypt n'abc'}", 6005},
        {u"{encrypt N'ab' 'c'}", 6005},
        // What follows 0x must stay a constant: quotes and words would become statements of their own.
        {u"{b '0A' + 'x'}", 6005},
        {u"{b '00''; drop table t'}", 6005},
        {u"{b 0A1G}", 6005},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(translate(test.sql), Status::Failed) << utf8(test.sql);
        EXPECT_THAT(errors.states(), ElementsAre("42000")) << utf8(test.sql);
        ASSERT_FALSE(errors.numbers().empty()) << utf8(test.sql);
        EXPECT_EQ(errors.numbers().back().number(), test.message) << utf8(test.sql) << errors.describe();
    }
}

TEST_F(EscapeTranslation, CallWithoutClosingParenthesisFails) {
    EXPECT_EQ(translate(u"{call p(?, ?}"), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("42000"));
}

TEST_F(EscapeTranslation, EncryptWritesTheLoginScrambling) {
    // Each byte of the UTF-16LE text has its halves swapped and is then xor-ed with 0xA5: 'a' 00 gives B3 A5.
    ASSERT_EQ(translate(u"insert into t values ({encrypt N'abc'})"), Status::Ok);
    EXPECT_EQ(utf8(text.view()), "insert into t values ( 0xB3A583A593A5 )");

    // A doubled quote is one quote of the value: a ' b.
    ASSERT_EQ(translate(u"{encrypt N'a''b'}"), Status::Ok) << errors.describe();
    EXPECT_EQ(utf8(text.view()), " 0xB3A5D7A583A5 ");
}

TEST_F(EscapeTranslation, EncryptTakesValuesOfAnyLength) {
    const std::u16string secret(500, u'a');
    ASSERT_EQ(translate(u"{encrypt N'" + secret + u"'}"), Status::Ok) << errors.describe();
    std::string expected = " 0x";
    for (std::size_t index = 0; index < secret.size(); ++index) {
        expected += "B3A5";
    }
    EXPECT_EQ(utf8(text.view()), expected + " ");
}

} // namespace
} // namespace vantorel::test
