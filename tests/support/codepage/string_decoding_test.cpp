/*
 * Decodes byte strings into UTF-16 strings, once by code page number and once through the handle
 * of an ICU converter.
 */
#include "support/codepage/icu_converter.h"
#include "support/text/string.h"
#include "tests/error_fixture/error_fixture.h"

namespace vantorel::test {
namespace {

using namespace std::literals;
using StringDecodingTest = ErrorTest;

TEST_F(StringDecodingTest, TextOfACodePageBecomesUtf16) {
    constexpr std::int32_t shiftJis = 17;
    constexpr std::int32_t ebcdicUs = 2028;
    const struct {
        std::int32_t codePage;
        std::string_view bytes;
        std::u16string_view text;
    } cases[] = {{shiftJis, "a\x93\xFA", u"a日"}, {ebcdicUs, "\xC1\xF1\x4B", u"A1."}, {ebcdicUs, {}, u""}};
    ZoStringW string;
    for (const auto& [codePage, bytes, text] : cases) {
        // The same string takes each case in turn, so the empty one at the end must also clear the
        // "A1." before it.
        ASSERT_EQ(string.initializeFromCodePage(bytes, codePage), Status::Ok) << errors.describe();
        EXPECT_EQ(string.c_str(), text);
    }
}

TEST_F(StringDecodingTest, TextMayHaveMoreUnitsThanBytes) {
    const auto compressed = IcuConverter::open("SCSU");
    ASSERT_NE(compressed, nullptr);
    ZoStringW string;
    // Seven bytes become four surrogate pairs, which are eight units, so room for one unit per
    // byte would be one short.
    ASSERT_EQ(string.initialize("\x0B\x01\xEC\x80\x81\x82\x83"sv, compressed->handle()), Status::Ok);
    EXPECT_EQ(string.c_str(), u"😀😁😂😃"sv);
}

} // namespace
} // namespace vantorel::test
