/*
 * Checks the analysis that a SQL string keeps of its own text: statement type, marker positions,
 * clauses, cursor name and the rewrite of ORDER BY. Most tests assign a text, scan it with a
 * choice of what to look for, and then read the fields of the analysis. Edits made after a scan
 * have to move the recorded positions along with the text, so several tests change the string and
 * look up the same parts again.
 */
#include "framework/sqltext/messages.h"
#include "framework/sqltext/sql_string.h"
#include "tests/error_fixture/error_fixture.h"

#include <gmock/gmock.h>

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::PrintToString;

class SqlString : public ErrorTest {
protected:
    // Assigning comes before scanning, since the scan works on the stored text. The count of added
    // columns is written to the fixture, where the ORDER BY test reads it.
    Status scan(std::u16string_view text, ClauseScan what = {.markers = true, .currentOf = true}) {
        RETURN_IF_FAILED(sql.assign(text));
        return sql.scanClauses(what, &addedColumns);
    }

    BaseSqlStringW sql;
    std::size_t addedColumns = 0;
};

TEST_F(SqlString, FirstTwoWordsClassifyTheStatement) {
    // Leading parentheses and comments are skipped, and a keyword must match as a whole word, so
    // TABLEX is no table. A quoted first word gives no type, yet the second word is still looked
    // at.
    const struct {
        std::u16string text;
        StatementType type;
        SqlObjectKind object;
    } cases[] = {
        {u" (( select a", StatementType::Select, SqlObjectKind::Other},
        {u"/* x */ -- y\nInsert into t", StatementType::Insert, SqlObjectKind::Other},
        {u"create unique index i", StatementType::Create, SqlObjectKind::Other},
        {u"DROP /**/ view v", StatementType::Drop, SqlObjectKind::View},
        {u"ALTER TABLEX", StatementType::Alter, SqlObjectKind::Other},
        {u"SELECTX 1", StatementType::Other, SqlObjectKind::None},
        {u"\"select\" table", StatementType::Empty, SqlObjectKind::Table},
        {u"", StatementType::Empty, SqlObjectKind::None},
    };
    for (const auto& [text, type, object] : cases) {
        SCOPED_TRACE(PrintToString(text));
        ASSERT_EQ(sql.assign(text), Status::Ok);
        EXPECT_EQ(sql.getStatementType(), type);
        EXPECT_EQ(sql.analysis.objectKind, object);
    }
}

TEST_F(SqlString, QuotesAndCommentsHideMarkers) {
    // Set before the scan so that [it's?] is read as one name; its apostrophe then opens no
    // string. The setting has to outlast the assignment inside scan.
    sql.analysis.bracketNames = true;
    ASSERT_EQ(scan(u"SELECT '?', [it's?], ? /* ' ? */ FROM t WITH (NOLOCK) WHERE ? = 1 -- ?"), Status::Ok);
    EXPECT_THAT(sql.analysis.markerPositions, ElementsAre(21, 60));
    // Numbers start at 1, so the markers become V and VV. The second grows the text by one
    // character.
    EXPECT_EQ(sql.replaceParamMarkers([](std::size_t number) { return std::u16string(number, u'V'); }),
              u"SELECT '?', [it's?], V /* ' ? */ FROM t WITH (NOLOCK) WHERE VV = 1 -- ?");
}

TEST_F(SqlString, ClausesOfAQueryAreNoted) {
    // Markers count at any depth, but GROUP BY and the table list inside the parentheses do not
    // belong to the outer query.
    ASSERT_EQ(scan(u"WITH q (a) AS (SELECT ? FROM t, u GROUP BY 1) SELECT * FROM q WHERE c IN (?, 2)"), Status::Ok);
    EXPECT_THAT(sql.analysis.markerPositions, ElementsAre(22, 74));
    EXPECT_TRUE(sql.analysis.clauses.hasWith);
    EXPECT_FALSE(sql.analysis.clauses.hasGroupBy || sql.analysis.clauses.hasTableList);

    // START WITH is not taken for a leading WITH, and the marker behind FOR UPDATE is not
    // recorded.
    ASSERT_EQ(scan(u"SELECT a FROM t, u START WITH c = 1 GROUP BY a HAVING 1 = 1 FOR UPDATE OF ?"), Status::Ok);
    const SqlClauses& clauses = sql.analysis.clauses;
    EXPECT_TRUE(clauses.hasTableList && clauses.hasGroupBy && clauses.hasHaving && !clauses.hasWith);
    EXPECT_THAT(sql.analysis.markerPositions, ElementsAre());
    sql.truncateAtForUpdate();
    EXPECT_EQ(sql.view(), u"SELECT a FROM t, u START WITH c = 1 GROUP BY a HAVING 1 = 1 ");
}

TEST_F(SqlString, CursorNameOfAPositionedStatementFollowsEdits) {
    ASSERT_EQ(scan(u"UPDATE t SET c = ? WHERE CURRENT OF cur1"), Status::Ok);
    // Replacing one character by thirteen shifts everything behind it by 12: CURRENT OF moves from
    // 25 to 37 and the cursor name from 36 to 48.
    ASSERT_EQ(sql.replacePart({7, 1}, u"a_longer_name"), Status::Ok);
    EXPECT_EQ(sql.textOf(sql.analysis.cursorNameView), u"cur1");
    EXPECT_EQ(sql.textOf({sql.analysis.currentOfPos, sql.analysis.currentOfLength}), u"CURRENT OF cur1");

    EXPECT_EQ(scan(u"DELETE FROM t WHERE CURRENT OF "), Status::Failed);
    EXPECT_EQ(ZoErrorKeeper::getLastErrorNumber(), SqlTextMessage::CursorNameMissing);
}

TEST_F(SqlString, OrderByRewriteSortsByTheSameValues) {
    // With the loop below this makes 257 sort items, a list that is left unchanged.
    std::u16string manyItems = u"SELECT a FROM t ORDER BY x";
    for (int item = 0; item < 256; ++item) {
        manyItems += u",x";
    }
    // Pushes FROM beyond position 65535, so positions kept in 16 bits would show up as a wrong
    // rewrite.
    const std::u16string longText(70000, u' ');
    // Sort expressions are appended to the select list and replaced by their column numbers:
    // behind a and b, x becomes 3 and y becomes 4. DESC is kept and ASC dropped. Where added is 0
    // the text must stay as it was, for instance when the number of columns is unknown because of
    // t.*.
    const struct {
        std::u16string text;
        std::u16string rewritten;
        std::size_t added;
    } cases[] = {
        {u"SELECT a, b FROM t ORDER BY x, y DESC", u"SELECT a, b ,x,y FROM t ORDER BY 3,4 DESC ", 2},
        {u"SELECT f(a, b), (SELECT 1 FROM u) FROM t ORDER BY CASE WHEN g(c, d) THEN 1 END ASC",
         u"SELECT f(a, b), (SELECT 1 FROM u) ,CASE WHEN g(c, d) THEN 1 END FROM t ORDER BY 3 ", 1},
        {u"SELECT a" + longText + u"FROM t ORDER BY x", u"SELECT a" + longText + u",x FROM t ORDER BY 2 ", 1},
        {u"SELECT a, b FROM t ORDER BY 2", u"", 0},
        {u"SELECT a FROM t ORDER BY x + ?", u"", 0},
        {u"SELECT a FROM t UNION SELECT b FROM u ORDER BY a", u"", 0},
        {u"SELECT a FROM (SELECT b FROM u ORDER BY c)", u"", 0},
        {u"SELECT EXTRACT(YEAR FROM d), t.* FROM t ORDER BY x", u"", 0},
        {u"SELECT a FROM t ORDER BY x DESC NULLS LAST", u"", 0},
        {u"SELECT a FROM t ORDER BY x FETCH FIRST 5 ROWS ONLY", u"", 0},
        {manyItems, u"", 0},
    };
    for (const auto& [text, rewritten, added] : cases) {
        SCOPED_TRACE(PrintToString(text.substr(0, 60)));
        ASSERT_EQ(scan(text, {.rewriteOrderBy = true}), Status::Ok);
        EXPECT_EQ(sql.str(), added != 0 ? rewritten : text);
        EXPECT_EQ(addedColumns, added);
    }

    ASSERT_EQ(scan(u"SELECT ? FROM t WHERE a = ? ORDER BY x", {.markers = true, .rewriteOrderBy = true}), Status::Ok);
    // The inserted ",x " moves the second marker from 26 to 29, while the first stays at 7.
    EXPECT_THAT(sql.analysis.markerPositions, ElementsAre(sql.view().find(u'?'), sql.view().rfind(u'?')));
}

} // namespace
} // namespace vantorel::test
