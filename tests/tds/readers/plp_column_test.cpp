/*
 * Runs CLR and long binary columns from their description to the converted value, with scripted
 * hexadecimal replies as input. The first test fetches whole values under both long-data cache
 * settings; the second pulls a value of unknown length through a four-byte sink. Each read takes
 * up the reply where the one before it stopped, so the values must be scripted in the order of the
 * fetches.
 */
#include "support/stream/memory_stream.h"
#include "tds/readers/plp_reader.h"
#include "tds/types/engine_state.h"
#include "tests/tds/readers/reader_fixture.h"

#include <cctype>

namespace vantorel::test {
namespace {

std::string udtColumn(std::uint16_t maximum) {
    return columnOf("F0" + le(maximum, 2) + byteText(u"db") + byteText(u"dbo") + byteText(u"point") +
                    shortText(u"asm.point"));
}

/// A CLR value of so many bytes counting up from 0, sent in two chunks.
std::string udtValue(std::size_t size, std::string& hex) {
    hex.clear();
    for (std::size_t index = 0; index < size; ++index) {
        hex += le(index, 1);
    }
    // A size of 120 gives chunks of 40 and 80 bytes. A byte is two hex digits, so the first chunk
    // takes the first 80 digits. A chunk length of zero ends the value.
    const std::size_t first = size / 3;
    return le(size, 8) + le(first, 4) + hex.substr(0, 2 * first) + le(size - first, 4) + hex.substr(2 * first) +
           le(0, 4);
}

std::string upper(std::string text) {
    for (char& character : text) {
        // The cast keeps a negative char out of toupper, where it would be undefined behaviour.
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return text;
}

TEST_F(ReaderTest, ShortClrValueIsDeliveredWhole) {
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "kept in the reply");
        connection.engineOptions.longDataCacheSize = cached ? 2048 : TdsEngineOptions::longDataKeptInReply;
        std::string hex;
        const std::string value = udtValue(120, hex);
        // Two copies, because the binary and the character fetch each consume one value.
        reply(udtColumn(200) + value + value);
        ASSERT_EQ(describe(1), Status::Ok) << errors.describe();

        Output binary(256);
        ASSERT_EQ(fetch(SQL_C_BINARY, binary), Status::Ok) << errors.describe();
        EXPECT_EQ(binary.length, 120);
        EXPECT_EQ(binary.hex(120), hex);

        Output text(256);
        // 120 bytes become 240 digits, which fit in 256 with their terminator, so no truncation
        // state is expected.
        ASSERT_EQ(fetch(SQL_C_CHAR, text), Status::Ok) << errors.describe();
        EXPECT_EQ(text.length, 240);
        EXPECT_EQ(upper(text.text()), upper(hex));
        EXPECT_TRUE(states().empty()) << errors.describe();
        errors.clear();
        connection.wire.script.clear();
        ASSERT_EQ(reader.attach(connection), Status::Ok);
    }
}

TEST_F(ReaderTest, LongValueOfUnknownLengthReportsNoTotalInEveryPiece) {
    connection.engineOptions.longDataCacheSize = TdsEngineOptions::longDataKeptInReply;
    // The ten bytes leave in pieces of 4, 4 and 2; the second piece spans both chunks.
    reply(columnOf("A5FFFF") + "FEFFFFFFFFFFFFFF" + le(5, 4) + "0102030405" + le(5, 4) + "060708090A" + le(0, 4));
    ASSERT_EQ(describe(1), Status::Ok) << errors.describe();
    ASSERT_EQ(readerOf().readToCache(), Status::Ok) << errors.describe();
    std::vector<std::byte> buffer(4);
    ZoMemorySink sink(buffer);
    bool isNull = true;
    ConverterHandle converter;
    ASSERT_EQ(readerOf().streamLongData(sink, SQL_C_BINARY, isNull, converter), Status::Ok) << errors.describe();
    ASSERT_FALSE(isNull);
    std::string whole;
    for (bool cut = true; cut;) {
        ASSERT_EQ(converter->convert(), Status::Ok) << errors.describe();
        whole += hexFromBytes(ByteView(buffer).first(sink.written()));
        cut = sink.overflow();
        if (cut) {
            EXPECT_EQ(converter->expectedSinkBytes(), std::nullopt);
            sink.setBuffer(buffer);
            ASSERT_EQ(converter->resetSink(), Status::Ok);
        }
    }
    EXPECT_EQ(upper(whole), "0102030405060708090A");
}

} // namespace
} // namespace vantorel::test
