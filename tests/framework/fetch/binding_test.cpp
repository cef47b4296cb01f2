/*
 * Checks how fetched columns reach the buffers bound to them, and how cursor names are given out,
 * refused and looked up. The binding tests fill a small table, bind through SQLBindCol or a
 * descriptor and compare the buffers after each fetch, because offsets, types and bindings take
 * effect per fetch and may change in between. The cursor name tests work with several statements
 * on one connection, where ODBC requires names to be unique.
 */
#include "tests/framework/fetch/fetch_fixture.h"

#include <cstring>

namespace vantorel::test {
namespace {

using BindingTest = FetchTest;

TEST_F(BindingTest, RowWiseElementsLandAtTheOffsetThatHoldsAtEachFetch) {
    struct Row {
        SQLINTEGER number;
        SQLLEN wordLength;
        char word[5];
    };
    std::array<Row, 5> rows{};
    // The driver holds the address of this variable and adds its value to data and length pointers
    // alike. One Row sends the first rowset to rows[1] and rows[2], three Rows send the second to
    // rows[3] and rows[4]. rows[0], whose addresses are bound, stays zero.
    SQLLEN offset = sizeof(Row);
    createNumbers(4);
    set(SQL_ATTR_ROW_BIND_TYPE, sizeof(Row));
    set(SQL_ATTR_ROW_ARRAY_SIZE, 2);
    statement().setPointer(SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset);
    SQLBindCol(statement(), 1, SQL_C_SLONG, &rows[0].number, 0, nullptr);
    SQLBindCol(statement(), 2, SQL_C_CHAR, rows[0].word, sizeof rows[0].word, &rows[0].wordLength);

    openAndFetch("SELECT * FROM t");
    offset = 3 * sizeof(Row);
    ASSERT_SQL(statement(), SQLFetch(statement()));
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(rows[index].number, index);
        EXPECT_EQ(rows[index].word, index == 0 ? "" : "w" + std::to_string(index));
        EXPECT_EQ(rows[index].wordLength, index == 0 ? 0 : 2);
    }
}

TEST_F(BindingTest, DefaultTypeFollowsEachResultAlsoInASharedDescriptor) {
    createNumbers(4);
    const OdbcHandle shared(SQL_HANDLE_DESC, &connection());
    Statement other(connection());
    statement().setPointer(SQL_ATTR_APP_ROW_DESC, shared);
    other.setPointer(SQL_ATTR_APP_ROW_DESC, shared);
    set(SQL_ATTR_ROW_ARRAY_SIZE, 2);
    SQLBindCol(statement(), 1, SQL_C_DEFAULT, words, sizeof words[0], nullptr);
    const auto asNumbers = [&] {
        std::array<SQLINTEGER, 2> values;
        // The integers lie four bytes apart although the binding names the size of a whole word,
        // because ODBC ignores the buffer length for types of fixed size. Text, in contrast, uses
        // that length as its step.
        std::memcpy(values.data(), words, sizeof values);
        return values;
    };

    openAndFetch("SELECT n FROM t");
    EXPECT_THAT(asNumbers(), ElementsAre(1, 2));
    other.execDirect("SELECT word FROM t");
    ASSERT_SQL(other, SQLFetch(other));
    EXPECT_STREQ(words[1], "w2");
    // The other statement has meanwhile used the shared default as text; this result must still
    // arrive as integers.
    ASSERT_SQL(statement(), SQLFetch(statement()));
    EXPECT_THAT(asNumbers(), ElementsAre(3, 4));
    openAndFetch("SELECT word FROM t");
    EXPECT_STREQ(words[0], "w1");
    // The fixture's statement outlives the local descriptor, so it returns to its own one before
    // the shared one is freed.
    statement().setPointer(SQL_ATTR_APP_ROW_DESC, nullptr);
}

TEST_F(BindingTest, BindingsMayChangeBetweenFetches) {
    createNumbers(4);
    bindRowset(1);
    openAndFetch("SELECT * FROM t");

    char text[8] = {};
    SQLBindCol(statement(), 1, SQL_C_CHAR, text, sizeof text, nullptr);
    // A null buffer unbinds this column alone, so words[0] keeps "w1" from the first row.
    SQLBindCol(statement(), 2, SQL_C_CHAR, nullptr, 0, nullptr);
    ASSERT_SQL(statement(), SQLFetch(statement()));
    EXPECT_STREQ(text, "2");
    EXPECT_EQ(numbers[0], 1);
    EXPECT_STREQ(words[0], "w1");

    SQLFreeStmt(statement(), SQL_UNBIND);
    ASSERT_SQL(statement(), SQLFetch(statement()));
    EXPECT_STREQ(text, "2");
}

TEST_F(BindingTest, UnsuitableBindingsFailEveryFetchAndLoseNoRow) {
    createNumbers(2);
    SQL_DATE_STRUCT date;
    open("SELECT n, n FROM t");
    SQLBindCol(statement(), 1, SQL_C_TYPE_DATE, &date, 0, nullptr);
    SQLBindCol(statement(), 2, SQL_C_TYPE_DATE, &date, 0, nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(SQLFetch(statement()), SQL_ERROR);
        EXPECT_THAT(statement().states(), ElementsAre("07006", "07006"));
    }
    SQLFreeStmt(statement(), SQL_UNBIND);
    SQLBindCol(statement(), 3, SQL_C_SLONG, numbers.data(), 0, nullptr);
    EXPECT_EQ(failure(SQLFetch(statement())), "07009");
    SQLFreeStmt(statement(), SQL_UNBIND);
    // Three fetches have failed by now, yet both rows are still to come: a fetch refused for its
    // bindings must not move the cursor.
    EXPECT_EQ(statement().rows(), (Rows{{"1", "1"}, {"2", "2"}}));

    connect("WorkArounds2=524288");
    SQLBindCol(statement(), 3, SQL_C_SLONG, numbers.data(), 0, nullptr);
    openAndFetch("SELECT n FROM t");
}

TEST_F(BindingTest, ColumnsThatWereCutLeaveNothingToTheNextOne) {
    connect("IANAAppCodePage=106");
    run("CREATE TABLE t (a VARCHAR, b VARCHAR, c VARCHAR)");
    run("INSERT INTO t VALUES ('äääääää', 'ööööööö', 'üüüüüüü')");
    // In UTF-8 each of these letters takes two bytes, so five bytes hold two letters and the
    // terminator, while the length reports all 14 bytes. Column 3 is unbound and must come whole
    // when it is read afterwards.
    SQLBindCol(statement(), 1, SQL_C_CHAR, words[0], 5, &wordLengths[0]);
    SQLBindCol(statement(), 2, SQL_C_CHAR, words[1], 5, &wordLengths[1]);
    open("SELECT * FROM t");
    ASSERT_EQ(SQLFetch(statement()), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement().messages(), HasSubstr("(column 2)"));
    EXPECT_STREQ(words[0], "ää");
    EXPECT_STREQ(words[1], "öö");
    EXPECT_EQ(wordLengths[1], 14);
    EXPECT_EQ(statement().text(3), "üüüüüüü");
}

TEST_F(BindingTest, NumericLayoutComesFromTheDescriptor) {
    run("CREATE TABLE t (d DECIMAL(10, 3))");
    run("INSERT INTO t VALUES ('12.345')");
    SQL_NUMERIC_STRUCT numeric{};
    const SQLHDESC ard = statement().descriptor(SQL_ATTR_APP_ROW_DESC);
    // Scale 2 cuts 12.345 to 12.34, stored as the integer 1234 with its low byte first: 210 + 256
    // * 4. The lost digit is why the fetch returns SQL_SUCCESS_WITH_INFO.
    SQLSetDescRec(ard, 1, SQL_C_NUMERIC, 0, sizeof numeric, 10, 2, &numeric, nullptr, nullptr);
    open("SELECT d FROM t");
    ASSERT_EQ(SQLFetch(statement()), SQL_SUCCESS_WITH_INFO) << statement().messages();
    EXPECT_EQ(numeric.val[0] + 256 * numeric.val[1], 1234);

    SQLSetDescRec(ard, 1, SQL_C_NUMERIC, 0, sizeof numeric, 10, 3, &numeric, nullptr, nullptr);
    // SQL_ARD_TYPE makes SQLGetData take type, precision and scale from the descriptor, so the
    // same row now yields all three decimals.
    ASSERT_SQL(statement(), SQLGetData(statement(), 1, SQL_ARD_TYPE, &numeric, sizeof numeric, nullptr));
    EXPECT_EQ(numeric.val[0] + 256 * numeric.val[1], 12345);
}

class CursorNameTest : public FetchTest {
protected:
    static SQLRETURN name(Statement& statement, std::string_view text) {
        return SQLSetCursorNameW(statement, sqlText(utf16(text)), SQL_NTS);
    }

    static std::string nameOf(Statement& statement) {
        std::u16string text(40, u'\0');
        SQLSMALLINT length = 0;
        statement.require(SQLGetCursorNameW(statement, sqlText(text), 40, &length));
        return utf8(text.substr(0, length));
    }
};

TEST_F(CursorNameTest, FirstResultBringsAUniqueName) {
    createNumbers(1);
    SQLWCHAR buffer[20];
    EXPECT_EQ(failure(SQLGetCursorNameW(statement(), buffer, 20, nullptr)), "HY015");
    open("SELECT n FROM t");
    const std::string first = nameOf(statement());
    EXPECT_THAT(first, testing::MatchesRegex("SQL_CUR[0-9A-F]{8}"));
    open("SELECT word FROM t");
    EXPECT_EQ(nameOf(statement()), first);

    Statement other(connection());
    other.execDirect("SELECT n FROM t");
    EXPECT_NE(nameOf(other), first);
}

TEST_F(CursorNameTest, ReservedLongAndTakenNamesAreRefused) {
    Statement other(connection());
    ASSERT_SQL(other, name(other, "c1"));
    // Setting the name that a statement already has is no clash with itself.
    ASSERT_SQL(other, name(other, "c1"));
    // The first two begin with the reserved SQL_CUR and SQLCUR, the third is too long with 19
    // characters, and the last belongs to the other statement. SQL_XYZ is accepted below, so SQL_
    // alone is not reserved.
    for (const char* refused : {"SQL_CURSOR", "SQLCUR1", "nineteen_characters", "c1"}) {
        EXPECT_EQ(failure(name(statement(), refused)), "34000") << refused;
    }
    EXPECT_EQ(failure(name(statement(), "")), "HY090");
    ASSERT_SQL(statement(), name(statement(), "SQL_XYZ"));
    EXPECT_EQ(nameOf(statement()), "SQL_XYZ");
}

TEST_F(CursorNameTest, CurrentOfPrefersTheNameInItsOwnCase) {
    createNumbers(3);
    Statement lower(connection());
    Statement upper(connection());
    name(lower, "c1");
    ASSERT_SQL(upper, name(upper, "C1"));
    lower.require(lower.execDirect("SELECT * FROM t WHERE n = 1 FOR UPDATE"));
    upper.require(upper.execDirect("SELECT * FROM t WHERE n = 2 FOR UPDATE"));
    SQLFetch(lower);
    SQLFetch(upper);
    // Both names match if case is ignored, and c1 was set first. Taking the first such match would
    // update row 1 here instead of row 2.
    run("UPDATE t SET word = 'upper' WHERE CURRENT OF C1");
    run("UPDATE t SET word = 'lower' WHERE CURRENT OF c1");
    EXPECT_EQ(run("SELECT word FROM t"), (Rows{{"lower"}, {"upper"}, {"w3"}}));

    lower.free();
    // With the exact name gone, c1 falls back to the cursor C1, which stands on row 2, so that row
    // is deleted.
    run("DELETE FROM t WHERE CURRENT OF c1");
    EXPECT_EQ(run("SELECT n FROM t"), (Rows{{"1"}, {"3"}}));
}

} // namespace
} // namespace vantorel::test
