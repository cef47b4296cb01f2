#include "framework/diag/in_string.h"
#include "framework/diag/out_string.h"

#include "tests/error_fixture/error_fixture.h"

#include <array>

namespace vantorel::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using ApiStrings = ErrorTest;

TEST_F(ApiStrings, InputLengthIsACountOrNtsAndNothingElse) {
    const char16_t* const text = u"abcde";
    EXPECT_EQ(BaseInStringW(text, SQL_NTS), u"abcde");
    EXPECT_EQ(BaseInStringW(text, 2), u"ab");
    EXPECT_TRUE(BaseInStringW(static_cast<const char16_t*>(nullptr), 5).empty());

    const BaseInStringW invalid(text, -7);
    EXPECT_TRUE(invalid.empty());
    EXPECT_EQ(invalid.check(), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("HY090"));
}

TEST_F(ApiStrings, DataIsCutToTheBufferAndTheLengthIsTheWhole) {
    struct Case {
        std::string_view data;
        SQLLEN capacity;
        std::size_t terminator;
        std::string buffer;
        bool truncated;
    };
    const Case cases[] = {
        {"abcd", 6, 2, "abcd\0\0#"s, false}, {"abcd", 5, 2, "abc\0\0##"s, true}, {"abcd", 4, 0, "abcd###", false},
        {"abcd", 1, 2, "\0######"s, true},   {"abcd", -3, 1, "#######", true},   {"", 0, 1, "#######", true},
        {"", 0, 0, "#######", false},
    };
    for (const Case& test : cases) {
        for (const auto set : {&BaseOutString::setData, &BaseOutString::setDataAll}) {
            errors.clear();
            std::string buffer = "#######";
            SQLLEN length = -9;
            (BaseOutString(buffer.data(), test.capacity, &length).*set)(bytesOf(test.data), test.terminator);
            EXPECT_EQ(buffer, test.buffer);
            EXPECT_EQ(length, static_cast<SQLLEN>(test.data.size()));
            EXPECT_EQ(errors.states(), std::vector<std::string>(test.truncated, "01004"));
        }
    }
}

TEST_F(ApiStrings, WideTextEndsOnAWholeUnit) {
    std::u16string buffer(5, u'#');
    SQLSMALLINT length = 0;
    BaseOutString::withShortLength(buffer.data(), 7, &length).setTextW(u"abcde");
    EXPECT_EQ(buffer, u"ab\0##"s);
    EXPECT_EQ(length, 5);
    EXPECT_THAT(errors.states(), ElementsAre("01004"));
}

TEST_F(ApiStrings, BufferOfManyCharactersKeepsItsCapacity) {
    std::u16string buffer(20000, u'#');
    const std::u16string text(19000, u'x');
    SQLSMALLINT length = 0;
    const BaseOutString out = BaseOutString::ofCharacters(asSqlWide(buffer.data()), 20000, &length);

    out.setTextW(text);
    EXPECT_TRUE(buffer.c_str() == text);
    EXPECT_EQ(length, 19000);
    EXPECT_TRUE(errors.empty());

    out.setTextBytesW(text);
    EXPECT_EQ(length, 32767);
}

TEST_F(ApiStrings, SwappingLeavesAnOddLastByte) {
    std::string buffer = "######";
    BaseOutString(buffer.data(), 6, nullptr).setDataSwapped(bytesOf(std::string_view("abcde")), 1, true);
    EXPECT_EQ(buffer, "badce\0"s);
}

TEST_F(ApiStrings, NullNeedsALengthTarget) {
    std::string buffer = "###";
    SQLLEN length = 0;
    SQLLEN flag = 0;
    EXPECT_EQ(BaseOutString(buffer.data(), 3, &length, &flag).setNull(2), Status::Ok);
    EXPECT_THAT((std::array{length, flag}), ElementsAre(SQL_NULL_DATA, SQL_NULL_DATA));
    EXPECT_EQ(buffer, "\0\0#"s);

    EXPECT_EQ(BaseOutString(nullptr, 0, &length, &length).setNull(0), Status::Ok);
    EXPECT_EQ(length, SQL_NULL_DATA);

    flag = 0;
    EXPECT_EQ(BaseOutString(buffer.data(), 3, nullptr, &flag).setNull(1), Status::Ok);
    EXPECT_EQ(flag, SQL_NULL_DATA);

    EXPECT_EQ(BaseOutString(buffer.data(), 3, nullptr).setNull(1), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("22002"));
}

TEST_F(ApiStrings, RowsAreSteppedByElementOrByUnalignedRow) {
    std::array<std::int16_t, 3> values{};
    std::array<SQLLEN, 3> lengths{};
    BaseOutString columnWise(values.data(), sizeof values[0], lengths.data());
    columnWise.advanceRows(0, 2);
    columnWise.setFixed(std::int16_t{7});
    columnWise.retreatRows(0, 2);
    EXPECT_THAT(values, ElementsAre(0, 0, 7));
    EXPECT_EQ(columnWise.getLengthAt(2), 2);

    constexpr std::size_t rowSize = sizeof(SQLLEN) + 1;
    alignas(SQLLEN) std::array<char, 2 * rowSize> rows{};
    BaseOutString rowWise(&rows[sizeof(SQLLEN)], 1, reinterpret_cast<SQLLEN*>(rows.data()));
    rowWise.advanceRows(rowSize, 1);
    rowWise.setFixed('x');
    EXPECT_EQ(rows.back(), 'x');
    EXPECT_EQ(rows[rowSize], 1);
}

// Each combination of targets that an application can bind, for a value and for NULL, also once the targets have moved
// on to the next element of their arrays.
TEST_F(ApiStrings, EachLengthTargetGetsTheLengthAndAFlagOfItsOwnGetsZero) {
    constexpr SQLLEN untouched = -7;
    struct Targets {
        std::array<SQLLEN, 2> length{untouched, untouched};
        std::array<SQLLEN, 2> flag{untouched, untouched};
        std::array<SQLSMALLINT, 2> shortLength{untouched, untouched};
        std::array<SQLINTEGER, 2> integerLength{untouched, untouched};

        /// The element of each array that a value went to: length, flag, short length, integer length.
        std::array<SQLLEN, 4> at(std::size_t element) const {
            return {length[element], flag[element], shortLength[element], integerLength[element]};
        }
    };
    struct Case {
        const char* name;
        BaseOutString (*targetsOf)(char* buffer, Targets& targets);
        std::size_t lengthStride;
        std::array<SQLLEN, 4> afterValue;
        std::array<SQLLEN, 4> afterNull;
    };
    constexpr SQLLEN u = untouched;
    const Case cases[] = {
        {"length",
         [](char* b, Targets& t) { return BaseOutString(b, 4, t.length.data()); },
         sizeof(SQLLEN),
         {3, u, u, u},
         {SQL_NULL_DATA, u, u, u}},
        {"length and flag",
         [](char* b, Targets& t) { return BaseOutString(b, 4, t.length.data(), t.flag.data()); },
         sizeof(SQLLEN),
         {3, 0, u, u},
         {SQL_NULL_DATA, SQL_NULL_DATA, u, u}},
        {"flag is length",
         [](char* b, Targets& t) { return BaseOutString(b, 4, t.length.data(), t.length.data()); },
         sizeof(SQLLEN),
         {3, u, u, u},
         {SQL_NULL_DATA, u, u, u}},
        {"flag alone",
         [](char* b, Targets& t) { return BaseOutString(b, 4, nullptr, t.flag.data()); },
         sizeof(SQLLEN),
         {u, 0, u, u},
         {u, SQL_NULL_DATA, u, u}},
        {"short length",
         [](char* b, Targets& t) { return BaseOutString::withShortLength(b, 4, t.shortLength.data()); },
         sizeof(SQLSMALLINT),
         {u, u, 3, u},
         {u, u, SQL_NULL_DATA, u}},
        {"integer length",
         [](char* b, Targets& t) { return BaseOutString::withIntegerLength(b, 4, t.integerLength.data()); },
         sizeof(SQLINTEGER),
         {u, u, u, 3},
         {u, u, u, SQL_NULL_DATA}},
    };
    for (const Case& testCase : cases) {
        for (const std::size_t element : {0, 1}) {
            SCOPED_TRACE(std::string(testCase.name) + (element != 0 ? ", moved" : ""));
            std::array<char, 8> buffer{};
            Targets targets;
            BaseOutString out = testCase.targetsOf(buffer.data(), targets);
            out.moveBy(out.arrayStep(4, testCase.lengthStride), element);
            out.setData(bytesOf("abc", 3));
            EXPECT_EQ(targets.at(element), testCase.afterValue);
            EXPECT_EQ(targets.at(1 - element), (std::array{u, u, u, u}));
            ASSERT_EQ(out.setNull(1), Status::Ok);
            EXPECT_EQ(targets.at(element), testCase.afterNull);
        }
    }
}

} // namespace
} // namespace vantorel::test
