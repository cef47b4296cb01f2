#include "tds/packet/packet_reader.h"
#include "tds/readers/reader_factory.h"
#include "tds/readers/type_info_reader.h"
#include "tds/types/type_table.h"
#include "tests/tds/readers/reader_fixture.h"

namespace vantorel::test {
namespace {

std::string udtInfo(std::uint16_t maximum) {
    return "F0" + le(maximum, 2) + byteText(u"db") + byteText(u"dbo") + byteText(u"point") + shortText(u"asm.point");
}

struct DescribedColumn {
    std::string typeInfo;
    std::uint16_t flags;
    SQLSMALLINT sqlType;
    std::u16string_view typeName;
    SQLLEN length;
    SQLLEN octetLength;
    SQLSMALLINT precision;
    SQLSMALLINT scale;
    std::int32_t codePage;
    bool isLong;
};

TEST_F(ReaderTest, ColumnsAreDescribedByTheirTypeInfo) {
    const DescribedColumn cases[] = {
        {"2602", 1, SQL_SMALLINT, u"smallint", 0, 0, 5, 0, 0, false},
        {"2604", 1, SQL_INTEGER, u"int", 0, 0, 10, 0, 0, false},
        {"38", 0x10, SQL_INTEGER, u"int identity", 0, 0, 10, 0, 0, false},
        {"6801", 1, SQL_BIT, u"bit", 0, 0, 1, 0, 0, false},
        {"2410", 1, SQL_GUID, u"uniqueidentifier", 16, 0, 36, 0, 0, false},
        {"3E", 1, SQL_FLOAT, u"float", 0, 0, 15, 0, 0, false},
        {"6D04", 1, SQL_REAL, u"real", 0, 0, 7, 0, 0, false},
        {"7A", 1, SQL_DECIMAL, u"smallmoney", 0, 0, 10, 4, 0, false},
        {"28", 1, SQL_TYPE_DATE, u"date", 0, 0, 10, 0, 0, false},
        {"3A", 1, SQL_TYPE_TIMESTAMP, u"smalldatetime", 0, 0, 16, 0, 0, false},
        {"6F08", 1, SQL_TYPE_TIMESTAMP, u"datetime", 0, 0, 23, 3, 0, false},
        {"A71400" + latinCollation, 1, SQL_VARCHAR, u"varchar", 20, 20, 0, 0, 2252, false},
        // Serbian in Latin script writes Central European letters.
        {"A71400" + localeCollation(2074), 1, SQL_VARCHAR, u"varchar", 20, 20, 0, 0, 2250, false},
        {"A71400" + localeCollation(136196), 1, SQL_VARCHAR, u"varchar", 20, 20, 0, 0, 2026, false},
        {"E7FFFF" + latinCollation, 1, SQL_WLONGVARCHAR, u"nvarchar(max)", 1073741823, 2147483646, 0, 0, 1014, true},
        {"EF1400" + latinCollation, 1, SQL_WCHAR, u"nchar", 10, 20, 0, 0, 1014, false},
        {"2903", 1, SQL_TYPE_TIME, u"time", 0, 0, 12, 3, 0, false},
        {"2A07", 1, SQL_TYPE_TIMESTAMP, u"datetime2", 0, 0, 27, 7, 0, false},
        {"2B07", 1, SQL_WVARCHAR, u"datetimeoffset", 34, 34, 34, 7, 106, false},
        {"6A050A02", 1, SQL_DECIMAL, u"decimal", 0, 0, 10, 2, 0, false},
        {"6E08", 1, SQL_DECIMAL, u"money", 0, 0, 19, 4, 0, false},
        {"6E04", 1, SQL_DECIMAL, u"smallmoney", 0, 0, 10, 4, 0, false},
        // A length beyond the largest is reported as the largest.
        {"22" + le(0xFFFFFFFF, 4) + "01" + shortText(u"t"), 1, SQL_LONGVARBINARY, u"image", 2147483647, 2147483647, 0,
         0, 0, true},
        {"A5FFFF", 1, SQL_LONGVARBINARY, u"varbinary(max)", 2147483647, 2147483647, 0, 0, 0, true},
        {udtInfo(200), 1, SQL_VARBINARY, u"varbinary", 200, 200, 0, 0, 0, true},
        {udtInfo(0xFFFF), 1, SQL_LONGVARBINARY, u"varbinary(max)", 2147483647, 2147483647, 0, 0, 0, true},
        {"62" + le(8016, 4), 1, SQL_VARBINARY, u"sql_variant", 8009, 8009, 8009, 0, 0, false},
        {"F100", 1, SQL_WLONGVARCHAR, u"xml", 1073741823, 2147483646, 0, 0, 1014, true},
    };
    for (const DescribedColumn& expected : cases) {
        SCOPED_TRACE(expected.typeInfo);
        reply(columnOf(expected.typeInfo, u"c", expected.flags));
        ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
        const SswpIRDRecord& record = column();
        EXPECT_EQ(record.type, expected.sqlType);
        EXPECT_EQ(record.typeInfoOrEmpty().typeName, expected.typeName);
        EXPECT_EQ(record.length, expected.length);
        EXPECT_EQ(record.octetLength, expected.octetLength);
        if (expected.precision != 0) {
            EXPECT_EQ(record.precision, expected.precision);
        }
        EXPECT_EQ(record.scale, expected.scale);
        EXPECT_EQ(record.codePage, expected.codePage);
        EXPECT_EQ(record.value.isLong, expected.isLong);
        EXPECT_EQ(record.flags.autoUnique, (expected.flags & 0x10) != 0);
        EXPECT_FALSE(record.flags.isUnsigned);
        EXPECT_NE(record.value.reader, nullptr);
        EXPECT_EQ(record.name, u"c");
    }
}

TEST_F(ReaderTest, CharacterColumnsTakeTheApplicationsCodePageWithoutTranslation) {
    connection.engineOptions.autoTranslate = false;
    connection.conversion.applicationCodePage = 106;
    reply(columnOf("A71400" + latinCollation));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    EXPECT_EQ(column().codePage, 106);
}

TEST_F(ReaderTest, TextColumnTakesTheTableNameItCarries) {
    const std::string text = "23" + le(2147483647, 4) + latinCollation;
    reply(le(0, 4) + le(1, 2) + text + "03" + shortText(u"shop") + shortText(u"sales") + shortText(u"notes") +
          byteText(u"body"));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    EXPECT_EQ(column().catalogName, u"shop");
    EXPECT_EQ(column().schemaName, u"sales");
    EXPECT_EQ(column().tableName, u"notes");
    EXPECT_EQ(column().name, u"body");
    EXPECT_EQ(column().type, SQL_LONGVARCHAR);

    // Before TDS 7.2 the name has one part and no count.
    connection.settings.tdsVersion = tds71;
    reply(le(0, 2) + le(1, 2) + text + shortText(u"notes") + byteText(u"body"));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    EXPECT_EQ(column().catalogName, u"");
    EXPECT_EQ(column().tableName, u"notes");
}

TEST_F(ReaderTest, UnnamedComputeColumnIsNamedForItsOperator) {
    const std::string sum = "4D" + le(1, 2) + columnOf("2604", u"");
    const std::string unknown = "01" + le(1, 2) + columnOf("2604", u"");
    reply(sum + unknown);
    ASSERT_EQ(describe(2, /*compute=*/true), Status::Ok) << errors.describe();
    EXPECT_EQ(column(1).name, u"sum");
    EXPECT_EQ(column(2).name, u"");
}

TEST_F(ReaderTest, TypeInfoThatCannotBeFollowedBreaksTheConnection) {
    const struct {
        std::string typeInfo;
        std::string state;
    } cases[] = {
        {"99", "HY004"},
        {"2908", "HY000"},
        {"240A", "HY000"},
        {"ADFFFF", "HY000"},
        {"EFFFFF" + latinCollation, "HY000"},
        {"62" + le(65535, 4), "HY000"},
        {"A71400" + std::string("0000000000"), "HY000"},
    };
    for (const auto& malformed : cases) {
        SCOPED_TRACE(malformed.typeInfo);
        errors.clear();
        connection.wire.script.clear();
        ASSERT_EQ(reader.attach(connection), Status::Ok);
        reply(columnOf(malformed.typeInfo) + le(7, 4));
        EXPECT_EQ(describe(1), Status::Failed);
        EXPECT_TRUE(reader.broken());
        EXPECT_EQ(states(), std::vector<std::string>{malformed.state});
    }
}

TEST_F(ReaderTest, UdtTypeBehaviorRefusesOrWarnsOfUdtColumns) {
    connection.engineOptions.udtTypeBehavior = 8;
    reply(columnOf(udtInfo(200)));
    EXPECT_EQ(describe(1), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1255)});
    EXPECT_EQ(reader.currentToken, 0);

    errors.clear();
    connection.engineOptions.udtTypeBehavior = 4;
    reply(columnOf(udtInfo(200)));
    EXPECT_EQ(describe(1), Status::Ok);
    EXPECT_EQ(states(), std::vector<std::string>{"01000"});
}

TEST_F(ReaderTest, SkippedValuesLeaveTheReplyBehindThem) {
    // A return value's TYPE_INFO, then its value, of each kind that the reply cannot be followed past without it.
    const std::string values[] = {
        "6A050A02"
        "05"
        "0139300000",
        "A71400" + latinCollation + le(3, 2) + "616263",
        "2B07"
        "0A"
        "00000000000000000000",
        "F100" + le(4, 8) + le(4, 4) + "3C613E00" + le(0, 4),
    };
    std::string data;
    for (const std::string& value : values) {
        data += value;
    }
    reply(data + "FD");
    for (std::size_t index = 0; index < std::size(values); ++index) {
        TdsTypeInfo type;
        ASSERT_EQ(tdsReadTypeInfo(reader, type), Status::Ok) << errors.describe();
        ASSERT_EQ(tdsSkipValue(statement, type), Status::Ok) << index << errors.describe();
    }
    std::uint8_t next = 0;
    ASSERT_EQ(reader.readByte(next), Status::Ok);
    EXPECT_EQ(next, 0xFD);
}

} // namespace
} // namespace vantorel::test
