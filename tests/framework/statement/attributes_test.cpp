/*
 * Sets statement attributes through the ODBC functions and reads back what took effect. A value
 * the driver cannot provide is replaced by a near one with a warning, or refused, and one
 * attribute may change another. Later tests follow attributes that depend on an open result, such
 * as the row number, the row count and the export to a file, so there the order of setting,
 * executing and closing decides the answer.
 */
#include "tests/framework/memory_driver/memory_fixture.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;

using StatementAttributes = MemoryDriverTest;

TEST_F(StatementAttributes, UnsupportedValueBecomesTheNearestWithAWarning) {
    // The attribute read back may differ from the one set, which shows side effects: a static
    // cursor makes the statement scrollable, and asking for a scrollable one selects a
    // keyset-driven cursor. A parameter set size of 0 is refused and leaves the value at 1.
    const struct {
        SQLINTEGER attribute;
        SQLULEN wanted;
        SQLINTEGER shownBy;
        SQLULEN shown;
        SQLRETURN result;
    } cases[] = {
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_SUCCESS},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN,
         SQL_SUCCESS_WITH_INFO},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, SQL_SUCCESS_WITH_INFO},
        {SQL_ATTR_KEYSET_SIZE, 100, SQL_ATTR_KEYSET_SIZE, 0, SQL_SUCCESS_WITH_INFO},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS},
        {SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS},
        {SQL_ATTR_ROW_BIND_TYPE, 24, SQL_ATTR_ROW_BIND_TYPE, 24, SQL_SUCCESS},
        {SQL_ATTR_MAX_ROWS, ~SQLULEN{1}, SQL_ATTR_MAX_ROWS, ~SQLULEN{1}, SQL_SUCCESS},
        {SQL_ATTR_PARAMSET_SIZE, 0, SQL_ATTR_PARAMSET_SIZE, 1, SQL_ERROR},
    };
    for (const auto& [attribute, wanted, shownBy, shown, result] : cases) {
        SCOPED_TRACE(attribute);
        // A new statement for each case keeps the side effects of one from reaching the next.
        Statement fresh(connection());
        EXPECT_EQ(fresh.set(attribute, wanted), result);
        if (result == SQL_SUCCESS_WITH_INFO) {
            // 01S02 is the state for an option value that was changed.
            EXPECT_THAT(fresh.states(), ElementsAre("01S02"));
        }
        EXPECT_EQ(fresh.get(shownBy), shown);
    }
}

TEST_F(StatementAttributes, ScrollOptionsSetTheCursorOrNothing) {
    // Here the dynamic cursor is an error and not replaced by the nearest type. The concurrency
    // given in the same call must not be set either, so a refused call changes nothing.
    EXPECT_EQ(SQLSetScrollOptions(statement(), SQL_CONCUR_VALUES, SQL_SCROLL_DYNAMIC, 5), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("HYC00"));
    EXPECT_EQ(statement().get(SQL_ATTR_CONCURRENCY), SQLULEN{SQL_CONCUR_READ_ONLY});

    ASSERT_SQL(statement(), SQLSetScrollOptions(statement(), SQL_CONCUR_VALUES, SQL_SCROLL_KEYSET_DRIVEN, 5));
    EXPECT_EQ(statement().get(SQL_ATTR_CURSOR_TYPE), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
    EXPECT_EQ(statement().get(SQL_ATTR_CONCURRENCY), SQLULEN{SQL_CONCUR_VALUES});
    EXPECT_EQ(statement().get(SQL_ROWSET_SIZE), 5U);
}

TEST_F(StatementAttributes, ResultThatCannotBeUpdatedLowersTheConcurrencyUntilItIsClosed) {
    ASSERT_SQL(statement(), statement().set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES));
    run("CREATE TABLE t (id INTEGER)");
    // The driver ignores the part in parentheses; the framework finds a grouped query in it.
    EXPECT_EQ(statement().execDirect("SELECT (GROUP BY) id FROM t"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement().states(), ElementsAre("01S02"));
    EXPECT_EQ(statement().get(SQL_ATTR_CONCURRENCY), SQLULEN{SQL_CONCUR_READ_ONLY});
    // Closing brings back the concurrency that was asked for, so the lowered value holds only for
    // the open result.
    ASSERT_SQL(statement(), SQLCloseCursor(statement()));
    EXPECT_EQ(statement().get(SQL_ATTR_CONCURRENCY), SQLULEN{SQL_CONCUR_VALUES});
}

TEST_F(StatementAttributes, PositionAndRowCountFollowAScrollingCursor) {
    constexpr SQLINTEGER resultRowCount = 1047;
    run("CREATE TABLE t (id INTEGER)");
    run("INSERT INTO t VALUES (1), (2), (3)");
    ASSERT_SQL(statement(), statement().set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
    ASSERT_SQL(statement(), statement().execDirect("SELECT id FROM t"));

    SQLULEN row = 0;
    // No row has been fetched yet, so the cursor has no position to report.
    EXPECT_EQ(SQLGetStmtAttrW(statement(), SQL_ATTR_ROW_NUMBER, &row, 0, nullptr), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("24000"));
    SQLINTEGER rows = 0;
    // Setting this attribute writes through the pointer at once: rows turns from 0 to 3 without a
    // fetch.
    ASSERT_SQL(statement(), statement().setPointer(resultRowCount, &rows));
    EXPECT_EQ(rows, 3);
    ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_ABSOLUTE, 2));
    EXPECT_EQ(statement().get(SQL_ATTR_ROW_NUMBER), 2U);
}

TEST_F(StatementAttributes, FileAttributesAreCheckedBeforeAResultIsWritten) {
    constexpr SQLINTEGER persist = 1053;
    constexpr SQLINTEGER exportFile = 1055;
    constexpr SQLINTEGER exportOptions = 1056;
    std::int32_t options[] = {2, 106, 1, 0, 0};
    // The macro marks a length as binary by a negative number, -120 for these 20 bytes. The plain
    // size is refused below with HY090.
    constexpr auto optionsLength = SQL_LEN_BINARY_ATTR(static_cast<SQLINTEGER>(sizeof options));
    const TemporaryDirectory folder;
    const std::u16string directory = utf16(folder.path().string() + "/");
    std::u16string name = directory + u"out.CSV";
    // Gives an empty string for plain success and otherwise the first state, so a success with a
    // warning does not pass as success.
    const auto outcome = [&](SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
        return SQLSetStmtAttrW(statement(), attribute, value, length) == SQL_SUCCESS ? "" : statement().states().at(0);
    };
    // No options have been given yet, so the file name alone is refused.
    EXPECT_EQ(outcome(exportFile, name.data(), SQL_NTS), "HY009");
    EXPECT_EQ(outcome(exportOptions, options, sizeof options), "HY090");
    EXPECT_EQ(outcome(exportOptions, options, optionsLength), "HY092");
    // The state is no longer HY009: the options given before are in use although their own call
    // failed.
    EXPECT_EQ(outcome(exportFile, name.data(), SQL_NTS), "HY092");
    // The array is changed without setting the attribute again, and the next call already gets
    // past the check. It is read through the pointer at each export, so it has to stay alive and
    // in place.
    options[0] = 1;
    // The options now pass, and what is lacking is an open result.
    EXPECT_EQ(outcome(exportFile, name.data(), SQL_NTS), "24000");
    EXPECT_EQ(outcome(persist, name.data(), SQL_NTS), "HY000");

    run("CREATE TABLE t (id INTEGER)");
    ASSERT_SQL(statement(), statement().set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
    ASSERT_SQL(statement(), statement().execDirect("SELECT id FROM t"));
    // Empties the log, so that only the exports are compared below.
    hookLog();
    EXPECT_EQ(outcome(exportFile, name.data(), SQL_NTS), "");
    options[1] = 4;
    // The length counts UTF-16 units: the directory and three more cut "out.CSV" to "out". The log
    // file is still named out.log.
    EXPECT_EQ(outcome(exportFile, name.data(), static_cast<SQLINTEGER>(directory.size() + 3)), "");
    const std::string inFolder = utf8(directory);
    EXPECT_THAT(hookLog(), testing::IsSupersetOf({"export " + inFolder + "out.CSV " + inFolder + "out.log 106",
                                                  "export " + inFolder + "out " + inFolder + "out.log 1014"}));
}

} // namespace
} // namespace vantorel::test
