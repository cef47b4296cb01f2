/*
 * Checks the bytes that long text and binary values become on the wire, both as chunked PLP values
 * and in the older form with one four-byte length. A value reaches a writer through setFromClient
 * or setFromStream, and parameterBytes or rowBytes then gives the hex digits to compare. Long data
 * can wait in a sink: giveSink puts one into the parameter's record, and the writer then gets a
 * null pointer and only the byte count. The TDS version and the binding are set up before the
 * value, and the value before the write. The last two tests cover writers that cannot write their
 * value and what becomes of the open message.
 */
#include "framework/params/messages.h"
#include "tds/writers/long_writers.h"
#include "tds/writers/numeric_writers.h"
#include "tests/tds/writers/writer_fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Expected text parameters carry these five bytes right after type and size; the binary ones go
// without them.
const std::string collation = "0904d00034";
// Read as a little-endian number this is 0xFFFFFFFFFFFFFFFE, which in PLP means that the total is
// not announced. A null value has ff in all eight bytes instead, so the two differ only in the
// first byte.
const std::string unknownPlpLength = "feffffffffffffff";
// A chunk of length zero, which ends a PLP value.
const std::string terminator = "00000000";
/// A reply of one final DONE.
const std::string doneReply = "0401001500000100"
                              "fd000000000000000000000000";

// Takes the units in memory order, two bytes each, so the digits match the little-endian wire form
// on a little-endian host.
std::string hexOf(std::u16string_view text) {
    return hexFromBytes(bytesOf(text.data(), 2 * text.size()));
}

/// A sink that hands its value back in pieces of a few bytes.
ZoTmpFileSink& giveSink(SswpIPDRecord& record, std::string_view hex, std::size_t pieceSize) {
    // The record holds the sink, so a second call for the same record replaces it. The returned
    // reference is good only as long as the record keeps this sink.
    record.value.longDataSink = StreamHandle<ZoTmpFileSink>(std::make_unique<ZoTmpFileSink>(pieceSize));
    ZoTmpFileSink& sink = *record.value.longDataSink;
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(sink.writeData(bytesFromHex(hex), false), Status::Ok);
    return sink;
}

/// The chunks of a PLP value, after its 8-byte length.
std::vector<std::string> plpChunks(std::string_view hex) {
    // Positions count hex digits, two for each byte. After the 16 digits of the length, "03000000"
    // "010203" "00000000" gives the chunk "010203", moves on by 8 + 6 digits, and then gives an
    // empty chunk for the terminator. A complete value therefore ends with an empty string.
    std::vector<std::string> chunks;
    std::size_t at = 16;
    while (at < hex.size()) {
        const std::vector<std::byte> prefix = bytesFromHex(hex.substr(at, 8));
        const std::size_t length = loadLittleEndian<std::uint32_t>(prefix.data());
        chunks.emplace_back(hex.substr(at + 8, 2 * length));
        at += 8 + 2 * length;
    }
    return chunks;
}

TEST_F(WriterTest, LongTextSentAtExecutionGoesInChunksOfWholeUnits) {
    SswpIPDRecord& record = bind(1, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0);
    record.codePage = 1014;
    // Five letters and a surrogate pair make seven units, hence the 14 bytes passed to
    // setFromClient.
    const std::string value = hexOf(u"abcde\U0001F600");
    // Pieces of three bytes split every unit.
    giveSink(record, value, 3);
    PLPDataWriter writer(*statement, engine->writer, 1);
    ASSERT_EQ(writer.setFromClient(nullptr, 14), Status::Ok);
    const std::string sent = parameterBytes(writer);
    // Three bytes of type and size and five of collation fill 16 digits, so the PLP value starts
    // at digit 16.
    ASSERT_EQ(sent.substr(0, 16), "e7ffff" + collation);
    const std::vector<std::string> chunks = plpChunks(sent.substr(16));
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(sent.substr(16, 16), unknownPlpLength);
    EXPECT_EQ(chunks.back(), "");
    std::string joined;
    for (const std::string& chunk : chunks) {
        // Four hex digits are one UTF-16 unit. Only units are checked here, not whether a
        // surrogate pair stays in one chunk.
        EXPECT_EQ(chunk.size() % 4, 0U) << chunk;
        joined += chunk;
    }
    EXPECT_EQ(joined, value);
    // The sink is emptied for the next value.
    EXPECT_EQ(record.value.longDataSink->total(), 0U);
}

// The old form announces its length before the data, so the odd byte has to be taken off the count
// as well: 7 bytes are given and 06000000, which is 6, is sent. The PLP form is checked by its
// joined chunks alone.
TEST_F(WriterTest, OddLastByteOfUtf16IsLeftOutOfLengthAndData) {
    // Three whole units and half of a fourth, in pieces that split the units.
    const std::string sinkValue = "61006200630064";
    const std::string whole = "610062006300";

    // TDS 7.1 has no PLP values, so the four-byte length form is checked under it. The PLP half of
    // the test switches to 7.4 first.
    useTdsVersion(0x71000000);
    SswpIPDRecord& record = bind(1, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0);
    record.codePage = 1014;
    giveSink(record, sinkValue, 3);
    LongWCharDataWriter ntext(*statement, engine->writer, 1);
    ASSERT_EQ(ntext.setFromClient(nullptr, 7), Status::Ok);
    EXPECT_EQ(parameterBytes(ntext), "63ffffff3f" + collation + "06000000" + whole);

    useTdsVersion(0x74000004);
    giveSink(record, sinkValue, 3);
    PLPDataWriter plp(*statement, engine->writer, 1);
    ASSERT_EQ(plp.setFromClient(nullptr, 7), Status::Ok);
    const std::string sent = parameterBytes(plp);
    std::string joined;
    for (const std::string& chunk : plpChunks(sent.substr(16))) {
        joined += chunk;
    }
    EXPECT_EQ(joined, whole);
}

TEST_F(WriterTest, EmptyLongValueHasOnlyTheTerminator) {
    bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, 0).codePage = 2252;
    PLPDataWriter writer(*statement, engine->writer, 1);
    ASSERT_EQ(writer.setFromClient("", 0), Status::Ok);
    EXPECT_EQ(parameterBytes(writer), "a7ffff" + collation + unknownPlpLength + terminator);
    // Null is not the same as empty: its length is all ff and no terminator follows. The same
    // writer is used again to show that nothing of the empty value remains.
    ASSERT_EQ(writer.setFromClient(nullptr, SQL_NULL_DATA), Status::Ok);
    EXPECT_EQ(parameterBytes(writer), "a7ffff" + collation + "ffffffffffffffff");
}

// 1014 is the code page the other tests give with UTF-16 data. Three bytes are an odd count, so
// treating them as UTF-16 would lose the last one.
TEST_F(WriterTest, BinaryLongValueStaysBytesUnderAUtf16Override) {
    engine->engineOptions.codePageOverride = 1014;
    bind(1, SQL_C_BINARY, SQL_LONGVARBINARY, 0);
    PLPDataWriter writer(*statement, engine->writer, 1);
    ASSERT_EQ(writer.setFromClient("\x01\x02\x03", 3), Status::Ok);
    EXPECT_EQ(parameterBytes(writer), "a5ffff" + unknownPlpLength +
                                          "03000000"
                                          "010203" +
                                          terminator);
}

// The size is 4 bytes. Two zero bytes beyond it are dropped without a word, but a fifth byte of 05
// is an error, and that is found in setFromClient, before anything is written. The sink is emptied
// after the refusal too, so the next value does not start with old bytes.
TEST_F(WriterTest, LongValueBeyondItsSizeIsCheckedInTheSink) {
    useTdsVersion(0x71000000);
    SswpIPDRecord& record = bind(1, SQL_C_BINARY, SQL_LONGVARBINARY, 4);
    giveSink(record, "010203040000", 4);
    LongBinaryDataWriter writer(*statement, engine->writer, 1);
    ASSERT_EQ(writer.setFromClient(nullptr, 6), Status::Ok);
    EXPECT_THAT(errors.states(), IsEmpty());
    EXPECT_EQ(parameterBytes(writer), "2204000000"
                                      "04000000"
                                      "01020304");

    giveSink(record, "0102030405", 4);
    EXPECT_EQ(writer.setFromClient(nullptr, 5), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("22001"));
    EXPECT_EQ(record.value.longDataSink->total(), 0U);

    // A bulk row announces the cut length and carries no more than that.
    useOdbc2(true);
    // The 22001 of the refused value would otherwise still be in the list.
    errors.clear();
    // Pieces of two bytes put the fifth byte in a third piece, which must not reach the row.
    giveSink(record, "0102030405", 2);
    ASSERT_EQ(writer.setFromClient(nullptr, 5), Status::Ok);
    EXPECT_THAT(errors.states(), ElementsAre("01004"));
    EXPECT_EQ(rowBytes(writer), "10" + std::string(48, '0') +
                                    "04000000"
                                    "01020304");
}

// Each rebinding raises the size from 2 to 3 bytes. A writer that held on to the 2 would refuse
// the third byte with 22001. The old form also shows the size in its header, 02000000 and then
// 03000000, while the PLP header stays a5ffff.
TEST_F(WriterTest, KeptLongWriterTakesTheSizeOfEachExecution) {
    // A prepared statement keeps its writers while the application binds its parameters anew.
    useTdsVersion(0x71000000);
    bind(1, SQL_C_BINARY, SQL_LONGVARBINARY, 2);
    LongBinaryDataWriter image(*statement, engine->writer, 1);
    ASSERT_EQ(image.setFromClient("\x01\x02", 2), Status::Ok);
    EXPECT_EQ(parameterBytes(image), "2202000000"
                                     "02000000"
                                     "0102");
    bind(1, SQL_C_BINARY, SQL_LONGVARBINARY, 3);
    ASSERT_EQ(image.setFromClient("\x01\x02\x03", 3), Status::Ok) << errors.describe();
    EXPECT_EQ(parameterBytes(image), "2203000000"
                                     "03000000"
                                     "010203");

    useTdsVersion(0x74000004);
    bind(1, SQL_C_BINARY, SQL_LONGVARBINARY, 2);
    PLPDataWriter plp(*statement, engine->writer, 1);
    ASSERT_EQ(plp.setFromClient("\x01\x02", 2), Status::Ok);
    bind(1, SQL_C_BINARY, SQL_LONGVARBINARY, 3);
    ASSERT_EQ(plp.setFromClient("\x01\x02\x03", 3), Status::Ok) << errors.describe();
    EXPECT_EQ(parameterBytes(plp), "a5ffff" + unknownPlpLength +
                                       "03000000"
                                       "010203" +
                                       terminator);
    EXPECT_THAT(errors.states(), IsEmpty());
}

TEST_F(WriterTest, BulkRowsOfTheOldLongTypesCarryATextPointer) {
    SswpIRDRecord column(statement->ird());
    ZoTmpFileSink sink;
    ASSERT_EQ(sink.writeData(bytesFromHex("616263"), false), Status::Ok);

    LongBinaryDataWriter image(*statement, engine->writer, column);
    ASSERT_EQ(image.setFromStream(nullptr, SQL_NULL_DATA, &sink, 0), Status::Ok);
    // A null row is a single zero byte in place of the pointer's length. It leaves the sink alone,
    // since the next row still finds the three bytes written above.
    EXPECT_EQ(rowBytes(image), "00");
    ASSERT_EQ(image.setFromStream(nullptr, 3, &sink, 0), Status::Ok);
    // 0x10 is the length of the 16-byte text pointer. The 48 digits after it are those 16 bytes
    // and an 8-byte timestamp, and then comes the length of the data.
    EXPECT_EQ(rowBytes(image), "10" + std::string(48, '0') +
                                   "03000000"
                                   "616263");

    // Works only because the previous row emptied the sink; otherwise "616263" would come first.
    // The text writer fills pointer and timestamp with ff where the image writer uses zeros.
    ASSERT_EQ(sink.writeData(bytesFromHex("61006200"), false), Status::Ok);
    LongWCharDataWriter text(*statement, engine->writer, column);
    ASSERT_EQ(text.setFromStream(nullptr, 4, &sink, 1014), Status::Ok);
    EXPECT_EQ(rowBytes(text), "10" + std::string(48, 'f') +
                                  "04000000"
                                  "61006200");
}

TEST_F(WriterTest, DefaultValueIsNeverWritten) {
    bind(1, SQL_C_LONG, SQL_INTEGER, 10);
    IntegerDataWriter writer(*statement, engine->writer, 1);
    ASSERT_EQ(writer.setFromClient(nullptr, SQL_DEFAULT_PARAM), Status::Ok);
    EXPECT_TRUE(writer.holdsDefault());
    EXPECT_EQ(writer.writeParameter(), Status::Failed);
    // None of the message had gone out, so it is dropped and the server hears nothing of it.
    EXPECT_THAT(engine->wire.sent, IsEmpty());
    EXPECT_FALSE(engine->writer.messageOpen());
    // With no message open, the second attempt adds its own 07S01 and still sends nothing.
    EXPECT_EQ(writer.writeValue(), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("07S01", "07S01"));
    EXPECT_EQ(errors.numbers().back(), MessageId(ParamsMessage::DefaultNotSupported));
    EXPECT_THAT(engine->wire.sent, IsEmpty());

    const std::int32_t value = 3;
    ASSERT_EQ(writer.setFromClient(&value, 4), Status::Ok);
    EXPECT_FALSE(writer.holdsDefault());
    // The failed write closed the message, so a new one has to be opened before the writer can be
    // used again.
    beginMessage();
    EXPECT_EQ(parameterBytes(writer), "26040403000000");
}

TEST_F(WriterTest, WriterThatFailsHalfwayEndsItsMessageAsIgnored) {
    // A packet of the message goes out before the writer fails.
    ASSERT_EQ(engine->writer.appendBytes(std::vector<std::byte>(5000)), Status::Ok);
    SswpIPDRecord& record = bind(1, SQL_C_BINARY, SQL_LONGVARBINARY, 0);
    ZoTmpFileSink& sink = giveSink(record, "0102030405", 2);
    PLPDataWriter writer(*statement, engine->writer, 1);
    ASSERT_EQ(writer.setFromClient(nullptr, 5), Status::Ok);
    // The sink loses its value before it is sent, so the value cannot be completed.
    ASSERT_EQ(sink.reset(), Status::Ok);
    // Queued before the write, because the failing writer ends the message and reads the server's
    // answer within the same call. The empty script below shows that the answer was taken.
    engine->wire.arrives(doneReply);
    EXPECT_EQ(writer.writeParameter(), Status::Failed);
    ASSERT_EQ(engine->wire.sent.size(), 2U);
    // Packet type 03 is a remote procedure call. Status 03 joins end of message, 01, with ignore
    // this message, 02, so the server drops the part it already has.
    EXPECT_EQ(engine->wire.sent.back().substr(0, 4), "0303");
    EXPECT_THAT(engine->wire.script, IsEmpty());
    EXPECT_THAT(errors.states(), ElementsAre("HY000"));
}

} // namespace
} // namespace vantorel::test
