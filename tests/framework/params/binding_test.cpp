/*
 * Binds parameters, runs statements on the in-memory driver and checks the outcome in the
 * statement's diagnostics, the bound buffers and the driver's log of hook calls. SetUp opens a
 * plain connection; a test that needs options or switches calls connect again before it binds.
 * Values and lengths are read at execution, so the variables behind them must live until then.
 * Reading the log empties it, even when only some of its lines are asked for.
 */
#include "tests/framework/params/parameter_fixture.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class BindingTest : public ParameterTest {
protected:
    // The value starts at zero because a SQLSMALLINT field such as SQL_DESC_SCALE fills only two
    // bytes of it.
    SQLLEN ipdField(SQLSMALLINT field) {
        SQLLEN value = 0;
        SQLGetDescFieldW(statement().descriptor(SQL_ATTR_IMP_PARAM_DESC), 1, field, &value, 0, nullptr);
        return value;
    }
};

// The check goes on after the first gap, so markers 3 and 4 give two records. It also comes before
// any sending: the bound parameters 1 and 2 don't reach the driver either.
TEST_F(BindingTest, EachUnboundMarkerIsReportedAndNothingIsSent) {
    const SQLINTEGER one = 1;
    bind(1, integerAt(&one));
    bind(2, integerAt(&one));
    EXPECT_EQ(statement().execDirect("CALL p(?, ?, ?)"), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("07002"));
    EXPECT_THAT(statement().messages(), HasSubstr("No value is bound to parameter 3."));

    EXPECT_EQ(statement().execDirect("CALL p(?, ?, ?, ?)"), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("07002", "07002"));
    EXPECT_THAT(logged("send"), IsEmpty());
}

// SQLBindParameter accepts these bindings, and the error comes at each execution. A timestamp
// takes 19 characters up to its seconds, then a point and the fraction: three digits make 23, so
// 24 contradicts them, and 20 would be a point without a digit. The length -7 is neither a byte
// count nor one of ODBC's marks.
TEST_F(BindingTest, ABindingThatFailsItsCheckFailsAtEveryExecution) {
    const SQL_TIMESTAMP_STRUCT stamp{2020, 1, 2, 3, 4, 0, 0};
    SQLLEN negative = -7;
    SQLLEN wantsDefault = SQL_DEFAULT_PARAM;
    SQLLEN three = 3;
    const struct {
        Binding binding;
        const char* state;
        const char* text;
    } cases[] = {
        {{.size = 0, .value = "x"}, "HY104", "parameter 1 must not be 0"},
        {{.sqlType = SQL_DECIMAL, .size = 0, .value = "1"}, "HY104", "parameter 1 must not be 0"},
        {{.sqlType = SQL_DECIMAL, .size = 5, .digits = -1, .value = "1"}, "HY021", "must not be negative"},
        {{SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 24, 3, &stamp}, "HY021", "size 24 of timestamp parameter 1"},
        {{SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 20, 0, &stamp}, "HY104", "column size 20"},
        {{SQL_C_TYPE_TIMESTAMP, SQL_INTEGER, 0, 0, &stamp}, "07006", ""},
        {{.value = "x", .length = &negative}, "HY090", "length of parameter 1"},
        {{.value = "x", .length = &wantsDefault}, "07S01", "SQL_DEFAULT_PARAM"},
        {{.length = &three}, "07002", "parameter 1"},
    };
    ASSERT_SQL(statement(), statement().prepare("CALL p(?)"));
    for (const auto& [binding, state, text] : cases) {
        ASSERT_SQL(statement(), bind(1, binding));
        for (int execution = 0; execution < 2; ++execution) {
            EXPECT_EQ(SQLExecute(statement()), SQL_ERROR) << state;
            EXPECT_THAT(statement().states(), ElementsAre(state));
            EXPECT_THAT(statement().messages(), HasSubstr(text));
        }
    }
    EXPECT_THAT(logged("send"), IsEmpty());
}

TEST_F(BindingTest, AnOutputBindingThatWasRefusedIsNotSent) {
    connect("Switches=supportsOutputParams 1");
    char value[8] = {};
    // An input binding of size 0 passes here and fails at execution, but an output binding is
    // refused at once. Executing afterwards still gives HY104, not the 07002 of an unbound
    // parameter.
    EXPECT_EQ(bind(1, {.size = 0, .value = value, .bufferLength = sizeof value, .direction = SQL_PARAM_OUTPUT}),
              SQL_ERROR);
    EXPECT_EQ(statement().execDirect("CALL p(?)"), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("HY104"));
}

TEST_F(BindingTest, UnusualSizesThatAreValidPass) {
    const SQL_TIMESTAMP_STRUCT stamp{2020, 1, 2, 3, 4, 0, 0};
    SQLLEN null = SQL_NULL_DATA;
    // A null needs no size, and 16 characters are a timestamp without its seconds.
    for (const Binding& binding :
         {Binding{.size = 0, .length = &null}, Binding{SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &stamp},
          Binding{SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 0, &stamp}}) {
        bind(1, binding);
        ASSERT_SQL(statement(), statement().execDirect("CALL p(?)"));
    }
}

// The fields are read right after binding, without an execution. An interval's leading precision
// is what the size leaves: 20 less 9 for the blank and hh:mm:ss is 11, and a point with three
// digits takes 4 more, which leaves 7. Where a row has an option, that replaces the given size or
// digits.
TEST_F(BindingTest, TheDescriptorShowsWhatWasMadeOfTheSizes) {
    const struct {
        const char* options;
        Binding binding;
        SQLSMALLINT field;
        SQLLEN expected;
    } cases[] = {
        {"", {SQL_C_CHAR, SQL_INTERVAL_DAY_TO_SECOND, 20, 3}, SQL_DESC_DATETIME_INTERVAL_PRECISION, 7},
        {"", {SQL_C_CHAR, SQL_INTERVAL_DAY_TO_SECOND, 20, 0}, SQL_DESC_DATETIME_INTERVAL_PRECISION, 11},
        {"", {SQL_C_CHAR, SQL_INTERVAL_DAY_TO_SECOND, 20, 0}, SQL_DESC_DATETIME_INTERVAL_CODE, 10},
        {"WorkArounds=1048576", {SQL_C_CHAR, SQL_VARCHAR, 0}, SQL_DESC_LENGTH, 256},
        {"WorkArounds=2097152", {SQL_C_CHAR, SQL_VARCHAR, ~SQLULEN{0}}, SQL_DESC_LENGTH, 2000},
        {"WorkArounds=1048576", {SQL_C_CHAR, SQL_DECIMAL, 0, 2}, SQL_DESC_PRECISION, 15},
        {"WorkArounds=524288", {SQL_C_CHAR, SQL_DECIMAL, 5, 2}, SQL_DESC_SCALE, 20},
        {"WorkArounds2=2", {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 23, 3}, SQL_DESC_SCALE, 0},
    };
    for (auto [options, binding, field, expected] : cases) {
        connect(options);
        binding.value = "1";
        ASSERT_SQL(statement(), bind(1, binding));
        EXPECT_EQ(ipdField(field), expected) << options << " field " << field;
    }
}

// Only the text steps by its buffer length, 6 bytes. The GUIDs step by 16 although theirs is 0,
// and the integers by 4 although theirs is 100, which would lead past the array instead of to the
// 8.
TEST_F(BindingTest, FixedSizeAndDefaultTypesStepByTheirOwnSize) {
    const SQLGUID guids[2] = {{1, 0, 0, {}}, {2, 0, 0, {}}};
    const SQLINTEGER numbers[2] = {7, 8};
    const char16_t texts[2][3] = {u"ä", u"ö"};
    statement().set(SQL_ATTR_PARAMSET_SIZE, 2);
    bind(1, {SQL_C_GUID, SQL_GUID, 0, 0, guids});
    bind(2, {SQL_C_DEFAULT, SQL_INTEGER, 0, 0, numbers, 100});
    bind(3, {SQL_C_DEFAULT, SQL_WVARCHAR, 5, 0, texts, sizeof texts[0]});
    ASSERT_SQL(statement(), statement().execDirect("CALL p(?, ?, ?)"));
    EXPECT_THAT(logged("value"), ElementsAre("value 00000001-0000-0000-0000-000000000000", "value 7", "value ä",
                                             "value 00000002-0000-0000-0000-000000000000", "value 8", "value ö"));
}

// Once an execution has succeeded with size 40000, 50000 fails until SQL_RESET_PARAMS; no new
// prepare is needed then. With the option at the end, the size may change freely from 1 to 2.
TEST_F(BindingTest, AnotherDescriptionNeedsANewPrepareOrAReset) {
    const auto executeWithSize = [this](SQLULEN size) {
        bind(1, {.size = size, .value = "x"});
        return SQLExecute(statement());
    };
    ASSERT_SQL(statement(), statement().prepare("CALL p(?)"));
    EXPECT_EQ(executeWithSize(40000), SQL_SUCCESS);
    EXPECT_EQ(executeWithSize(40000), SQL_SUCCESS);
    EXPECT_EQ(executeWithSize(50000), SQL_ERROR);
    EXPECT_THAT(statement().messages(), HasSubstr("parameter 1 has changed"));
    SQLFreeStmt(statement(), SQL_RESET_PARAMS);
    EXPECT_EQ(executeWithSize(50000), SQL_SUCCESS);

    connect("WorkArounds=536870912");
    ASSERT_SQL(statement(), statement().prepare("CALL p(?)"));
    EXPECT_EQ(executeWithSize(1), SQL_SUCCESS);
    EXPECT_EQ(executeWithSize(2), SQL_SUCCESS);
}

TEST_F(BindingTest, ADriverWithoutOutputParametersTakesOnlyTheirInputHalf) {
    char value[8] = "in";
    SQLLEN length = SQL_NTS;
    Binding binding{.value = value, .bufferLength = sizeof value, .length = &length, .direction = SQL_PARAM_OUTPUT};
    EXPECT_EQ(bind(1, binding), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("HY105"));

    // The input half is sent, but no output value comes back, so the length that said SQL_NTS is
    // overwritten with SQL_NULL_DATA. It has to be set again before another execution.
    binding.direction = SQL_PARAM_INPUT_OUTPUT;
    ASSERT_SQL(statement(), bind(1, binding));
    ASSERT_SQL(statement(), statement().execDirect("CALL p(?)"));
    EXPECT_THAT(logged("value"), ElementsAre("value in"));
    EXPECT_EQ(length, SQL_NULL_DATA);
}

TEST_F(BindingTest, OutputValuesReachTheirOwnSetAndNoEarlierText) {
    connect("Switches=supportsOutputParams 1");
    struct Set {
        char input[12];
        SQLLEN inputLength;
        char output[6];
        SQLLEN outputLength = 0;
    };
    // The addresses of sets[0] are bound, but the offset moves them by one Set, so the execution
    // uses sets[1] to sets[3] and must leave sets[0] alone.
    Set sets[4] = {{"unused", SQL_NTS}, {"ä is long", SQL_NTS}, {"ö two", SQL_NTS}, {"", SQL_NULL_DATA}};
    SQLLEN offset = sizeof(Set);
    statement().set(SQL_ATTR_PARAM_BIND_TYPE, sizeof(Set));
    statement().set(SQL_ATTR_PARAMSET_SIZE, 3);
    statement().setPointer(SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset);
    bind(1, {.value = sets[0].input, .bufferLength = sizeof sets[0].input, .length = &sets[0].inputLength});
    bind(2, {SQL_C_CHAR, SQL_VARCHAR, 20, 0, sets[0].output, sizeof sets[0].output, &sets[0].outputLength,
             SQL_PARAM_OUTPUT});

    // The driver returns the input as output. Six bytes hold five and the terminator, so "ä is
    // long", 10 bytes in UTF-8, is cut to "ä is", and "ö two" with 6 bytes loses its last letter.
    // The null causes no warning.
    EXPECT_EQ(statement().execDirect("CALL p(?, ?)"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(statement().states(), ElementsAre("01004", "01004"));
    EXPECT_THAT(statement().messages(), HasSubstr(" (parameter 2)"));
    EXPECT_STREQ(sets[0].output, "");
    EXPECT_STREQ(sets[1].output, "ä is");
    EXPECT_EQ(sets[1].outputLength, 10);
    EXPECT_STREQ(sets[2].output, "ö tw");
    EXPECT_EQ(sets[3].outputLength, SQL_NULL_DATA);
}

TEST_F(BindingTest, ADroppedReturnMarkerCountsButIsNotSent) {
    connect("Switches=acceptsReturnValueParam 1");
    SQLINTEGER returned = 0;
    SQLLEN length = 0;
    Binding returnValue = integerAt(&returned, &length);
    returnValue.direction = SQL_PARAM_OUTPUT;
    ASSERT_SQL(statement(), bind(1, returnValue));
    bind(2, {.value = "argument"});
    // The application counts both markers, while the driver gets only the argument, as its
    // parameter 1. The return value is reported as null.
    ASSERT_SQL(statement(), statement().prepare("{? = call p(?)}"));
    SQLSMALLINT count = 0;
    SQLNumParams(statement(), &count);
    EXPECT_EQ(count, 2);

    hookLog();
    ASSERT_SQL(statement(), SQLExecute(statement()));
    EXPECT_THAT(hookLog(), ElementsAre("send 1 mode 0", "execute", "value argument"));
    EXPECT_EQ(length, SQL_NULL_DATA);

    // Without a length pointer there is nowhere to report that null, hence 22002.
    returnValue.length = nullptr;
    bind(1, returnValue);
    EXPECT_EQ(SQLExecute(statement()), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("22002"));
}

TEST_F(BindingTest, ADriversRefusalOfAValueNamesTheParameter) {
    bind(1, {.value = "x"});
    bind(2, {.sqlType = SQL_VARBINARY, .value = "no hex"});
    EXPECT_EQ(statement().execDirect("CALL p(?, ?)"), SQL_ERROR);
    EXPECT_THAT(statement().diagnostics().at(0).message, testing::EndsWith(" (parameter 2)"));
}

TEST_F(BindingTest, AValueAsALiteralIsQuotedOrNull) {
    SQLLEN length = SQL_NTS;
    bind(1, {.value = "it's", .length = &length});
    EXPECT_EQ(statement().run("QUOTE ?"), (Rows{{"<'it''s'>"}}));
    // The length is read anew at each execution, so the same binding now yields a null, which is
    // written without quotes.
    length = SQL_NULL_DATA;
    EXPECT_EQ(statement().run("QUOTE ?"), (Rows{{"<NULL>"}}));
}

} // namespace
} // namespace vantorel::test
