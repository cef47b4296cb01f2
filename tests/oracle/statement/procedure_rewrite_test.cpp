// A call's text as the binds of one execution make it: named parameters, defaulted ones and REF CURSOR placeholders.

#include "oracle/statement/procedure_rewrite.h"
#include "tests/error_fixture/error_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string narrow(std::u16string_view text) {
    return {text.begin(), text.end()};
}

ProcedureArgument argument(std::u16string name, OracleType type = OracleType::Number,
                           ArgumentDirection direction = ArgumentDirection::In) {
    ProcedureArgument entry;
    entry.name = std::move(name);
    entry.oracleType = type;
    entry.direction = direction;
    return entry;
}

ProcedureDescription describing(std::vector<ProcedureArgument> arguments, bool isFunction = false) {
    ProcedureDescription description;
    description.arguments = std::move(arguments);
    description.overload = 0;
    description.endIndex = description.selectedCount = description.arguments.size();
    description.isFunction = isFunction;
    for (const ProcedureArgument& entry : description.arguments) {
        description.refCursorCount += entry.isRefCursor() ? 1 : 0;
    }
    return description;
}

CallParameter input(std::u16string name = {}) {
    return {std::move(name), SQL_PARAM_INPUT, SQL_INTEGER, false};
}

CallParameter output(std::u16string name = {}) {
    return {std::move(name), SQL_PARAM_OUTPUT, SQL_INTEGER, false};
}

CallParameter defaulted() {
    return {{}, SQL_PARAM_INPUT, SQL_INTEGER, true};
}

class CallRewrite : public test::ErrorTest {
protected:
    /// Plans and rewrites as an execution does; the text afterwards, or empty after a failure.
    std::string rewrite(std::u16string_view text, const std::vector<CallParameter>& parameters,
                        const ProcedureDescription* description, bool nameRefCursors = true) {
        parser.reset();
        EXPECT_EQ(parser.initialise(text, StatementType::Other), Status::Ok) << errors.describe();
        if (failed(planCallRewrite(parameters, parser.hasReturnMarker, description, plan))) {
            return {};
        }
        Status status = Status::Ok;
        if (plan.namedNotation) {
            status = rewriteNamedNotation(parser, parameters, plan, description, nameRefCursors);
        } else if (plan.firstDefaulted != 0) {
            status = rewriteDefaultedArguments(parser, parameters, plan, *description);
        } else if (description != nullptr) {
            bool changed = false;
            status = rewriteRefCursorNotation(parser, parameters.size(), *description, changed);
        }
        return failed(status) ? std::string() : narrow(parser.text());
    }

    Or8Parser parser;
    CallRewritePlan plan;
};

TEST_F(CallRewrite, ADefaultedArgumentLeavesAndTheRestGoByName) {
    const ProcedureDescription p = describing({argument(u"ARG1"), argument(u"ARG2"), argument(u"ARG3")});
    EXPECT_EQ(rewrite(u"BEGIN P(:V1, :V2, :V3); END;", {input(), defaulted(), input()}, &p),
              "BEGIN P(:V1,  \"ARG3\"=>:V3); END;");
    EXPECT_EQ(plan.firstDefaulted, 2);
    EXPECT_EQ(rewrite(u"BEGIN P(:V1, :V2, :V3); END;", {defaulted(), input(), defaulted()}, &p),
              "BEGIN P( \"ARG2\"=>:V2 ); END;");
    // A function's result comes first among the described entries, but not in the argument list.
    const ProcedureDescription f =
        describing({argument(u""), argument(u"ARG1"), argument(u"ARG2"), argument(u"ARG3")}, true);
    EXPECT_EQ(rewrite(u"BEGIN :V1 := F(:V2, :V3, :V4); END;", {output(), input(), defaulted(), input()}, &f),
              "BEGIN :V1 := F(:V2,  \"ARG3\"=>:V4); END;");
    EXPECT_TRUE(errors.numbers().empty());
}

TEST_F(CallRewrite, NamedParametersReachTheirOwnArguments) {
    const ProcedureDescription f = describing({argument(u""), argument(u"A"), argument(u"B")}, true);
    EXPECT_EQ(rewrite(u"BEGIN :V1 := f(:V2, :V3); END;", {output(u"RETURN_VALUE"), input(u"A"), input(u"B")}, &f),
              "BEGIN :V1 := f(A=>:V2, B=>:V3); END;");
    EXPECT_EQ(plan.returnValueParam, 1);
    // Bound in the order A, B to a procedure whose arguments are (B, A).
    const ProcedureDescription p = describing({argument(u"B"), argument(u"A")});
    EXPECT_EQ(rewrite(u"BEGIN P(:V1, :V2); END;", {input(u"A"), input(u"b")}, &p), "BEGIN P(A=>:V1, b=>:V2); END;");
    EXPECT_EQ(rewrite(u"BEGIN P(:V1, :V2); END;", {input(u"A"), defaulted()}, nullptr), "");
    EXPECT_EQ(rewrite(u"BEGIN P(:V1, :V2); END;", {input(u"\"A\""), input(u"qty")}, nullptr),
              "BEGIN P(\"A\"=>:V1, qty=>:V2); END;");
}

TEST_F(CallRewrite, ANameMustBeOneThatTheProcedureHas) {
    const ProcedureDescription p = describing({argument(u"QTY"), argument(u"Mixed")});
    EXPECT_EQ(rewrite(u"BEGIN P(:V1); END;", {input(u"qty")}, &p), "BEGIN P(qty=>:V1); END;");
    EXPECT_EQ(rewrite(u"BEGIN P(:V1); END;", {input(u"\"Mixed\"")}, &p), "BEGIN P(\"Mixed\"=>:V1); END;");
    EXPECT_EQ(rewrite(u"BEGIN P(:V1); END;", {input(u"\"qty\"")}, &p), "");
    EXPECT_EQ(rewrite(u"BEGIN P(:V1); END;", {input(u"PRICE")}, &p), "");
    EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(1222), MessageId(1222)));
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("\"qty\""), HasSubstr("PRICE")));
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("parameter 1"), HasSubstr("parameter 1")));
}

TEST_F(CallRewrite, AnUndescribedCallTakesOnlyIdentifiersAsNames) {
    for (const std::u16string name : {u"A=>1); DROP TABLE T; --", u"\"A\"\"B\"", u"1A", u"A B", u"\"\""}) {
        SCOPED_TRACE(narrow(name));
        errors.clear();
        EXPECT_EQ(rewrite(u"BEGIN P(:V1); END;", {input(name)}, nullptr), "");
        EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(1222)));
        EXPECT_THAT(errors.states(), ElementsAre("HY000"));
    }
    EXPECT_TRUE(isArgumentNameSyntax(u"A_1$#"));
    EXPECT_TRUE(isArgumentNameSyntax(u"\"a b\""));
}

TEST_F(CallRewrite, NamesMustStartAtTheFirstParameterAndNameOneReturnValue) {
    struct PlanCase {
        std::vector<CallParameter> parameters;
        std::int32_t message;
        std::string parameter;
    };
    const PlanCase cases[] = {
        {{input(), input(u"B")}, 1220, "parameter 2"},
        {{input(u"A"), input()}, 1220, "parameter 2"},
        {{input(u"A"), output(), output()}, 1220, "parameter 3"},
        {{output(u"RETURN_VALUE"), output(u"\"RETURN_VALUE\"")}, 1221, "parameter 2"},
    };
    for (const PlanCase& entry : cases) {
        errors.clear();
        EXPECT_EQ(planCallRewrite(entry.parameters, false, nullptr, plan), Status::Failed);
        EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(entry.message)));
        EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr(entry.parameter)));
    }
    // An output parameter before the first name is the return value.
    ASSERT_EQ(planCallRewrite(std::vector{output(), input(u"A")}, true, nullptr, plan), Status::Ok);
    EXPECT_TRUE(plan.namedNotation);
    EXPECT_EQ(plan.returnValueParam, 1);
}

TEST_F(CallRewrite, RefCursorPlaceholdersBehindTheParametersGoByName) {
    const ProcedureDescription p =
        describing({argument(u"A"), argument(u"C", OracleType::ResultSet, ArgumentDirection::Out)});
    EXPECT_EQ(rewrite(u"BEGIN P(:V1,:C1); END;", {input()}, &p), "BEGIN P(:V1,\"C\"=>:C1); END;");
    // A placeholder in front of the parameters keeps its place.
    const ProcedureDescription q =
        describing({argument(u"C", OracleType::ResultSet, ArgumentDirection::Out), argument(u"A")});
    EXPECT_EQ(rewrite(u"BEGIN Q(:C1,:V1); END;", {input()}, &q), "BEGIN Q(:C1,:V1); END;");
    // Named parameters name the placeholders on their way.
    EXPECT_EQ(rewrite(u"BEGIN Q(:C1,:V1); END;", {input(u"A")}, &q), "BEGIN Q(\"C\"=>:C1,A=>:V1); END;");
}

TEST_F(CallRewrite, BindsAreTheTextsNamesInTheOrderTheyFirstAppear) {
    EXPECT_THAT(bindNamesInOrder(u"BEGIN :V1 := f(\"X\"=>:V3, ':V9', :C1, :V3); END; -- :V7\n"),
                ElementsAre(u":V1", u":V3", u":C1"));
    EXPECT_THAT(bindNamesInOrder(u"BEGIN  :RV1 := f(:V1); END;"), ElementsAre(u":RV1", u":V1"));
}

} // namespace
} // namespace vantorel
