// The statement text as the server gets it, the layout of the define buffer and the report of a failed parameter
// array: pure functions, held against the cases that the driver's users meet.

#include "oracle/statement/array_status.h"
#include "oracle/statement/oracle_types.h"
#include "oracle/statement/row_buffer.h"
#include "oracle/statement/sql_rewrite.h"
#include "oracle/statement/statement.h"
#include "tests/error_fixture/error_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vantorel {
namespace {

using ::testing::ElementsAre;

struct RewriteCase {
    std::u16string given;
    std::u16string sent;
    bool keepWhiteSpace = true;
    bool dataStatement = true;
};

SqlRewrite rewrite(std::u16string_view text, SqlRewriteSettings settings = {}) {
    SqlRewrite result;
    settings.dataStatement = true;
    EXPECT_EQ(rewriteSqlForOracle(text, settings, result), Status::Ok);
    return result;
}

TEST(SqlRewrite, EmptyStringsInWhereClausesBecomeNullTests) {
    const RewriteCase cases[] = {
        {u"SELECT * FROM t WHERE a = ''", u"SELECT * FROM t WHERE a  IS NULL "},
        {u"SELECT * FROM t WHERE a != ''", u"SELECT * FROM t WHERE a  IS NOT NULL "},
        {u"SELECT * FROM t WHERE a ^= ''", u"SELECT * FROM t WHERE a  IS NOT NULL "},
        {u"SELECT * FROM t WHERE a <> ''", u"SELECT * FROM t WHERE a <> ''"},
        {u"SELECT * FROM t WHERE a >= ''", u"SELECT * FROM t WHERE a >= ''"},
        {u"UPDATE t SET a = '' WHERE b = 1", u"UPDATE t SET a = '' WHERE b = 1"},
        {u"UPDATE t SET c = (SELECT d FROM u WHERE e = 1), f = ''",
         u"UPDATE t SET c = (SELECT d FROM u WHERE e = 1), f = ''"},
        {u"SELECT * FROM t WHERE (a = '')", u"SELECT * FROM t WHERE (a  IS NULL )"},
        // The empty string is an operand of a concatenation there, not a value compared.
        {u"SELECT * FROM t WHERE a = '' || b", u"SELECT * FROM t WHERE a = '' || b"},
        {u"SELECT * FROM t WHERE a = ''||b", u"SELECT * FROM t WHERE a = ''||b"},
        {u"SELECT * FROM nowhere WHERE a = 'x'", u"SELECT * FROM nowhere WHERE a = 'x'"},
        {u"SELECT * FROM t WHERE a = ''", u"SELECT * FROM t WHERE a = ''", true, false},
    };
    for (const RewriteCase& entry : cases) {
        SqlRewriteSettings settings;
        settings.dataStatement = entry.dataStatement;
        SqlRewrite result;
        ASSERT_EQ(rewriteSqlForOracle(entry.given, settings, result), Status::Ok);
        EXPECT_EQ(result.text, entry.sent);
    }
}

TEST(SqlRewrite, CommentsAndQuotedTextsPassUnchanged) {
    const RewriteCase cases[] = {
        // An apostrophe in a comment does not open a literal, and the line end that ends the comment stays.
        {u"SELECT a -- it's\nFROM t WHERE a = ''", u"SELECT a -- it's\nFROM t WHERE a  IS NULL ", false},
        {u"SELECT a /* it's\n */ FROM t\tWHERE a = ''", u"SELECT a /* it's\n */ FROM t WHERE a  IS NULL ", false},
        {u"SELECT q'[it's = '']', Q'{a}', nq'<b>' FROM t WHERE a = ''",
         u"SELECT q'[it's = '']', Q'{a}', nq'<b>' FROM t WHERE a  IS NULL "},
        {u"SELECT q'!where a = ''!' FROM t", u"SELECT q'!where a = ''!' FROM t"},
        {u"SELECT \"WHERE\" FROM t", u"SELECT \"WHERE\" FROM t"},
        {u"SELECT 'a = ''' FROM t WHERE b = ''", u"SELECT 'a = ''' FROM t WHERE b  IS NULL "},
        {u"SELECT a\r\nFROM t", u"SELECT a \nFROM t", true},
        {u"SELECT a\r\nFROM t", u"SELECT a  FROM t", false},
        // A word that only ends in "q" opens no quoted text.
        {u"SELECT aq'x' FROM t WHERE a = ''", u"SELECT aq'x' FROM t WHERE a  IS NULL "},
    };
    for (const RewriteCase& entry : cases) {
        SqlRewriteSettings settings;
        settings.dataStatement = entry.dataStatement;
        settings.keepWhiteSpace = entry.keepWhiteSpace;
        SqlRewrite result;
        ASSERT_EQ(rewriteSqlForOracle(entry.given, settings, result), Status::Ok);
        EXPECT_EQ(result.text, entry.sent);
    }
}

TEST(SqlRewrite, MarkersAreNamedInTextOrderOutsideQuotesAndComments) {
    const SqlRewrite result = rewrite(u"INSERT INTO t VALUES (?, '?', \"?\", ?) -- ?\n/* ? */");
    EXPECT_EQ(result.text, u"INSERT INTO t VALUES (:V1, '?', \"?\", :V2) -- ?\n/* ? */");
    ASSERT_EQ(result.markers.size(), 2U);
    EXPECT_EQ(result.markers[1].kind, MarkerSource::Kind::Parameter);
    EXPECT_EQ(result.markers[1].index, 2U);
    EXPECT_EQ(oracleMarkerName(1234), u":V1234");
}

TEST(SqlRewrite, LongLiteralsBecomeBindsAtTheirPlaceAmongTheMarkers) {
    const std::u16string atLimit(longestTextLiteral - 2, u'a');
    const std::u16string beyond(longestTextLiteral - 1, u'b');
    EXPECT_EQ(rewrite(u"INSERT INTO t VALUES ('" + atLimit + u"')").literals.size(), 0U);

    const SqlRewrite result = rewrite(u"INSERT INTO t VALUES (?, '" + beyond + u"''s', ?)");
    EXPECT_EQ(result.text, u"INSERT INTO t VALUES (:V1, :V2, :V3)");
    ASSERT_EQ(result.markers.size(), 3U);
    EXPECT_EQ(result.markers[0].kind, MarkerSource::Kind::Parameter);
    EXPECT_EQ(result.markers[1].kind, MarkerSource::Kind::Literal);
    EXPECT_EQ(result.markers[2].kind, MarkerSource::Kind::Parameter);
    EXPECT_EQ(result.markers[2].index, 2U);
    ASSERT_EQ(result.literals.size(), 1U);
    EXPECT_FALSE(result.literals[0].binary);
    EXPECT_EQ(result.literals[0].text, beyond + u"'s");

    // Outside data statements a long literal stays in the text.
    SqlRewriteSettings definition;
    definition.dataStatement = false;
    SqlRewrite kept;
    ASSERT_EQ(rewriteSqlForOracle(u"CREATE VIEW v AS SELECT '" + beyond + u"' x FROM t", definition, kept), Status::Ok);
    EXPECT_TRUE(kept.literals.empty());
}

TEST(SqlRewrite, LongBinaryLiteralsKeepTheirBytes) {
    const auto binary = [](std::u16string digits) {
        digits.resize(longestTextLiteral + 1, u'0');
        return rewrite(u"INSERT INTO t VALUES ('0x" + digits + u"')");
    };
    // 4001 digits: the odd first digit is a byte of its own.
    const SqlRewrite odd = binary(u"ABC");
    ASSERT_EQ(odd.literals.size(), 1U);
    ASSERT_TRUE(odd.literals[0].binary);
    EXPECT_EQ(odd.literals[0].bytes.size(), (longestTextLiteral + 2) / 2);
    EXPECT_EQ(odd.literals[0].bytes[0], std::byte{0x0A});
    EXPECT_EQ(odd.literals[0].bytes[1], std::byte{0xBC});

    std::u16string even(longestTextLiteral + 2, u'0');
    even.replace(0, 4, u"ABCD");
    const SqlRewrite pairs = rewrite(u"INSERT INTO t VALUES ('0X" + even + u"')");
    ASSERT_EQ(pairs.literals.size(), 1U);
    EXPECT_EQ(pairs.literals[0].bytes[0], std::byte{0xAB});
    EXPECT_EQ(pairs.literals[0].bytes[1], std::byte{0xCD});
}

TEST(SqlRewrite, ABadHexadecimalDigitFails) {
    test::CapturedErrors errors;
    std::u16string digits(longestTextLiteral + 1, u'0');
    digits[10] = u'G';
    SqlRewrite result;
    EXPECT_EQ(rewriteSqlForOracle(u"INSERT INTO t VALUES ('0x" + digits + u"')", {.dataStatement = true}, result),
              Status::Failed);
}

TEST(SqlRewrite, ACallWithoutReturnValueLosesItsFirstMarker) {
    SqlRewriteSettings settings;
    settings.dropReturnMarker = true;
    SqlRewrite result;
    ASSERT_EQ(rewriteSqlForOracle(u"BEGIN ? := f(?); END;", settings, result), Status::Ok);
    EXPECT_EQ(result.text, u"BEGIN  f(:V1); END;");
    EXPECT_TRUE(result.returnMarkerDropped);
    ASSERT_EQ(rewriteSqlForOracle(u"BEGIN f(?); END;", settings, result), Status::Ok);
    EXPECT_EQ(result.text, u"BEGIN f(:V1); END;");
    EXPECT_FALSE(result.returnMarkerDropped);
}

TEST(StatementKind, TheFirstWordDecidesAndABlockFromACallIsACall) {
    struct Case {
        std::u16string_view text;
        bool fromCall;
        OracleStatementKind kind;
    };
    const Case cases[] = {
        {u"select 1 from dual", false, OracleStatementKind::Select},
        {u"  (SELECT 1 FROM dual)", false, OracleStatementKind::Select},
        {u"/* why */ -- how\nWITH a AS (SELECT 1 FROM dual) SELECT * FROM a", false, OracleStatementKind::With},
        {u"BEGIN p(:V1); END;", false, OracleStatementKind::Block},
        {u"BEGIN p(:V1); END;", true, OracleStatementKind::ProcedureCall},
        {u"begin execute immediate 'drop table t'; end;", false, OracleStatementKind::ExecuteImmediate},
        {u"DECLARE x NUMBER; BEGIN NULL; END;", false, OracleStatementKind::Block},
        {u"MERGE INTO t USING u ON (t.a = u.a) WHEN MATCHED THEN UPDATE SET b = 1", false, OracleStatementKind::Merge},
        {u"INSERTED", false, OracleStatementKind::Other},
        {u"", false, OracleStatementKind::Other},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(classifyOracleStatement(entry.text, entry.fromCall), entry.kind)
            << std::string(entry.text.begin(), entry.text.end());
    }
}

TEST(RowLayout, EveryDefineHoldsARowPerFetchAtTheEnginesStride) {
    RowLayoutSettings settings;
    settings.rows = 128;
    settings.longBufferLength = 1000;
    settings.locatorSize = 112;
    std::size_t offset = 0;
    const ColumnLayout unsized = layOutColumn({OracleType::VarNum, 0, false}, settings, offset);
    EXPECT_EQ(unsized.defineSize, 5U);
    EXPECT_EQ(unsized.stride, 5U);
    const ColumnLayout text = layOutColumn({OracleType::Varchar2, 30, false}, settings, offset);
    EXPECT_EQ(text.stride, 32U);
    EXPECT_EQ(text.data - text.lengths, alignToWord(2 * 128));
    // Each LONG element holds its 32-bit length and the whole room behind it, for every row.
    const ColumnLayout longColumn = layOutColumn({OracleType::Long, 0, false}, settings, offset);
    EXPECT_EQ(longColumn.longCapacity, 1000U);
    EXPECT_EQ(longColumn.stride, 1004U);
    EXPECT_EQ(offset - longColumn.data, alignToWord(1004 * 128));
    const ColumnLayout empty = layOutColumn({OracleType::Varchar2, 0, true}, settings, offset);
    EXPECT_TRUE(empty.emptyColumn);
    EXPECT_EQ(empty.data, ColumnLayout::none);
    EXPECT_EQ(empty.defineSize, 0U);
}

TEST(RowLayout, TheStrideIsTheEngines) {
    for (const OracleType type : {OracleType::Varchar2, OracleType::TimestampTz, OracleType::Char, OracleType::Raw,
                                  OracleType::VarNum, OracleType::Date, OracleType::Clob}) {
        for (const std::uint32_t size : {1U, 5U, 22U, 100U}) {
            TTCDefine define(nullptr);
            ASSERT_EQ(define.setType(type, size), TTCStatus::Ok);
            define.bufferLength = size;
            EXPECT_EQ(defineStride(type, define.maxLength), define.elementStride(false))
                << static_cast<int>(type) << " " << size;
        }
    }
}

TEST(ArrayFailure, SetsBeforeTheFailingOneAreDoneWhenEachAddsARow) {
    const std::array<SQLUSMALLINT, 6> operations{SQL_PARAM_PROCEED, SQL_PARAM_IGNORE,  SQL_PARAM_PROCEED,
                                                 SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    // Read whole, the statuses go to the application's rows.
    const ArrayReport byRow =
        reportArrayFailure({.sets = sentSetsOf(operations, 6, 5, true), .rowsAffected = 2, .rowsCountSets = true});
    EXPECT_THAT(byRow.statuses, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR,
                                            SQL_PARAM_UNUSED, SQL_PARAM_UNUSED));
    EXPECT_EQ(byRow.rowsProcessed, 4U);
    EXPECT_EQ(byRow.failingRow, 4);
    EXPECT_TRUE(byRow.someSucceeded);

    // Collected, one behind the other; the row named is still the application's.
    const ArrayReport bySet =
        reportArrayFailure({.sets = sentSetsOf(operations, 6, 5, false), .rowsAffected = 2, .rowsCountSets = true});
    EXPECT_THAT(bySet.statuses,
                ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED));
    EXPECT_EQ(bySet.rowsProcessed, 4U);
    EXPECT_EQ(bySet.failingRow, 4);

    const ArrayReport first =
        reportArrayFailure({.sets = sentSetsOf({}, 3, 3, true), .rowsAffected = 0, .rowsCountSets = true});
    EXPECT_THAT(first.statuses, ElementsAre(SQL_PARAM_ERROR, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED));
    EXPECT_FALSE(first.someSucceeded);
}

TEST(ArrayFailure, RowsThatDoNotCountSetsNameNoSet) {
    const ArrayReport report =
        reportArrayFailure({.sets = sentSetsOf({}, 3, 3, true), .rowsAffected = 7, .rowsCountSets = false});
    EXPECT_THAT(report.statuses,
                ElementsAre(SQL_PARAM_DIAG_UNAVAILABLE, SQL_PARAM_DIAG_UNAVAILABLE, SQL_PARAM_DIAG_UNAVAILABLE));
    // Never more sets processed than the array holds, whatever the rows affected.
    EXPECT_EQ(report.rowsProcessed, 3U);
    EXPECT_FALSE(report.failingRow);
}

} // namespace
} // namespace vantorel
