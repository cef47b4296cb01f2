#include "tests/tds/tokens/token_fixture.h"

#include <array>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

/// A RETURNVALUE token of an output parameter: the ordinal, an empty name, the status, the user type and the flags,
/// then the TYPE_INFO and the value.
std::string returnValue(std::uint16_t ordinal, const std::string& typeAndValue, bool tds72 = true) {
    return "ac" + le(ordinal, 2) + byteText(u"@p") + "01" + le(0, tds72 ? 4 : 2) + le(0, 2) + typeAndValue;
}

std::string intValue(std::int32_t value) {
    return "2604"
           "04" +
           le(static_cast<std::uint32_t>(value), 4);
}

std::string bigintValue(std::int64_t value) {
    return "2608"
           "08" +
           le(static_cast<std::uint64_t>(value), 8);
}

class ReturnValue : public TokenTest {
protected:
    ReturnValue() {
        statement.prepared.markerCount = 2;
        bind(1, SQL_PARAM_INPUT, input.data());
        bind(2, SQL_PARAM_OUTPUT, output.data());
        // As sp_executesql sends them: the statement, its declarations, then both parameters.
        statement.handles.leadingArguments = 2;
        statement.handles.sentParameters = {1, 2};
        statement.handles.outputParameters = {2};
    }

    void bind(SQLUSMALLINT number, SQLSMALLINT direction, SQLBIGINT* values) {
        statement.apd().ensureRecord(number);
        statement.ipd().ensureRecord(number);
        auto& binding = static_cast<BaseAXDRecord&>(statement.apd().record(number));
        binding.setType(SQL_C_SBIGINT);
        binding.dataPtr = values;
        binding.octetLength = sizeof(SQLBIGINT);
        binding.octetLengthPtr = &lengths[number - 1][0];
        binding.indicatorPtr = &lengths[number - 1][0];
        auto& parameter = static_cast<SswpIPDRecord&>(statement.ipd().record(number));
        parameter.parameterType = direction;
        parameter.effectiveParameterType = direction;
        parameter.setType(SQL_BIGINT);
    }

    void execute(const std::string& values, std::size_t setIndex = 0) {
        statement.execution.setIndex = setIndex;
        reply(values + doneToken("fd", 0, 0, 0, connection.settings.isTds72OrLater()));
    }

    std::array<SQLBIGINT, 3> input{};
    std::array<SQLBIGINT, 3> output{};
    SQLLEN lengths[2][3]{};
};

TEST_F(ReturnValue, OutputLandsInItsParameterByOrdinalAndByOrder) {
    execute(returnValue(3, intValue(42)));
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_EQ(output[0], 42);
    EXPECT_EQ(input[0], 0);

    // Before TDS 7.2 the ordinal counts for nothing: the values come in the order of the output parameters.
    connection.settings.tdsVersion = tds71;
    execute(returnValue(0, intValue(43), false));
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_EQ(output[0], 43);
    EXPECT_THAT(errors.texts(), IsEmpty());
}

TEST_F(ReturnValue, OrdinalCountsTheArgumentsThatWereSent) {
    struct Case {
        const char* name;
        std::uint16_t leadingArguments;
        std::vector<std::uint16_t> sent;
        std::uint16_t ordinal;
    };
    const Case cases[] = {
        {"sp_executesql", 2, {1, 2}, 3},
        {"sp_prepexec", 3, {1, 2}, 4},
        {"sp_execute", 1, {1, 2}, 2},
        {"the input left out as DEFAULT", 2, {2}, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        output[0] = 0;
        statement.handles.leadingArguments = test.leadingArguments;
        statement.handles.sentParameters = test.sent;
        execute(returnValue(test.ordinal, intValue(11)));
        ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
        EXPECT_EQ(output[0], 11);
        EXPECT_EQ(input[0], 0);
    }

    // While a handle is awaited, a value that is no 4-byte integer is still a parameter's.
    statement.handles.handleExpected = true;
    execute(returnValue(2, bigintValue(12)));
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_EQ(output[0], 12);
    EXPECT_TRUE(statement.handles.handleExpected);
    EXPECT_THAT(errors.texts(), IsEmpty());
}

TEST_F(ReturnValue, EachParameterSetFillsItsOwnElement) {
    // The second set returns nothing: the third still lands in its own row, also behind a bind offset.
    SQLLEN offset = 0;
    statement.apd().bindOffsetPtr = &offset;
    execute(returnValue(3, intValue(10)), 0);
    ASSERT_EQ(processAll(), Status::Ok);
    execute("", 1);
    ASSERT_EQ(processAll(), Status::Ok);
    execute(returnValue(3, intValue(30)), 2);
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_THAT(output, ElementsAre(10, 0, 30));
    EXPECT_THAT(lengths[1], ElementsAre(8, 0, 8));
}

TEST_F(ReturnValue, ReaderIsMadeAnewWhenTheTypeChanges) {
    execute(returnValue(3, intValue(5)));
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    execute(returnValue(3, bigintValue(0x123456789LL)));
    ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
    EXPECT_EQ(output[0], 0x123456789LL);
}

TEST_F(ReturnValue, ValueThatCannotBeDeliveredIsSkippedAndFailsTheReply) {
    struct Case {
        const char* name;
        std::string token;
        const char* state;
    };
    const Case cases[] = {
        {"no such parameter", returnValue(9, intValue(1)), "HY000"},
        {"an input parameter's ordinal", returnValue(2, intValue(1)), "HY000"},
        {"a collation without a code page", returnValue(3, "a7" + le(10, 2) + "0904d00001" + le(2, 2) + "6869"),
         "HY000"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        errors.clear();
        execute(test.token + returnValue(3, intValue(77)));
        ASSERT_EQ(processAll(), Status::Ok) << errors.describe();
        EXPECT_TRUE(statement.reply.errorSeen);
        EXPECT_TRUE(statement.reply.replyDone);
        EXPECT_EQ(output[0], 77);
        EXPECT_THAT(states(), ElementsAre(test.state));
    }

    // Without a buffer for the value.
    errors.clear();
    static_cast<BaseAXDRecord&>(statement.apd().record(2)).dataPtr = nullptr;
    execute(returnValue(3, intValue(1)));
    ASSERT_EQ(processAll(), Status::Ok);
    EXPECT_TRUE(statement.reply.errorSeen);
    EXPECT_THAT(states(), ElementsAre("HY009"));
}

} // namespace
} // namespace vantorel::test
