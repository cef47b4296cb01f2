#include "tests/framework/fetch/fetch_fixture.h"

namespace vantorel::test {
namespace {

class ClientCursorTest : public FetchTest {
protected:
    void SetUp() override { set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC); }
};

TEST_F(ClientCursorTest, ResultThatHasSpilledToDiskIsServedInAnyOrder) {
    constexpr int rows = 4000;
    const auto wordOf = [](int number) { return std::string(number % 97, 'x') + std::to_string(number); };
    run("CREATE TABLE t (n INTEGER, word VARCHAR(200))");
    std::string values = "(1,'" + wordOf(1) + "')";
    for (int number = 2; number <= rows; ++number) {
        values += ",(" + std::to_string(number) + ",'" + wordOf(number) + "')";
    }
    run("INSERT INTO t VALUES " + values);

    run("SET countsStaticRows 1");
    open("SELECT * FROM t");
    SQLLEN count = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, statement(), 0, SQL_DIAG_CURSOR_ROW_COUNT, &count, 0, nullptr);
    EXPECT_EQ(count, rows);
    run("SET callsUntilLinkLoss 0");

    ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_LAST, 0));
    EXPECT_EQ(statement().text(2), wordOf(rows));
    for (int step = 0; step < 500; ++step) {
        const int row = step * 1237 % rows + 1;
        ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_ABSOLUTE, row));
        ASSERT_EQ(statement().text(2), wordOf(row));
        ASSERT_EQ(statement().text(1), std::to_string(row));
    }
}

TEST_F(ClientCursorTest, ValuesAreThoseOfAForwardOnlyCursorAndEachResultHasItsOwn) {
    run("CREATE TABLE t (a SMALLINT, b BIGINT, c DOUBLE, d DECIMAL(30, 4), e DATE, f TIMESTAMP(23, 3), g VARBINARY)");
    run("INSERT INTO t VALUES (-5, 9007199254740993, '0.1', '12345678901234567890123456.789', '2024-02-29', "
        "'2024-02-29 10:20:30.125', 'ab'), (NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    open("SELECT * FROM t; SELECT g, a FROM t");
    EXPECT_EQ(statement().rows(), run("SELECT * FROM t"));
    ASSERT_SQL(statement(), SQLMoreResults(statement()));
    EXPECT_EQ(statement().rows(), (Rows{{"61006200", "-5"}, {"NULL", "NULL"}}));
}

TEST_F(ClientCursorTest, EveryCTypeReceivesWhatAForwardOnlyCursorGives) {
    const auto read = [this](SQLULEN cursorType, SQLSMALLINT cType) {
        SQLFreeStmt(statement(), SQL_CLOSE);
        set(SQL_ATTR_CURSOR_TYPE, cursorType);
        openAndFetch("SELECT * FROM t");
        std::string bytes(64, '\0');
        SQLLEN length = 0;
        SQLGetData(statement(), 1, cType, bytes.data(), static_cast<SQLLEN>(bytes.size()), &length);
        return std::tuple(statement().states(), length, bytes);
    };
    for (const auto& [type, value] : {std::pair<std::string, std::string>{"SMALLINT", "-300"},
                                      {"BIGINT", "9007199254740993"},
                                      {"DOUBLE", "2.5"},
                                      {"DECIMAL(10, 3)", "-12.345"},
                                      {"DATE", "2024-02-29"},
                                      {"TIME(8, 0)", "10:20:30"},
                                      {"TIME(12, 3)", "10:20:30.125"},
                                      {"TIMESTAMP(23, 3)", "2024-02-29 10:20:30.125"},
                                      {"VARCHAR", ""},
                                      {"NVARCHAR", "17"},
                                      {"VARBINARY", "ab"}}) {
        run("CREATE TABLE t (v " + type + ")");
        run("INSERT INTO t VALUES ('" + value + "')");
        for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY, SQL_C_UTINYINT, SQL_C_SLONG,
                                        SQL_C_DOUBLE, SQL_C_NUMERIC, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_DEFAULT}) {
            EXPECT_EQ(read(SQL_CURSOR_STATIC, cType), read(SQL_CURSOR_FORWARD_ONLY, cType)) << type << " as " << cType;
        }
    }
}

TEST_F(ClientCursorTest, ExecutingAgainReadsTheRowsAgainAlsoWhenTheDriverSuspends) {
    createNumbers(2);
    statement().require(statement().prepare("SELECT n FROM t"));
    ASSERT_SQL(statement(), SQLExecute(statement()));
    run("DELETE FROM t WHERE n = 1");
    EXPECT_EQ(statement().rows(), (Rows{{"1"}, {"2"}}));
    SQLFreeStmt(statement(), SQL_CLOSE);

    set(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON);
    int suspensions = 0;
    ASSERT_SQL(statement(), poll([&] { return SQLExecute(statement()); }, suspensions));
    EXPECT_EQ(statement().rows(), (Rows{{"2"}}));
}

TEST_F(ClientCursorTest, LongValueIsCutAtAWholeCharacterWithAWarning) {
    connect("StaticCursorLongColBuffLen=1000");
    set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    run("CREATE TABLE t (word TEXT)");
    run("INSERT INTO t VALUES ('" + std::string(999, 'a') + "😀b'), ('" + std::string(1000, 'b') + "')");
    openAndFetch("SELECT * FROM t");
    char buffer[2000];
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(statement(), 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(buffer, std::string(999, 'a'));
    EXPECT_THAT(statement().states(), ElementsAre("01004"));
    EXPECT_THAT(statement().messages(), HasSubstr("column 1 was cut"));
    EXPECT_EQ(SQLGetData(statement(), 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_NO_DATA);

    SQLFetch(statement());
    ASSERT_SQL(statement(), SQLGetData(statement(), 1, SQL_C_CHAR, buffer, sizeof buffer, &length));
    EXPECT_EQ(length, 1000);
}

TEST_F(ClientCursorTest, FailedConversionIsAnErrorWhileCachingAndWhileServing) {
    createNumbers(1);
    openAndFetch("SELECT * FROM t");
    EXPECT_EQ(failure(SQLGetData(statement(), 2, SQL_C_SLONG, numbers.data(), 0, nullptr)), "22018");
    SQLFreeStmt(statement(), SQL_CLOSE);

    run("INSERT INTO t VALUES ('2.5', 'loses its fraction')");
    ASSERT_SQL(statement(), statement().execDirect("SELECT * FROM t"));
    SQLFreeStmt(statement(), SQL_CLOSE);
    run("INSERT INTO t VALUES ('x', 'is no number')");
    EXPECT_EQ(failure(statement().execDirect("SELECT * FROM t")), "22018");
}

} // namespace
} // namespace vantorel::test
