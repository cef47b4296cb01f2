// The statement parser: what it finds in a text, and the edits that it makes for the call's rewriting and the binds.

#include "oracle/sql/parser.h"
#include "tests/error_fixture/error_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vantorel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each UTF-16 unit becomes one char, so the result is faithful only for ASCII, which is what the
// compared texts hold.
std::string narrow(std::u16string_view text) {
    return {text.begin(), text.end()};
}

// Fixture with one parser for each test. A test loads a text, may look up or walk its arguments
// and edit it, and then compares the parser's own copy of the text. The error fixture collects
// what the parser posts, so a test can also require that nothing was posted.
class Parser : public test::ErrorTest {
protected:
    // The reset comes first, so that one test can load several texts in turn without the
    // arguments, positions or scan state of the text before. The default hint suits the BEGIN
    // blocks, whose kind is read from their body.
    Status load(std::u16string_view text, StatementType hint = StatementType::Other) {
        parser.reset();
        return parser.initialise(text, hint);
    }

    // Gives the text as it stands after the edits so far. It is a copy, so a later edit does not
    // change a result already taken.
    std::string text() const { return narrow(parser.text()); }

    Or8Parser parser;
};

// One row of the classification table. An empty objectName means that the parser is expected to
// report no object, as for MERGE, SELECT and plain blocks.
struct KindCase {
    std::u16string_view text;
    StatementType hint;
    OracleStatementKind kind;
    std::u16string_view objectName;
};

// With the hints Unclassified and Empty the first word behind the comment decides. A BEGIN block
// is told by its body: a lone call is a ProcedureCall, EXECUTE IMMEDIATE has its own kind, and
// other bodies are a Block. The object of an UPDATE takes its alias with it (`"T" x`), while that
// of an INSERT ends before the column list, so `t(a)` gives `t`.
TEST_F(Parser, ClassifiesByTheHintOrTheFirstWordAndFindsTheObject) {
    using K = OracleStatementKind;
    const KindCase cases[] = {
        {u"/* note */ INSERT INTO t VALUES (:V1)", StatementType::Unclassified, K::Insert, u"t"},
        {u"-- note\nDELETE FROM app.t WHERE a = :V1", StatementType::Empty, K::Delete, u"app.t"},
        {u"DELETE t", StatementType::Delete, K::Delete, u"t"},
        {u"UPDATE \"T\" x SET a = 1", StatementType::Update, K::Update, u"\"T\" x"},
        {u"INSERT INTO t(a) VALUES (1)", StatementType::Insert, K::Insert, u"t"},
        {u"INSERT INTO t SELECT * FROM u", StatementType::Insert, K::Insert, u"t"},
        {u"BEGIN EXECUTE IMMEDIATE 'DROP TABLE t'; END;", StatementType::Other, K::ExecuteImmediate, u""},
        {u"BEGIN INSERT INTO t VALUES (1); END;", StatementType::Other, K::Block, u""},
        {u"DECLARE x NUMBER; BEGIN NULL; END;", StatementType::Other, K::Block, u""},
        {u"BEGIN APP.P(:V1); END;", StatementType::Other, K::ProcedureCall, u"APP.P"},
        {u"BEGIN P; END;", StatementType::Other, K::ProcedureCall, u"P"},
        {u"merge into t using u on (1 = 1)", StatementType::Other, K::Merge, u""},
        {u"WITH q AS (SELECT 1 FROM dual) SELECT * FROM q", StatementType::Select, K::Select, u""},
        {u"EXPLAIN PLAN FOR SELECT 1 FROM dual", StatementType::Other, K::Other, u""},
    };
    for (const KindCase& entry : cases) {
        SCOPED_TRACE(narrow(entry.text));
        // A load that fails ends the whole test here, because the checks below would read a parser
        // that holds no text.
        ASSERT_EQ(load(entry.text, entry.hint), Status::Ok) << errors.describe();
        EXPECT_EQ(parser.statementType(), entry.kind);
        EXPECT_EQ(narrow(parser.objectName()), narrow(entry.objectName));
        EXPECT_FALSE(parser.hasReturnMarker);
    }
}

// The same hint, Empty, loads a DELETE in the table above, where a comment precedes the keyword.
// Here the text starts with INSERT at once, and the load is refused with one error.
TEST_F(Parser, ATextWithoutTheHintsKeywordNeedsALeadingComment) {
    EXPECT_EQ(load(u"INSERT INTO t VALUES (:V1)", StatementType::Empty), Status::Failed);
    // A refused load leaves the parser uninitialised, so its other operations must not be used
    // until a load succeeds.
    EXPECT_FALSE(parser.initialised());
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr(" setStmtType failed")));
    EXPECT_THAT(errors.states(), ElementsAre("HY000"));
}

// The marker before `:=` receives the function's result. It only sets hasReturnMarker and does not
// become part of the object name, which stays F.
TEST_F(Parser, ReadsTheReturnMarkerTheOverloadAndQuotesOfACall) {
    ASSERT_EQ(load(u"BEGIN :V1 := F(:V2); END;"), Status::Ok);
    EXPECT_TRUE(parser.hasReturnMarker);
    EXPECT_EQ(narrow(parser.objectName()), "F");

    // The overload number follows the name as `;2`. Once read, its two characters are overwritten
    // with two blanks, so the text keeps its length and the argument list its position.
    ASSERT_EQ(load(u"BEGIN P;2(:V1); END;"), Status::Ok);
    EXPECT_EQ(parser.overloadNumber(), 2);
    EXPECT_EQ(text(), "BEGIN P  (:V1); END;");
    EXPECT_EQ(narrow(parser.objectName()), "P");

    // A quoted name that spans the dot is quoted part by part.
    ASSERT_EQ(load(u"BEGIN \"APP.P\"(:V1); END;"), Status::Ok);
    // One quoted name becomes two, which makes the text two characters longer: `"APP.P"` has seven
    // characters and `"APP"."P"` has nine.
    EXPECT_EQ(text(), "BEGIN \"APP\".\"P\"(:V1); END;");
    EXPECT_EQ(narrow(parser.objectName()), "\"APP\".\"P\"");
    // Names that are already quoted part by part must come through unchanged, or they would gain a
    // second set of quotes.
    ASSERT_EQ(load(u"BEGIN \"APP\".\"P\"(:V1); END;"), Status::Ok);
    EXPECT_EQ(text(), "BEGIN \"APP\".\"P\"(:V1); END;");
}

// The limit is inclusive: a name of exactly longestProcedureName characters loads, and the same
// name with a Q behind it fails. As just one error is expected at the end, the first load must
// have posted none.
TEST_F(Parser, RefusesAProcedureNameAboveTheLongest) {
    const std::u16string longest(Or8Parser::longestProcedureName, u'P');
    EXPECT_EQ(load(u"BEGIN " + longest + u"(:V1); END;"), Status::Ok);
    EXPECT_EQ(load(u"BEGIN " + longest + u"Q(:V1); END;"), Status::Failed);
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("Procedure Name Too Long")));
}

// Arguments are counted from 1, in the order of the VALUES list. A literal such as 'x' counts as
// an argument too, though it has no marker, so there are three arguments but only two markers.
TEST_F(Parser, AnInsertsArgumentsKnowTheirColumnsAndMarkers) {
    ASSERT_EQ(load(u"INSERT INTO t (a, \"b\", s.c) VALUES (:V1, XMLType(:V2), 'x')", StatementType::Insert),
              Status::Ok);
    ASSERT_EQ(parser.populateArgList(), Status::Ok) << errors.describe();
    EXPECT_TRUE(parser.namesColumns);
    ASSERT_EQ(parser.argCount(), 3U);
    // An unquoted column name is folded to upper case, as Oracle does. The quoted "b" below keeps
    // its case, and of s.c only the last part remains, as C.
    EXPECT_EQ(narrow(*parser.getArgColumnName(1)), "A");
    EXPECT_EQ(narrow(parser.getArgMarker(1)), ":V1");
    EXPECT_TRUE(parser.isMarkerArg(1));
    EXPECT_FALSE(parser.arg(1)->inXmlType);
    EXPECT_EQ(narrow(*parser.getArgColumnName(2)), "b");
    // The marker is found inside the XMLType call, and the argument remembers the wrapping in
    // inXmlType.
    EXPECT_EQ(narrow(parser.getArgMarker(2)), ":V2");
    EXPECT_TRUE(parser.arg(2)->inXmlType);
    EXPECT_EQ(narrow(*parser.getArgColumnName(3)), "C");
    EXPECT_FALSE(parser.isMarkerArg(3));
    // The lookup takes the name as stored and respects case: b finds argument 2, while B finds
    // nothing and gives 0, which is free for that use because arguments start at 1.
    EXPECT_EQ(parser.findColumnArg(u"b"), 2);
    EXPECT_EQ(parser.findColumnArg(u"B"), 0);
    EXPECT_EQ(parser.markerArgument(2), 2);
    EXPECT_EQ(parser.markerEntry(3), nullptr);
}

// Setters take an argument number and the getters used here take a marker number. The literal 1 in
// front of :V1 makes the two differ, so a mix-up shows.
TEST_F(Parser, MarkersAreFoundThroughTheMapNotByPosition) {
    // Marker 1 is the second argument: what is known of its column answers for marker 1.
    ASSERT_EQ(load(u"INSERT INTO t VALUES (1, :V1)", StatementType::Insert), Status::Ok);
    ASSERT_EQ(parser.populateArgList(), Status::Ok);
    const std::byte typeId[] = {std::byte{2}, std::byte{1}};
    // The 2 here is the argument's number. The same entry is read back below as marker 1.
    ASSERT_EQ(parser.setOracleXML(2, typeId), Status::Ok);
    ASSERT_NE(parser.setArgTypeInfo(2, {OracleType::Clob, 4000, 0, true, false}), nullptr);
    // The statement has two arguments, so number 3 is out of range and gives null.
    EXPECT_EQ(parser.setArgTypeInfo(3, {}), nullptr);
    const OracleArgEntry* xml = parser.getXmlArgInfo(1);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->xmlTypeId.size(), 2U);
    // Argument 2 does hold an XML type, but there is no marker 2. A lookup by position would
    // wrongly find it.
    EXPECT_EQ(parser.getXmlArgInfo(2), nullptr);
    OracleArgTypeInfo info;
    ASSERT_EQ(parser.getArgTypeInfo(1, info), Status::Ok);
    EXPECT_EQ(info.oracleType, OracleType::Clob);
    EXPECT_EQ(info.length, 4000U);
    EXPECT_EQ(parser.getArgTypeInfo(2, info), Status::Failed);
    // Asking for an unknown argument or marker is reported by the result alone and posts no error.
    EXPECT_TRUE(errors.numbers().empty());
}

// Only commas and a WHERE outside parentheses shape the list. In `b = f(:V2, 1)` the comma belongs
// to the call, so there are two arguments, and :V3 behind WHERE is not one of them.
TEST_F(Parser, AnUpdatesListEndsAtWhereAndCommasInsideCallsBelongToTheArgument) {
    ASSERT_EQ(load(u"UPDATE t SET a = :V1, b = f(:V2, 1) WHERE c = :V3", StatementType::Update), Status::Ok);
    ASSERT_EQ(parser.populateArgList(), Status::Ok) << errors.describe();
    ASSERT_EQ(parser.argCount(), 2U);
    EXPECT_EQ(narrow(*parser.getArgColumnName(1)), "A");
    EXPECT_EQ(narrow(*parser.getArgColumnName(2)), "B");
    EXPECT_EQ(narrow(parser.getArgMarker(2)), ":V2");
    std::optional<std::u16string> where;
    ASSERT_EQ(parser.getWhereClause(where), Status::Ok);
    ASSERT_TRUE(where);
    EXPECT_EQ(narrow(*where), "WHERE c = :V3");

    // The WHERE of the subquery stands inside parentheses and must not end the list, or b and its
    // marker would be lost.
    ASSERT_EQ(load(u"UPDATE t SET a = (SELECT x FROM u WHERE y = :V1), b = :V2", StatementType::Update), Status::Ok);
    ASSERT_EQ(parser.populateArgList(), Status::Ok) << errors.describe();
    ASSERT_EQ(parser.argCount(), 2U);
    EXPECT_EQ(narrow(parser.getArgMarker(1)), ":V1");
    EXPECT_EQ(narrow(*parser.getArgColumnName(2)), "B");
    EXPECT_EQ(parser.markerArgument(2), 2);
}

// Deleting takes one comma along, so the list stays valid: the one behind the argument, or for the
// last argument the one before it. The blanks around it stay, which explains the odd spacing in
// the expected texts.
TEST_F(Parser, WalksACallsArgumentsAndRemovesOne) {
    struct DeleteCase {
        std::uint16_t argument;
        std::u16string_view after;
        // The state after the deletion is the number that the following argument had before it:
        // deleting 1 leaves 2. It is 0 when the last argument was deleted.
        std::uint16_t state;
    };
    const DeleteCase cases[] = {
        {1, u"BEGIN P( :V2, :V3); END;", 2},
        {2, u"BEGIN P(:V1,  :V3); END;", 3},
        {3, u"BEGIN P(:V1, :V2 ); END;", 0},
    };
    for (const DeleteCase& entry : cases) {
        SCOPED_TRACE(entry.argument);
        ASSERT_EQ(load(u"BEGIN P(:V1, :V2, :V3); END;"), Status::Ok);
        ASSERT_EQ(parser.findArgList(), Status::Ok);
        // A walk starts from 0, and each findNextArg moves the state to the next argument's
        // number.
        std::uint16_t state = 0;
        for (std::uint16_t number = 1; number <= entry.argument; ++number) {
            ASSERT_EQ(parser.findNextArg(state), Status::Ok);
            ASSERT_EQ(state, number);
        }
        // The marker is built from a single digit, so this works for arguments 1 to 9.
        EXPECT_TRUE(parser.matchesMarker(u":V" + std::u16string(1, static_cast<char16_t>(u'0' + entry.argument))));
        ASSERT_EQ(parser.deleteCurrentArg(state), Status::Ok);
        EXPECT_EQ(text(), narrow(entry.after));
        EXPECT_EQ(state, entry.state);
    }
}

// :V1 must not match :V12, or a search for marker 1 would stop at marker 12. The stem :V, which
// has no number, does match.
TEST_F(Parser, AMarkerIsNotThePrefixOfALongerOne) {
    ASSERT_EQ(load(u"BEGIN P(:V12); END;"), Status::Ok);
    ASSERT_EQ(parser.findArgList(), Status::Ok);
    std::uint16_t state = 0;
    ASSERT_EQ(parser.findNextArg(state), Status::Ok);
    EXPECT_FALSE(parser.matchesMarker(u":V1"));
    EXPECT_TRUE(parser.matchesMarker(u":V12"));
    EXPECT_TRUE(parser.matchesMarker(u":V"));
    // Stepping past the last argument is no failure: the call returns Ok, and the state 0 together
    // with PastArgumentList tells that the list has ended.
    ASSERT_EQ(parser.findNextArg(state), Status::Ok);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(parser.scanState(), ParserScanState::PastArgumentList);
}

TEST_F(Parser, InsertsNamesAssignmentsAndANewProcedureName) {
    ASSERT_EQ(load(u"BEGIN F(:V1); END;"), Status::Ok);
    // Both positions are taken before the edit, to check that the parser moves them along with the
    // text.
    const std::size_t name = parser.objectNamePosition();
    ASSERT_EQ(parser.findArgList(), Status::Ok);
    const std::size_t list = parser.argListPosition();
    ASSERT_EQ(parser.insertReturnValue(), Status::Ok);
    EXPECT_EQ(text(), "BEGIN  :RV1 := F(:V1); END;");
    // The inserted ` :RV1 := ` is nine characters long, blanks included, and the name and the list
    // behind it move by as much.
    EXPECT_EQ(parser.objectNamePosition(), name + 9);
    EXPECT_EQ(parser.argListPosition(), list + 9);

    ASSERT_EQ(parser.replaceObjectName(u"\"APP\".\"PKG\".\"F\""), Status::Ok);
    EXPECT_EQ(text(), "BEGIN  :RV1 := \"APP\".\"PKG\".\"F\"(:V1); END;");
    // The new name is longer than F, so the list is located again before the walk. The notation
    // then goes in front of the current argument, which findNextArg has to select first.
    ASSERT_EQ(parser.findArgList(), Status::Ok);
    std::uint16_t state = 0;
    ASSERT_EQ(parser.findNextArg(state), Status::Ok);
    // The flag true puts the name in quotes, giving `"X"=>`.
    ASSERT_EQ(parser.insertNotation(u"X", true), Status::Ok);
    EXPECT_EQ(text(), "BEGIN  :RV1 := \"APP\".\"PKG\".\"F\"(\"X\"=>:V1); END;");

    // A call without an argument list can be renamed too, and its semicolon stays in place.
    ASSERT_EQ(load(u"BEGIN P; END;"), Status::Ok);
    ASSERT_EQ(parser.replaceObjectName(u"Q.P"), Status::Ok);
    EXPECT_EQ(text(), "BEGIN Q.P; END;");
}

// Each operation checks for itself that a text is loaded and posts an error with its own name, so
// a caller can see which one came too early.
TEST_F(Parser, OperationsFailUntilATextIsLoaded) {
    std::uint16_t state = 0;
    EXPECT_EQ(parser.findArgList(), Status::Failed);
    EXPECT_EQ(parser.findNextArg(state), Status::Failed);
    EXPECT_EQ(parser.insertNotation(u"A", false), Status::Failed);
    EXPECT_THAT(errors.texts(),
                ElementsAre(HasSubstr(" findArgList not initialized"), HasSubstr(" findNextArg not initialized"),
                            HasSubstr(" insertNotation not initialized")));
}

TEST_F(Parser, TheLockClauseOfAQueryWaitsAsTheOptionsSay) {
    struct LockCase {
        std::u16string_view text;
        // With drop set the clause is removed and the timeout plays no part, as the case with true
        // and 5 shows.
        bool drop;
        // A positive value adds WAIT with that number, 0 adds NOWAIT, and -1 leaves the clause as
        // it is.
        std::int32_t timeout;
        std::u16string_view after;
    };
    const LockCase cases[] = {
        {u"SELECT * FROM t FOR UPDATE", false, 5, u"SELECT * FROM t FOR UPDATE WAIT 5"},
        {u"SELECT * FROM t FOR UPDATE", false, 0, u"SELECT * FROM t FOR UPDATE NOWAIT"},
        {u"SELECT * FROM t FOR UPDATE", false, -1, u"SELECT * FROM t FOR UPDATE"},
        {u"SELECT * FROM t FOR UPDATE", true, 5, u"SELECT * FROM t"},
        // A clause that says how to wait is the application's choice.
        {u"SELECT * FROM t FOR UPDATE NOWAIT", false, 5, u"SELECT * FROM t FOR UPDATE NOWAIT"},
        {u"SELECT * FROM t FOR UPDATE OF a WAIT 3", false, 0, u"SELECT * FROM t FOR UPDATE OF a WAIT 3"},
        {u"SELECT * FROM t FOR UPDATE SKIP LOCKED", false, 5, u"SELECT * FROM t FOR UPDATE SKIP LOCKED"},
        // A FOR inside parentheses is no lock clause.
        {u"SELECT * FROM t PIVOT (SUM(a) FOR b IN (1, 2)) FOR UPDATE", true, 0,
         u"SELECT * FROM t PIVOT (SUM(a) FOR b IN (1, 2))"},
        {u"SELECT * FROM t PIVOT (SUM(a) FOR b IN (1, 2))", true, 0, u"SELECT * FROM t PIVOT (SUM(a) FOR b IN (1, 2))"},
        // The lone apostrophe of a q-quoted literal hides nothing; its FOR UPDATE text is no clause.
        {u"SELECT q'[it's]' FROM t FOR UPDATE", true, 0, u"SELECT q'[it's]' FROM t"},
        {u"SELECT q'<FOR UPDATE>' FROM t", false, 5, u"SELECT q'<FOR UPDATE>' FROM t"},
        // The wait goes behind the last token, ahead of a comment that ends the text.
        {u"SELECT * FROM t FOR UPDATE -- lock\n", false, 0, u"SELECT * FROM t FOR UPDATE NOWAIT -- lock\n"},
        {u"SELECT * FROM t FOR UPDATE  ", false, 5, u"SELECT * FROM t FOR UPDATE WAIT 5  "},
    };
    for (const LockCase& entry : cases) {
        SCOPED_TRACE(narrow(entry.text));
        ASSERT_EQ(load(entry.text, StatementType::Select), Status::Ok);
        // The result is Ok also for a query without a lock clause, whose text then stays as it
        // was.
        ASSERT_EQ(parser.adjustForUpdateClause(entry.drop, entry.timeout), Status::Ok);
        EXPECT_EQ(text(), narrow(entry.after));
    }
}

// The semicolon and one blank go from the query, and one blank remains. A block must keep its last
// semicolon, because PL/SQL requires it after END.
TEST_F(Parser, DropsTheTrailingSemicolonOfAPlainStatementOnly) {
    ASSERT_EQ(load(u"SELECT 1 FROM dual ; ", StatementType::Select), Status::Ok);
    parser.stripTrailingSemicolon();
    EXPECT_EQ(text(), "SELECT 1 FROM dual ");
    ASSERT_EQ(load(u"BEGIN P; END;"), Status::Ok);
    parser.stripTrailingSemicolon();
    EXPECT_EQ(text(), "BEGIN P; END;");
}

} // namespace
} // namespace vantorel
