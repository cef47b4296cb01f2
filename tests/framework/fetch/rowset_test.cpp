/*
 * Checks block fetches through the ODBC calls: which rows a rowset holds after each move, and
 * which statuses, counts and SQLSTATEs come with it. The scrolling tests run once per cursor kind;
 * createRows fills table t so that row n holds the number n and the word "wn", and expectMoves
 * replays a list of moves, each starting where the one before left the cursor. The plain
 * RowsetTest cases cover forward-only, failing, deleted and suspended rows. Results land in
 * buffers of the base fixture, which keep their content from one fetch to the next.
 */
#include "tests/framework/fetch/fetch_fixture.h"

#include <limits>

namespace vantorel::test {
namespace {

// One scroll step and its expected outcome: {SQL_FETCH_NEXT, 0, 7, 2} expects rows 7 and 8.
struct Move {
    SQLSMALLINT orientation;
    SQLLEN offset;
    /// The rows that it fetches; none for SQL_NO_DATA.
    int first;
    int count;
    // Expects the rowset to be moved up to row 1 because its start fell before the result, which
    // ODBC reports as 01S06.
    bool warns = false;
};

struct CursorKind {
    const char* name;
    SQLULEN type;
    /// The rows are too large for the client-side cursor to keep them in memory.
    bool spills = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CursorKind.
void PrintTo(const CursorKind& kind, std::ostream* stream) {
    *stream << kind.name;
}

class ScrollTest : public FetchTest, public testing::WithParamInterface<CursorKind> {
protected:
    void SetUp() override { set(SQL_ATTR_CURSOR_TYPE, GetParam().type); }

    // Rows are numbered from 1, so a row's number is also its position in the result. That is what
    // lets expectMoves derive each expected value from move.first.
    void createRows(int count) {
        constexpr int fillerInAll = 32000;
        run("CREATE TABLE t (n INTEGER KEY, word VARCHAR(20), filler TEXT)");
        std::string values;
        for (int number = 1; number <= count; ++number) {
            // The filler is shared out among the rows: 700 rows get 45 characters each, 31500 in
            // all. The division sits inside the loop, so a count of 0 never reaches it.
            values += (number == 1 ? "(" : ",(") + std::to_string(number) + ",'w" + std::to_string(number) + "','" +
                      std::string(GetParam().spills ? fillerInAll / count : 0, 'x') + "')";
        }
        // INSERT needs at least one tuple after VALUES, so for 0 rows the table just stays empty.
        if (count != 0) {
            run("INSERT INTO t VALUES " + values);
        }
    }

    // Opens the cursor once and runs all moves on it, so the order of the list matters. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void expectMoves(SQLULEN rowsetSize, std::initializer_list<Move> moves) {
        bindRowset(rowsetSize);
        open("SELECT * FROM t");
        for (const Move& move : moves) {
            SCOPED_TRACE("move " + std::to_string(&move - moves.begin()));
            // Preset to a status that no move here expects, so an entry that the fetch leaves
            // unwritten shows up as a mismatch.
            statuses.fill(SQL_ROW_ERROR);
            const SQLRETURN expected = move.count == 0 ? SQL_NO_DATA : move.warns ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
            ASSERT_EQ(SQLFetchScroll(statement(), move.orientation, move.offset), expected) << statement().messages();
            ASSERT_EQ(fetched, static_cast<SQLULEN>(move.count));
            if (move.warns) {
                EXPECT_THAT(statement().states(), ElementsAre("01S06"));
            }
            // Goes over the whole rowset, not just the fetched rows: entries behind a short rowset
            // must read SQL_ROW_NOROW. With 2 rows of 3, index 2 is such an entry. Statuses are
            // not looked at after SQL_NO_DATA.
            for (int index = 0; move.count != 0 && index < static_cast<int>(rowsetSize); ++index) {
                EXPECT_EQ(statuses[index], index < move.count ? SQL_ROW_SUCCESS : SQL_ROW_NOROW);
                if (index < move.count) {
                    EXPECT_EQ(numbers[index], move.first + index);
                    EXPECT_EQ(words[index], "w" + std::to_string(move.first + index));
                }
            }
        }
    }
};

INSTANTIATE_TEST_SUITE_P(, ScrollTest,
                         testing::Values(CursorKind{"Client", SQL_CURSOR_STATIC},
                                         CursorKind{"Spilled", SQL_CURSOR_STATIC, true},
                                         CursorKind{"Driver", SQL_CURSOR_KEYSET_DRIVEN}),
                         [](const auto& cursor) { return cursor.param.name; });

TEST_P(ScrollTest, EveryOrientationAtBothEnds) {
    constexpr SQLLEN most = std::numeric_limits<SQLLEN>::max();
    createRows(8);
    // With 8 rows and rowsets of 3, SQL_FETCH_PRIOR after the end gives 6 to 8, then 3 to 5; the
    // next start would be 0, so it becomes 1 with a warning. From row 2, an offset of -3 also
    // lands before row 1 but is no larger than the rowset, so it warns too; -4 is larger and gives
    // no data. Offsets at the limits of SQLLEN must end up after the end or before the start
    // instead of wrapping round.
    expectMoves(3, {
                       {SQL_FETCH_PRIOR, 0, 0, 0},
                       {SQL_FETCH_RELATIVE, 0, 0, 0},
                       {SQL_FETCH_NEXT, 0, 1, 3},
                       {SQL_FETCH_NEXT, 0, 4, 3},
                       {SQL_FETCH_NEXT, 0, 7, 2},
                       {SQL_FETCH_NEXT, 0, 0, 0},
                       {SQL_FETCH_NEXT, 0, 0, 0},
                       {SQL_FETCH_PRIOR, 0, 6, 3},
                       {SQL_FETCH_PRIOR, 0, 3, 3},
                       {SQL_FETCH_PRIOR, 0, 1, 3, true},
                       {SQL_FETCH_PRIOR, 0, 0, 0},
                       {SQL_FETCH_RELATIVE, 2, 2, 3},
                       {SQL_FETCH_RELATIVE, 0, 2, 3},
                       {SQL_FETCH_RELATIVE, -3, 1, 3, true},
                       {SQL_FETCH_RELATIVE, -4, 0, 0},
                       {SQL_FETCH_NEXT, 0, 1, 3},
                       {SQL_FETCH_LAST, 0, 6, 3},
                       {SQL_FETCH_RELATIVE, most, 0, 0},
                       {SQL_FETCH_RELATIVE, 0, 0, 0},
                       {SQL_FETCH_RELATIVE, -2, 7, 2},
                       {SQL_FETCH_RELATIVE, -most - 1, 0, 0},
                       {SQL_FETCH_NEXT, 0, 1, 3},
                       {SQL_FETCH_ABSOLUTE, 8, 8, 1},
                       {SQL_FETCH_ABSOLUTE, 9, 0, 0},
                       {SQL_FETCH_FIRST, 0, 1, 3},
                       {SQL_FETCH_ABSOLUTE, most, 0, 0},
                       {SQL_FETCH_ABSOLUTE, -1, 8, 1},
                       {SQL_FETCH_ABSOLUTE, -8, 1, 3},
                       {SQL_FETCH_ABSOLUTE, -9, 0, 0},
                       {SQL_FETCH_NEXT, 0, 1, 3},
                       {SQL_FETCH_ABSOLUTE, 0, 0, 0},
                       {SQL_FETCH_NEXT, 0, 1, 3},
                   });
    // A rowset larger than the result makes SQL_FETCH_LAST start at row 1, without a warning.
    expectMoves(10, {{SQL_FETCH_LAST, 0, 1, 8}});
}

TEST_P(ScrollTest, MaxRowsEndsTheResult) {
    createRows(8);
    set(SQL_ATTR_MAX_ROWS, 5);
    // The limit of 5 moves the end for every orientation: the last rowset is 3 to 5, row 6 does
    // not exist although the table has it, and -1 counts back from row 5.
    expectMoves(3, {{SQL_FETCH_LAST, 0, 3, 3},
                    {SQL_FETCH_ABSOLUTE, 4, 4, 2},
                    {SQL_FETCH_ABSOLUTE, 6, 0, 0},
                    {SQL_FETCH_PRIOR, 0, 3, 3},
                    {SQL_FETCH_ABSOLUTE, -1, 5, 1}});
}

TEST_P(ScrollTest, LastRowIsFoundInResultsOfAnySize) {
    // Takes in the empty result and the sizes on both sides of 4, 16 and 256.
    for (const int rows : {0, 1, 2, 3, 4, 5, 15, 16, 17, 255, 256, 257, 700}) {
        SCOPED_TRACE(rows);
        createRows(rows);
        // With a rowset of 1 the last row is the rowset; for 0 rows the count of 0 makes
        // expectMoves expect SQL_NO_DATA.
        expectMoves(1, {{SQL_FETCH_LAST, 0, rows, rows != 0 ? 1 : 0}});
    }
}

TEST_P(ScrollTest, BookmarksLeadBackToTheirRows) {
    createRows(20);
    set(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE);
    bindRowset(3);
    // The size is that of one row's bookmark. For SQL_C_CHAR, 3 bytes hold two characters and the
    // terminator.
    for (const auto& [cType, size] : {std::pair<SQLSMALLINT, std::size_t>{SQL_C_VARBOOKMARK, 4},
                                      {SQL_C_ULONG, 4},
                                      {SQL_C_UBIGINT, 8},
                                      {SQL_C_USHORT, 2},
                                      {SQL_C_CHAR, 3}}) {
        SCOPED_TRACE(cType);
        std::vector<char> bookmarks(3 * size);
        ASSERT_SQL(statement(), SQLBindCol(statement(), 0, cType, bookmarks.data(), size, nullptr));
        open("SELECT * FROM t");
        ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_ABSOLUTE, 11));
        // The rowset is 11 to 13, so this is the bookmark of row 12. It is copied because column 0
        // stays bound and the next fetch writes into bookmarks again.
        std::vector<char> second(&bookmarks[size], &bookmarks[2 * size]);
        statement().setPointer(SQL_ATTR_FETCH_BOOKMARK_PTR, second.data());
        // Offsets count from the bookmarked row, not from the rowset: 12 - 2 = 10.
        ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_BOOKMARK, -2));
        EXPECT_EQ(numbers[0], 10);
        // 12 - 13 lies before the first row, which leaves the cursor before the start; so the
        // SQLFetch that follows begins at row 1.
        EXPECT_EQ(SQLFetchScroll(statement(), SQL_FETCH_BOOKMARK, -13), SQL_NO_DATA);
        ASSERT_SQL(statement(), SQLFetch(statement()));
        EXPECT_EQ(numbers[0], 1);
        SQLBindCol(statement(), 0, cType, nullptr, 0, nullptr);
    }

    // Uses the cursor of the last round, with column 0 unbound by now. The third row of the rowset
    // 11 to 13 is row 13, which SQLGetData must then name.
    SQLFetchScroll(statement(), SQL_FETCH_ABSOLUTE, 11);
    ASSERT_SQL(statement(), SQLSetPos(statement(), 3, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    SQLUINTEGER bookmark = 0;
    ASSERT_SQL(statement(), SQLGetData(statement(), 0, SQL_C_ULONG, &bookmark, 0, nullptr));
    EXPECT_EQ(bookmark, 13U);
    statement().setPointer(SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr);
    EXPECT_EQ(failure(SQLFetchScroll(statement(), SQL_FETCH_BOOKMARK, 0)), "HY111");
}

class RowsetTest : public FetchTest {
protected:
    // The number column is VARCHAR so that it can store text that later fails to convert to
    // SQL_C_SLONG.
    void createWithBadNumbers(std::string_view values) {
        run("CREATE TABLE t (n VARCHAR, word VARCHAR)");
        run("INSERT INTO t VALUES " + std::string(values));
    }

    // Gives 0 if the record cannot be read, which is no valid row number.
    SQLLEN diagnosticRow(SQLSMALLINT record) {
        SQLLEN row = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, statement(), record, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
        return row;
    }
};

TEST_F(RowsetTest, ForwardOnlyCursorStopsAtMaxRowsAndDoesNotScroll) {
    createNumbers(8);
    set(SQL_ATTR_MAX_ROWS, 5);
    bindRowset(3);
    openAndFetch("SELECT * FROM t");
    // The refused scroll must not move the cursor: the next SQLFetch goes on with rows 4 and 5,
    // where the limit ends the result.
    EXPECT_EQ(failure(SQLFetchScroll(statement(), SQL_FETCH_FIRST, 0)), "HY106");
    ASSERT_SQL(statement(), SQLFetch(statement()));
    EXPECT_EQ(fetched, 2U);
    EXPECT_EQ(numbers[1], 5);
    EXPECT_THAT(firstStatuses(3), ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_NOROW));
    EXPECT_EQ(SQLFetch(statement()), SQL_NO_DATA);
}

TEST_F(RowsetTest, DriverIsNotAskedAgainAfterTheEnd) {
    createNumbers(2);
    bindRowset(3);
    openAndFetch("SELECT * FROM t");
    // The first rowset held 2 rows of 3, so the end was already reached when this switch is set.
    run("SET callsUntilLinkLoss 0");
    EXPECT_EQ(SQLFetchScroll(statement(), SQL_FETCH_NEXT, 0), SQL_NO_DATA);
}

TEST_F(RowsetTest, FetchFailsOnlyWhenEveryRowDoes) {
    createWithBadNumbers("(1,'a'), ('x','b'), (3,'far too long'), ('y','d'), ('z','e'), (NULL,'f')");
    bindRowset(3);
    // Binds the text column as a number, and without an indicator, which is why the NULL in the
    // last row fails with 22002.
    SQLBindCol(statement(), 1, SQL_C_SLONG, numbers.data(), 0, nullptr);
    open("SELECT * FROM t");
    ASSERT_EQ(SQLFetch(statement()), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(firstStatuses(3), ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS_WITH_INFO));
    EXPECT_THAT(statement().states(), ElementsAre("22018", "01004"));
    EXPECT_EQ(diagnosticRow(1), 2);
    // The failed conversion in column 1 does not keep column 2 of the same row from being
    // delivered.
    EXPECT_STREQ(words[1], "b");

    ASSERT_EQ(SQLFetch(statement()), SQL_ERROR);
    EXPECT_THAT(firstStatuses(3), testing::Each(SQL_ROW_ERROR));
    EXPECT_THAT(statement().states(), testing::UnorderedElementsAre("22018", "22018", "22002"));
}

TEST_F(RowsetTest, ExtendedFetchAnnouncesEachRowThatFails) {
    connect("", SQL_OV_ODBC2);
    createWithBadNumbers("('x','a'), (2,'far too long'), ('y','c')");
    SQLBindCol(statement(), 1, SQL_C_SLONG, numbers.data(), 0, nullptr);
    // An ODBC 2 application sizes its rowset with SQL_ROWSET_SIZE, so the columns are bound here
    // by hand.
    SQLBindCol(statement(), 2, SQL_C_CHAR, words, sizeof words[0], nullptr);
    set(SQL_ROWSET_SIZE, 2);
    open("SELECT * FROM t");
    ASSERT_EQ(SQLExtendedFetch(statement(), SQL_FETCH_NEXT, 0, &fetched, statuses.data()), SQL_SUCCESS_WITH_INFO);
    // The truncated second row still counts as SQL_ROW_SUCCESS; only the 01004 record tells of it.
    // SQLFetch above marks such a row SQL_ROW_SUCCESS_WITH_INFO.
    EXPECT_THAT(firstStatuses(2), ElementsAre(SQL_ROW_ERROR, SQL_ROW_SUCCESS));
    EXPECT_THAT(statement().states(), testing::UnorderedElementsAre("01S01", "22005", "01004"));

    // A value that does not convert is no failure of the call, even in its only row.
    EXPECT_EQ(SQLExtendedFetch(statement(), SQL_FETCH_NEXT, 0, &fetched, statuses.data()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(fetched, 1U);
    EXPECT_THAT(firstStatuses(2), ElementsAre(SQL_ROW_ERROR, SQL_ROW_NOROW));
}

TEST_F(RowsetTest, DeletedRowsAndUnretrievedDataLeaveTheBuffersAlone) {
    createNumbers(6);
    run("SET deletedRow 2");
    set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
    bindRowset(3);
    openAndFetch("SELECT * FROM t");
    EXPECT_THAT(firstStatuses(3), ElementsAre(SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_SUCCESS));
    EXPECT_EQ(numbers[1], 0);
    EXPECT_EQ(statement().text(2), "w1");

    set(SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF);
    ASSERT_SQL(statement(), SQLFetch(statement()));
    EXPECT_THAT(firstStatuses(3), testing::Each(SQL_ROW_SUCCESS));
    // The buffer still holds row 1 although the cursor is on rows 4 to 6; reading column 2
    // directly gives the new row.
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(statement().text(2), "w4");
}

TEST_F(RowsetTest, SuspendedFetchGoesOnAtItsRow) {
    createNumbers(5);
    bindRowset(3);
    // Opened before asynchronous mode is switched on, so the suspensions counted are those of the
    // fetches alone.
    open("SELECT * FROM t");
    set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON);
    int suspensions = 0;
    const auto fetch = [&] { return SQLFetch(statement()); };
    ASSERT_SQL(statement(), poll(fetch, suspensions));
    EXPECT_EQ(suspensions, 3);
    EXPECT_EQ(fetched, 3U);
    ASSERT_SQL(statement(), poll(fetch, suspensions));
    EXPECT_EQ(fetched, 2U);
    // The second rowset has only rows 4 and 5, so the third element keeps the 3 of the first
    // rowset.
    EXPECT_THAT(std::vector(&numbers[0], &numbers[3]), ElementsAre(4, 5, 3));
    EXPECT_EQ(poll(fetch, suspensions), SQL_NO_DATA);
}

} // namespace
} // namespace vantorel::test
