/*
 * Checks the TNS read and write buffers byte by byte against a peer on a loopback socket. For
 * reading, the peer sends hand-built packets and the test looks at the decoded values, the status
 * and whether the line was closed; for writing, the test fills a message, sends it and compares
 * what the peer receives. A second fixture adds ciphers and integrity streams, and feeds what the
 * writer sealed to a reader on a separate link. Many tests rely on a failed buffer repeating its
 * first status, which lets them check a whole run of calls once.
 */
#include "oracle/tns/net_buffer.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"
#include "tests/oracle/tns/loopback_line.h"

#include "support/codepage/character_converter.h"
#include "support/crypto/library_ciphers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {
namespace {

// Small enough that short tests can fill a packet: 512 bytes leave 502 for the message after the
// 8-byte header and the 2 data flag bytes.
constexpr std::uint16_t smallSdu = 512;

class PacketLine : public ErrorTest {
protected:
    // No converter is attached here, so tests that convert text attach their own. The checks are
    // EXPECT because the fatal ASSERT macros cannot be used in a constructor.
    PacketLine() {
        EXPECT_EQ(reader.attach(nullptr, 4, smallSdu), TTCStatus::Ok);
        EXPECT_EQ(writer.attach(nullptr, 4, smallSdu), TTCStatus::Ok);
    }

    /// Reads the next DATA packet and steps over its data flags.
    void readDataPacket() {
        // A failing ASSERT leaves only this helper; the calling test carries on with its next
        // line.
        ASSERT_EQ(reader.readPacket(), TTCStatus::Ok);
        ASSERT_EQ(reader.packetType(), TnsPacketType::Data);
        ASSERT_EQ(reader.skip(2), TTCStatus::Ok);
    }

    bool lineClosed() const { return !link.connected && !link.socket->transport()->connected(); }

    // The order of these members matters: the line needs the link to put a socket on it, and both
    // buffers work through the link, so it is built first and destroyed last.
    RecordingLink link;
    LoopbackLine line{link};
    TTCNetReadBuffer reader{link};
    TTCNetWriteBuffer writer{link};
};

TEST_F(PacketLine, PacketsArriveWholeHoweverTheStreamIsCut) {
    const std::string first = dataPacket("first packet");
    const std::string second = markerPacket(1, 2);
    const std::string stream = first + second + dataPacket("third");
    // The first length byte alone, then the rest of it with the second packet and part of the third.
    std::thread peer([&] {
        line.peer().send(stream.substr(0, 1));
        // The first packet has 22 bytes and the second 11, so this piece runs from offset 1 to
        // offset 37 and ends four bytes into the header of the third. The reader has to keep what
        // it received beyond one packet for the next call.
        line.peer().send(stream.substr(1, first.size() + second.size() + 3));
        line.peer().send(stream.substr(first.size() + second.size() + 4));
    });
    std::array<std::byte, 12> bytes{};
    readDataPacket();
    ASSERT_EQ(reader.getBytes(bytes), TTCStatus::Ok);
    EXPECT_EQ(charsOf(bytes), "first packet");
    ASSERT_EQ(reader.readPacket(), TTCStatus::Ok);
    EXPECT_EQ(reader.packetType(), TnsPacketType::Marker);
    EXPECT_EQ(reader.length(), tnsMarkerPacketSize);
    readDataPacket();
    // The length is that of the whole packet, header and data flags included: 10 + 5 = 15.
    EXPECT_EQ(reader.length(), tnsDataPayloadOffset + 5);
    peer.join();
}

TEST_F(PacketLine, APacketThatCannotBeDelimitedClosesTheLine) {
    // The lengths are 7, less than the header itself; 0, with just two bytes sent, so the reader
    // must refuse it without waiting for the rest of a header; and 8 + 512 = 520, more than the
    // agreed 512. Each case gets its own link, because the error closes the line.
    for (const std::string& packet : {fromHex("0007 0000 0600 0000"), fromHex("0000"),
                                      tnsPacket(TnsPacketType::Data, std::string(smallSdu, 'x'))}) {
        RecordingLink broken;
        LoopbackLine brokenLine(broken);
        TTCNetReadBuffer in(broken);
        ASSERT_EQ(in.attach(nullptr, 4, smallSdu), TTCStatus::Ok);
        brokenLine.peer().send(packet);
        EXPECT_EQ(in.readPacket(), TTCStatus::ProtocolError);
        EXPECT_FALSE(broken.connected);
        EXPECT_FALSE(broken.socket->transport()->connected());
    }
}

TEST_F(PacketLine, APacketCutShortByTheServerIsALostConnection) {
    // Nine of the packet's 18 bytes arrive: the header and one byte of the data flags. The length
    // was valid, so the end of the stream counts as a lost connection and not as a protocol error.
    line.peer().send(dataPacket("complete").substr(0, 9));
    line.closePeer();
    EXPECT_EQ(reader.readPacket(), TTCStatus::ConnectionLost);
    EXPECT_TRUE(lineClosed());
}

// Every value of this message is read the same wherever the message is split between two DATA packets.
TEST_F(PacketLine, AMessageSplitAtEveryByteReadsTheSame) {
    // In order: fixed integers of 1, 2, 3 and 4 bytes; four integers with a length byte in front,
    // whose top bit marks a negative value (81 7f is -0x7f); a string with a plain length; a
    // string in chunks, opened by fe and ended by 00; and a last byte that shows whether
    // everything before it was consumed exactly.
    const std::string message = fromHex("12 3456 789abc de0f1011 03 010203 84 80000000 02 ffff 81 7f") +
                                std::string("\x05hello", 6) + fromHex("fe 03 616263 02 6465 00 42");
    // The message has 40 bytes, so the cut goes from 1 to 39 and both packets carry at least one
    // byte. The second packet has data flags of its own, which the reader must step over in the
    // middle of a value.
    for (std::size_t cut = 1; cut < message.size(); ++cut) {
        SCOPED_TRACE(cut);
        line.peer().send(dataPacket(message.substr(0, cut)) + dataPacket(message.substr(cut)));
        reader.resetForReply();
        readDataPacket();
        std::uint8_t ub1 = 0;
        std::uint16_t ub2 = 0;
        std::uint32_t ub3 = 0;
        std::uint32_t ub4 = 0;
        std::uint32_t var4 = 0;
        std::int32_t negative = 0;
        std::uint16_t var2 = 0;
        std::int16_t signed2 = 0;
        std::array<std::byte, 8> text{};
        std::array<std::byte, 8> chunks{};
        std::size_t textSize = 0;
        std::size_t chunkSize = 0;
        std::uint8_t last = 0;
        // The outcomes up to the last read are ignored because a failure sticks: the ASSERT on the
        // final byte reports it.
        ignoreOutcome(reader.getUb1(ub1));
        ignoreOutcome(reader.getUb2(ub2));
        ignoreOutcome(reader.getUb3(ub3));
        ignoreOutcome(reader.getUb4(ub4));
        ignoreOutcome(reader.getVarUb4(var4));
        ignoreOutcome(reader.getVarSb4(negative));
        ignoreOutcome(reader.getVarUb2(var2));
        ignoreOutcome(reader.getVarSb2(signed2));
        ignoreOutcome(reader.getChunked(text, textSize));
        ignoreOutcome(reader.getChunked(chunks, chunkSize));
        ASSERT_EQ(reader.getUb1(last), TTCStatus::Ok);
        EXPECT_EQ(ub1, 0x12);
        EXPECT_EQ(ub2, 0x3456);
        EXPECT_EQ(ub3, 0x789abcU);
        EXPECT_EQ(ub4, 0xde0f1011U);
        EXPECT_EQ(var4, 0x010203U);
        EXPECT_EQ(negative, INT32_MIN);
        EXPECT_EQ(var2, 0xffff);
        EXPECT_EQ(signed2, -0x7f);
        EXPECT_EQ(charsOf(ByteView(text).first(textSize)), "hello");
        EXPECT_EQ(charsOf(ByteView(chunks).first(chunkSize)), "abcde");
        EXPECT_EQ(last, 0x42);
    }
}

TEST_F(PacketLine, ReferencesPointIntoThePacketOrGatherAcrossIt) {
    const std::string rowid = fromHex("01 0401020304 0201ff 07 00 0111");
    const std::string message = fromHex("83 616263") + rowid + "tail";
    // The packets hold 3, 6 and 12 bytes of the message. The first cut falls inside the short
    // value and the second inside the rowid, while the tail lies whole in the third packet.
    line.peer().send(dataPacket(message.substr(0, 3)) + dataPacket(message.substr(3, 6)) +
                     dataPacket(message.substr(9)));
    readDataPacket();
    std::array<std::byte, 128> scratch{};
    ByteView bytes;
    ASSERT_EQ(reader.getShortRef(scratch, bytes), TTCStatus::Ok);
    // The reference includes the length byte as it was sent, 83, where the top bit is no part of
    // the length 3.
    EXPECT_EQ(charsOf(bytes), fromHex("83 616263"));
    EXPECT_EQ(bytes.data(), scratch.data()) << "gathered, since it crossed a packet";
    std::array<std::byte, 20> copied{};
    ASSERT_EQ(reader.getRowid(copied), TTCStatus::Ok);
    // The first byte of the copy is the size, here 13, and the rowid follows in its encoded form,
    // with its inner length bytes.
    EXPECT_EQ(static_cast<std::size_t>(copied[0]), rowid.size());
    EXPECT_EQ(charsOf(ByteView(copied).subspan(1, rowid.size())), rowid);
    ASSERT_EQ(reader.getBytesRef(scratch, 4, bytes), TTCStatus::Ok);
    EXPECT_EQ(charsOf(bytes), "tail");
    EXPECT_NE(bytes.data(), scratch.data()) << "in place, within one packet";
    ByteView rest;
    // The tail used up the third packet, so peekRest has to read another one, and would wait if
    // nothing had been sent.
    line.peer().send(dataPacket("next"));
    ASSERT_EQ(reader.peekRest(rest), TTCStatus::Ok);
    EXPECT_EQ(charsOf(rest), "next") << "the used-up packet was left for the next one";
}

TEST_F(PacketLine, VariableLengthIntegersKeepTheirRanges) {
    struct Case {
        std::string bytes;
        TTCStatus status;
        std::int32_t value;
    };
    // A length byte of 80 is a negative number without digits and reads as 0. Five bytes are too
    // many for 32 bits, even when all of them are zero. That case stands last, so nothing has to
    // be read after its failure.
    const std::vector<Case> cases{
        {fromHex("00"), TTCStatus::Ok, 0},
        {fromHex("80"), TTCStatus::Ok, 0},
        {fromHex("81 01"), TTCStatus::Ok, -1},
        {fromHex("84 80000000"), TTCStatus::Ok, INT32_MIN},
        {fromHex("85 0000000000"), TTCStatus::ValueOutOfRange, 0},
    };
    for (const Case& sample : cases) {
        line.peer().send(dataPacket(sample.bytes + "\x99"));
        reader.resetForReply();
        readDataPacket();
        // Starts at a value that none of the cases expects, so a result that was never stored
        // shows up.
        std::int32_t value = 7;
        EXPECT_EQ(reader.getVarSb4(value), sample.status) << hexFromBytes(bytesOf(std::string_view(sample.bytes)));
        if (sample.status == TTCStatus::Ok) {
            EXPECT_EQ(value, sample.value);
            std::uint8_t after = 0;
            EXPECT_EQ(reader.getUb1(after), TTCStatus::Ok);
            EXPECT_EQ(after, 0x99) << "the form was consumed exactly";
        } else {
            std::uint8_t after = 0;
            EXPECT_EQ(reader.getUb1(after), sample.status) << "the status sticks";
        }
    }
}

// Every reader of chunked strings consumes the whole value, whatever it keeps of it, so the byte after it is next.
TEST_F(PacketLine, AStringLongerThanTheLimitIsConsumedWhole) {
    // The value is fe, then chunks of 255, 255 and 90 bytes, each behind its length, then 00. The
    // 77 after it is not part of the string and shows where the reader stopped.
    std::string value = "\xfe";
    for (const std::size_t chunk : {255, 255, 90}) {
        value += static_cast<char>(chunk);
        value += std::string(chunk, 'v');
    }
    value += std::string("\x00\x77", 2);
    CharacterConverter converter;
    constexpr std::int32_t utf8 = 106;
    ASSERT_EQ(reader.attach(&converter, utf8, smallSdu), TTCStatus::Ok);
    const auto keepTen = [this] {
        std::array<std::byte, 10> kept{};
        std::size_t stored = 0;
        const TTCStatus status = reader.getChunked(kept, stored);
        EXPECT_EQ(stored, kept.size());
        return status;
    };
    const auto keepTenCharacters = [this] {
        // Ten characters and one more unit for the terminating zero.
        std::array<char16_t, 11> text{};
        std::size_t units = 0;
        const TTCStatus status = reader.getChunkedText(text, 10, units);
        EXPECT_EQ(std::u16string_view(text.data(), units), u"vvvvvvvvvv");
        return status;
    };
    const std::pair<const char*, std::function<TTCStatus()>> readers[] = {
        {"getChunked", keepTen},
        {"getChunkedText", keepTenCharacters},
        {"skipChunked", [this] { return reader.skipChunked(); }},
        {"skipChunkedAll", [this] { return reader.skipChunkedAll(); }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        // The 606 bytes do not fit one packet of 512. The cut at 300 falls inside the second
        // chunk, which spans offsets 258 to 512, so the skipping also has to cross a packet.
        line.peer().send(dataPacket(value.substr(0, 300)) + dataPacket(value.substr(300)));
        readDataPacket();
        ASSERT_EQ(read(), TTCStatus::Ok);
        std::uint8_t after = 0;
        ASSERT_EQ(reader.getUb1(after), TTCStatus::Ok);
        EXPECT_EQ(after, 0x77);
    }
}

TEST_F(PacketLine, AMarkerInsideAMessageInterruptsTheRead) {
    // Two of the four bytes are there, so the read goes on to the next packet and meets the marker
    // instead of data.
    line.peer().send(dataPacket(fromHex("0102")) + markerPacket(1, 1));
    readDataPacket();
    std::uint32_t value = 0;
    EXPECT_EQ(reader.getUb4(value), TTCStatus::BreakReceived);
    // Nothing more was sent, so this answer comes from the status that the first call left behind.
    EXPECT_EQ(reader.getUb4(value), TTCStatus::BreakReceived);
}

TEST_F(PacketLine, ChunkedStringsTakeTheirPublishedForms) {
    struct Case {
        std::size_t length;
        std::string expected;
    };
    const auto bytes = [](std::size_t count) { return std::string(count, 'b'); };
    // Up to 252 bytes go behind a single length byte. From 253 on the value is cut into chunks of
    // at most 255 between fe and 00: 600 gives 255 + 255 + 90, the last with length 5a. An empty
    // value writes nothing at all.
    const std::vector<Case> cases{
        {0, ""},
        {252, "\xfc" + bytes(252)},
        {253, "\xfe\xfd" + bytes(253) + std::string(1, '\0')},
        {600, "\xfe\xff" + bytes(255) + "\xff" + bytes(255) + "\x5a" + bytes(90) + std::string(1, '\0')},
    };
    // The longest form takes 605 bytes, which would be split between packets at the fixture's
    // size.
    ASSERT_EQ(writer.attach(nullptr, 4, 2048), TTCStatus::Ok);
    for (const Case& sample : cases) {
        writer.startMessage(TnsPacketType::Data);
        ASSERT_EQ(writer.putChunked(bytesOf(std::string_view(bytes(sample.length)))), TTCStatus::Ok);
        ASSERT_EQ(writer.sendPacket(), TTCStatus::Ok);
        // Receives exactly the expected size. A surplus byte from the writer would stay in the
        // socket and shift the packet of the next case.
        const std::string packet = line.peer().receive(tnsDataPayloadOffset + sample.expected.size());
        EXPECT_EQ(packet.substr(tnsDataPayloadOffset), sample.expected) << sample.length;
    }
}

TEST_F(PacketLine, VariableLengthIntegersAreWrittenShortest) {
    writer.startMessage(TnsPacketType::Data);
    // The length byte counts only the bytes the magnitude needs: 255 takes one, 256 takes two,
    // 0x1000000 takes four. Zero is a lone 00, and a negative value sets the top bit of the
    // length, so -1 becomes 81 01.
    for (const std::int32_t value : {0, -1, 255, 256, 0x1000000, INT32_MIN}) {
        ignoreOutcome(writer.putVarSb4(value));
    }
    ignoreOutcome(writer.putVarUb4(0xFFFFFFFFU));
    ASSERT_EQ(writer.sendPacket(), TTCStatus::Ok);
    const std::string expected = fromHex("00 8101 01ff 020100 0401000000 8480000000 04ffffffff");
    EXPECT_EQ(line.peer().receive(tnsDataPayloadOffset + expected.size()).substr(tnsDataPayloadOffset), expected);
}

TEST_F(PacketLine, AMessageOneByteLongerThanAPacketGoesOnInASecond) {
    // 512 - 10 = 502 bytes fill the packet exactly. It is not sent at that point, since the writer
    // cannot know yet whether more will follow; the next byte pushes it out.
    const std::size_t room = smallSdu - tnsDataPayloadOffset;
    writer.startMessage(TnsPacketType::Data);
    ASSERT_EQ(writer.putBytes(bytesOf(std::string_view(std::string(room, 'a')))), TTCStatus::Ok);
    EXPECT_EQ(writer.position(), smallSdu) << "a message that fills the packet leaves it to the caller";
    ASSERT_EQ(writer.putUb1('z'), TTCStatus::Ok);
    ASSERT_EQ(writer.sendPacket(), TTCStatus::Ok);
    const std::string full = line.peer().receive(smallSdu);
    EXPECT_EQ(full.substr(0, 2), fromHex("0200"));
    // The packet that overflowed carries data flags 0020, while the last one of the message keeps
    // 0000.
    EXPECT_EQ(full.substr(8, 2), fromHex("0020"));
    EXPECT_EQ(line.peer().receive(11), fromHex("000b 0000 0600 0000 0000") + "z");
}

TEST_F(PacketLine, TextTravelsInTheSessionsCharacterSet) {
    constexpr std::int32_t utf8 = 106;
    CharacterConverter converter;
    ASSERT_EQ(reader.attach(&converter, utf8, smallSdu), TTCStatus::Ok);
    ASSERT_EQ(writer.attach(&converter, utf8, smallSdu), TTCStatus::Ok);
    writer.startMessage(TnsPacketType::Data);
    ASSERT_EQ(writer.putText(u"Gr\u00fc\u00dfe", true), TTCStatus::Ok);
    ASSERT_EQ(writer.sendPacket(), TTCStatus::Ok);
    const std::string sent = line.peer().receive(tnsDataPayloadOffset + 8);
    // Five characters become seven bytes in UTF-8, since two of them take two bytes each. The
    // literal is split before the e because a hex escape would take it in as another digit.
    EXPECT_EQ(sent.substr(tnsDataPayloadOffset), "\x07Gr\xc3\xbc\xc3\x9f"
                                                 "e");
    line.peer().send(dataPacket(sent.substr(tnsDataPayloadOffset)));
    readDataPacket();
    std::array<char16_t, 33> text{};
    std::size_t units = 0;
    ASSERT_EQ(reader.getChunkedText(text, 32, units), TTCStatus::Ok);
    EXPECT_EQ(std::u16string_view(text.data(), units), u"Gr\u00fc\u00dfe");
}

// Texts whose last character is not ASCII, or is several bytes long, go out and come back whole, also when the
// reader's limit is exactly the text's length in bytes (as for the names of a describe), and nothing is posted.
TEST_F(PacketLine, TextsKeepTheirLastCharacterBothWays) {
    struct Case {
        std::int32_t codePage;
        std::u16string text;
        std::string wire;
    };
    constexpr std::int32_t latin1 = 4;
    constexpr std::int32_t utf8 = 106;
    // The wire form is one length byte and the encoded text. The last case counts differently in
    // each unit: two characters are five bytes in UTF-8 and three UTF-16 units.
    const Case cases[] = {
        {latin1, u"T", "\x01T"},
        {latin1, u"SCOTT", "\x05SCOTT"},
        {latin1, u"NAM\u00c4\u00c4", "\x05NAM\xc4\xc4"},
        {latin1, u"\u00e9", "\x01\xe9"},
        {utf8, u"\u4e2d", "\x03\xe4\xb8\xad"},
        {utf8, u"a\u4e2d\u6587",
         "\x07"
         "a\xe4\xb8\xad\xe6\x96\x87"},
        {utf8, u"x\U0001F600", "\x05x\xf0\x9f\x98\x80"},
    };
    CharacterConverter converter;
    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.wire);
        ASSERT_EQ(reader.attach(&converter, sample.codePage, smallSdu), TTCStatus::Ok);
        ASSERT_EQ(writer.attach(&converter, sample.codePage, smallSdu), TTCStatus::Ok);
        writer.startMessage(TnsPacketType::Data);
        ASSERT_EQ(writer.putText(sample.text, true), TTCStatus::Ok);
        ASSERT_EQ(writer.sendPacket(), TTCStatus::Ok);
        EXPECT_EQ(line.peer().receive(tnsDataPayloadOffset + sample.wire.size()).substr(tnsDataPayloadOffset),
                  sample.wire);

        line.peer().send(dataPacket(sample.wire));
        readDataPacket();
        // The wire size without the length byte, so the limit is the encoded length and leaves
        // nothing to spare.
        const std::size_t limit = sample.wire.size() - 1;
        // Filled with question marks so that the terminating zero checked below must have been
        // written by the reader.
        std::vector<char16_t> text(limit + 1, u'?');
        std::size_t units = 0;
        ASSERT_EQ(reader.getChunkedText(text, limit, units), TTCStatus::Ok);
        EXPECT_EQ(std::u16string_view(text.data(), units), sample.text);
        EXPECT_EQ(text[units], u'\0');
    }
    EXPECT_TRUE(errors.numbers().empty()) << errors.describe();
    EXPECT_TRUE(link.failures.empty());
}

// A text that cannot be converted fails the message: the status sticks and the failure is recorded once.
TEST_F(PacketLine, TextsThatCannotBeConvertedFailTheMessage) {
    // Clears the list after checking it, so the reader's half of the test starts from none again.
    // Two failing calls come before each check, yet only the first may leave a record.
    const auto expectOneRecord = [this] {
        ASSERT_EQ(link.failures.size(), 1U);
        EXPECT_EQ(link.failures[0].status, TTCStatus::Error);
        EXPECT_EQ(link.failures[0].message, 10712);
        link.failures.clear();
    };
    // No converter.
    writer.startMessage(TnsPacketType::Data);
    // Even plain ASCII fails here, because the fixture attached the writer without a converter.
    EXPECT_EQ(writer.putText(u"SCOTT", false), TTCStatus::Error);
    EXPECT_EQ(writer.putUb1(1), TTCStatus::Error) << "the status sticks";
    expectOneRecord();
    writer.clearStatus();

    // The string is followed by one more byte, which must not be handed out once the conversion
    // has failed.
    line.peer().send(dataPacket("\x03NA\xc4\x77"));
    readDataPacket();
    std::array<char16_t, 4> text{};
    std::size_t units = 0;
    EXPECT_EQ(reader.getChunkedText(text, 3, units), TTCStatus::Error);
    std::uint8_t after = 0;
    EXPECT_EQ(reader.getUb1(after), TTCStatus::Error) << "the status sticks";
    expectOneRecord();
}

TEST_F(PacketLine, ABlockOfPacketsIsClosedInPlace) {
    // Room for two packets laid end to end. The writer builds them directly in this memory, so it
    // has to stay alive until endBlock.
    std::vector<std::byte> area(2 * smallSdu);
    writer.beginBlock(area);
    // Fills offsets 10 to 510 and leaves one free byte in the first packet. The two-byte value
    // then puts 12 at offset 511 and 34 at 512 + 10 = 522, behind the space kept for the second
    // header, so the position in that packet is 11.
    for (std::size_t index = tnsDataPayloadOffset; index < smallSdu - 1; ++index) {
        writer.blockPutByte('a');
    }
    writer.blockPutUb2(0x1234);
    EXPECT_EQ(writer.blockPacket(), area.data() + smallSdu) << "the full packet was closed";
    EXPECT_EQ(writer.position(), tnsDataPayloadOffset + 1);
    const std::string first(charsOf(ByteView(area).first(smallSdu)));
    EXPECT_EQ(first.substr(0, 10), fromHex("0200 0000 0600 0000 0020"));
    EXPECT_EQ(first.back(), '\x12') << "a two-byte value is split between the packets";
    EXPECT_EQ(static_cast<char>(area[smallSdu + tnsDataPayloadOffset]), '\x34');
    writer.endBlock();
}

TEST_F(PacketLine, APacketWithoutATypeIsNotSent) {
    writer.startMessage(TnsPacketType::Unset);
    // A missing type does not hinder filling the message; it is found only when the packet is to
    // go out.
    ASSERT_EQ(writer.putUb1(1), TTCStatus::Ok);
    EXPECT_EQ(writer.sendPacket(), TTCStatus::NoPacketType);
    EXPECT_EQ(writer.putUb1(2), TTCStatus::NoPacketType) << "the status sticks";
}

// Both directions of the line are keyed alike, so that the packets the client seals and the peer sends back open.
class TransformedLine : public PacketLine {
protected:
    void SetUp() override {
        // RC4 adds the same key stream to seal and to open, so both sides use the Encrypt
        // direction. They are separate objects because each keeps its own place in the stream,
        // which moves on with the data.
        for (auto* stream : {&sendStream, &receiveStream}) {
            ASSERT_EQ(stream->setCipherStrength(48).initialize(), Status::Ok);
            ASSERT_EQ(stream->SetKey(bytesOf("integr", 6), CipherDir::Encrypt), Status::Ok);
        }
        for (auto* rc4 : {&sendRc4, &receiveRc4}) {
            ASSERT_EQ(rc4->setCipherStrength(128).initialize(), Status::Ok);
            ASSERT_EQ(rc4->SetKey(bytesOf("0123456789abcdef", 16), CipherDir::Encrypt), Status::Ok);
        }
        const std::array<std::byte, 16> vector{};
        const ByteView key = bytesOf("0123456789abcdef", 16);
        // Unlike RC4, AES needs opposite directions for the two sides, with the same key and the
        // same initial vector. With the cipher's padding off, it takes whole 16-byte blocks only.
        for (auto [aes, direction] : {std::pair{&sendAes, CipherDir::Encrypt}, {&receiveAes, CipherDir::Decrypt}}) {
            aes->setCipherStrength(128);
            aes->setPadding(false);
            ASSERT_EQ(aes->initialize(), Status::Ok);
            ASSERT_EQ(aes->SetKey(key, direction), Status::Ok);
            ASSERT_EQ(aes->SetIV(vector), Status::Ok);
        }
    }

    // Selects the algorithms on the fixture's link. The transform holds plain pointers to the
    // cipher members, so a copy of it works on the same ciphers and shares their state.
    void use(TnsEncryption encryption, TnsIntegrity integrity) {
        TnsTransform& transform = link.transform;
        transform.encryption = encryption;
        transform.integrity = integrity;
        const bool aes = cipherBlockSize(encryption) != 0;
        // The cast gives both branches the common base type, without which the conditional
        // expression would not compile.
        transform.sendCipher = aes ? static_cast<ZoCrypto*>(&sendAes) : &sendRc4;
        transform.receiveCipher = aes ? static_cast<ZoCrypto*>(&receiveAes) : &receiveRc4;
        transform.integritySendStream = &sendStream;
        transform.integrityReceiveStream = &receiveStream;
        // Must follow the settings above, because the space kept back depends on the chosen
        // algorithms.
        writer.reserveTrailer();
    }

    /// Seals a message, and gives the packet as it went out.
    std::string sealed(std::string_view payload) {
        writer.startMessage(TnsPacketType::Data);
        EXPECT_EQ(writer.putBytes(bytesOf(payload)), TTCStatus::Ok);
        EXPECT_EQ(writer.sendPacket(), TTCStatus::Ok);
        // The first two bytes give the length of the whole packet, so the second receive asks for
        // exactly the remainder and leaves later packets alone.
        const std::string header = line.peer().receive(2);
        return header + line.peer().receive(loadBigEndian<std::uint16_t>(header.data()) - 2);
    }

    std::string opened() {
        std::string payload;
        for (std::size_t left = reader.length() - reader.position(); left != 0; --left) {
            std::uint8_t byte = 0;
            EXPECT_EQ(reader.getUb1(byte), TTCStatus::Ok);
            payload += static_cast<char>(byte);
        }
        return payload;
    }

    RC4Encryptor sendStream;
    RC4Encryptor receiveStream;
    RC4Encryptor sendRc4;
    RC4Encryptor receiveRc4;
    AESwCBCEncryptor sendAes;
    AESwCBCEncryptor receiveAes;
};

TEST_F(TransformedLine, SealedPacketsOpenAndATamperedOneClosesTheLine) {
    struct Case {
        TnsEncryption encryption;
        TnsIntegrity integrity;
        std::size_t trailer;
    };
    // The trailer is what the writer keeps free at the end of a packet: an MD5 digest of 16 bytes
    // or a SHA-1 digest of 20, and one or more bytes on top. AES adds up to a block, so 20 + 16 +
    // 1 = 37 and the capacity is 512 - 37 = 475.
    for (const Case& sample :
         {Case{TnsEncryption::None, TnsIntegrity::Md5, 17}, Case{TnsEncryption::None, TnsIntegrity::Sha1, 21},
          Case{TnsEncryption::Rc4_128, TnsIntegrity::Md5, 18},
          Case{TnsEncryption::Aes128, TnsIntegrity::Sha1, 20 + 16 + 1}}) {
        SCOPED_TRACE(static_cast<int>(sample.encryption) * 10 + static_cast<int>(sample.integrity));
        RecordingLink own;
        LoopbackLine ownLine(own);
        link.transform = {};
        use(sample.encryption, sample.integrity);
        // Both links now point at the same ciphers: the fixture's writer uses the send side and
        // this reader the receive side. Nothing keys them again between cases, so every sealed
        // packet goes to a reader to keep the two sides in step.
        own.transform = link.transform;
        TTCNetReadBuffer in(own);
        ASSERT_EQ(in.attach(nullptr, 4, smallSdu), TTCStatus::Ok);
        EXPECT_EQ(writer.capacity(), smallSdu - sample.trailer);

        const std::string first = sealed("twenty-one bytes long");
        EXPECT_NE(first.find("twenty"), 0U);
        ownLine.peer().send(first);
        ASSERT_EQ(in.readPacket(), TTCStatus::Ok);
        std::array<std::byte, 21> payload{};
        ASSERT_EQ(in.skip(2), TTCStatus::Ok);
        ASSERT_EQ(in.getBytes(payload), TTCStatus::Ok);
        EXPECT_EQ(charsOf(payload), "twenty-one bytes long");
        // After 10 + 21 = 31 bytes the reader is at the end, so the length it reports no longer
        // includes the trailer.
        EXPECT_EQ(in.length(), in.position()) << "the trailer is not payload";

        std::string second = sealed("another");
        // Flips one bit in the fourth byte of the message. The header stays intact, so the packet
        // is still delimited correctly and it is the integrity check that must reject it.
        second[tnsDataPayloadOffset + 3] ^= 0x10;
        ownLine.peer().send(second);
        EXPECT_EQ(in.readPacket(), TTCStatus::Error);
        ASSERT_EQ(own.failures.size(), 1U);
        EXPECT_EQ(own.failures[0].message, 11611);
        EXPECT_FALSE(own.connected);
        EXPECT_FALSE(own.socket->transport()->connected());
    }
}

TEST_F(TransformedLine, MalformedEncryptedPacketsFailTheirCheck) {
    use(TnsEncryption::Aes128, TnsIntegrity::None);
    // Behind the data flags stand 1, 2, 18 and 17 bytes, built by hand without the writer. Each
    // has to end like a failed integrity check, with message 11611 and a closed line.
    for (const std::string& payload :
         {fromHex("0000 00"), fromHex("0000 0500"), fromHex("0000") + std::string(16, 'c') + fromHex("0001"),
          fromHex("0000") + std::string(15, 'c') + fromHex("0100")}) {
        RecordingLink own;
        LoopbackLine ownLine(own);
        own.transform = link.transform;
        TTCNetReadBuffer in(own);
        ASSERT_EQ(in.attach(nullptr, 4, smallSdu), TTCStatus::Ok);
        ownLine.peer().send(tnsPacket(TnsPacketType::Data, payload));
        EXPECT_EQ(in.readPacket(), TTCStatus::Error) << hexFromBytes(bytesOf(std::string_view(payload)));
        ASSERT_EQ(own.failures.size(), 1U);
        EXPECT_EQ(own.failures[0].message, 11611);
        EXPECT_FALSE(own.connected);
    }
    // A marker is never transformed.
    RecordingLink own;
    LoopbackLine ownLine(own);
    own.transform = link.transform;
    TTCNetReadBuffer in(own);
    ASSERT_EQ(in.attach(nullptr, 4, smallSdu), TTCStatus::Ok);
    // The link has the AES transform set, and still these plain bytes must be accepted as they
    // are.
    ownLine.peer().send(markerPacket(1, 1));
    EXPECT_EQ(in.readPacket(), TTCStatus::Ok);
}

TEST_F(TransformedLine, OnlyTheNegotiationAnswerMayComeUnchecked) {
    use(TnsEncryption::None, TnsIntegrity::Sha1);
    const std::string servicePacket = dataPacket(fromHex("deadbeef 0010 0a200000 0000 00"));
    RecordingLink own;
    LoopbackLine ownLine(own);
    own.transform = link.transform;
    own.transform.acceptServicePacket = true;
    TTCNetReadBuffer in(own);
    ASSERT_EQ(in.attach(nullptr, 4, smallSdu), TTCStatus::Ok);
    // Two identical packets without a trailer, so only the setting of acceptServicePacket can
    // explain the different outcomes.
    ownLine.peer().send(servicePacket + servicePacket);
    ASSERT_EQ(in.readPacket(), TTCStatus::Ok);
    // All 23 bytes remain: nothing was taken off the end as a trailer.
    EXPECT_EQ(in.length(), servicePacket.size());
    // The change takes effect on the next read without a new attach, since the buffer looks at the
    // link's transform for each packet.
    own.transform.acceptServicePacket = false;
    EXPECT_EQ(in.readPacket(), TTCStatus::Error);
    ASSERT_EQ(own.failures.size(), 1U);
    EXPECT_EQ(own.failures[0].message, 11611);
}

} // namespace
} // namespace vantorel::test
