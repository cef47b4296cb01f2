/*
 * Tests how a PLP value, a total length followed by chunks and a zero chunk length, is read from
 * the reply into the long-data sink or passed over. A test describes the column, scripts the
 * reply, reads, and then compares the cached length, the stored bytes and the position in the
 * reply. The fixture's fields outlive the reader bound to them, and each description replaces both
 * the sink and the reader.
 */
#include "tds/readers/plp_reader.h"
#include "tds/types/wire_types.h"
#include "tests/tds/readers/engine_double.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PlpReader : public EngineTest {
protected:
    void describe(TdsType type, std::size_t sinkBuffer = ZoTmpFileSource::defaultBufferSize) {
        fields.wire.tdsType = static_cast<std::uint8_t>(type);
        fields.wire.maxLength = TdsTypeInfo::plpLength;
        fields.wireCodePage = type == TdsType::BigVarBinary ? 0 : 1014;
        fields.longDataSink = std::make_unique<ZoTmpFileSink>(sinkBuffer);
        reader = std::make_unique<PLPDataReader>(ReaderBinding{&statement, nullptr, &fields, 1, ReaderOwner::Column});
    }

    // Reads the sink back in steps of up to 64 bytes. The checks are EXPECT because a function
    // that returns a value cannot use ASSERT.
    std::string cached() {
        ZoTmpFileSource source;
        EXPECT_EQ(fields.longDataSink->getDataSource(source), Status::Ok);
        std::vector<std::byte> bytes(64);
        std::size_t length = 0;
        bool more = true;
        std::string hex;
        while (more) {
            EXPECT_EQ(source.getData(bytes, length, more), Status::Ok);
            hex += hexFromBytes(std::span(bytes).first(length));
            // Without this, a source that reports more but delivers nothing would keep the loop
            // running.
            if (length == 0) {
                break;
            }
        }
        return hex;
    }

    // Proves that the read consumed the value through its last byte, so that a following value
    // would start in the right place.
    void expectUsedUp() {
        bool usedUp = false;
        ASSERT_EQ(connection.reader.checkReplyUsedUp(usedUp), Status::Ok);
        EXPECT_TRUE(usedUp);
    }

    TdsValueFields fields;
    std::unique_ptr<PLPDataReader> reader;
};

// The text "abc" as six bytes in two chunks of three. The unit 6200 is split: its first byte ends
// one chunk and its second byte begins the next.
const std::string threeCharacters = "0600000000000000"
                                    "03000000"
                                    "610062"
                                    "03000000"
                                    "006300"
                                    "00000000";

TEST_F(PlpReader, UnitsCutByChunksArriveWhole) {
    // Sink buffers of 3 and 5 bytes also end inside a unit, while 65536 holds the whole value at
    // once.
    for (const std::size_t sinkBuffer : {std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{65536}}) {
        // The value takes 26 bytes on the wire, so the cuts run 1, 4, 7 and on to 34.
        for (std::size_t cut = 1; cut < 9 + threeCharacters.size() / 2; cut += 3) {
            SCOPED_TRACE(testing::Message() << sinkBuffer << " cut at " << cut);
            describe(TdsType::NVarChar, sinkBuffer);
            replyWith(threeCharacters, cut);
            ASSERT_EQ(reader->readToCache(), Status::Ok) << errors.describe();
            EXPECT_EQ(reader->cachedLength(), 6);
            EXPECT_EQ(cached(), "610062006300");
            expectUsedUp();
        }
    }
}

TEST_F(PlpReader, LengthsAsTheServerSendsThem) {
    struct Case {
        TdsType type;
        std::string wire;
        std::int64_t length;
        std::string stored;
    };
    // The total FE FF FF FF FF FF FF FF means unknown, and the length then comes from the chunks:
    // 4 + 2 = 6. In the fourth case three bytes hold one and a half UTF-16 units, so the odd byte
    // is dropped and the length is 2.
    const Case cases[] = {
        {TdsType::NVarChar,
         "feffffffffffffff"
         "04000000"
         "61006200"
         "02000000"
         "6300"
         "00000000",
         6, "610062006300"},
        {TdsType::NVarChar,
         "0000000000000000"
         "00000000",
         0, ""},
        {TdsType::NVarChar,
         "feffffffffffffff"
         "00000000",
         0, ""},
        {TdsType::NVarChar,
         "0300000000000000"
         "03000000"
         "610062",
         2, "6100"},
        {TdsType::BigVarBinary,
         "0300000000000000"
         "01000000"
         "01"
         "02000000"
         "0203"
         "00000000",
         3, "010203"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.wire);
        describe(test.type);
        // The odd-length case is written without its closing zero chunk length, which is added
        // here.
        replyWith(test.wire + (test.wire.ends_with("610062") ? "00000000" : ""));
        ASSERT_EQ(reader->readToCache(), Status::Ok) << errors.describe();
        EXPECT_EQ(reader->cachedLength(), test.length);
        EXPECT_EQ(cached(), test.stored);
        expectUsedUp();
    }
    describe(TdsType::NVarChar);
    // All bits set is NULL: no chunks and no terminator follow, and the length is -1, unlike the 0
    // of an empty value.
    replyWith("ffffffffffffffff");
    ASSERT_EQ(reader->readToCache(), Status::Ok);
    EXPECT_EQ(reader->cachedLength(), -1);
    expectUsedUp();
}

TEST_F(PlpReader, ChunksThatDisagreeWithTheTotalEndTheReply) {
    describe(TdsType::BigVarBinary);
    // Five bytes are announced but the chunks end after four. The reader can no longer rely on its
    // place in the reply, so the connection counts as broken.
    replyWith("0500000000000000"
              "04000000"
              "01020304"
              "00000000");
    EXPECT_EQ(reader->readToCache(), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("HY000"));
    EXPECT_TRUE(connection.broken());
}

TEST_F(PlpReader, ValueLeftInTheReplyIsPassedOver) {
    connection.engineOptions.longDataCacheSize = TdsEngineOptions::longDataKeptInReply;
    describe(TdsType::NVarChar);
    replyWith(threeCharacters + threeCharacters + "ffffffffffffffff");
    ASSERT_EQ(reader->readToCache(), Status::Ok);
    EXPECT_EQ(reader->cachedLength(), 6);
    // The first value's chunks are still in the reply and must be passed before the next value can
    // be skipped. The two skips then take the second text and the NULL, which is eight bytes
    // alone.
    ASSERT_EQ(reader->skipRest(), Status::Ok);
    ASSERT_EQ(reader->skipValue(), Status::Ok);
    ASSERT_EQ(reader->skipValue(), Status::Ok);
    expectUsedUp();
    EXPECT_THAT(errors.states(), IsEmpty());
}

} // namespace
} // namespace vantorel::test
