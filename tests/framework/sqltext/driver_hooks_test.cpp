// What the in-memory driver does not use: the rewrite of outer joins, and SQL text in 8 bits.

#include "framework/connection/escape_translation.h"
#include "framework/sqltext/escape_arguments.h"
#include "framework/sqltext/messages.h"
#include "framework/statement/narrow_sql.h"
#include "tests/framework/connection/scripted_connection.h"

#include <gmock/gmock.h>

namespace vantorel::test {
namespace {

using testing::ElementsAre;

/// Writes a join as the number of its kind, and a function of 8-bit text as its second argument.
class TranslatingConnection : public ScriptedConnection {
public:
    using ScriptedConnection::ScriptedConnection;

    // The kind and the function are ignored, so any escape that reaches this hook is handled as an
    // outer join. Marked mode calls translateOuterJoinEscape below for each join.
    Status translateEscapeClauseW(ZoReplaceStringW& text, std::size_t argumentLength, EscapeKind,
                                  ScalarFunction) override {
        return rewriteOuterJoinEscape(*this, text, argumentLength, OuterJoinMode::Marked);
    }

    Status translateOuterJoinEscape(OuterJoinStep& step) override {
        // Text before the join is copied and its words are skipped before the digit is appended.
        // The order matters because the output grows from left to right: "a left outer join b"
        // becomes "a 1 b".
        step.output.passThrough(step.joinToken.position);
        step.output.skip(step.joinToken.length());
        return step.output.concat(static_cast<char16_t>(u'0' + static_cast<int>(step.joinKind)));
    }

    Status translateEscapeClause(ZoReplaceString& text, std::size_t argumentLength, EscapeKind,
                                 ScalarFunction) override {
        // An inner escape is translated first, so the outer call sees its result. From g('é',?)
        // the marker is left, and from f(1, ?+'€') then ?+'€'.
        return copyEscapeArgument(text, argumentLength, 2, {.finish = true});
    }
};

class DriverHooks : public ConnectionTest {
protected:
    Status translate(std::u16string_view text) {
        RETURN_IF_FAILED(sql.assign(text));
        return connection.translateEscapes(sql, EscapePurpose::Prepare, outcome);
    }

    TranslatingConnection connection{environment};
    BaseSqlStringW sql;
    EscapeOutcome outcome;
};

// The third join stands behind the closing brace and stays as written, but its marker still
// counts, which makes two.
TEST_F(DriverHooks, EveryJoinOfAnEscapeIsRewrittenAndNoneOutsideIt) {
    connection.driver.worksInUtf16 = true;
    connection.driver.allowsFullOuterJoin = false;
    ASSERT_EQ(translate(u"{oj a left outer join b ON ? RIGHT OUTER JOIN c} LEFT OUTER JOIN ?"), Status::Ok);
    EXPECT_EQ(sql.view(), u" a 1 b ON ? 2 c LEFT OUTER JOIN ?");
    EXPECT_EQ(outcome.markerCount, 2U);

    EXPECT_EQ(translate(u"{oj a FULL OUTER JOIN b}"), Status::Failed);
    EXPECT_EQ(ZoErrorKeeper::getLastErrorNumber(), SqlTextMessage::UnsupportedEscape);
    // Cleared so that the next error number can only come from the next call.
    errors.clear();
    // A join behind the brace does not make up for an escape that holds none.
    EXPECT_EQ(translate(u"{oj a, b} LEFT OUTER JOIN c"), Status::Failed);
    EXPECT_EQ(ZoErrorKeeper::getLastErrorNumber(), SqlTextMessage::OuterJoinMissing);
}

TEST_F(DriverHooks, NestedEscapesAreTranslatedInEightBits) {
    // Selects the 8-bit hook instead of the one for wide text.
    connection.driver.worksInUtf16 = false;
    connection.encodings.sqlText = ApiTextEncoding::Utf8;
    ASSERT_EQ(translate(u"{fn f(1,{fn g('é',?)}+'€')}."), Status::Ok);
    EXPECT_EQ(sql.view(), u"  ?+'€'.");
    EXPECT_EQ(outcome.markerCount, 1U);
}

TEST_F(DriverHooks, PositionsFollowTheTextIntoEightBitsAndBack) {
    connection.encodings.sqlText = ApiTextEncoding::Utf8;
    // In UTF-8 'é' takes one unit more than in UTF-16 and the emoji two more, so the marker moves
    // from 28 to 31.
    ASSERT_EQ(sql.assign(u"UPDATE t SET a = 'é😀', b = ? WHERE CURRENT OF c"), Status::Ok);
    ASSERT_EQ(sql.scanClauses({.markers = true, .currentOf = true}), Status::Ok);

    BaseSqlString narrow;
    // The narrow text is not scanned here; its positions have to come from the analysis of the
    // wide one.
    ASSERT_EQ(narrow.assignWide(sql, connection), Status::Ok);
    EXPECT_THAT(narrow.analysis.markerPositions, ElementsAre(narrow.view().find('?')));
    EXPECT_EQ(narrow.view().substr(narrow.analysis.currentOfPos, narrow.analysis.currentOfLength), "CURRENT OF c");

    BaseSqlStringW back;
    ASSERT_EQ(assignNarrow(back, narrow, connection), Status::Ok);
    EXPECT_EQ(back.view(), sql.view());
    EXPECT_THAT(back.analysis.markerPositions, ElementsAre(sql.view().find(u'?')));
    EXPECT_EQ(back.textOf(back.analysis.cursorNameView), u"c");
}

} // namespace
} // namespace vantorel::test
