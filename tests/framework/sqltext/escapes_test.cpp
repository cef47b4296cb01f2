/*
 * Sends SQL with ODBC escape clauses through the driver manager to the in-memory driver and
 * compares what comes out. The driver writes each clause as its kind or function number followed
 * by the argument, so the expected texts show how the framework split and classified it.
 * Translation goes through SQLNativeSqlW, where a refusal comes back as diagnostics in place of
 * the text. Marker counting goes through a prepared statement instead.
 */
#include "tests/framework/memory_driver/memory_fixture.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class Escapes : public MemoryDriverTest {
protected:
    /// The translation, or the diagnostics of a failure.
    std::string translate(const std::string& sql) {
        // Translations can be longer than their source, hence the generous buffer. It is also
        // larger than the result, so c_str() below ends the text at the terminator that the call
        // wrote.
        std::u16string native(4 * sql.size() + 100, u'\0');
        SQLINTEGER length = 0;
        const SQLRETURN result = SQLNativeSqlW(connection(), sqlText(utf16(sql)), SQL_NTS, sqlText(native),
                                               static_cast<SQLINTEGER>(native.size()), &length);
        return result == SQL_SUCCESS ? utf8(native.c_str()) : connection().messages();
    }
};

TEST_F(Escapes, DriverReceivesEachClauseWithItsKindAndArgument) {
    // The number of arguments can choose the function: LOCATE with two is FN67, with three FN10.
    // Commas in quotes or inner parentheses do not separate arguments. Inner escapes come first,
    // so UCASE(a) is already FN18(a) when CONCAT joins its two arguments with ||.
    const std::pair<std::string, std::string> cases[] = {
        {"a={d '2001-02-03'}.", "a= KIND1 2001-02-03."},
        {"{d\r\n\t'2001-02-03'\r\n}", " KIND1 2001-02-03"},
        {"{ T N'10:11:12' }", " KIND0 10:11:12"},
        {"{ts '2001-02-03 10:11:12.123456789'}", " KIND2 2001-02-03 10:11:12.123456789"},
        {"{ts '2001-02-03 10:11:12+01:00'}", " KIND3 2001-02-03 10:11:12+01:00"},
        {"{interval '3 4' day to hour}", " KIND16 '3 4' day to hour"},
        {"{? = call p(1)}", " KIND8 p(1)"},
        {"{fn LOCATE('a,', f(b, c))}{fn locate(a, b, 1)}{fn other()}", " FN67('a,', f(b, c)) FN10(a, b, 1) FN0()"},
        {"{fn CONCAT({fn UCASE(a)}, f(1, 2))}", " ( FN18(a))||( f(1, 2))"},
        {"--(*vendor(Microsoft),product(ODBC) fn PI()*)-- x", " FN33() x"},
        {"--(*vendor(other),product(x) {fn PI()} *)--", "--(*vendor(other),product(x) {fn PI()} *)--"},
        {"{nothing {fn PI()}}", "{nothing  FN33()}"},
        {"a {escape '\\'} {fn PI()}", "a {escape '\\'}  FN33()"},
        {"'{' \"{\" /* { ' */ {fn PI()} -- it's {\n{fn PI()}", "'{' \"{\" /* { ' */  FN33() -- it's {\n FN33()"},
    };
    for (const auto& [sql, native] : cases) {
        EXPECT_EQ(translate(sql), native);
    }
}

TEST_F(Escapes, MalformedClauseIsRefusedWithItsReason) {
    // The 200000 open braces check that very deep nesting ends in an ordinary error.
    const std::pair<std::string, std::string> cases[] = {
        {"{fn UCASE(a)", "is not closed"},       {std::string(200000, '{'), "is not closed"},
        {"{d '2001-2-3'}", "date escape"},       {"{d 2001'02'03}", "date escape"},
        {"{t '10:11:12.5'}", "time escape"},     {"{ts '1'}", "timestamp escape"},
        {"{fn }", "names no function"},          {"{? call p}", "unknown keyword"},
        {"{interval '3'}", "unknown keyword"},   {"--(* fn PI() *)--", "long form"},
        {"{fn CONCAT(a)}", "too few arguments"}, {"{fn CONCAT(a, b) c}", "Unexpected text"},
    };
    for (const auto& [sql, reason] : cases) {
        // Only the start of the statement is printed, as one case is 200000 characters long.
        EXPECT_THAT(translate(sql), HasSubstr(reason)) << sql.substr(0, 40);
        EXPECT_THAT(connection().states(), ElementsAre("42000"));
    }
}

TEST_F(Escapes, MarkersAreCountedInsideEscapesButNotInQuotesOrComments) {
    // The apostrophe in the comment must not open a string, or the markers after it would be lost.
    // One marker outside the escape and two inside make three.
    ASSERT_SQL(statement(), statement().prepare("ECHO '?' /* it's ? */ ? {fn CONCAT(?, {fn UCASE(?)})} -- ?"));
    SQLSMALLINT markers = 0;
    ASSERT_SQL(statement(), SQLNumParams(statement(), &markers));
    EXPECT_EQ(markers, 3);
}

} // namespace
} // namespace vantorel::test
