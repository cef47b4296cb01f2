/*
 * Checks how a catalog result is handed to the application: after failures, on a reused statement,
 * through scrolling and bound columns, and under workaround options. A catalog call takes the
 * statement over, replacing prepared text, and its result must be closed before the next call
 * unless an option allows otherwise. The hook rows from SetUp() outlive each reconnect.
 */
#include "tests/framework/catalog/catalog_fixture.h"

namespace vantorel::test {
namespace {

class CatalogServingTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        // The names are given out of order, so the expected list also proves that they were
        // sorted.
        give("tables", {"C|S|T3|TABLE", "C|S|T1|TABLE", "C|S|T2|TABLE"});
        give("statistics", {"C|S|T|0|Q|PK|3|1|A|D"});
    }

    const Lines names = {"T1", "T2", "T3"};
};

TEST_F(CatalogServingTest, LostConnectionGivesAnErrorRatherThanAShortList) {
    // The query, three rows and their end.
    for (int calls = 0; calls < 5; ++calls) {
        // With 4 the link is lost while looking for the end, after all three rows have arrived.
        // Even then the call must fail, since nothing proves that the list is complete.
        connect("Switches=callsUntilLinkLoss " + std::to_string(calls));
        EXPECT_EQ(result(tables("C", "S", "%")), Lines{"08S01"}) << calls;
    }
    connect("Switches=callsUntilLinkLoss 5");
    EXPECT_EQ(result(tables("C", "S", "%"), {3}), names);
}

TEST_F(CatalogServingTest, StatementIsReusableAfterAResultAndAfterAFailure) {
    ASSERT_SQL(statement(), statement().prepare("ECHO prepared"));
    EXPECT_EQ(result(tables("C", "S", "%"), {3}), names);
    // The sequence number is text that cannot be converted, so the call fails with 22018 while its
    // rows are being read.
    give("primary_keys", {"C|S|T|A|no number"});
    EXPECT_EQ(result(primaryKeys("C", "S", "T")), Lines{"22018"});
    EXPECT_EQ(statement().run("ECHO plain"), Rows{{"plain"}});
    ASSERT_SQL(statement(), tables("C", "S", "%"));
    // Asking for more results ends the catalog result, which leaves the statement free for the
    // next text without an explicit close.
    EXPECT_EQ(SQLMoreResults(statement()), SQL_NO_DATA);
    EXPECT_EQ(statement().run("ECHO again"), Rows{{"again"}});
}

TEST_F(CatalogServingTest, OpenCursorRefusesTheCallUnlessTheWorkaroundClosesIt) {
    // The driver manager leaves this check to the driver until a row has been fetched.
    ASSERT_SQL(statement(), statistics("T"));
    EXPECT_EQ(result(tables("C", "S", "%")), Lines{"24000"});
    connect("WA2=65536");
    ASSERT_SQL(statement(), statistics("T"));
    EXPECT_EQ(result(tables("C", "S", "%"), {3}), names);
}

TEST_F(CatalogServingTest, ResultScrollsIntoBoundColumnsOnAnyCursorType) {
    for (const SQLULEN cursorType : {SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN}) {
        connect();
        char name[2][8] = {};
        SQLUSMALLINT statuses[2] = {};
        ASSERT_SQL(statement(), statement().set(SQL_ATTR_CURSOR_TYPE, cursorType));
        ASSERT_SQL(statement(), statement().set(SQL_ATTR_ROW_ARRAY_SIZE, 2));
        ASSERT_SQL(statement(), statement().setPointer(SQL_ATTR_ROW_STATUS_PTR, statuses));
        ASSERT_SQL(statement(), SQLBindCol(statement(), 3, SQL_C_CHAR, name, sizeof name[0], nullptr));
        ASSERT_SQL(statement(), tables("C", "S", "%"));

        // With three rows and a rowset of two, the last rowset starts at row 2. Row 3 then stands
        // alone with an empty second slot, the rowset before it is rows 1 and 2, and row 4 lies
        // past the end.
        ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_LAST, 0));
        EXPECT_EQ((Lines{name[0], name[1]}), (Lines{"T2", "T3"}));
        ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_ABSOLUTE, 3));
        EXPECT_THAT(statuses, testing::ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_NOROW));
        ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_PRIOR, 0));
        EXPECT_EQ((Lines{name[0], name[1]}), (Lines{"T1", "T2"}));
        EXPECT_EQ(SQLFetchScroll(statement(), SQL_FETCH_ABSOLUTE, 4), SQL_NO_DATA);
    }
}

TEST_F(CatalogServingTest, OverlongValueIsCutToWhatWasStored) {
    const std::string kept(3000, 'r');
    // The emoji takes two UTF-16 units. The expected text stops before it, so the cut leaves no
    // half of the pair behind.
    give("tables", {"C|S|T|TABLE|" + kept + "\U0001F600 and more"});
    ASSERT_EQ(tables("C", "S", "T"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(statement().states(), Lines{"01004"});
    // The call has already been made, so the success code merely tells result() to read the open
    // result.
    EXPECT_EQ(result(SQL_SUCCESS, {5}), Lines{kept});
}

TEST_F(CatalogServingTest, WorkaroundsHideCatalogNames) {
    give("foreign_keys", {"C|S|T|A|C|S|F|X|1"});
    connect("WA=2;Switches=typeTable 1");
    EXPECT_EQ(result(statistics("T"), {1, 2, 5}), Lines{"-|S|-"});
    const std::u16string table = u"T";
    // Called directly in order to pass no catalog or schema, where the fixture's helper fills in
    // names of its own.
    EXPECT_EQ(result(SQLForeignKeysW(statement(), nullptr, 0, nullptr, 0, sqlText(table), SQL_NTS, nullptr, 0, nullptr,
                                     0, nullptr, 0),
                     {1, 2, 5, 6}),
              Lines{"-|S|-|S"});
    // The first column is a type name here and not a catalog, so it must not be hidden.
    EXPECT_EQ(result(typeInfo(SQL_INTEGER), {1}), Lines{"serial"});
    connect("WA=16");
    // WA=16 hides the index qualifier alone, while WA=2 hides the catalog as well.
    EXPECT_EQ(result(statistics("T"), {1, 2, 5}), Lines{"C|S|-"});
}

TEST_F(CatalogServingTest, WorkaroundFitsTheSortOrderIntoTwoBytes) {
    connect("WA2=8192");
    ASSERT_SQL(statement(), statistics("T"));
    ASSERT_SQL(statement(), SQLFetch(statement()));
    char order[2] = {'?', '?'};
    SQLLEN length = 0;
    // Two bytes would hold just the terminator of a UTF-16 string. With the option set they
    // receive a one-byte D and its terminator, and the length is 1.
    ASSERT_SQL(statement(), SQLGetData(statement(), 10, SQL_C_WCHAR, order, sizeof order, &length));
    EXPECT_THAT(order, testing::ElementsAre('D', '\0'));
    EXPECT_EQ(length, 1);
}

TEST_F(CatalogServingTest, HooksAreReadAsUtf16WhateverTheApplicationsWideEncodingIs) {
    constexpr SQLINTEGER wideEncodingAttribute = 1061;
    constexpr SQLULEN utf8Encoding = 2;
    give("tables", {"C|S|Gr\u00F6\u00DFe|TABLE"});
    ASSERT_SQL(connection(), connection().set(wideEncodingAttribute, utf8Encoding));
    // Each underscore must match one character, though the two it stands for take two bytes each
    // in UTF-8.
    ASSERT_SQL(statement(), tables("C", "S", "Gr__e"));
    ASSERT_SQL(statement(), SQLFetch(statement()));
    // Holds bytes and not SQLWCHAR units, because the wide type now delivers UTF-8: seven bytes
    // and a terminator.
    char name[16] = {};
    ASSERT_SQL(statement(), SQLGetData(statement(), 3, SQL_C_WCHAR, name, sizeof name, nullptr));
    EXPECT_STREQ(name, "Gr\u00F6\u00DFe");
}

} // namespace
} // namespace vantorel::test
