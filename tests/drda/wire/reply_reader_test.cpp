/*
 * Feeds scripted server bytes to DrdaNetReadBuffer and checks what it makes of them: chains,
 * continued and encrypted DSSs, numbers, text and broken replies. The bytes are given as hex,
 * built by the write buffer, or taken from a recorded session; where the writer builds them, the
 * two buffers are checked against each other. receiveReply() comes first and takes one chain. Then
 * readObjectHeader() opens an object, whose data is read, skipped or entered before the next
 * header is asked for.
 */
#include "drda/wire/messages.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"
#include "tests/drda/wire/capture.h"
#include "tests/drda/wire/scripted_line.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace vantorel::test {
namespace {

/// Reads every object of a reply chain, descending into those whose data is made of objects.
std::vector<std::uint16_t> walk(DrdaNetReadBuffer& reader, Status& status) {
    std::vector<std::uint16_t> codePoints;
    status = Status::Ok;
    while (!reader.atEnd()) {
        DrdaObjectHeader header;
        // The status goes to the caller's variable inside the condition, so the code points found
        // before a failure are returned together with its cause.
        if (failed(status = reader.readObjectHeader(header))) {
            return codePoints;
        }
        codePoints.push_back(header.codePoint);
        // Skipping passes over the data with the objects nested in it, so the list holds the outer
        // code points alone: an ENDUOWRM with an SVRCOD inside gives just 0x220C.
        if (failed(status = reader.skipObject(header))) {
            return codePoints;
        }
    }
    return codePoints;
}

/// A cipher that XORs each byte with 0x5C, in blocks of 8.
class XorCipher final : public DssCipher {
public:
    std::size_t blockSize() const override { return 8; }
    // The cipher keeps no state between calls, so there is nothing to set up for either direction.
    Status startEncryption() override { return Status::Ok; }
    Status startDecryption() override { return Status::Ok; }
    // Replaces what out held. The pad is worked out from this piece alone, so pieces before the
    // last one have to be whole blocks of 8.
    Status encryptMore(ByteView data, bool last, std::vector<std::byte>& out) override {
        out.assign(data.begin(), data.end());
        if (last) {
            // The pad is 1 to 8 bytes, each holding the pad's length: 6 bytes of data get 02 02,
            // and a multiple of 8 gets a whole block of 08, so the last byte always tells how much
            // to remove.
            const std::size_t pad = 8 - out.size() % 8;
            out.insert(out.end(), pad, static_cast<std::byte>(pad));
        }
        for (std::byte& byte : out) {
            byte ^= std::byte{0x5C};
        }
        return Status::Ok;
    }
    // XOR undoes itself, so this is the same step as above. The pad stays in the output, and
    // taking it off is left to the reader.
    Status decryptMore(ByteView data, std::vector<std::byte>& out) override {
        out.assign(data.begin(), data.end());
        for (std::byte& byte : out) {
            byte ^= std::byte{0x5C};
        }
        return Status::Ok;
    }
};

class ReplyReaderTest : public ErrorTest {
protected:
    ReplyReaderTest() {
        reader.setLine(&line);
        writer.setLine(&line);
    }

    /// What the writer makes of a chain serves as the server's reply.
    std::vector<std::byte> chainOf(const std::function<void(DrdaNetWriteBuffer&)>& build) {
        // A writer of its own without a line, as nothing is sent. An ASSERT that fails inside
        // build leaves only the lambda, so the test goes on with whatever the chain holds by then.
        DrdaNetWriteBuffer server;
        build(server);
        return server.frameChain();
    }

    ScriptedLine line;
    DrdaNetReadBuffer reader;
    DrdaNetWriteBuffer writer;
};

TEST_F(ReplyReaderTest, ChainEndsWithTheDssWithoutTheChainFlag) {
    line.arrivesHex("000ad04200010004220c000ad00200020004220b"
                    "000ad00200030004221a");
    // Takes the first two DSSs: d042 has the chain flag 0x40 and d002 has not, so the reply ends
    // with the second.
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    DrdaObjectHeader first;
    ASSERT_EQ(reader.readObjectHeader(first), Status::Ok);
    // Looks ahead to the object that opens the next DSS and gives its code point and LL; the
    // current object stays open and is skipped afterwards.
    EXPECT_EQ(reader.peekNextDssObject(), (std::pair<std::uint16_t, std::uint16_t>{0x220B, 4}));
    ASSERT_EQ(reader.skipObject(first), Status::Ok);
    Status status;
    EXPECT_EQ(walk(reader, status), (std::vector<std::uint16_t>{0x220B}));
    EXPECT_EQ(status, Status::Ok);
    // Nothing to peek at although a third DSS has arrived, because the lookahead stops at the end
    // of the chain.
    EXPECT_EQ(reader.peekNextDssObject(), std::nullopt);
    // The third DSS is the next reply.
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    EXPECT_EQ(walk(reader, status), std::vector<std::uint16_t>{0x221A});
}

TEST_F(ReplyReaderTest, StreamedObjectsHaveTheLengthOfTheirOwnDss) {
    // Two LOB values, each an EXTDTA with LL 0x8004 in a continued DSS of its own, as servers send them.
    const std::size_t firstLength = 40000;
    const std::size_t secondLength = 70000;
    const auto bytes = chainOf([&](DrdaNetWriteBuffer& server) {
        for (const std::size_t length : {firstLength, secondLength}) {
            ASSERT_EQ(server.beginDss(DssType::Object, length == firstLength ? chained : noDssFlags), Status::Ok);
            // The header is written as two plain words, since beginObject() and endObject() would
            // give an object this long the 0x8008 form with its length. 0x8004 has the extension
            // flag but only 4 header bytes, so no length follows.
            ASSERT_EQ(server.writeShort(0x8004), Status::Ok);
            ASSERT_EQ(server.writeShort(0x146C), Status::Ok);
            ASSERT_EQ(server.writeRepeatedByte(length == firstLength ? 0x01 : 0x02, length), Status::Ok);
            ASSERT_EQ(server.endDss(), Status::Ok);
        }
    });
    line.arrives(bytes);
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    for (const std::size_t length : {firstLength, secondLength}) {
        DrdaObjectHeader header;
        ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
        EXPECT_TRUE(header.streamed);
        // With no length in the header, it comes from the segments of the object's own DSS: 40000
        // for the first value, not the 110000 of both.
        EXPECT_EQ(header.dataLength(), length);
        // One byte is read to tell the two values apart; skipObject() then passes over the rest of
        // the data and not over its full length again.
        std::uint8_t first = 0;
        ASSERT_EQ(reader.readByte(first), Status::Ok);
        EXPECT_EQ(first, length == firstLength ? 1 : 2);
        ASSERT_EQ(reader.skipObject(header), Status::Ok);
    }
    EXPECT_TRUE(reader.atEnd());
}

TEST_F(ReplyReaderTest, StreamedObjectInAShortDssHasTheRestOfThatDss) {
    // A DSS that is not continued: an SQLCARD, then a streamed EXTDTA with what is left of it; another DSS follows.
    line.arrivesHex("0019d0430001"
                    "0005 2408 ff"
                    "8004 146C 0102030405060708090a"
                    "000bd0030002"
                    "0005 2408 ff");
    // The first DSS is 0x19 = 25 bytes: 6 of header, 5 of SQLCARD and 14 of EXTDTA.
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    DrdaObjectHeader header;
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    ASSERT_EQ(reader.skipObject(header), Status::Ok);
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    EXPECT_EQ(header.codePoint, 0x146C);
    EXPECT_TRUE(header.streamed);
    // What is left of the DSS is the length: 25 - 6 - 5 - 4 = 10. The 11 bytes of the DSS behind
    // it are not counted.
    EXPECT_EQ(header.dataLength(), 10u);
    std::array<std::byte, 10> data{};
    ASSERT_EQ(reader.readBytes(data), Status::Ok);
    EXPECT_EQ(hexFromBytes(data), "0102030405060708090a");
    // No skipObject() is needed here, as readBytes() has taken all ten bytes and the reader stands
    // at the next DSS.
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    EXPECT_EQ(header.codePoint, 0x2408);
    EXPECT_EQ(header.correlationId, 2);
    ASSERT_EQ(reader.skipObject(header), Status::Ok);
    EXPECT_TRUE(reader.atEnd());
}

TEST_F(ReplyReaderTest, ExtendedObjectEndsWhereItsLengthEnds) {
    const auto bytes = chainOf([&](DrdaNetWriteBuffer& server) {
        ASSERT_EQ(server.beginDss(DssType::Object, noDssFlags), Status::Ok);
        // endObject() turns this one into the extended form, with LL 0x8008 and a 4-byte length.
        // The SQLCARD behind it shares the DSS, so the end of the DSS would be the wrong end for
        // the data.
        const auto big = server.beginObject(CodePoint::EXTDTA);
        ASSERT_EQ(server.writeRepeatedByte(0x33, 100000), Status::Ok);
        ASSERT_EQ(server.endObject(big), Status::Ok);
        const auto small = server.beginObject(CodePoint::SQLCARD);
        ASSERT_EQ(server.writeByte(0xFF), Status::Ok);
        ASSERT_EQ(server.endObject(small), Status::Ok);
        ASSERT_EQ(server.endDss(), Status::Ok);
    });
    line.arrives(bytes);
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    DrdaObjectHeader header;
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    EXPECT_TRUE(header.extended);
    // The extended length covers the data only, without the 8 header bytes, and the continuation
    // headers inside the data are not counted either.
    EXPECT_EQ(header.dataLength(), 100000u);
    ASSERT_EQ(reader.skipObject(header), Status::Ok);
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    EXPECT_EQ(header.codePoint, 0x2408);
    EXPECT_EQ(header.dataLength(), 1u);
}

TEST_F(ReplyReaderTest, ReplyCutAtEveryByteReadsTheSame) {
    const auto bytes = chainOf([&](DrdaNetWriteBuffer& server) {
        ASSERT_EQ(server.beginDss(DssType::Reply, chained), Status::Ok);
        const auto message = server.beginObject(CodePoint::ENDUOWRM);
        const auto severity = server.beginObject(CodePoint::SVRCOD);
        ASSERT_EQ(server.writeShort(4), Status::Ok);
        ASSERT_EQ(server.endObject(severity), Status::Ok);
        ASSERT_EQ(server.endObject(message), Status::Ok);
        ASSERT_EQ(server.beginDss(DssType::Object, noDssFlags), Status::Ok);
        const auto data = server.beginObject(CodePoint::QRYDTA);
        ASSERT_EQ(server.writeRepeatedByte(0x44, 33000), Status::Ok);
        ASSERT_EQ(server.endObject(data), Status::Ok);
        ASSERT_EQ(server.endDss(), Status::Ok);
    });
    // The cuts fall inside the first length word, around the end of the first DSS header, between
    // LL and code point, deep in the query data and before the very last byte.
    for (const std::size_t cut : {std::size_t{1}, std::size_t{5}, std::size_t{6}, std::size_t{7}, std::size_t{9},
                                  std::size_t{32772}, std::size_t{32773}, std::size_t{32774}, bytes.size() - 1}) {
        // A full wait has to join both pieces in one call. A poll meets the gap between them,
        // reports no data and has to go on from the bytes it already holds.
        for (const bool poll : {false, true}) {
            DrdaNetReadBuffer cutReader;
            ScriptedLine cutLine;
            cutReader.setLine(&cutLine);
            cutLine.arrives({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)});
            if (poll) {
                cutLine.nothingArrives();
            }
            cutLine.arrives({bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end()});
            bool noData = false;
            ASSERT_EQ(cutReader.receiveReply(poll ? ReplyWait::Poll : ReplyWait::Full, &noData), Status::Ok);
            if (poll) {
                // A reply that has only begun counts as no data, with Status::Ok; the caller asks
                // again.
                ASSERT_TRUE(noData) << cut;
                ASSERT_EQ(cutReader.receiveReply(ReplyWait::Poll, &noData), Status::Ok);
            }
            EXPECT_FALSE(noData);
            Status status;
            // The SVRCOD inside the ENDUOWRM is stepped over, so two code points are expected.
            EXPECT_EQ(walk(cutReader, status), (std::vector<std::uint16_t>{0x220C, 0x241B})) << cut;
            EXPECT_EQ(status, Status::Ok);
        }
    }
}

TEST_F(ReplyReaderTest, LongReplyKeepsEveryByteAndLeavesTheNextReplyOnTheLine) {
    // Query data over several continued segments, then a chained SQLCARD; the next reply arrives right behind. Each
    // byte of the data differs from its neighbours, so a header left in it or a byte lost shows.
    std::vector<std::byte> data(100000);
    for (std::size_t index = 0; index < data.size(); ++index) {
        // The step of 7 modulo 251 gives neighbours different values, and the period of 251 does
        // not match the length of a segment.
        data[index] = static_cast<std::byte>(index * 7 % 251);
    }
    const auto first = chainOf([&](DrdaNetWriteBuffer& server) {
        ASSERT_EQ(server.beginDss(DssType::Object, chained), Status::Ok);
        const auto rows = server.beginObject(CodePoint::QRYDTA);
        ASSERT_EQ(server.writeBytes(data), Status::Ok);
        ASSERT_EQ(server.endObject(rows), Status::Ok);
        ASSERT_EQ(server.beginDss(DssType::Reply, noDssFlags), Status::Ok);
        const auto card = server.beginObject(CodePoint::SQLCARD);
        ASSERT_EQ(server.writeByte(0xFF), Status::Ok);
        ASSERT_EQ(server.endObject(card), Status::Ok);
        ASSERT_EQ(server.endDss(), Status::Ok);
    });
    const auto second = bytesFromHex("000bd0020001"
                                     "0005 2408 ff");
    std::vector<std::byte> both = first;
    both.insert(both.end(), second.begin(), second.end());
    // Whole, in the pieces a socket gives, and cut next to the headers inside the data.
    for (const std::size_t piece :
         {both.size(), std::size_t{1000}, std::size_t{32767}, std::size_t{32769}, std::size_t{4099}}) {
        DrdaNetReadBuffer pieceReader;
        ScriptedLine pieceLine;
        pieceReader.setLine(&pieceLine);
        // The last piece is shortened by std::min; with a piece as long as both replies, the loop
        // runs once and everything arrives together.
        for (std::size_t at = 0; at < both.size(); at += piece) {
            pieceLine.arrives({both.begin() + static_cast<std::ptrdiff_t>(at),
                               both.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, both.size()))});
        }
        ASSERT_EQ(pieceReader.receiveReply(ReplyWait::Full), Status::Ok) << piece;
        DrdaObjectHeader header;
        ASSERT_EQ(pieceReader.readObjectHeader(header), Status::Ok) << piece;
        ASSERT_EQ(header.codePoint, 0x241B);
        std::vector<std::byte> read(data.size());
        // One read across several segments: the reader has to drop each 2-byte continuation header
        // on the way, wherever the pieces were cut.
        ASSERT_EQ(pieceReader.readBytes(read), Status::Ok) << piece;
        // Compared inside EXPECT_TRUE so that a failure does not print 100000 bytes twice.
        EXPECT_TRUE(read == data) << piece;
        ASSERT_EQ(pieceReader.readObjectHeader(header), Status::Ok) << piece;
        EXPECT_EQ(header.codePoint, 0x2408);
        ASSERT_EQ(pieceReader.skipObject(header), Status::Ok);
        EXPECT_TRUE(pieceReader.atEnd()) << piece;
        // Nothing of the next reply was taken for this one.
        ASSERT_EQ(pieceReader.receiveReply(ReplyWait::Full), Status::Ok) << piece;
        ASSERT_EQ(pieceReader.readObjectHeader(header), Status::Ok) << piece;
        EXPECT_EQ(header.codePoint, 0x2408);
        // The id tells the two SQLCARDs apart: the one in the first reply had id 2, as its DSS
        // followed a chained one without the same-correlation flag.
        EXPECT_EQ(header.correlationId, 1) << piece;
        EXPECT_TRUE(pieceLine.script.empty()) << piece;
    }
}

TEST_F(ReplyReaderTest, ShortChainCutAtEveryByteReadsTheSame) {
    const auto bytes = bytesFromHex("0014d0420001"
                                    "000a220c000611490004"
                                    "0004115a"
                                    "000ed0030001"
                                    "0008241b01020304");
    // The chain has 20 + 14 = 34 bytes, and the cuts run from 1 to 33, so neither piece is empty.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        DrdaNetReadBuffer cutReader;
        ScriptedLine cutLine;
        cutReader.setLine(&cutLine);
        cutLine.arrives({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)});
        cutLine.nothingArrives();
        cutLine.arrives({bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end()});
        bool noData = false;
        ASSERT_EQ(cutReader.receiveReply(ReplyWait::Poll, &noData), Status::Ok);
        // True even for the cut at 20, exactly between the two DSSs: the first has the chain flag,
        // so the reply is not complete without the second.
        EXPECT_TRUE(noData) << cut;
        ASSERT_EQ(cutReader.receiveReply(ReplyWait::Poll, &noData), Status::Ok);
        EXPECT_FALSE(noData) << cut;
        Status status;
        // 0x1149 lies inside 0x220C and is not listed; 0x115A follows it in the same DSS, so the
        // walk finds it.
        EXPECT_EQ(walk(cutReader, status), (std::vector<std::uint16_t>{0x220C, 0x115A, 0x241B})) << cut;
        EXPECT_EQ(status, Status::Ok) << cut;
    }
}

TEST_F(ReplyReaderTest, MalformedRepliesCloseTheConnection) {
    // One broken reply with the name that a failure prints. Each has to end in the same way,
    // whether the framing or an object in it is wrong.
    struct Case {
        const char* what;
        const char* hex;
        /// The DSS's contents go enciphered (XOR 0x5C, padded to 8 bytes).
        bool enciphered = false;
    };
    const Case cases[] = {
        {"DSS length below 6", "0005d00200010000"},
        {"wrong magic byte", "000ad10200010004220c"},
        {"LL below 4", "000ad00200010003220c"},
        {"object longer than its DSS", "000ad00200010008220c"},
        {"parameter longer than its object", "0010d0020001000a220c000811490000"},
        {"extended length beyond its DSS", "0012d002000180082208000000ff00000000"},
        {"extended header cut short", "000cd002000180082208 0000"},
        {"a length with the top bit but no extension", "000ad00200018001220c"},
        {"encrypted DSS without a cipher", "000ed0040001"
                                           "0102030405060708"},
        // 0010 2412 0102 0304 enciphered: the object claims 16 bytes of the 8 that the plaintext has.
        {"deciphered LL beyond the plaintext",
         "0016d0040001"
         "5c4c784e5d5e5f58"
         "5454545454545454",
         true},
        // 0008 2412 0102 and its pad 02 02: the object would end only if the pad were taken for data.
        {"deciphered LL that reaches into the pad",
         "000ed0040001"
         "5c54784e5d5e5e5e",
         true},
    };
    // A continuation header comes only behind a full first segment.
    const std::string shortContinuation = "ffffd0020001" + std::string(2 * 32761, '0') + "0001";
    // Copied to a vector because the last case is built at run time; its c_str() stays valid, as
    // the string lives to the end of the test.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The first segment is full at 32767 bytes and marked as continued; the length word 0001
    // behind it is less than the two bytes that it takes itself.
    all.push_back({"continuation length below 2", shortContinuation.c_str()});
    for (const Case& shape : all) {
        // Errors, line, reader and cipher are new for each case, since a malformed reply leaves
        // the line abandoned and the counts must start at nothing.
        CapturedErrors caseErrors;
        ScriptedLine badLine;
        DrdaNetReadBuffer badReader;
        XorCipher cipher;
        badReader.setLine(&badLine);
        if (shape.enciphered) {
            // Set for the enciphered cases alone; the case of an encrypted DSS without a cipher
            // depends on its absence elsewhere.
            badReader.setCipher(&cipher);
        }
        badLine.arrivesHex(shape.hex);
        Status status = badReader.receiveReply(ReplyWait::Full);
        // Some faults show only when the objects are read, so a reply that was received is read to
        // its end or to the first failure.
        if (succeeded(status)) {
            // Objects are checked when they are read; an entered object bounds the reads inside it.
            while (succeeded(status) && !badReader.atEnd()) {
                DrdaObjectHeader header;
                status = badReader.readObjectHeader(header);
                if (succeeded(status)) {
                    // Entering, unlike skipping, makes the next header come from inside the
                    // object. That is how the parameter claiming 8 bytes is met in an object with
                    // only 6 bytes of data.
                    badReader.enterObject(header);
                }
            }
        }
        EXPECT_EQ(status, Status::Failed) << shape.what;
        // Once a length is wrong, nobody can tell where the next reply begins, so the line must
        // not be used again.
        EXPECT_TRUE(badLine.abandoned) << shape.what;
        // Exactly one message for each case, so a later call must not report the same fault a
        // second time.
        EXPECT_EQ(caseErrors.numbers(), std::vector<MessageId>{MessageId(DrdaWireMessage::MalformedReply)})
            << shape.what << ": " << caseErrors.describe();
        // 08S01 is the SQLSTATE for a communication link failure, which tells the application that
        // the connection is gone.
        EXPECT_EQ(caseErrors.states(), std::vector<std::string>{"08S01"}) << shape.what;
    }
}

TEST_F(ReplyReaderTest, ReadsStopAtTheEndOfTheObject) {
    line.arrivesHex("000ed00200010008220c11490004");
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    DrdaObjectHeader header;
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    // Sets the object's end as the limit for the reads that follow: LL 8 less the 4 header bytes
    // leaves 4.
    reader.enterObject(header);
    std::int32_t value = 0;
    EXPECT_EQ(reader.readInt(value), Status::Ok);
    // The first integer used up those 4 bytes, so this read must fail and not run on past the
    // object.
    EXPECT_EQ(reader.readInt(value), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1202)});
}

TEST_F(ReplyReaderTest, EncryptedDssIsDecipheredWholeAndWithoutItsPad) {
    XorCipher cipher;
    reader.setCipher(&cipher);
    // A length within one block run, one that needs a continued DSS, and one that spans many
    // segments. With 10, the objects take 14 + 6 = 20 bytes, so the pad is 4.
    for (const std::size_t length : {std::size_t{10}, std::size_t{40000}, std::size_t{300000}}) {
        const auto bytes = chainOf([&](DrdaNetWriteBuffer& server) {
            ASSERT_EQ(server.beginDss(DssType::Object, noDssFlags), Status::Ok);
            const auto text = server.beginObject(0x2414);
            ASSERT_EQ(server.writeRepeatedByte(0x61, length), Status::Ok);
            ASSERT_EQ(server.endObject(text), Status::Ok);
            const auto data = server.beginObject(0x2412);
            ASSERT_EQ(server.writeShort(0x0102), Status::Ok);
            ASSERT_EQ(server.endObject(data), Status::Ok);
            // Takes the place of endDss(): the data can be enciphered only when it is complete,
            // because the pad depends on its length.
            ASSERT_EQ(server.encryptObjectData(0, cipher), Status::Ok);
        });
        // The type in the DSS header changes from 0x03 to 0x04, which tells the reader to decipher
        // before it looks for objects.
        EXPECT_EQ(std::to_integer<int>(bytes[3]), 0x04);
        line.arrives(bytes);
        ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
        DrdaObjectHeader header;
        ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
        // The length is that of the plaintext object. For 40000 and 300000 it also shows that the
        // continuation headers were removed before deciphering.
        EXPECT_EQ(header.dataLength(), length);
        ASSERT_EQ(reader.skipObject(header), Status::Ok);
        ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
        std::uint16_t value = 0;
        ASSERT_EQ(reader.readUShort(value), Status::Ok);
        EXPECT_EQ(value, 0x0102);
        // Were the pad still there, the reader would not be at its end here and would take the pad
        // for another object header.
        EXPECT_TRUE(reader.atEnd()) << length;
    }
}

TEST_F(ReplyReaderTest, TypeDefinitionOrderHoldsForOneExchange) {
    line.arrivesHex("000ed00200010008241300000001");
    line.arrivesHex("000ed00200010008241300000001");
    // Set before the reply is received, and receiveReply() has to leave it in force.
    reader.setReplyNumberOrder(NumberOrder::LittleEndian);
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    DrdaObjectHeader header;
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    std::int32_t value = 0;
    ASSERT_EQ(reader.readNumInt(value), Status::Ok);
    // The bytes 00000001 read from the low end give 0x01000000.
    EXPECT_EQ(value, 0x01000000);
    // Ends the exchange and with it the order set for it; the same bytes then read as 1 in the
    // reader's own order.
    reader.prepareForNewReply();
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    ASSERT_EQ(reader.readNumInt(value), Status::Ok);
    EXPECT_EQ(value, 1);
}

TEST_F(ReplyReaderTest, FloatsInEveryForm) {
    // 1.5 as an IEEE single and double big-endian, little-endian, and as hexadecimal floats (41 18 00 00 ...).
    const char* replies[] = {"0016d0020001 0010 2413 3fc00000 3ff8000000000000",
                             "0016d0020001 0010 2413 0000c03f 000000000000f83f",
                             "0016d0020001 0010 2413 41180000 4118000000000000"};
    for (int form = 0; form < 3; ++form) {
        DrdaNetReadBuffer floats;
        ScriptedLine floatLine;
        floats.setLine(&floatLine);
        // Form 1 swaps the bytes and form 2 changes the format but keeps the big-endian order, so
        // the two settings are tried apart from each other.
        floats.numberOrder = form == 1 ? NumberOrder::LittleEndian : NumberOrder::BigEndian;
        floats.hexadecimalFloats = form == 2;
        floatLine.arrivesHex(replies[form]);
        ASSERT_EQ(floats.receiveReply(ReplyWait::Full), Status::Ok);
        DrdaObjectHeader header;
        ASSERT_EQ(floats.readObjectHeader(header), Status::Ok);
        float single = 0;
        double wide = 0;
        ASSERT_EQ(floats.readNumFloat(single), Status::Ok);
        ASSERT_EQ(floats.readNumDouble(wide), Status::Ok);
        // In the hexadecimal form, 41 is the exponent 0x41 - 64 = 1 and 18 the fraction 24/256, so
        // the value is 16 * 24/256 = 1.5. It is exact in each form, so plain equality will do.
        EXPECT_EQ(single, 1.5f) << form;
        EXPECT_EQ(wide, 1.5) << form;
    }
}

TEST_F(ReplyReaderTest, MessageTextFromCcsid500) {
    line.arrivesHex("000dd0020001 0007 1153 c14a5a");
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    DrdaObjectHeader header;
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    std::string text;
    ASSERT_EQ(reader.readText(500, 1252, 3, text), Status::Ok);
    EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(text))), "41a221");
}

TEST_F(ReplyReaderTest, TextKeepsOnlyWholeCharactersThatFit) {
    // Three A-umlauts in CCSID 500, then one more object.
    line.arrivesHex("0011d0020001"
                    "0007 1153 636363"
                    "0004 1149");
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    DrdaObjectHeader header;
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    std::array<char, 5> out;
    // The stars show which bytes of the output were written and which were left alone.
    out.fill('*');
    std::size_t length = 0;
    ASSERT_EQ(reader.readText(500, 1208, 3, out, length), Status::Ok);
    // Each character takes 2 bytes in UTF-8 and one byte is kept for the NUL, so two of the three
    // fit: 4 bytes, not counting the NUL.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(hexFromBytes(std::as_bytes(std::span(out))), "c384c38400");
    // The whole string was consumed.
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    EXPECT_EQ(header.codePoint, 0x1149);
}

TEST_F(ReplyReaderTest, MultiByteTargetsKeepOnlyWholeCharacters) {
    // The output has 5 bytes in each case, so at most 4 hold text. A target with 2-byte characters
    // gets two of them, and a character that would be split is left out whole.
    struct Case {
        std::string utf8; ///< the server's text, in CCSID 1208
        std::uint16_t target;
        std::size_t length;
        std::string kept; ///< the five bytes of the output, a NUL behind what fits
    };
    const std::string japanese = "e697a5e69cace8aa9e"; // three ideographs, two bytes each in 943 and 1386
    const Case cases[] = {
        {japanese, 943, 4, "93fa967b00"},      {japanese, 1386, 4, "c8d5b1be00"},
        {"414243", 943, 3, "414243002a"},      {"c384c384c384", 1208, 4, "c384c38400"},
        {"41f09f9880", 1200, 2, "0041002a2a"}, // a surrogate pair does not fit behind the "A"
    };
    for (const Case& shape : cases) {
        char header[32];
        // The object is the text and its 4-byte header; the DSS adds its own 6 bytes and the 4 of
        // the empty object behind it. The 9 bytes of the ideographs give 13 and 23.
        std::snprintf(header, sizeof header, "%04xd0020001%04x1153", static_cast<unsigned>(shape.utf8.size() / 2 + 14),
                      static_cast<unsigned>(shape.utf8.size() / 2 + 4));
        DrdaNetReadBuffer textReader;
        ScriptedLine textLine;
        textReader.setLine(&textLine);
        textLine.arrivesHex(header + shape.utf8 + "00041149");
        ASSERT_EQ(textReader.receiveReply(ReplyWait::Full), Status::Ok);
        DrdaObjectHeader text;
        ASSERT_EQ(textReader.readObjectHeader(text), Status::Ok);
        std::array<char, 5> out;
        // A star in the expected bytes marks a place that the call must not touch, such as the
        // last one behind "ABC" and its NUL.
        out.fill('*');
        std::size_t length = 0;
        ASSERT_EQ(textReader.readText(utf8Ccsid, shape.target, shape.utf8.size() / 2, out, length), Status::Ok)
            << errors.describe();
        // In CCSID 1200 the "A" takes 2 bytes and the surrogate pair 4 more, so only the "A" is
        // kept; the terminator is a single zero byte there too.
        EXPECT_EQ(hexFromBytes(std::as_bytes(std::span(out))), shape.kept) << shape.target << " " << shape.utf8;
        EXPECT_EQ(length, shape.length) << shape.target;
        // The whole string was consumed.
        DrdaObjectHeader next;
        ASSERT_EQ(textReader.readObjectHeader(next), Status::Ok);
        EXPECT_EQ(next.codePoint, 0x1149);
    }
}

TEST_F(ReplyReaderTest, MessageTokensKeepTheirSeparators) {
    line.arrivesHex("000dd0020001"
                    "0007 2408 c1ffc2");
    ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok);
    DrdaObjectHeader header;
    ASSERT_EQ(reader.readObjectHeader(header), Status::Ok);
    // The tokens are decoded from the CCSID set on the reader; the call itself names only the
    // target, 1208.
    reader.singleByteCcsid = 500;
    std::string tokens;
    ASSERT_EQ(reader.readMessageTokens(0, 3, 1208, tokens), Status::Ok);
    // c1 and c2 become 41 and 42, while the separator ff is copied as it is. Converted like a
    // letter it would no longer be the byte that splits the tokens.
    EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(tokens))), "41ff42");
}

// The framing of a real server's replies; the login's and the base request's handlers decode them in the session's
// tests.
TEST_F(ReplyReaderTest, FramesEveryServerReplyOfTheCapture) {
    const std::string path = std::string(VANTOREL_CAPTURES) + "/" + db2SessionCapture;
    if (!std::ifstream(path)) {
        // Skipped, not failed, so the tests can also run where the capture is absent.
        GTEST_SKIP() << "the capture of a real server is missing, so this is not run: " << path;
    }
    const auto stream = serverBytesOfCapture(path, db2SessionServerPort);
    ASSERT_FALSE(stream.empty());
    line.arrives(stream);
    std::size_t replies = 0;
    std::map<std::uint16_t, int> seen;
    // The whole stream arrives as one piece, so the reader can hold further replies after the
    // script is empty; both have to be used up.
    while (!line.script.empty() || reader.replyWaiting()) {
        ASSERT_EQ(reader.receiveReply(ReplyWait::Full), Status::Ok) << errors.describe();
        Status status;
        for (const std::uint16_t codePoint : walk(reader, status)) {
            ++seen[codePoint];
        }
        // Checked after the loop, as walk() returns the code points found before a failure as
        // well. It stops the test, since the position in the stream would no longer be known.
        ASSERT_EQ(status, Status::Ok) << errors.describe();
        ++replies;
    }
    // The count guards the chain ends: two replies taken as one, or one split in two, would change
    // it.
    EXPECT_EQ(replies, 12u);
    EXPECT_EQ(seen[0x1443], 1); // EXCSATRD
    EXPECT_EQ(seen[0x14AC], 1); // ACCSECRD
    EXPECT_EQ(seen[0x1219], 1); // SECCHKRM
    EXPECT_EQ(seen[0x2201], 1); // ACCRDBRM
    EXPECT_GE(seen[0x241B], 3); // QRYDTA
}

} // namespace
} // namespace vantorel::test
