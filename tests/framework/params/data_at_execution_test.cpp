/*
 * Supplies parameter values after the execution has begun. The execution stops with SQL_NEED_DATA,
 * SQLParamData names the parameter that is due through its token, and SQLPutData delivers the
 * value in one or more pieces. The next SQLParamData ends that value and either names another
 * parameter or runs the statement. awaitValue goes as far as the first token, so a test that uses
 * it continues with put and then paramData.
 */
#include "tests/framework/params/parameter_fixture.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

class DataAtExecutionTest : public ParameterTest {
protected:
    /// Executes a call with one parameter up to where its data is due.
    void awaitValue(SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size, SQLLEN mark = SQL_DATA_AT_EXEC) {
        mark_ = mark;
        // The fixture's own address serves as the token and is never read as data.
        bind(1, {cType, sqlType, size, 0, this, 0, &mark_});
        ASSERT_EQ(statement().execDirect("CALL p(?)"), SQL_NEED_DATA) << statement().messages();
        ASSERT_EQ(paramData(), SQL_NEED_DATA);
        ASSERT_EQ(token, this);
        // Drops the lines logged so far, so that a test sees only what its data causes.
        hookLog();
    }

    SQLRETURN paramData() { return SQLParamData(statement(), &token); }
    SQLRETURN put(const void* data, SQLLEN length) { return SQLPutData(statement(), const_cast<void*>(data), length); }
    SQLRETURN put(std::string_view bytes) { return put(bytes.data(), static_cast<SQLLEN>(bytes.size())); }

    SQLPOINTER token = nullptr;

private:
    // A member, because the binding keeps its address after awaitValue has returned.
    SQLLEN mark_ = 0;
};

TEST_F(DataAtExecutionTest, LongValuesArriveWholeThoughPiecesSplitTheirCharacters) {
    std::string text;
    while (text.size() < 50000) {
        text += "aä€😀";
    }
    const std::u16string wide = utf16(text);
    const std::string_view values[] = {text, {reinterpret_cast<const char*>(wide.data()), 2 * wide.size()}};
    for (const char* options : {"", "Switches=takesLongDataInPieces 1"}) {
        connect(options);
        run("CREATE TABLE t (a TEXT, b INTEGER, c NTEXT)");
        SQLLEN marks[] = {SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(values[0].size())),
                          SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(values[1].size()))};
        const SQLINTEGER between = 5;
        bind(1, {SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, &values[0], 0, &marks[0]});
        bind(2, integerAt(&between));
        bind(3, {SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, &values[1], 0, &marks[1]});
        ASSERT_EQ(statement().execDirect("INSERT INTO t VALUES (?, ?, ?)"), SQL_NEED_DATA);
        for (const std::string_view& value : values) {
            ASSERT_EQ(paramData(), SQL_NEED_DATA);
            ASSERT_EQ(token, &value);
            // Both encodings take 10 bytes for each repeat of the four characters. A piece of 999
            // bytes is 99 repeats and 9 bytes, so the first one ends inside the emoji: after three
            // of its four UTF-8 bytes, or in the middle of a UTF-16 code unit.
            for (std::size_t start = 0; start < value.size(); start += 999) {
                ASSERT_SQL(statement(), put(value.substr(start, 999)));
            }
        }
        // Parameter 2 has an ordinary value and is never asked for, so this third call finds
        // nothing due and executes.
        ASSERT_SQL(statement(), paramData());
        EXPECT_EQ(rowCount(), 1);
        EXPECT_TRUE(run("SELECT * FROM t") == (Rows{{text, "5", text}}));
    }
}

TEST_F(DataAtExecutionTest, ADriverThatTakesPiecesHearsOfTheFirstAndOfTheEnd) {
    connect("Switches=takesLongDataInPieces 1");
    awaitValue(SQL_C_CHAR, SQL_LONGVARCHAR, 100);
    put("a");
    put("b", SQL_NTS);
    put("c");
    ASSERT_SQL(statement(), paramData());
    // The three pieces arrive with modes 1, 2 and 2. Mode 3 comes from the closing paramData,
    // before the execution.
    EXPECT_THAT(hookLog(), ElementsAre("send 1 mode 1", "send 1 mode 2", "send 1 mode 2", "send 1 mode 3", "execute",
                                       "value abc"));
}

TEST_F(DataAtExecutionTest, AValueThatFillsItsColumnInWideCharactersFits) {
    awaitValue(SQL_C_WCHAR, SQL_WVARCHAR, 3);
    ASSERT_SQL(statement(), put(u"äöü", SQL_NTS));
    ASSERT_SQL(statement(), paramData());
    EXPECT_THAT(logged("value"), ElementsAre("value äöü"));

    // The value has 7 bytes in UTF-8, so a size of 2 must not be compared with the byte count.
    awaitValue(SQL_C_CHAR, SQL_VARCHAR, 2);
    ASSERT_SQL(statement(), put("€😀"));
    ASSERT_SQL(statement(), paramData());
    EXPECT_THAT(logged("value"), ElementsAre("value €😀"));
}

TEST_F(DataAtExecutionTest, TerminatedWideTextIsMeasuredInItsOwnEncoding) {
    constexpr SQLINTEGER wideEncodingAttribute = 1061;
    constexpr SQLULEN utf8Encoding = 2;
    ASSERT_SQL(connection(), connection().set(wideEncodingAttribute, utf8Encoding));
    SQLLEN mark = SQL_DATA_AT_EXEC;
    bind(1, {SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, this, 0, &mark});
    ASSERT_EQ(statement().execDirect("QUOTE ?"), SQL_NEED_DATA);
    paramData();
    // In UTF-8 the single zero byte after "äb" ends the text. A search for a 16-bit terminator
    // would pair that byte with the "b", run on and take "junk" along.
    ASSERT_SQL(statement(), put("äb\0junk\0\0", SQL_NTS));
    ASSERT_SQL(statement(), paramData());
    char literal[16] = {};
    SQLFetch(statement());
    SQLGetData(statement(), 1, SQL_C_CHAR, literal, sizeof literal, nullptr);
    EXPECT_STREQ(literal, "<'äb'>");
}

// The second piece brings 6 bytes to a column of 4. ODBC 3 refuses it, while an ODBC 2 application
// gets a warning and the value keeps the "d" that still fits.
TEST_F(DataAtExecutionTest, TooMuchDataFailsButIsCutForOdbc2) {
    awaitValue(SQL_C_BINARY, SQL_VARBINARY, 4);
    EXPECT_EQ(put("abc"), SQL_SUCCESS);
    EXPECT_EQ(put("def"), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("22001"));

    connect("", SQL_OV_ODBC2);
    run("SET needsLongDataLength 0");
    awaitValue(SQL_C_BINARY, SQL_VARBINARY, 4);
    EXPECT_EQ(put("abc"), SQL_SUCCESS);
    EXPECT_EQ(put("def"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement().states(), ElementsAre("01004"));
    ASSERT_SQL(statement(), paramData());
    EXPECT_THAT(logged("value"), ElementsAre("value abcd"));
}

// The column size of 1 doesn't limit a long type. The smaller of the announced length and the
// option does: 5 allows 5120 bytes, so the announced 5000 decides, while 1 allows only 1024. The
// switch in the last case lifts the option's limit.
TEST_F(DataAtExecutionTest, TheAnnouncedLengthAndTheBufferOptionLimitALongValue) {
    const struct {
        const char* options;
        std::size_t limit;
        /// The option is what holds the value back, and the message says so.
        bool byOption;
    } cases[] = {
        {"DefaultLongDataBuffLen=5", 5000, false},
        {"DefaultLongDataBuffLen=1", 1024, true},
        {"DefaultLongDataBuffLen=1;Switches=unlimitedLongDataLength 1", 5000, false},
    };
    for (const auto& [options, limit, byOption] : cases) {
        connect(options);
        awaitValue(SQL_C_BINARY, SQL_LONGVARBINARY, 1, SQL_LEN_DATA_AT_EXEC(5000));
        EXPECT_EQ(put(std::string(limit, 'x')), SQL_SUCCESS) << options;
        EXPECT_EQ(put("x"), SQL_ERROR) << options;
        EXPECT_THAT(statement().states(), ElementsAre("22001"));
        if (byOption) {
            EXPECT_THAT(statement().messages(), HasSubstr("longer than 1024 bytes"));
            EXPECT_THAT(statement().messages(), HasSubstr("DefaultLongDataBuffLen"));
        } else {
            EXPECT_THAT(statement().messages(), Not(HasSubstr("DefaultLongDataBuffLen")));
        }
        SQLCancel(statement());
    }
}

// A length of 0 means an empty text for SQL_C_CHAR, distinct from null, but is ignored for an
// integer, whose size is fixed.
TEST_F(DataAtExecutionTest, NullEmptyAndFixedSizeValuesTakeOnePiece) {
    const SQLINTEGER number = 42;
    const struct {
        SQLSMALLINT cType;
        const void* data;
        SQLLEN length;
        const char* received;
    } cases[] = {
        {SQL_C_CHAR, nullptr, SQL_NULL_DATA, "value <null>"},
        {SQL_C_CHAR, nullptr, 0, "value "},
        {SQL_C_SLONG, &number, 0, "value 42"},
        {SQL_C_SLONG, nullptr, SQL_NULL_DATA, "value <null>"},
    };
    for (const auto& [cType, data, length, received] : cases) {
        awaitValue(cType, SQL_VARCHAR, 10);
        ASSERT_SQL(statement(), put(data, length));
        ASSERT_SQL(statement(), paramData());
        EXPECT_THAT(logged("value"), ElementsAre(received));
    }

    awaitValue(SQL_C_SLONG, SQL_INTEGER, 0);
    put(&number, 0);
    EXPECT_EQ(put(&number, 0), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("22003"));
    // The statement still waits for data and couldn't be executed again without this.
    SQLCancel(statement());

    awaitValue(SQL_C_CHAR, SQL_VARCHAR, 10);
    put(nullptr, SQL_NULL_DATA);
    EXPECT_EQ(put("x"), SQL_ERROR);
    EXPECT_THAT(statement().states(), testing::Contains(testing::AnyOf("HY020", "HY011")));
}

TEST_F(DataAtExecutionTest, ACancelAtAnyPointLeavesTheStatementUsable) {
    SQLLEN mark = SQL_DATA_AT_EXEC;
    bind(1, {.value = this, .length = &mark});
    ASSERT_SQL(statement(), statement().prepare("CALL p(?)"));
    // Cancels before the token is fetched, after it, and after a piece was put. The same prepared
    // statement and binding must then work again, with nothing of "dropped" left in the value.
    for (int calls = 0; calls <= 2; ++calls) {
        ASSERT_EQ(SQLExecute(statement()), SQL_NEED_DATA);
        if (calls >= 1) {
            paramData();
        }
        if (calls >= 2) {
            put("dropped");
        }
        ASSERT_TRUE(SQL_SUCCEEDED(SQLCancel(statement())));

        ASSERT_EQ(SQLExecute(statement()), SQL_NEED_DATA) << statement().messages();
        ASSERT_EQ(paramData(), SQL_NEED_DATA);
        put("kept");
        ASSERT_SQL(statement(), paramData());
        EXPECT_THAT(logged("value"), ElementsAre("value kept"));
    }
}

TEST_F(DataAtExecutionTest, AValueThatTheDriverRefusesIsNamed) {
    awaitValue(SQL_C_CHAR, SQL_VARBINARY, 10);
    put("no hex");
    // The refusal surfaces here, when the value is ended, and its message has to say which
    // parameter it was.
    EXPECT_EQ(paramData(), SQL_ERROR);
    EXPECT_THAT(statement().messages(), HasSubstr(" (while transferring the data of parameter 1)"));
}

TEST_F(DataAtExecutionTest, TheDataIsAskedForAgainWhenTheDriverStartsOver) {
    awaitValue(SQL_C_CHAR, SQL_VARCHAR, 10);
    run("SET executesAgain 1");
    put("first");
    // The execution starts over and keeps no copy of the data, so the application is asked again.
    // Only the second value reaches the call.
    ASSERT_EQ(paramData(), SQL_NEED_DATA);
    put("second");
    ASSERT_SQL(statement(), paramData());
    EXPECT_THAT(logged("value"), ElementsAre("value second"));
}

} // namespace
} // namespace vantorel::test
