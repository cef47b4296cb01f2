#include "oracle/connection/connection.h"
#include "oracle/connection/options.h"
#include "oracle/connection/oracle_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel {
namespace {

using ::testing::ElementsAre;

std::string narrow(std::u16string_view text) {
    return {text.begin(), text.end()};
}

TEST(NativeServiceLists, FollowTheLevelAndTheNames) {
    EXPECT_THAT(encryptionServiceList(ServiceLevel::Accepted, u"AES128,RC4_40").ids, ElementsAre(0, 15, 1));
    EXPECT_THAT(encryptionServiceList(ServiceLevel::Rejected, u"AES128").ids, ElementsAre(0));
    EXPECT_THAT(encryptionServiceList(ServiceLevel::Requested, u"").ids,
                ElementsAre(17, 6, 16, 12, 15, 10, 11, 8, 2, 1, 0));
    EXPECT_THAT(encryptionServiceList(ServiceLevel::Required, u"(DES,AES256)").ids, ElementsAre(2, 17));
    EXPECT_THAT(integrityServiceList(ServiceLevel::Accepted, u"").ids, ElementsAre(0, 3, 1));
    EXPECT_TRUE(encryptionServiceList(ServiceLevel::Accepted, u"aes128").unknownName);
    EXPECT_TRUE(integrityServiceList(ServiceLevel::Required, u"SHA1,MD5,SHA1").tooMany);
}

TEST(TnsFileLists, AreOnePathOrAListInParentheses) {
    EXPECT_THAT(*parseTnsFileList(u"/etc/tnsnames.ora"), ElementsAre(u"/etc/tnsnames.ora"));
    EXPECT_THAT(*parseTnsFileList(u"(/a.ora)"), ElementsAre(u"/a.ora"));
    // A blank after a comma belongs to the next path.
    EXPECT_THAT(*parseTnsFileList(u"(/a.ora, /b.ora)"), ElementsAre(u"/a.ora", u" /b.ora"));
    for (const std::u16string_view bad : {u"(/a.ora", u"/a.ora,/b.ora", u"()", u"(/a.ora,)", u"((/a))"}) {
        EXPECT_FALSE(parseTnsFileList(bad).has_value()) << narrow(bad);
    }
}

TEST(LocalTimeZoneOffsets, AreSignedHoursAndMinutes) {
    const std::pair<std::u16string_view, std::u16string_view> valid[] = {
        {u"5:3", u"+05:03"}, {u"-08:00", u"-08:00"}, {u"+13:00", u"+13:00"}, {u"0530", u"+05:30"}};
    for (const auto& [given, stored] : valid) {
        EXPECT_EQ(parseLocalTimeZoneOffset(given), std::u16string(stored)) << narrow(given);
    }
    for (const std::u16string_view bad : {u"14:00", u"x", u"5:", u"5:3x", u"13:01"}) {
        EXPECT_FALSE(parseLocalTimeZoneOffset(bad).has_value()) << narrow(bad);
    }
    const std::u16string clock = localClockTimeZoneOffset();
    EXPECT_TRUE(clock.size() == 5 || (clock.size() == 6 && clock[0] == u'-')) << narrow(clock);
}

TEST(ServerVersionTexts, FollowTheVersionWord) {
    EXPECT_EQ(narrow(dbmsVersionText(112000)), "11.02.0000 Oracle 11.2.0.0.0");
    EXPECT_EQ(narrow(dbmsVersionText(92010)), "09.02.0000 Oracle 9.2.0.1.0");
}

TEST(EditionIdentifiers, QuoteWhatTheUserDidNotQuote) {
    EXPECT_EQ(narrow(Or8Connection::editionIdentifier(u"next")), "\"NEXT\"");
    EXPECT_EQ(narrow(Or8Connection::editionIdentifier(u"\"Mixed\"")), "\"Mixed\"");
    EXPECT_EQ(narrow(Or8Connection::editionIdentifier(u"a\"b")), "\"A\"\"B\"");
}

struct ErrorCase {
    std::int32_t number;
    OracleErrorAction action;
    Error error;
};

TEST(OracleErrorStates, EachNumberHasItsState) {
    const ErrorCase cases[] = {
        {1405, OracleErrorAction::Silent, Error::General},
        {1406, OracleErrorAction::Silent, Error::General},
        // These fail their callers, so they are posted.
        {1454, OracleErrorAction::Error, Error::General},
        {1456, OracleErrorAction::Error, Error::General},
        {1457, OracleErrorAction::Error, Error::General},
        {3004, OracleErrorAction::Error, Error::General},
        {24334, OracleErrorAction::Error, Error::General},
        {1, OracleErrorAction::Error, Error::IntegrityViolation},
        {942, OracleErrorAction::Error, Error::TableNotFound},
        {3113, OracleErrorAction::Error, Error::LinkFailure},
        {-3114, OracleErrorAction::Error, Error::LinkFailure},
        {1722, OracleErrorAction::Error, Error::InvalidCharacterValue},
        {1927, OracleErrorAction::Warning, Error::PrivilegeNotRevoked},
        {24344, OracleErrorAction::CatalogWarning, Error::GeneralWarning},
        {28002, OracleErrorAction::Warning, Error::GeneralWarning},
        // Above 32767 the number is no engine status.
        {38802, OracleErrorAction::Error, Error::General},
        {62413, OracleErrorAction::Error, Error::General},
    };
    for (const ErrorCase& c : cases) {
        const OracleErrorOutcome outcome = classifyOracleError(c.number);
        EXPECT_EQ(outcome.action, c.action) << c.number;
        EXPECT_EQ(outcome.error, c.error) << c.number;
    }
}

} // namespace
} // namespace vantorel

namespace vantorel {
namespace {

std::vector<std::string> typeNames(const std::vector<TypeTableRow>& rows) {
    std::vector<std::string> names;
    for (const TypeTableRow& row : rows) {
        names.push_back(narrow(row.typeName));
    }
    return names;
}

TEST(TypeRows, FollowTheServerAndTheOptions) {
    EXPECT_THAT(typeNames(oracleTypeRows(81700, true, true, false)),
                ElementsAre("BLOB", "LONG RAW", "BFILE", "RAW", "CLOB", "LONG", "CHAR", "NUMBER", "NUMBER", "VARCHAR2",
                            "DATE"));
    EXPECT_THAT(typeNames(oracleTypeRows(92000, true, true, false)),
                ElementsAre("BLOB", "LONG RAW", "BFILE", "RAW", "CLOB", "LONG", "CHAR", "NUMBER", "NUMBER", "VARCHAR2",
                            "TIMESTAMP", "DATE", "TIMESTAMP_LTZ", "TIMESTAMP_TZ", "NCLOB", "NCHAR", "NVARCHAR2"));
    const std::vector<TypeTableRow> eleven = oracleTypeRows(112000, false, false, false);
    EXPECT_THAT(typeNames(eleven),
                ElementsAre("BLOB", "LONG RAW", "BFILE", "RAW", "CLOB", "LONG", "CHAR", "NUMBER", "BINARY_DOUBLE",
                            "VARCHAR2", "TIMESTAMP", "DATE", "TIMESTAMP_LTZ", "BINARY_FLOAT", "NUMBER"));
    EXPECT_EQ(eleven.back().sqlType, SQL_DOUBLE);
    const std::vector<TypeTableRow> wide = oracleTypeRows(112000, false, false, true);
    ASSERT_EQ(wide.size(), 19U);
    EXPECT_EQ(wide[15].sqlType, SQL_WLONGVARCHAR);
    EXPECT_EQ(wide[17].sqlType, SQL_WCHAR);
    EXPECT_EQ(wide[18].sqlType, SQL_WVARCHAR);
    EXPECT_EQ(narrow(wide[18].typeName), "VARCHAR2");
}

} // namespace
} // namespace vantorel

#include "oracle/connection/time_zones.h"

namespace vantorel {
namespace {

TEST(TimeZoneDumps, GiveTheRegionByTheServersByteOrder) {
    // Typ=181 Len=13: the region's bytes follow the 16th and 17th commas.
    const std::string dump = "Typ=181 Len=13: 120,199,12,1,12,1,1,0,0,0,0,0,0,0,0,0,4,1";
    EXPECT_EQ(regionIdFromDump(dump, false), std::optional<std::uint16_t>(0x0104));
    EXPECT_EQ(regionIdFromDump(dump, true), std::optional<std::uint16_t>(0x0401));
    for (const std::string_view bad : {"Typ=181 Len=13: 120,199,12,1,12,1,1,0,0,0,0,0,0,0,0,0,4",
                                       "Typ=181 Len=13: 120,199,12,1,12,1,1,0,0,0,0,0,0,0,0,0,4,",
                                       "Typ=181 Len=13: 120,199,12,1,12,1,1,0,0,0,0,0,0,0,0,0,256,1", ""}) {
        EXPECT_FALSE(regionIdFromDump(bad, false).has_value()) << bad;
    }
}

TEST(TimeZoneTransitions, StayWithinTheBlockThatCameBack) {
    // 2007-03-11 02:00, offset -7:00 (hour byte 13, minute byte 60), flag 1; then +5:30.
    const std::vector<std::byte> block = {
        std::byte{2}, std::byte{120}, std::byte{107}, std::byte{3}, std::byte{11},  std::byte{2},   std::byte{0},
        std::byte{0}, std::byte{13},  std::byte{60},  std::byte{1}, std::byte{120}, std::byte{107}, std::byte{11},
        std::byte{4}, std::byte{2},   std::byte{0},   std::byte{0}, std::byte{25},  std::byte{90},  std::byte{0}};
    const std::optional<std::vector<TimeZoneTransition>> read = transitionsFromBlock(block);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2U);
    EXPECT_EQ((*read)[0].year, 2007);
    EXPECT_EQ((*read)[0].month, 3);
    EXPECT_EQ((*read)[0].offsetHours, -7);
    EXPECT_EQ((*read)[0].offsetMinutes, 0);
    EXPECT_EQ((*read)[0].flag, 1);
    EXPECT_EQ((*read)[1].offsetHours, 5);
    EXPECT_EQ((*read)[1].offsetMinutes, 30);
    EXPECT_FALSE(transitionsFromBlock(ByteView(block).first(20)).has_value());
    EXPECT_FALSE(transitionsFromBlock({}).has_value());
    const std::vector<std::byte> none = {std::byte{0}};
    EXPECT_TRUE(transitionsFromBlock(none)->empty());
}

} // namespace
} // namespace vantorel
