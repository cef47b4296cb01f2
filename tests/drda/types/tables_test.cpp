/*
 * Checks the lookup tables that turn CCSIDs into code pages and back, and SQLCODEs into message
 * numbers and error states. The CCSID tests also cover the bound on the length of converted text,
 * which depends on the source and the target CCSID together. Larger sets of expected values are
 * run through the functions in a loop, with the looked-up key in the failure trace. The tests
 * share no state and may run in any order.
 */
#include "drda/types/ccsid_map.h"
#include "drda/types/sqlcode_map.h"

#include "drda/types/messages.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(CcsidMap, EbcdicPagesAreNegatedOnlyWhenAsked) {
    struct Case {
        std::uint32_t ccsid;
        std::int32_t plain;
        std::int32_t marked;
        bool ebcdic;
    };
    // The sign and the EBCDIC answer are separate facts: 1363 is negated on request though it is
    // not EBCDIC, 62251 is EBCDIC though its page is 0, and 38 keeps its sign. 65573 is 65536 + 37
    // and gives the results of 37, so the upper bits do not count.
    const Case cases[] = {
        {37, 2028, -2028, true},   {38, 2029, 2029, false},
        {1363, 36, -36, false},    {65573, 2028, -2028, true},
        {65535, 0, 0, false},      {1208, 106, 106, false},
        {1200, 1013, 1013, false}, {836, 2000000935, -2000000935, true},
        {912, 5, 5, false},        {1250, 2000001250, 2000001250, false},
        {62251, 0, 0, true},       {17586, 1014, 1014, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.ccsid);
        EXPECT_EQ(drdaCcsidToCodePage(test.ccsid, BlankMark::Plain), test.plain);
        EXPECT_EQ(drdaCcsidToCodePage(test.ccsid, BlankMark::Negated), test.marked);
        EXPECT_EQ(drdaIsEbcdicCcsid(test.ccsid), test.ebcdic);
    }
}

TEST(CcsidMap, CodePagesMapToTheCcsidsAnnouncedToServers) {
    // The two tables are no inverses: page 5 is announced as 1250, though CCSID 1250 reads as a private page.
    EXPECT_EQ(drdaCodePageToCcsid(5), 1250);
    EXPECT_EQ(drdaCodePageToCcsid(2250), 1250);
    EXPECT_EQ(drdaCodePageToCcsid(106), 1208);
    EXPECT_EQ(drdaCodePageToCcsid(1015), 1202);
    EXPECT_EQ(drdaCodePageToCcsid(2000005038), 954);
    // A negated page is not turned back into its own CCSID: -2028 gets the same 1208 as page 0.
    EXPECT_EQ(drdaCodePageToCcsid(-2028), 1208);
    EXPECT_EQ(drdaCodePageToCcsid(0), 1208);
}

// Ten bytes of 1252 may grow to three bytes each in UTF-8, plus one for the terminator: 31. Ten
// bytes of 1200 are five units, so 5 * 3 + 1 = 16. Towards 1200 the terminator itself takes two
// bytes: 10 * 2 + 2 = 22. Between equal CCSIDs the length comes back as it is, with no terminator
// added.
TEST(CcsidMap, ConvertedLengthBoundsTheTargetWithItsTerminator) {
    EXPECT_EQ(drdaMaxConvertedLength(1252, 10, 1208), 31U);
    EXPECT_EQ(drdaMaxConvertedLength(1200, 10, 1208), 16U);
    EXPECT_EQ(drdaMaxConvertedLength(1208, 10, 1200), 22U);
    EXPECT_EQ(drdaMaxConvertedLength(500, 10, 500), 10U);
    // An odd byte count is halved after the multiplication: 5 * 3 / 2 = 7, plus 1 for the
    // terminator.
    EXPECT_EQ(drdaMaxConvertedLength(1200, 5, 1208), 8U);
    EXPECT_EQ(drdaMaxConvertedLength(1252, 0, 1200), 2U);
    EXPECT_EQ(drdaMaxConvertedLength(1252, 0, 1252), 0U);
    // A count that would wrap in 32 bits.
    EXPECT_EQ(drdaMaxConvertedLength(1252, 0x80000000U, 1208), 3ULL * 0x80000000U + 1);
    // A target whose page has no converter: the caller reports it.
    EXPECT_FALSE(drdaMaxConvertedLength(1252, 10, 65535).has_value());
    EXPECT_EQ(drdaMaxConvertedLength(1252, 10, 949), 21U); // a double-byte page, measured by its converter
}

TEST(SqlcodeMap, SqlcodesTakeTheirMessagesAndStates) {
    struct Case {
        std::int32_t sqlcode;
        std::int32_t message;
        Error state;
    };
    // The rows -788 and -790 around -789 show that the lookup is exact and does not take the
    // nearest entry. An SQLCODE without an entry, 0 and 100 included, gets message 8307 and the
    // general state.
    const Case cases[] = {
        {-7, 1252, Error::General},
        {-104, 1260, Error::SyntaxOrAccessViolation},
        {-204, 1316, Error::TableNotFound},
        {-302, 1327, Error::InvalidCharacterValue},
        {-601, 1413, Error::IndexExists},
        {-789, 1499, Error::General},
        {-788, 8307, Error::General},
        {-790, 8307, Error::General},
        {-911, 8226, Error::SerializationFailure},
        {-913, 8227, Error::General},
        {605, 8312, Error::IndexExists},
        {304, 8338, Error::General},
        {420, 8338, Error::General},
        {-1001, 8387, Error::General},
        {-117, 1269, Error::InsertValueListMismatch},
        {-803, 8202, Error::IntegrityViolation},
        {-407, 1347, Error::IntegrityViolation},
        {-530, 1388, Error::IntegrityViolation},
        {-532, 1390, Error::IntegrityViolation},
        {-107, 1262, Error::SyntaxOrAccessViolation},
        {-158, 1295, Error::SyntaxOrAccessViolation},
        {-199, 1314, Error::SyntaxOrAccessViolation},
        {-401, 1342, Error::SyntaxOrAccessViolation},
        {-402, 1343, Error::SyntaxOrAccessViolation},
        {-556, 1407, Error::SyntaxOrAccessViolation},
        {-205, 1317, Error::ColumnNotFound},
        {-206, 1318, Error::ColumnNotFound},
        {-612, 1418, Error::ColumnExists},
        {0, 8307, Error::General},
        {100, 8307, Error::General},
        {12, 8307, Error::General},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.sqlcode);
        EXPECT_EQ(drdaSqlcodeToMessageNumber(test.sqlcode).number(), test.message);
        EXPECT_EQ(drdaSqlcodeToSqlStateId(test.sqlcode), test.state);
    }
    EXPECT_EQ(drdaSqlcodeToMessageNumber(-5), MessageId(SqlcodeMessage::Unlisted));
}

} // namespace
} // namespace vantorel
