/*
 * Tests the reading of sql_variant values, which carry their own type: a four-byte total, the base
 * type, a count of property bytes, the properties and then the value. One reader serves a whole
 * test and must take on the type, scale and attributes of each value in turn. The tests script
 * replies, read or skip values, and check the result through the variant attributes or the reader
 * chosen for the type. Most also check that the reply is used up, which shows that the totals were
 * followed exactly.
 */
#include "tds/readers/datetime_readers.h"
#include "tds/readers/variant_reader.h"
#include "tests/tds/readers/engine_double.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::size_t variantBufferSize = 8009;

class VariantReader : public EngineTest {
protected:
    // Brings the session back after a broken connection: errors and leftover script are dropped
    // before the reader attaches again.
    void reconnect() {
        errors.clear();
        connection.wire.script.clear();
        ASSERT_EQ(connection.reader.attach(connection), Status::Ok);
    }

    std::int32_t attribute(VariantAttribute which) const {
        std::int32_t value = 0;
        EXPECT_EQ(reader.variantAttribute(static_cast<SQLUSMALLINT>(which), value), Status::Ok);
        return value;
    }

    void expectUsedUp() {
        bool usedUp = false;
        ASSERT_EQ(connection.reader.checkReplyUsedUp(usedUp), Status::Ok);
        EXPECT_TRUE(usedUp);
    }

    struct VariantFields : TdsValueFields {
        // The buffer gets its size here because the fields are constructed before the reader that
        // is bound to them.
        VariantFields() { valueBuffer.resize(variantBufferSize); }
    };

    VariantFields fields;
    VariantDataReader reader{ReaderBinding{&statement, nullptr, &fields, 1, ReaderOwner::Column}};
};

// Latin1_General with sort id 52: code page 1252.
const std::string collation = "0904d00034";

TEST_F(VariantReader, ValuesNameTheirTypesInTheColumnAttributes) {
    struct Case {
        std::string wire;
        std::int64_t length;
        std::int32_t cType;
        std::int32_t sqlType;
        std::int32_t baseType;
    };
    // The cached length is the total less the type byte and the property count, so it includes the
    // properties. The VARCHAR has a total of 12: 2 bytes, 7 of properties (collation 5, maximum
    // length 2) and 3 of text, which gives 10. The empty CHAR therefore still has length 7.
    const Case cases[] = {
        {"0c000000"
         "a707" +
             collation +
             "401f"
             "616263",
         10, SQL_C_CHAR, SQL_VARCHAR, 0xA7},
        {"09000000"
         "af07" +
             collation +
             "0100"
             "",
         7, SQL_C_CHAR, SQL_CHAR, 0xAF},
        {"03000000"
         "3200"
         "01",
         1, SQL_C_BIT, SQL_BIT, 0x32},
        {"06000000"
         "3800"
         "05000000",
         4, SQL_C_LONG, SQL_INTEGER, 0x38},
        {"0a000000"
         "7f00"
         "0100000000000000",
         8, SQL_C_SBIGINT, SQL_BIGINT, 0x7F},
        {"0a000000"
         "3e00"
         "000000000000f03f",
         8, SQL_C_DOUBLE, SQL_FLOAT, 0x3E},
        {"15000000"
         "6a02"
         "1204"
         "01"
         "39300000000000000000000000000000",
         19, SQL_C_NUMERIC, SQL_DECIMAL, 0x6A},
        {"06000000"
         "a502"
         "401f"
         "0102",
         4, SQL_C_BINARY, SQL_VARBINARY, 0xA5},
        {"12000000"
         "2400"
         "00112233445566778899aabbccddeeff",
         16, SQL_C_GUID, SQL_GUID, 0x24},
        {"0f000000"
         "e707" +
             collation +
             "401f"
             "610062006300",
         13, SQL_C_WCHAR, SQL_WVARCHAR, 0xE7},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.wire);
        replyWith(test.wire);
        ASSERT_EQ(reader.readToCache(), Status::Ok) << errors.describe();
        EXPECT_EQ(reader.cachedLength(), test.length);
        EXPECT_EQ(attribute(VariantAttribute::CType), test.cType);
        EXPECT_EQ(attribute(VariantAttribute::SqlType), test.sqlType);
        EXPECT_EQ(attribute(VariantAttribute::BaseType), test.baseType);
        expectUsedUp();
    }
}

TEST_F(VariantReader, DatesAndTimesGoToTheirOwnReaders) {
    // Day number 0x0B4090 is 737424, counted from 0001-01-01, which is 2020-01-01. The time
    // 0x008CA0 at scale 0 is 36000 seconds, or 10:00.
    replyWith("05000000"
              "2800"
              "90400b"
              "0d000000"
              "2b01"
              "07"
              "0000000000"
              "90400b"
              "c4ff"
              "06000000"
              "2901"
              "00"
              "a08c00"
              "00000000");
    ASSERT_EQ(reader.readToCache(), Status::Ok) << errors.describe();
    // The cast to a reference throws if another kind of reader was chosen, so it checks the choice
    // as well.
    const auto& date = dynamic_cast<const DateNDataReader&>(*reader.currentReader()).date();
    EXPECT_EQ(date.year * 10000 + date.month * 100 + date.day, 20200101);

    ASSERT_EQ(reader.readToCache(), Status::Ok) << errors.describe();
    const auto& offset = dynamic_cast<const DateTimeOffsetNDataReader&>(*reader.currentReader());
    EXPECT_EQ(offset.scale(), 7);
    // The wire holds midnight UTC on 2020-01-01 and the offset 0xFFC4, which is -60 minutes. The
    // timestamp is in local time, so it falls at 23:00 on the last day of 2019.
    EXPECT_EQ(offset.offsetMinutes(), -60);
    EXPECT_EQ(offset.timestamp().year, 2019);
    EXPECT_EQ(offset.timestamp().hour, 23);

    ASSERT_EQ(reader.readToCache(), Status::Ok) << errors.describe();
    const auto& time = dynamic_cast<const TimeNDataReader&>(*reader.currentReader());
    EXPECT_EQ(time.scale(), 0);
    EXPECT_EQ(time.time().hour, 10);
    EXPECT_EQ(attribute(VariantAttribute::SqlType), SQL_TYPE_TIME);

    // A total of zero is a NULL variant. It has no type byte, so asking for the base type fails
    // instead of returning the TIME's.
    ASSERT_EQ(reader.readToCache(), Status::Ok);
    EXPECT_EQ(reader.cachedLength(), 0);
    std::int32_t value = 0;
    EXPECT_EQ(reader.variantAttribute(static_cast<SQLUSMALLINT>(VariantAttribute::BaseType), value), Status::Failed);
    expectUsedUp();
}

TEST_F(VariantReader, Datetime2ValuesOfOtherScalesEachDecodeByTheirOwn) {
    // 2020-01-01 01:00:00 in datetime2(7), then 2020-01-01 02:00:00.5 in datetime2(2).
    replyWith("0b000000"
              "2a01"
              "07"
              "0068c46108"
              "90400b"
              "09000000"
              "2a01"
              "02"
              "b2fc0a"
              "90400b");
    // Scale 7 stores the time in five bytes: 36000000000 units of 100 ns are 3600 seconds. Scale 2
    // uses three: 720050 hundredths are 7200.5 seconds. If the first scale stayed in force, both
    // the width and the unit of the second value would be wrong.
    for (const int hour : {1, 2}) {
        ASSERT_EQ(reader.readToCache(), Status::Ok) << errors.describe();
        const SQL_TIMESTAMP_STRUCT& timestamp =
            dynamic_cast<const DateTime2NDataReader&>(*reader.currentReader()).timestamp();
        EXPECT_EQ(std::vector<int>({timestamp.year, timestamp.month, timestamp.day, timestamp.hour, timestamp.minute,
                                    timestamp.second}),
                  std::vector<int>({2020, 1, 1, hour, 0, 0}));
        EXPECT_EQ(timestamp.fraction, hour == 1 ? 0U : 500000000U);
    }
    expectUsedUp();
}

TEST_F(VariantReader, BaseTypeThatItCannotCarryIsPassedOver) {
    // The total of 7 covers the type, the property count and five value bytes, so the value can be
    // passed without understanding its type. The INT behind it shows that the reader stopped in
    // the right place.
    replyWith("07000000"
              "f100"
              "3c613e2f3e"
              "06000000"
              "3800"
              "07000000");
    // Reading the row goes on past it; the value is not NULL, and asking for it fails.
    EXPECT_EQ(reader.readToCache(), Status::Ok);
    EXPECT_THAT(errors.numbers(), ElementsAre());
    EXPECT_FALSE(connection.broken());
    std::array<std::byte, 16> buffer{};
    SQLLEN length = 0;
    EXPECT_EQ(reader.convertCached(SQL_C_CHAR, {buffer.data(), buffer.size(), &length}), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(6059)));
    EXPECT_THAT(errors.states(), ElementsAre("HY000"));
    // Clears the expected conversion error, so that messages printed for the next read are its
    // own.
    errors.clear();
    ASSERT_EQ(reader.readToCache(), Status::Ok);
    EXPECT_EQ(attribute(VariantAttribute::BaseType), 0x38);
    expectUsedUp();
}

TEST_F(VariantReader, LengthsThatDoNotAgreeEndTheReply) {
    // In order: no room for a property count; an INT with a property; an INT of three bytes and
    // one of five; a VARBINARY with one property byte instead of two; a VARCHAR with two instead
    // of seven; 8256 value bytes against a maximum of 8000; a DATE of four bytes; a TIME of scale
    // 8, where 7 is the highest; a DATETIME2 without its date; a GUID of nine bytes.
    const std::string cases[] = {
        "01000000"
        "38",
        "06000000"
        "3801"
        "05000000",
        "05000000"
        "3800"
        "050000",
        "07000000"
        "3800"
        "0500000000",
        "08000000"
        "a501"
        "401f"
        "0102",
        "03000000"
        "a702"
        "01",
        "44200000"
        "a502"
        "401f",
        "06000000"
        "2800"
        "90400b00",
        "06000000"
        "2901"
        "08"
        "a08c00",
        "06000000"
        "2a01"
        "00"
        "a08c00",
        "0b000000"
        "2400"
        "00112233445566778899",
    };
    for (const std::string& wire : cases) {
        SCOPED_TRACE(wire);
        // The case before left the connection broken, so each one needs a fresh start.
        reconnect();
        // Twenty zero bytes follow, so a value that is a few bytes short fails on its lengths and
        // not because the reply ran out.
        replyWith(wire + std::string(40, '0'));
        EXPECT_EQ(reader.readToCache(), Status::Failed);
        EXPECT_THAT(errors.states(), ElementsAre("HY000"));
        EXPECT_TRUE(connection.broken());
    }
}

TEST_F(VariantReader, ValuesCutByAPacketBoundaryReadTheSame) {
    const std::string wire = "0c000000"
                             "a707" +
                             collation +
                             "401f"
                             "616263"
                             "06000000"
                             "3800"
                             "05000000";
    // The two values take 16 and 10 bytes, so the cut moves through every position from 1 to 34,
    // including those inside a total or the collation.
    for (std::size_t cut = 1; cut < 8 + 1 + wire.size() / 2; ++cut) {
        SCOPED_TRACE(cut);
        replyWith(wire, cut);
        // Skipping the first value and reading the second shows that a skip across the boundary
        // also ends exactly at the next total.
        ASSERT_EQ(reader.skipValue(), Status::Ok);
        ASSERT_EQ(reader.readToCache(), Status::Ok);
        EXPECT_EQ(attribute(VariantAttribute::BaseType), 0x38);
        expectUsedUp();
        EXPECT_THAT(errors.states(), IsEmpty());
    }
}

} // namespace
} // namespace vantorel::test
