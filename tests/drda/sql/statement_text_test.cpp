/*
 * Checks the helpers that scan and rewrite statement text before it is sent, without a server.
 * Most tests walk a table of input and expected output, widen the input to UTF-16, call one helper
 * and narrow the result for comparison. A theme common to many of them is that words, markers and
 * separators inside quotes or comments must not be taken for syntax. The suites derived from
 * ErrorTest also look at the recorded errors.
 */
#include "drda/sql/statement_text.h"

#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace vantorel::test {
namespace {

// Widens byte by byte, which is right for ASCII, the only text the tables hold.
std::u16string wide(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string narrow(std::u16string_view text) {
    return {text.begin(), text.end()};
}

// The rewrite needs the upper-case word LIMIT, something other than FROM ahead of it, and a count
// of digits that ends the statement. So 10 + 5 and 2.5 leave the text alone, and so does LIMIT
// right behind FROM, where it is a table name. Blanks are kept: LIMIT   7 becomes FETCH FIRST   7
// ROWS ONLY.
TEST(RewriteLimitClause, OnlyTheTrailingWordLimitWithItsCount) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM T LIMIT 10", "SELECT * FROM T FETCH FIRST 10 ROWS ONLY"},
        {"SELECT * FROM T  LIMIT   7", "SELECT * FROM T  FETCH FIRST   7 ROWS ONLY"},
        {"SELECT * FROM T limit 10", "SELECT * FROM T limit 10"},
        {"SELECT * FROM T LIMIT 5", "SELECT * FROM T FETCH FIRST 5 ROWS ONLY"},
        {"SELECT * FROM LIMIT 5", "SELECT * FROM LIMIT 5"},
        {"SELECT * FROM T WHERE CREDIT_LIMIT > 5", "SELECT * FROM T WHERE CREDIT_LIMIT > 5"},
        {"SELECT * FROM T WHERE A = 'LIMIT 5'", "SELECT * FROM T WHERE A = 'LIMIT 5'"},
        {"SELECT * FROM T WHERE A = 1 -- LIMIT 5", "SELECT * FROM T WHERE A = 1 -- LIMIT 5"},
        {"SELECT * FROM T /* LIMIT */ WHERE A = 5", "SELECT * FROM T /* LIMIT */ WHERE A = 5"},
        {"SELECT * FROM T LIMIT 10 + 5", "SELECT * FROM T LIMIT 10 + 5"},
        {"SELECT * FROM T LIMIT 2.5", "SELECT * FROM T LIMIT 2.5"},
        {"SELECT * FROM T WHERE A = 12345678901", "SELECT * FROM T WHERE A = 12345678901"},
    };
    for (const auto& [text, expected] : cases) {
        std::u16string statement = wide(text);
        // The return value must say whether the text was changed, so the expected flag is derived
        // by comparing the two columns.
        EXPECT_EQ(rewriteLimitClause(statement), std::string_view(text) != expected) << text;
        EXPECT_EQ(narrow(statement), expected);
    }
}

// A line end or tab outside quotes becomes one blank, and a line comment becomes one blank
// together with its line end. Without that, joining the lines would pull the next line into the
// comment. This is why A -- the key and FROM end up two blanks apart: one stood ahead of the
// comment, one replaces it. Quoted text keeps its line end, and -- inside a block comment starts
// nothing.
TEST(StripControlCharacters, LineCommentsGoWithTheirLineEnd) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT A\nFROM T\tWHERE B = 1", "SELECT A FROM T WHERE B = 1"},
        {"SELECT A -- the key\nFROM T WHERE B = 1", "SELECT A  FROM T WHERE B = 1"},
        {"SELECT '--\n' FROM T\nWHERE B = 1", "SELECT '--\n' FROM T WHERE B = 1"},
        {"SELECT \"a--b\" FROM T -- last", "SELECT \"a--b\" FROM T  "},
        {"SELECT A /* -- */ FROM T\nWHERE B = 1", "SELECT A /* -- */ FROM T WHERE B = 1"},
    };
    for (const auto& [text, expected] : cases) {
        std::u16string statement = wide(text);
        ASSERT_EQ(stripControlCharacters(statement), Status::Ok);
        EXPECT_EQ(narrow(statement), expected) << text;
    }
}

// Semicolons count only when another statement follows. The body of a CREATE PROCEDURE is one
// statement despite its semicolons, but a separator ahead of the CREATE still counts.
TEST(HasStatementSeparator, SkipsQuotesCommentsAndTheTrailingSeparator) {
    const std::pair<const char*, bool> cases[] = {
        {"INSERT INTO T VALUES (1); INSERT INTO T VALUES (2)", true},
        {"UPDATE T SET A=1;  ", false},
        {"UPDATE T SET A=1 ; ;\n", false},
        {"SELECT ';' FROM T", false},
        {"SELECT `;` FROM T", false},
        {"SELECT A FROM T -- ; DROP TABLE T\n", false},
        {"SELECT A /* ; */ FROM T", false},
        {"CREATE PROCEDURE P() BEGIN UPDATE T SET A = 1; END", false},
        {"INSERT INTO T VALUES (1); CREATE PROCEDURE P() BEGIN UPDATE T SET A = 1; END", true},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(hasStatementSeparator(wide(text)), expected) << text;
    }
    EXPECT_EQ(narrow(trimStatementEnd(u"UPDATE T SET A=1; ;\t")), "UPDATE T SET A=1");
    // A text of nothing but blanks and separators shrinks to an empty one.
    EXPECT_EQ(trimStatementEnd(u" ; ;"), u"");
}

// Three statements come from this text: the second of the two adjacent semicolons yields no empty
// entry, and neither the quoted semicolon nor the one in the comment splits.
TEST(SplitBatch, NumbersMarkersOverTheWholeTextAsTheMarkerScanDoes) {
    const std::vector<NrqBatchStatement> statements =
        splitBatch(u"INSERT INTO T VALUES (?, '?;') ;; -- a ? ; in a comment\n"
                   u"UPDATE T SET A = 1 /* ? */; DELETE FROM T WHERE A = ? OR B = ?  ");
    ASSERT_EQ(statements.size(), 3U);
    EXPECT_EQ(narrow(statements[0].text), "INSERT INTO T VALUES (?, '?;')");
    // Markers are numbered from 1, and the ? inside the quotes is not counted.
    EXPECT_EQ(std::tie(statements[0].firstMarker, statements[0].lastMarker), std::make_tuple(1, 1));
    // A comment stays with the statement it precedes, and the leading blank is kept while trailing
    // ones are cut.
    EXPECT_EQ(narrow(statements[1].text), " -- a ? ; in a comment\nUPDATE T SET A = 1 /* ? */");
    // Zero for both ends means that the statement has no marker.
    EXPECT_EQ(std::tie(statements[1].firstMarker, statements[1].lastMarker), std::make_tuple(0, 0));
    EXPECT_EQ(narrow(statements[2].text), " DELETE FROM T WHERE A = ? OR B = ?");
    // Numbering runs on over the batch: marker 1 went to the INSERT, so the DELETE holds 2 and 3.
    EXPECT_EQ(std::tie(statements[2].firstMarker, statements[2].lastMarker), std::make_tuple(2, 3));

    EXPECT_EQ(splitBatch(u"INSERT INTO T VALUES (1);").size(), 1U);
    EXPECT_TRUE(splitBatch(u" ; ").empty());
}

TEST(CallStatements, RecogniseTheCallAndItsLiteralArguments) {
    EXPECT_TRUE(isCallStatementText(u"  call  myschema.proc('x', 5)"));
    // The keyword must end as a word, so CALLS is not a call.
    EXPECT_FALSE(isCallStatementText(u"CALLS"));
    EXPECT_FALSE(isCallStatementText(u"SELECT 1"));

    EXPECT_TRUE(hasLiteralCallArguments(u"call  myschema.proc('x', 5)", false));
    EXPECT_TRUE(hasLiteralCallArguments(u"CALL P(?, 5)", false));
    // A quoted procedure name is not an argument, and neither is the 5 in the trailing comment of
    // the next case.
    EXPECT_FALSE(hasLiteralCallArguments(u"CALL \"MyProc\"(?)", false));
    EXPECT_FALSE(hasLiteralCallArguments(u"CALL P(?) -- 5", false));
    EXPECT_FALSE(hasLiteralCallArguments(u"CALL P", false));
    EXPECT_FALSE(hasLiteralCallArguments(u"CALL P(?, NAN)", false));
    // The flag decides about NaN: with true it counts as a literal, while NAN with false does not.
    EXPECT_TRUE(hasLiteralCallArguments(u"CALL P(?, NaN)", true));
}

class ProcedureNames : public ErrorTest {};

// A prefix is added only when midra is set and the call names no schema; alternateId then wins
// over collection. Unquoted names turn to upper case, quoted ones keep theirs, and a leading point
// with nothing before it is dropped.
TEST_F(ProcedureNames, AreUnquotedUpperCasedAndPrefixedOnMidra) {
    struct Case {
        const char* text;
        ProcedureNaming naming;
        const char* expected;
    };
    const Case cases[] = {
        {"call  myschema.proc('x', 5)", {}, "MYSCHEMA.PROC"},
        {"CALL \"MyProc\"(?)", {}, "MyProc"},
        {"CALL .p1 (?)", {}, "P1"},
        {"CALL PROC1(?)", {.midra = true, .collection = u"COLL"}, "COLL.PROC1"},
        {"CALL PROC1(?)", {.midra = true, .alternateId = u"ALT", .collection = u"COLL"}, "ALT.PROC1"},
        {"CALL S.PROC1(?)", {.midra = true, .collection = u"COLL"}, "S.PROC1"},
        {"CALL PROC1(?)", {.midra = false, .collection = u"COLL"}, "PROC1"},
        {"CALL PROC1(?)", {.midra = true}, "PROC1"},
    };
    for (const Case& row : cases) {
        std::u16string name;
        ASSERT_EQ(extractProcedureName(wide(row.text), row.naming, name), Status::Ok) << errors.describe();
        EXPECT_EQ(narrow(name), row.expected) << row.text;
    }
}

TEST_F(ProcedureNames, LongerThanTheBufferFailNothingCut) {
    // Five characters short of the limit, which is just the room that COLL and its point need.
    const std::u16string longest(maxProcedureNameLength - 5, u'P');
    std::u16string name = u"untouched";
    ASSERT_EQ(extractProcedureName(u"CALL " + longest + u"(?)", {.midra = true, .collection = u"COLL"}, name),
              Status::Ok);
    // A name of exactly the greatest length is still accepted.
    EXPECT_EQ(name.size(), maxProcedureNameLength);

    name = u"untouched";
    // COLLS is one letter longer, so the full name exceeds the limit by one character.
    EXPECT_EQ(extractProcedureName(u"CALL " + longest + u"(?)", {.midra = true, .collection = u"COLLS"}, name),
              Status::Failed);
    // The output must keep its old content on failure; a shortened name could call a different
    // procedure.
    EXPECT_EQ(name, u"untouched");
    ASSERT_EQ(errors.numbers().size(), 1U);
    EXPECT_EQ(errors.numbers()[0].number(), 6020);
    EXPECT_EQ(errors.states(), std::vector<std::string>{"HY090"});
    EXPECT_NE(errors.texts()[0].find("127"), std::string::npos) << errors.describe();
}

// One blank is allowed ahead of the parenthesis and one behind it; two in either place hide the
// marker. Case does not matter, and the text may end right behind the marker or, without a match,
// right behind the parenthesis.
TEST(CastMarkers, AreFoundWithAtMostOneBlank) {
    const std::pair<const char*, bool> cases[] = {
        {"SELECT CAST(? AS INT) FROM T", true},
        {"SELECT CAST( ? AS VARCHAR(20)) FROM T", true},
        {"SELECT CAST ( ? AS INT) FROM T", true},
        {"SELECT CAST  (? AS INT) FROM T", false},
        {"SELECT cast(?", true},
        {"SELECT CAST(A AS INT) FROM T", false},
        {"SELECT CAST(  ? AS INT) FROM T", false},
        {"CAST(", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(hasCastParameterMarker(wide(text)), expected) << text;
    }
}

class CastTypes : public ErrorTest {};

// The result is indexed by marker, not by CAST, and covers both statements of the batch.
TEST_F(CastTypes, OneEntryPerMarkerOfTheWholeText) {
    const std::u16string text = u"SELECT CAST( ? AS VARCHAR(20)), CAST(? AS DECIMAL(5,2)), ?, CAST(? AS int) FROM T; "
                                u"VALUES CAST(? AS VARCHAR (7))";
    std::vector<std::size_t> markers;
    // Collects every ? without regard to quotes or comments, which will do because this text has
    // none of them around a marker.
    for (std::size_t position = text.find(u'?'); position != std::u16string::npos;
         position = text.find(u'?', position + 1)) {
        markers.push_back(position);
    }
    std::vector<std::optional<CastParameterType>> types;
    ASSERT_EQ(describeCastParameters(text, markers, types), Status::Ok) << errors.describe();
    ASSERT_EQ(types.size(), 5U);
    ASSERT_TRUE(types[0]);
    EXPECT_EQ(std::tie(types[0]->sqldaType, types[0]->length), std::make_tuple(448, 20));
    // The entry is present but empty for DECIMAL, just as for the next marker, which has no CAST
    // at all. Keeping both places is what lets later markers hold their index.
    EXPECT_FALSE(types[1]);
    EXPECT_FALSE(types[2]);
    ASSERT_TRUE(types[3]);
    EXPECT_EQ(types[3]->sqldaType, 496);
    ASSERT_TRUE(types[4]);
    // The blank between VARCHAR and its length does no harm.
    EXPECT_EQ(std::tie(types[4]->sqldaType, types[4]->length), std::make_tuple(448, 7));
}

// 70000 is above 65535, the largest value of sixteen bits, and must be refused, not wrapped around
// to 4464.
TEST_F(CastTypes, AVarcharLengthBeyondSixteenBitsFails) {
    const std::u16string text = u"SELECT CAST(? AS VARCHAR(70000)) FROM T";
    const std::size_t markers[] = {text.find(u'?')};
    std::vector<std::optional<CastParameterType>> types;
    EXPECT_EQ(describeCastParameters(text, markers, types), Status::Failed);
    EXPECT_EQ(errors.numbers().size(), 1U);
    EXPECT_EQ(errors.numbers()[0].number(), 2701);
}

// The FROM inside the parentheses of a subquery is passed over, so the outer T is found. A point
// within quotes belongs to the name, as in T.1, and names keep their case. Without a FROM both
// parts are empty.
TEST(FromClauseNames, TakeTheFirstNameWithoutItsQuotes) {
    struct Case {
        const char* text;
        const char* schema;
        const char* table;
    };
    const Case cases[] = {
        {"SELECT A FROM S.T WHERE B = 1", "S", "T"},
        {"SELECT A FROM \"My S\".\"T.1\", U", "My S", "T.1"},
        {"SELECT (SELECT 1 FROM X) FROM T", "", "T"},
        {"select a from t", "", "t"},
        {"VALUES 1", "", ""},
    };
    for (const Case& row : cases) {
        const FromClauseNames names = fromClauseNames(wide(row.text), u'"');
        EXPECT_EQ(narrow(names.schema), row.schema) << row.text;
        EXPECT_EQ(narrow(names.table), row.table) << row.text;
    }
}

// The addition goes behind a blank, and only if nothing follows the parenthesis that closes the
// first group; the nested pair of DECIMAL(5, 2) does not end it. Without a group it goes to the
// end. Text behind the group or a group left open leaves the statement as it was, and the call
// still answers Ok.
TEST(AppendCreateTableString, OnlyWhereTheFirstGroupEndsTheStatement) {
    const std::pair<const char*, const char*> cases[] = {
        {"CREATE TABLE T (A INT)", "CREATE TABLE T (A INT) IN TS1"},
        {"CREATE TABLE T (A DECIMAL(5, 2), B INT)", "CREATE TABLE T (A DECIMAL(5, 2), B INT) IN TS1"},
        {"CREATE TABLE T (A INT) CCSID UNICODE", "CREATE TABLE T (A INT) CCSID UNICODE"},
        {"CREATE TABLE T LIKE U", "CREATE TABLE T LIKE U IN TS1"},
        {"CREATE TABLE T (A INT", "CREATE TABLE T (A INT"},
    };
    for (const auto& [text, expected] : cases) {
        std::u16string statement = wide(text);
        ASSERT_EQ(appendCreateTableString(statement, u"IN TS1"), Status::Ok);
        EXPECT_EQ(narrow(statement), expected);
    }
}

} // namespace
} // namespace vantorel::test
