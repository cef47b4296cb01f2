#include "drda/types/messages.h"
#include "drda/types/sqlcode_map.h"

#include "support/errors/catalog.h"
#include "tests/error_fixture/error_fixture.h"

#include <array>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

namespace vantorel {
namespace {

// Every SQLCODE that the table lists lies within this range.
constexpr std::int32_t widestSqlcode = 40000;

std::set<std::int32_t> messagesOfAllSqlcodes() {
    std::set<std::int32_t> numbers;
    for (std::int32_t sqlcode = -widestSqlcode; sqlcode <= widestSqlcode; ++sqlcode) {
        numbers.insert(drdaSqlcodeToMessageNumber(sqlcode).number());
    }
    return numbers;
}

TEST(SqlcodeTexts, EveryMessageOfAnSqlcodeHasATextInTheDriversCatalog) {
    const test::CapturedErrors errors; // for the installation directory
    MessageCatalog catalog;
    ASSERT_TRUE(catalog.OpenStrings("drdawire", "drdawire.mo"));
    const std::set<std::int32_t> numbers = messagesOfAllSqlcodes();
    // 366 SQLCODEs, two of which share a text, and the text of the unlisted ones.
    EXPECT_EQ(numbers.size(), 366U);
    // The tokens of the server's SQLCA fill the texts, as text; only the unlisted SQLCODE itself is a number.
    const std::regex placeholder("%([a-z])(x?[0-9]+)");
    for (const std::int32_t number : numbers) {
        SCOPED_TRACE(number);
        std::array<char, 1024> buffer{};
        const std::size_t length = catalog.LoadStringFromOpenFile(MessageId(number), buffer);
        const std::string text(buffer.data(), length);
        EXPECT_NE(text, std::to_string(number)) << "no text";
        EXPECT_FALSE(text.starts_with("message ")) << text;
        for (auto match = std::sregex_iterator(text.begin(), text.end(), placeholder); match != std::sregex_iterator();
             ++match) {
            const std::string type = (*match)[1];
            const int ordinal = std::stoi((*match)[2]);
            // The unlisted SQLCODE's text has the number first, then the server's SQLSTATE and tokens.
            const bool number1 = number == static_cast<std::int32_t>(SqlcodeMessage::Unlisted) && ordinal == 1;
            EXPECT_EQ(type, number1 ? "d" : "s") << text;
            EXPECT_GE(ordinal, 1);
            EXPECT_LE(ordinal, 6) << "the SQLCA has six tokens: " << text;
        }
    }
}

} // namespace
} // namespace vantorel
