/*
 * Checks the way from a CCSID through drdaCcsidToCodePage to a working CharacterConverter. The
 * first test encodes short UTF-16 samples and compares the bytes with those ICU gives for the
 * converter named in the table. The second takes CCSIDs for which no converter can be had and
 * expects the failure at the point of use. Both finish by looking at the messages that the fixture
 * collected in errors.
 */
#include "drda/types/ccsid_map.h"

#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <unicode/ucnv.h>

namespace vantorel {
namespace {

/// ICU's one-shot conversion into the converter of that name.
std::string convertedByIcu(const char* name, std::u16string_view text) {
    std::array<char, 256> bytes{};
    // ICU functions do nothing when they are handed a status that already holds a failure, so it
    // has to start as U_ZERO_ERROR.
    UErrorCode error = U_ZERO_ERROR;
    // ICU counts the source in bytes here, hence two for each UTF-16 unit.
    const std::int32_t length =
        ucnv_convert(name, "UTF-16LE", bytes.data(), bytes.size(), reinterpret_cast<const char*>(text.data()),
                     static_cast<std::int32_t>(text.size() * 2), &error);
    EXPECT_TRUE(U_SUCCESS(error)) << name << ": " << u_errorName(error);
    return {bytes.data(), static_cast<std::size_t>(length)};
}

using CcsidPages = test::ErrorTest;

TEST_F(CcsidPages, PagesThatIcuHasUnderTheirIbmNamesConvertAsThoseConverters) {
    struct Case {
        std::uint32_t ccsid;
        const char* icuName;
        std::u16string_view text;
    };
    const Case cases[] = {
        {737, "ibm-737", u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1 AZ"},
        {775, "ibm-775", u"\u0104\u010d\u0119 AZ"},
        {874, "ibm-874", u"\u0e44\u0e17\u0e22 AZ"},
        {932, "ibm-932", u"\u65e5\u672c\u8a9e AZ"},
        {942, "ibm-942", u"\u65e5\u672c\u8a9e \uff71"},
        {949, "ibm-949", u"\ud55c\uad6d\uc5b4 AZ"},
        {950, "ibm-950", u"\u4e2d\u6587 AZ"},
        {1363, "ibm-1363", u"\ud55c\uad6d\uc5b4 AZ"},
    };
    CharacterConverter converter;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.ccsid);
        std::array<char, 256> bytes{};
        std::size_t written = 0;
        ASSERT_EQ(converter.wnUCS2ToAnsi(bytes, test.text, written, drdaCcsidToCodePage(test.ccsid, BlankMark::Plain)),
                  Status::Ok)
            << errors.describe();
        EXPECT_EQ(std::string(bytes.data(), written), convertedByIcu(test.icuName, test.text));
    }
    EXPECT_TRUE(errors.numbers().empty()) << errors.describe();
}

TEST_F(CcsidPages, APageWithoutAConverterFailsWhenItIsUsed) {
    // The host pages that ICU does not carry.
    for (const std::uint32_t ccsid : {38U, 837U, 1159U}) {
        SCOPED_TRACE(ccsid);
        CharacterConverter converter;
        EXPECT_EQ(converter.getHandle(drdaCcsidToCodePage(ccsid, BlankMark::Plain)), nullptr);
        EXPECT_FALSE(drdaMaxConvertedLength(1252, 10, ccsid).has_value());
    }
    // Each page is asked about twice in the loop, yet three pages must leave three messages, not
    // six.
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>(3, MessageId(2739)));
}

} // namespace
} // namespace vantorel
