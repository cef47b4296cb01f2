// Procedure calls whose arguments the application names on the IPD: the sp_executesql request that they make, and
// the calls that cannot be written.

#include "tds/params/declarations.h"
#include "tds/params/messages.h"
#include "tds/params/named_arguments.h"
#include "tds/params/rpc_request.h"
#include "tests/tds/params/params_fixture.h"

#include <gmock/gmock.h>

#include <optional>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

constexpr std::string_view latin1 = "0904d00034";

/// An input argument of short UTF-16 text.
std::string nvarchar(std::u16string_view text) {
    std::byte length[2];
    storeLittleEndian<std::uint16_t>(length, static_cast<std::uint16_t>(2 * text.size()));
    return "0000e7401f" + std::string(latin1) + hexFromBytes(length) + utf16Hex(text);
}

/// An int argument as its writer sends it: unnamed, by value or by reference.
std::string intArgument(std::uint8_t value, bool output) {
    const std::string digits = "0123456789abcdef";
    return std::string(output ? "0001" : "0000") + "260404" + digits[value >> 4] + digits[value & 0xF] + "000000";
}

/// An output-only int argument, which goes as NULL.
constexpr std::string_view nullOutput = "0001260400";

struct Argument {
    const char16_t* name = nullptr;
    bool isDefault = false;
    SQLSMALLINT direction = SQL_PARAM_INPUT;
};

class NamedArgumentTest : public ParamsTest {
protected:
    /// Binds one int parameter for each argument, with the values 1, 2, 3 ..., names them as the application does
    /// and hands the values over, as the execution does.
    void callWith(std::u16string_view text, const std::vector<Argument>& arguments) {
        ASSERT_EQ(prepare(text), Status::Ok);
        values_.assign(arguments.size(), 0);
        lengths_.assign(arguments.size(), sizeof(std::int32_t));
        for (std::size_t index = 0; index < arguments.size(); ++index) {
            const auto number = static_cast<SQLUSMALLINT>(index + 1);
            values_[index] = static_cast<std::int32_t>(number);
            lengths_[index] = arguments[index].isDefault ? SQL_DEFAULT_PARAM : SQLLEN{sizeof(std::int32_t)};
            bind(number, arguments[index].direction, SQL_C_SLONG, SQL_INTEGER, 0, 0, &values_[index], 0,
                 &lengths_[index]);
            // Every record is named, or unnamed, afresh.
            name(number, arguments[index].name != nullptr ? arguments[index].name : u"");
        }
        useIntWriters();
        for (SQLUSMALLINT number = 1; number <= arguments.size(); ++number) {
            ASSERT_EQ(
                statement.sendParameters(number, &values_[number - 1], lengths_[number - 1], SendMode::WholeValue),
                Status::Ok)
                << errors.describe();
        }
    }

    void name(SQLUSMALLINT number, const char16_t* name) {
        ASSERT_EQ(statement.ipd().sqlSetDescField(static_cast<SQLSMALLINT>(number), SQL_DESC_NAME,
                                                  const_cast<char16_t*>(name), SQL_NTS),
                  SQL_SUCCESS)
            << errors.describe();
    }

    /// The sp_executesql request of the call, or "" when it could not be written.
    std::string request() {
        if (failed(writeExecuteSql(statement))) {
            return "";
        }
        EXPECT_EQ(connection.writer.endMessage(), Status::Ok);
        const std::vector<std::string> requests = sentRequests();
        return requests.size() == 1 ? requests.front() : "";
    }

    SswpIPD& ipd() { return static_cast<SswpIPD&>(statement.ipd()); }

    std::vector<std::int32_t> values_;
    std::vector<SQLLEN> lengths_;
};

TEST_F(NamedArgumentTest, ArgumentsFromTheFirstNamedOneOnAreWrittenByName) {
    struct Case {
        const char16_t* text;
        std::vector<Argument> arguments;
        std::u16string sent;
        std::u16string declared;
        /// The arguments that are sent behind the text and the declarations.
        std::string values;
    };
    const Case cases[] = {
        {u"EXEC p ?, ?",
         {{u"@a"}, {u"@b"}},
         u"EXEC p @a = @P1, @b = @P2",
         u"@P1 int,@P2 int",
         intArgument(1, false) + intArgument(2, false)},
        // Named in another order than the procedure declares them; an output keeps its OUTPUT behind the marker.
        {u"EXEC p ?, ?",
         {{u"@b", false, SQL_PARAM_INPUT_OUTPUT}, {u"@a"}},
         u"EXEC p @b = @P1 OUTPUT, @a = @P2",
         u"@P1 int OUTPUT,@P2 int",
         intArgument(1, true) + intArgument(2, false)},
        // Positional up to the first name; a named argument left to its default.
        {u"EXEC p ?, ?, ?",
         {{}, {u"@b", true}, {u"@c"}},
         u"EXEC p @P1, @b = DEFAULT, @c = @P3",
         u"@P1 int,@P3 int",
         intArgument(1, false) + intArgument(3, false)},
        // The return value of a call is assigned, never named.
        {u"EXEC ?=p ?",
         {{u"@ignored", false, SQL_PARAM_OUTPUT}, {u"@a"}},
         u"EXEC @P1=p @a = @P2",
         u"@P1 int OUTPUT,@P2 int",
         std::string(nullOutput) + intArgument(2, false)},
        // A text that is no procedure call is sent as it is, whatever the names.
        {u"SELECT ?", {{u"@a"}}, u"SELECT @P1", u"@P1 int", intArgument(1, false)},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.sent.begin(), each.sent.end()));
        statement.prepared.callKind = each.text[5] == u'?' ? CallEscapeKind::CallWithReturnValue : CallEscapeKind::None;
        callWith(each.text, each.arguments);
        EXPECT_EQ(request(), "ffff0a000000" + nvarchar(each.sent) + nvarchar(each.declared) + each.values)
            << errors.describe();
        EXPECT_FALSE(ipd().namesChanged);
        ASSERT_EQ(statement.resetParameters(true), Status::Ok);
    }
}

TEST_F(NamedArgumentTest, ACallThatCannotBeWrittenIsRefused) {
    struct Case {
        const char16_t* text;
        std::vector<Argument> arguments;
        /// The names that the procedure's description gives, if it has been asked for.
        std::optional<std::vector<std::u16string>> described;
        TdsParamsMessage message;
    };
    const Case cases[] = {
        // Behind a named argument, one without a name would take the procedure's name at its place.
        {u"EXEC p ?, ?", {{u"@a"}, {}}, std::nullopt, TdsParamsMessage::ArgumentNotNamed},
        {u"EXEC p ?, ?, ?",
         {{u"@a"}, {}, {}},
         std::vector<std::u16string>{u"@a", u"@b"},
         TdsParamsMessage::ArgumentNotNamed},
        // A name goes into the text of the call, so it must be one.
        {u"EXEC p ?", {{u"@a = 1; DROP TABLE t; --"}}, std::nullopt, TdsParamsMessage::NotAnArgumentName},
        {u"EXEC p ?", {{u"a"}}, std::nullopt, TdsParamsMessage::NotAnArgumentName},
        {u"EXEC p ?", {{u"@"}}, std::nullopt, TdsParamsMessage::NotAnArgumentName},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(static_cast<int>(each.message));
        callWith(each.text, each.arguments);
        statement.params.procedureParameters = each.described;
        errors.clear();
        EXPECT_EQ(request(), "");
        EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(each.message)));
        EXPECT_THAT(errors.states(), ElementsAre("HY000"));
        ASSERT_EQ(statement.resetParameters(true), Status::Ok);
    }
}

TEST_F(NamedArgumentTest, TheProcedureNamesTheArgumentsBehindANamedOne) {
    callWith(u"EXEC p ?, ?, ?", {{}, {u"@b"}, {}});
    statement.params.procedureParameters = std::vector<std::u16string>{u"@a", u"@b", u"@c"};
    EXPECT_EQ(request(), "ffff0a000000" + nvarchar(u"EXEC p @P1, @b = @P2, @c = @P3") +
                             nvarchar(u"@P1 int,@P2 int,@P3 int") + intArgument(1, false) + intArgument(2, false) +
                             intArgument(3, false));
}

TEST_F(NamedArgumentTest, ACallWithFewerMarkersThanParametersIsRefused) {
    ASSERT_EQ(prepare(u"EXEC p ?"), Status::Ok);
    // A parameter behind the markers, as the key of a positioned statement is.
    statement.prepared.markerCount = 2;
    std::int32_t value = 1;
    SQLLEN length = sizeof value;
    bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &length);
    bind(2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &length);
    name(1, u"@a");
    std::vector<std::u16string> names;
    EXPECT_EQ(nameCallArguments(statement, names), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(TdsParamsMessage::TooFewMarkers)));
}

TEST_F(NamedArgumentTest, RenamingAParameterPreparesTheCallAgain) {
    callWith(u"EXEC p ?", {{}});
    ASSERT_EQ(request(), "ffff0a000000" + nvarchar(u"EXEC p @P1") + nvarchar(u"@P1 int") + intArgument(1, false));
    // As if the server held the call, prepared with its argument by position.
    statement.handles.serverHandleHeld = true;
    statement.handles.serverHandle = 5;
    statement.params.handlesToRelease.clear();
    name(1, u"@a");
    EXPECT_TRUE(ipd().namesChanged);
    ASSERT_EQ(statement.sendParameters(1, &values_[0], lengths_[0], SendMode::WholeValue), Status::Ok);
    EXPECT_FALSE(statement.handles.serverHandleHeld);
    EXPECT_THAT(statement.params.handlesToRelease, ElementsAre(5));
    EXPECT_EQ(request(), "ffff0a000000" + nvarchar(u"EXEC p @a = @P1") + nvarchar(u"@P1 int") + intArgument(1, false));
    EXPECT_FALSE(ipd().namesChanged);
}

TEST(ArgumentNameTest, OnlyAParameterNameIsOne) {
    for (const char16_t* name : {u"@a", u"@Given_1", u"@a#$@", u"@\u00e9t\u00e9", u"@\U0001D49C"}) {
        EXPECT_TRUE(isArgumentName(name)) << std::u16string_view(name).size();
    }
    const std::u16string longest = u"@" + std::u16string(127, u'x');
    EXPECT_TRUE(isArgumentName(longest));
    for (const std::u16string_view name :
         {std::u16string_view(u"a"), std::u16string_view(u"@"), std::u16string_view(u"@a b"),
          std::u16string_view(u"@a'"), std::u16string_view(u"@a;"), std::u16string_view(u"@a-1"),
          std::u16string_view(u"@a\u2028"), std::u16string_view(longest + u"x")}) {
        EXPECT_FALSE(isArgumentName(name)) << name.size();
    }
}

} // namespace
} // namespace vantorel::test
