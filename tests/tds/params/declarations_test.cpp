/*
 * Checks how bound parameters turn into the declaration list and statement text sent to the
 * server. The first tests give appendParamTypeDecl bare type facts and compare single
 * declarations. DeclarationListTest goes the whole way: prepare a text with markers, bind them,
 * call buildParamDeclarations, then read both the list and the text with its @P names. The two
 * must agree on numbering and on which parameters are outputs.
 */
#include "tds/params/declarations.h"
#include "tests/tds/params/params_fixture.h"

namespace vantorel::test {
namespace {

constexpr std::uint32_t tds72 = 0x72090002;
constexpr std::uint32_t tds73 = 0x730B0003;

// The defaults are the plain case, TDS 7.4 with SQL_CHAR bound as varchar, so a row names a
// setting just where it departs from that.
struct DeclarationCase {
    const char* expected;
    ParameterTypeFacts facts;
    std::uint32_t version = tds74;
    bool bindCharAsVarchar = true;
    bool unicodeStringParameters = false;
};

// appendParamTypeDecl adds to the end of its string, so each case starts with an empty one.
// Narrowing each UTF-16 unit to a char is enough here because the expected declarations are ASCII.
std::string declarationOf(const DeclarationCase& each) {
    const ParameterTypeSettings settings{.tdsVersion = each.version,
                                         .unicodeStringParameters = each.unicodeStringParameters,
                                         .bindCharAsVarchar = each.bindCharAsVarchar};
    std::u16string declaration;
    appendParamTypeDecl(each.facts, settings, declaration);
    return {declaration.begin(), declaration.end()};
}

// The size serves as column size and precision, so SQL_DECIMAL with 10 and scale 2 gives
// decimal(10,2). The cast wraps above 32767; the one such size in the table, 100000, belongs to a
// character type declared without precision.
ParameterTypeFacts facts(SQLSMALLINT sqlType, SQLLEN size, SQLSMALLINT scale = 0,
                         SQLSMALLINT direction = SQL_PARAM_INPUT, SQLSMALLINT cType = SQL_C_CHAR) {
    return {.sqlType = sqlType,
            .cType = cType,
            .direction = direction,
            .columnSize = size,
            .precision = static_cast<SQLSMALLINT>(size),
            .scale = scale};
}

TEST(ParamDeclarationTest, EachTypeIsDeclaredForTheVersionAndTheDirection) {
    // A size of 0 means the longest sized form, 8000 bytes or 4000 wide characters. Beyond that
    // the type becomes MAX from TDS 7.2 on, while 7.1 caps nvarchar at 4000. The long types are
    // text, ntext and image in 7.1, but as outputs they take the longest sized form there. Date
    // and time types need 7.3 and are datetime before it; a timestamp of size 34 is a
    // datetimeoffset, one of 23 a datetime2. The interval type yields no declaration at all.
    const DeclarationCase cases[] = {
        {"varchar(10)", facts(SQL_CHAR, 10)},
        {"char(10)", facts(SQL_CHAR, 10), tds74, false},
        {"varchar(10)", facts(SQL_VARCHAR, 10), tds74, false},
        {"varchar(8000)", facts(SQL_VARCHAR, 0)},
        {"varchar(MAX)", facts(SQL_VARCHAR, 8001)},
        {"varchar(MAX)", facts(SQL_LONGVARCHAR, 0)},
        {"text", facts(SQL_LONGVARCHAR, 0), tds71},
        {"varchar(8000)", facts(SQL_LONGVARCHAR, 100000, 0, SQL_PARAM_OUTPUT), tds71},
        {"nvarchar(4000)", facts(SQL_WVARCHAR, 0), tds71},
        {"nvarchar(4000)", facts(SQL_WVARCHAR, 5000), tds71},
        {"nvarchar(MAX)", facts(SQL_WVARCHAR, 5000), tds72},
        {"nchar(20)", facts(SQL_WCHAR, 20), tds74, false},
        {"ntext", facts(SQL_WLONGVARCHAR, 0), tds71},
        {"nvarchar(4000)", facts(SQL_WLONGVARCHAR, 0, 0, SQL_PARAM_INPUT_OUTPUT), tds71},
        {"nvarchar(MAX)", facts(SQL_WLONGVARCHAR, 0)},
        {"image", facts(SQL_LONGVARBINARY, 0), tds71},
        {"varbinary(MAX)", facts(SQL_LONGVARBINARY, 0), tds72},
        {"varbinary(8000)", facts(SQL_LONGVARBINARY, 0, 0, SQL_PARAM_OUTPUT), tds71},
        {"varbinary(16)", facts(SQL_BINARY, 16)},
        {"decimal(10,2)", facts(SQL_DECIMAL, 10, 2)},
        {"int", facts(SQL_INTEGER, 10)},
        {"bigint", facts(SQL_BIGINT, 19)},
        {"tinyint", facts(SQL_TINYINT, 3)},
        {"bit", facts(SQL_BIT, 1)},
        {"float", facts(SQL_DOUBLE, 15)},
        {"real", facts(SQL_REAL, 7)},
        {"uniqueidentifier", facts(SQL_GUID, 36)},
        {"sql_variant", facts(-150, 8000)},
        {"datetime2", facts(SQL_TYPE_TIMESTAMP, 23, 3), tds73},
        {"datetime", facts(SQL_TYPE_TIMESTAMP, 23, 3), tds72},
        {"datetimeoffset", facts(SQL_TYPE_TIMESTAMP, 34, 7), tds73},
        {"date", facts(SQL_TYPE_DATE, 10), tds73},
        {"time", facts(SQL_TYPE_TIME, 16), tds74},
        {"datetime", facts(SQL_TYPE_TIME, 8), tds72},
        {"", facts(SQL_INTERVAL_DAY, 2)},
        // Text bound as wide characters is declared as Unicode when the option asks for it.
        {"nvarchar(10)", facts(SQL_CHAR, 10, 0, SQL_PARAM_INPUT, SQL_C_WCHAR), tds74, true, true},
        {"varchar(10)", facts(SQL_CHAR, 10, 0, SQL_PARAM_INPUT, SQL_C_CHAR), tds74, true, true},
        {"nvarchar(MAX)", facts(SQL_LONGVARCHAR, 0, 0, SQL_PARAM_INPUT, SQL_C_WCHAR), tds74, true, true},
    };
    for (const DeclarationCase& each : cases) {
        // std::hex comes last because it stays in effect: type and size are printed in decimal,
        // the version in hexadecimal.
        EXPECT_EQ(declarationOf(each), each.expected)
            << "type " << each.facts.sqlType << " size " << each.facts.columnSize << " version " << std::hex
            << each.version;
    }
}

TEST(ParamDeclarationTest, CharacterDataInUtf16IsDeclaredAsUnicode) {
    ParameterTypeFacts varchar = facts(SQL_VARCHAR, 30);
    // unicodeStringParameters is off and the C type is SQL_C_CHAR, so the code page alone turns
    // varchar into nvarchar. The length of 30 is carried over unchanged.
    varchar.codePage = tdsUtf16CodePage;
    EXPECT_EQ(declarationOf({"", varchar}), "nvarchar(30)");
    ParameterTypeFacts longText = facts(SQL_LONGVARCHAR, 0);
    longText.codePage = tdsUtf16CodePage;
    EXPECT_EQ(declarationOf({"", longText}), "nvarchar(MAX)");
}

TEST(ParamDeclarationTest, NamesCountFromOne) {
    EXPECT_EQ(formatParamName(1), u"@P1");
    EXPECT_EQ(formatParamName(123), u"@P123");
}

class DeclarationListTest : public ParamsTest {
protected:
    // Numbers the parameters from 1 in the order of the directions. They can share one value and
    // one length because the tests build declarations and execute nothing.
    void bindAll(std::initializer_list<SQLSMALLINT> directions) {
        SQLUSMALLINT number = 0;
        for (const SQLSMALLINT direction : directions) {
            bind(++number, direction, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value_, 0, &length_);
        }
    }

    std::string declarations() const {
        // value() throws when there is no list, so an empty result here means a list that exists
        // and is empty.
        const std::u16string& text = statement.params.declarations.value();
        return {text.begin(), text.end()};
    }

    std::string textToSend() const {
        const std::u16string_view text = statement.params.text.toSend();
        return {text.begin(), text.end()};
    }

    std::int32_t value_ = 0;
    SQLLEN length_ = 4;
};

// The output keyword has to appear in both places: in the list after the type and in the text
// after the name. A second build must not add it to a text that already has it, which would give
// "@P2 OUTPUT OUTPUT".
TEST_F(DeclarationListTest, OutputMarkersAreMarkedInTheTextOnceAtTheirOwnPlace) {
    ASSERT_EQ(prepare(u"EXEC p ?, ?, ?"), Status::Ok);
    bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value_, 0, &length_);
    bind(2, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, &value_, 42, &length_);
    bind(3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 2, &value_, 4, &length_);
    ASSERT_EQ(buildParamDeclarations(statement), Status::Ok) << errors.describe();
    EXPECT_EQ(declarations(), "@P1 int,@P2 nvarchar(20) OUTPUT,@P3 decimal(10,2)");
    EXPECT_EQ(textToSend(), "EXEC p @P1, @P2 OUTPUT, @P3");
    // Built again, as for each execution, the text is the same.
    ASSERT_EQ(buildParamDeclarations(statement), Status::Ok);
    EXPECT_EQ(textToSend(), "EXEC p @P1, @P2 OUTPUT, @P3");
}

// The text has four places that contain @P2: a literal, the start of the longer name @P22, a
// comment and the second marker. Just the marker may be followed by OUTPUT, so a plain search for
// the name would not do.
TEST_F(DeclarationListTest, NamesInLiteralsCommentsAndLongerNamesAreLeftAlone) {
    ASSERT_EQ(prepare(u"EXEC p '@P2', @P22 = ? /* @P2 */, ?"), Status::Ok);
    bindAll({SQL_PARAM_INPUT, SQL_PARAM_INPUT_OUTPUT});
    ASSERT_EQ(buildParamDeclarations(statement), Status::Ok);
    EXPECT_EQ(textToSend(), "EXEC p '@P2', @P22 = @P1 /* @P2 */, @P2 OUTPUT");
    EXPECT_EQ(declarations(), "@P1 int,@P2 int OUTPUT");
}

// The keyword belongs after an argument. Placed behind the target of an assignment it would give
// "@P1 OUTPUT = p @P2", so for a return value the list alone carries it.
TEST_F(DeclarationListTest, AReturnValueAssignedToItsMarkerIsDeclaredButNotMarked) {
    ASSERT_EQ(prepare(u"? = p ?"), Status::Ok);
    bindAll({SQL_PARAM_OUTPUT, SQL_PARAM_INPUT});
    ASSERT_EQ(buildParamDeclarations(statement), Status::Ok);
    EXPECT_EQ(textToSend(), "@P1 = p @P2");
    EXPECT_EQ(declarations(), "@P1 int OUTPUT,@P2 int");
}

// Nothing follows the name here, so the keyword has to be added at the very end of the text.
TEST_F(DeclarationListTest, AnOutputMarkerAtTheEndOfTheTextIsMarked) {
    ASSERT_EQ(prepare(u"EXEC p ?"), Status::Ok);
    bindAll({SQL_PARAM_INPUT_OUTPUT});
    ASSERT_EQ(buildParamDeclarations(statement), Status::Ok);
    EXPECT_EQ(textToSend(), "EXEC p @P1 OUTPUT");
}

TEST_F(DeclarationListTest, ACallWhoseArgumentsAreAllDefaultDeclaresNothing) {
    ASSERT_EQ(prepare(u"EXEC p ?, ?"), Status::Ok);
    bindAll({SQL_PARAM_INPUT, SQL_PARAM_INPUT});
    for (SQLUSMALLINT number = 1; number <= 2; ++number) {
        // A default argument is written into the text as the keyword DEFAULT and takes no name, so
        // nothing remains to be declared. The flag is set directly, as bindAll binds ordinary
        // values. Parameter records count from 1.
        parameterSlotOf(statement.getParamRecord(number))->isDefault = true;
    }
    ASSERT_EQ(buildParamDeclarations(statement), Status::Ok);
    EXPECT_EQ(declarations(), "");
    EXPECT_EQ(textToSend(), "EXEC p DEFAULT, DEFAULT");
}

TEST_F(DeclarationListTest, AStatementWithoutParametersHasNoList) {
    ASSERT_EQ(prepare(u"SELECT 1"), Status::Ok);
    ASSERT_EQ(buildParamDeclarations(statement), Status::Ok);
    // No list at all differs from the empty list of the call above, whose parameters exist but are
    // all left to their defaults.
    EXPECT_FALSE(statement.params.declarations.has_value());
    EXPECT_EQ(textToSend(), "SELECT 1");
}

} // namespace
} // namespace vantorel::test
