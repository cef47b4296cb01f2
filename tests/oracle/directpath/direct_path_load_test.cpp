/*
 * Runs the client side of a direct path load against a loopback peer and compares the exact bytes
 * it sends. Load and peer share one thread, so a test queues the server's replies first, then runs
 * the load, and only then reads the requests back. receiveCall joins the packets of one request,
 * and streamData checks and strips the call header so that the row bytes can be compared alone.
 * The load reports through state the fixture owns: cursor number, stream level, rows loaded and
 * the diagnostics list. A separate test covers how a zone is split off a time text, and a last
 * fixture repeats a load with a digest on the packets.
 */
#include "framework/bulk/bulk_load_file.h"
#include "framework/diag/error_list.h"
#include "oracle/directpath/direct_path_load.h"
#include "oracle/directpath/messages.h"
#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"
#include "tests/harness/sandbox.h"
#include "tests/oracle/cursor/sealed_peer.h"
#include "tests/oracle/directpath/test_rows.h"
#include "tests/oracle/ttc/session_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vantorel::test {
namespace {

// Set in the second of the two data flag bytes when another packet of the same request follows.
constexpr std::uint8_t continuedFlag = 0x20;

struct ReceivedCall {
    std::string payload; ///< the TTC bytes of every packet, without data flags
    std::size_t packets = 0;
};

/// Reads the packets of one request, up to the one that is not marked as continued.
ReceivedCall receiveCall(const LoopbackSocket& peer) {
    ReceivedCall call;
    for (;;) {
        const std::string header = peer.receive(tnsHeaderSize);
        // The length in the first two header bytes counts the header too, so only the remainder is
        // still to be read.
        const std::size_t length = loadBigEndian<std::uint16_t>(header.data());
        const std::string rest = peer.receive(length - tnsHeaderSize);
        ++call.packets;
        // The two data flag bytes stand in front of each packet's payload; left in, they would
        // split the stream data at packet borders.
        call.payload += rest.substr(2);
        if ((static_cast<std::uint8_t>(rest[1]) & continuedFlag) == 0) {
            return call;
        }
    }
}

/// The reply to a stream or end call: return parameters without numbers, which on a server before 11 end there, then
/// the status with the rows taken.
std::string streamReply(std::uint32_t rows) {
    return dataPacket(fromHex("08 00") + statusRecord(0, {}, 3, 0, rows));
}

// Builds a column with character set form 1; the defaults give a nullable column without precision
// or scale.
DirectPathColumn column(std::uint8_t type, std::uint32_t length, bool nullable = true, std::uint8_t precision = 0,
                        std::int16_t scale = 0) {
    return {type, 1, length, precision, scale, nullable};
}

/// The stream data of a 0x81 request, checked against its header.
std::string streamData(const std::string& request, std::int16_t cursor) {
    // The cursor number has a length byte in front, so the head grows with it: cursor 5 is sent as
    // 01 05, cursor 300 as 02 012c.
    std::string head = fromHex("03 81 00") + varNumber(static_cast<std::uint32_t>(cursor)) + fromHex("01 03");
    EXPECT_EQ(request.substr(0, head.size()), head);
    // Three bytes, highest first. The casts to unsigned keep a byte of 0x80 or more from turning
    // negative before it is shifted.
    const std::size_t length = (static_cast<std::uint8_t>(request[head.size()]) << 16) |
                               (static_cast<std::uint8_t>(request[head.size() + 1]) << 8) |
                               static_cast<std::uint8_t>(request[head.size() + 2]);
    // Behind the head come 3 length bytes, 3 bytes for the stream level (02 012c is 300) and 4
    // fixed bytes; the rows start after these.
    const std::size_t start = head.size() + 3 + 3 + 4;
    EXPECT_EQ(request.substr(head.size() + 3, 7), fromHex("02 012c 00000001"));
    EXPECT_EQ(request.size(), start + length) << "the announced length is the data's";
    return request.substr(start);
}

// The same blank can divide date from time or time from zone. In "2004-02-29 13:05" it follows a
// date, so 13:05 stays a time; in "2004-02-29 13:05:06 05:30" it follows a time, so 05:30 becomes
// a zone and counts as positive. A negative zone carries its sign in both parts, -5 and -30.
// Without a zone the text comes back whole in rest.
TEST(DirectPathZone, ABlankMakesAZoneOnlyBehindATime) {
    struct Case {
        std::string_view text;
        bool zone;
        std::int16_t hours;
        std::int16_t minutes;
        std::string_view rest;
    };
    for (const Case& sample :
         {Case{"2004-02-29 13:05:06 +05:30", true, 5, 30, "2004-02-29 13:05:06"},
          Case{"2004-02-29 13:05:06-05:30", true, -5, -30, "2004-02-29 13:05:06"},
          Case{"2004-02-29 13:05:06 05:30", true, 5, 30, "2004-02-29 13:05:06"},
          Case{"2004-02-29 13:05", false, 0, 0, "2004-02-29 13:05"},
          Case{"2004-02-29\t13:05", false, 0, 0, "2004-02-29\t13:05"}, Case{"2004-02-29", false, 0, 0, "2004-02-29"}}) {
        SCOPED_TRACE(sample.text);
        std::string_view rest;
        const std::optional<OracleZoneOffset> zone = takeZoneSuffix(sample.text, rest);
        ASSERT_EQ(zone.has_value(), sample.zone);
        EXPECT_EQ(rest, sample.rest);
        if (zone) {
            EXPECT_EQ(zone->hours, sample.hours);
            EXPECT_EQ(zone->minutes, sample.minutes);
        }
    }
}

// Holds one load with everything it reports to. The member order matters: cursor is bound to
// cursorId and streamLevel, load to line.call and cursor, and scope to diagnostics, so each must
// be declared after what it uses. Because of that binding a test can change cursorId between calls
// and read the new values after them.
class DirectPath : public ErrorTest {
protected:
    TTCStatus send(std::vector<TestRows::Row> rows, DirectPathLoadOptions options = {}) {
        TestRows source(std::move(rows));
        const TTCStatus status = load.sendRows(source, facts, {&settings, nullptr}, diagnostics, options);
        // The row source ends with this method, so its count of rejected rows is kept in the
        // fixture, also when the load failed.
        rejected = source.rejected;
        return status;
    }

    // Collects the message numbers in the order they were recorded. Records are numbered from 1,
    // hence the loop's inclusive end.
    std::vector<std::int32_t> messages() const {
        std::vector<std::int32_t> numbers;
        for (std::size_t index = 1; index <= diagnostics.recordCount(); ++index) {
            numbers.push_back(diagnostics.getRecord(index)->messageNumber().number());
        }
        return numbers;
    }

    const LoopbackSocket& peer() const { return line.line.peer(); }

    // Small packets let values of a few thousand bytes reach the limits of a packet and of a
    // stream.
    void SetUp() override { line.session.sdu = 2048; }

    CharacterConverter converter;
    TTCErrorHandler handler;
    SessionLine line{handler};
    std::int16_t cursorId = 5;
    std::uint16_t streamLevel = directPathDefaultStreamLevel;
    DirectPathCursor cursor{cursorId, streamLevel};
    DirectPathLoad load{line.call, cursor};
    DirectPathSessionFacts facts;
    ConversionSettings settings;
    BaseErrorList diagnostics;
    ErrorListScope scope{diagnostics};
    int rejected = 0;
};

// The client offers 300. A server size of 250 lowers the level, 400 leaves it at 300, and 150 is
// refused with message 10736, which names the size, while the level stays as it was. The columns
// are read in all three cases, because the describe information comes before the size in the
// reply.
TEST_F(DirectPath, ThePrepareNamesTheTableAndTakesTheServersSmallerStreamSize) {
    struct Case {
        std::uint16_t serverSize;
        TTCStatus result;
        std::uint16_t level;
    };
    for (const Case& sample :
         {Case{250, TTCStatus::Ok, 250}, Case{400, TTCStatus::Ok, 300}, Case{150, TTCStatus::Error, 300}}) {
        SCOPED_TRACE(sample.serverSize);
        // The last case left its cursor number and perhaps a lowered level in these fields; the
        // expected request offers 300 each time, so they are set back.
        cursorId = 0;
        streamLevel = directPathDefaultStreamLevel;
        handler.clear();
        // The describe information of the test's own reader: a count, then type and length of each column.
        const std::string describe = fromHex("02 01 0a 02 16");
        peer().send(dataPacket(fromHex("08") + describe + fromHex("00 01 02 00") + varNumber(sample.serverSize) +
                               statusRecord(0)));
        const std::u16string_view names[] = {u"A", u"B"};
        // Table and column names are UTF-16 but leave as single bytes, 54 for T and 41 and 42 for
        // the columns, so the buffer needs its converter before the call.
        line.call.writeBuffer.setCodePage(&converter, 106);
        const auto reader = [this](std::vector<DirectPathColumn>& columns) {
            std::uint8_t count = 0;
            // The outcome of a single read is dropped here because the buffer's status is returned
            // once at the end.
            ignoreOutcome(line.call.readBuffer.getUb1(count));
            for (std::uint8_t index = 0; index < count; ++index) {
                std::uint8_t type = 0;
                std::uint8_t length = 0;
                ignoreOutcome(line.call.readBuffer.getUb1(type));
                ignoreOutcome(line.call.readBuffer.getUb1(length));
                columns.push_back(column(type, length));
            }
            return line.call.readBuffer.status();
        };
        EXPECT_EQ(load.prepare(std::nullopt, u"T", names, 0, reader), sample.result);
        EXPECT_EQ(receiveCall(peer()).payload, fromHex("038000 0101 01 0103 010110000000000000"
                                                       "0101 0154 000101  0101 0141 000104  0101 0142 000104"
                                                       "02012c 02012c"
                                                       "0300000100000101000000000002ffff00000000"));
        EXPECT_EQ(streamLevel, sample.level);
        ASSERT_EQ(load.columns().size(), 2U);
        EXPECT_EQ(load.columns()[1].maxLength, 22U);
        if (sample.result == TTCStatus::Ok) {
            EXPECT_EQ(cursorId, 7) << "from the status record";
        } else {
            ASSERT_NE(handler.getLatestError(), nullptr);
            EXPECT_EQ(handler.getLatestError()->messageNumber, 10736);
            const std::u16string text = handler.getLatestError()->getText();
            EXPECT_NE(text.find(u"150"), std::u16string::npos);
        }
    }
}

// A short row starts with 3c and a two-byte length that counts itself, the flag and the column
// count. The first row has 1 + 2 + 1 + 3 + 300 + 3 = 310 bytes, 0x0136; the second has 9. The
// number 12 is c1 0d, its digit stored plus one; -1 is 3e 64 66, with the digit taken from 101 and
// a closing 66.
TEST_F(DirectPath, A300ByteValueGoesAsFe012cAndNullAsFf) {
    load.setColumns({column(1, 400), column(2, 22, true, 10)});
    peer().send(streamReply(2));
    const std::string text(300, 'x');
    ASSERT_EQ(send({{text, "12"}, {std::nullopt, "-1"}}), TTCStatus::Ok) << errors.describe();
    const std::string data = streamData(receiveCall(peer()).payload, 5);
    EXPECT_EQ(data, fromHex("3c 0136 02 fe012c") + text + fromHex("02 c10d") + fromHex("3c 0009 02 ff 03 3e6466"));
    EXPECT_EQ(cursor.rowsLoaded, 2U);
}

TEST_F(DirectPath, EachColumnTypeTakesItsForm) {
    // This zone leaves no trace in the expected bytes: the one column with a zone gets +05:30 from
    // its own text.
    facts.sessionZone = {1, 0};
    load.setColumns({column(96, 5), column(2, 22, false), column(12, 7), column(181, 13), column(23, 4), column(101, 8),
                     column(180, 11)});
    peer().send(streamReply(1));
    ASSERT_EQ(send({{"ab", std::nullopt, "2004-02-29 13:05", "2004-02-29 13:05:06 +05:30", "0aFF", "1.5",
                     "2004-02-29 07:35:06.123"}}),
              TTCStatus::Ok)
        << errors.describe();
    // Dates store century and year plus 100, and hour, minute and second plus one: 2004 is 78 68
    // and 13:05:00 is 0e 06 01. With a zone, 13:05:06 +05:30 becomes 07:35:06 in UTC, 08 24 07,
    // followed by the zone as 5 + 20 and 30 + 60, 19 5a. The double 1.5 is 3ff8 with the top bit
    // flipped. The fraction .123 is 123000000 nanoseconds, 0754d4c0.
    const std::string values = fromHex("05 6162202020")                          // CHAR padded with blanks
                               + fromHex("01 80")                                // NOT NULL without a value: 0
                               + fromHex("07 786802 1d 0e 06 01")                // the time after the blank stays
                               + fromHex("0d 786802 1d 08 24 07 00000000 19 5a") // moved to UTC, zone +05:30
                               + fromHex("02 0aff") + fromHex("08 bff8000000000000") +
                               fromHex("0b 786802 1d 08 24 07 0754d4c0"); // nanoseconds when not 0
    const std::string data = streamData(receiveCall(peer()).payload, 5);
    // The 4 added bytes are the flag, the length itself and the column count. The total stays
    // below 256, so the high byte is 0.
    const std::string length{'\0', static_cast<char>(values.size() + 4)};
    EXPECT_EQ(data, fromHex("3c") + length + fromHex("07") + values);
    const std::vector<std::int32_t> numbers = messages();
    ASSERT_EQ(numbers.size(), 1U);
    EXPECT_EQ(numbers[0], static_cast<std::int32_t>(DirectPathMessage::NullInNotNullColumn));
    const std::u16string text(diagnostics.getRecord(1)->getErrorTextW());
    EXPECT_NE(text.find(u"loaded as 0"), std::u16string::npos) << "the filling follows the warning";
}

// The column count is a single byte, so 300 columns go as a piece of 255 (ff) and one of 45 (2d).
// The pieces start with 09 and 06 and have no row length, unlike the 3c rows. Both travel in one
// call and count as one row.
TEST_F(DirectPath, ARowOfMoreThan255ColumnsIsCutAndNeverShort) {
    std::vector<DirectPathColumn> columns(300, column(1, 1));
    load.setColumns(columns);
    peer().send(streamReply(1));
    ASSERT_EQ(send({TestRows::Row(300, std::string("a"))}), TTCStatus::Ok) << errors.describe();
    std::string expected = fromHex("09 ff");
    for (int value = 0; value < 255; ++value) {
        // Two literals, because in "\x01a" the letter would be read as a further hex digit and
        // give the single byte 1a.
        expected += "\x01"
                    "a";
    }
    expected += fromHex("06 2d");
    for (int value = 0; value < 45; ++value) {
        expected += "\x01"
                    "a";
    }
    EXPECT_EQ(streamData(receiveCall(peer()).payload, 5), expected);
}

// The first piece takes 2 + 3 + 2000 bytes, which leaves no room in a one-packet stream for the
// second value. The server counts the row only when its last piece has arrived, so the replies
// report 0 and then 1, and rowsLoaded adds up to 1.
TEST_F(DirectPath, ARowThatDoesNotFitGoesOnInTheNextCall) {
    // One packet of stream: 2048 - 10 less the header of 20 bytes.
    load.setColumns({column(8, 100000), column(1, 2000)});
    peer().send(streamReply(0));
    peer().send(streamReply(1));
    const std::string first(2000, 'f');
    const std::string second(1000, 's');
    DirectPathLoadOptions options;
    options.bufferSize = 2048;
    ASSERT_EQ(send({{first, second}}, options), TTCStatus::Ok) << errors.describe();
    const std::string one = streamData(receiveCall(peer()).payload, 5);
    const std::string two = streamData(receiveCall(peer()).payload, 5);
    ASSERT_GT(one.size(), 10U);
    EXPECT_EQ(one, fromHex("09 01 fe 07d0") + first) << "the first piece is cut behind the long value";
    EXPECT_EQ(two, fromHex("06 01 fe 03e8") + second) << "the row goes on with the remaining column";
    EXPECT_EQ(cursor.rowsLoaded, 1U);
}

// The row "abc" must leave no bytes behind: rows 1 and 3 follow each other directly in one stream,
// and the server reports two rows. The tolerance of 1 is not used up.
TEST_F(DirectPath, ARowThatFailsToConvertIsRejectedAndTheLoadGoesOn) {
    load.setColumns({column(2, 22, true, 5)});
    peer().send(streamReply(2));
    DirectPathLoadOptions options;
    options.errorTolerance = 1;
    bool exceeded = false;
    options.toleranceExceeded = &exceeded;
    ASSERT_EQ(send({{"1"}, {"abc"}, {"3"}}, options), TTCStatus::Ok) << errors.describe();
    EXPECT_EQ(streamData(receiveCall(peer()).payload, 5), fromHex("3c 0007 01 02 c102  3c 0007 01 02 c104"));
    EXPECT_EQ(rejected, 1);
    EXPECT_FALSE(exceeded) << "the rejection itself does not count";
    const std::vector<std::int32_t> numbers = messages();
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), static_cast<std::int32_t>(DirectPathMessage::RowRejected)),
              numbers.end());
}

// The digits 0a and 0b of the first row convert before zz fails, so what was already written for
// that row, its first column included, has to be taken back. Only row b is sent. Its long value
// has the two-byte length form even for a single byte, and the row starts with 0c and carries no
// row length.
TEST_F(DirectPath, ALongValueThatFailsInALaterPieceRejectsItsRowWhole) {
    load.setColumns({column(1, 10), column(24, 100000)});
    peer().send(streamReply(1));
    TestRows source({{"a", "0a0bzz"}, {"b", "0c"}}, 106, 2);
    ASSERT_EQ(load.sendRows(source, facts, {&settings, nullptr}, diagnostics, {}), TTCStatus::Ok) << errors.describe();
    EXPECT_EQ(source.rejected, 1);
    EXPECT_EQ(streamData(receiveCall(peer()).payload, 5), fromHex("0c 02 01 62 fe 0001 0c"));
}

// A value of type 1 is not divided between calls, so 3000 bytes can never fit a stream of one
// 2048-byte packet. Waiting for the next call would not help; the row is rejected and the next one
// is loaded.
TEST_F(DirectPath, AValueThatNoStreamHoldsRejectsItsRow) {
    load.setColumns({column(1, 4000), column(24, 100000)});
    peer().send(streamReply(1));
    DirectPathLoadOptions options;
    options.bufferSize = 2048;
    ASSERT_EQ(send({{std::string(3000, 'o'), "ab"}, {"k", "cd"}}, options), TTCStatus::Ok) << errors.describe();
    EXPECT_EQ(streamData(receiveCall(peer()).payload, 5), fromHex("0c 02 01 6b fe 0001 cd"));
    EXPECT_EQ(rejected, 1);
    EXPECT_EQ(messages().back(), static_cast<std::int32_t>(DirectPathMessage::RowRejected));
}

// The null in a NOT NULL text column is loaded as one blank (20) with a warning, which already
// exceeds a tolerance of 0. The load then ends early but still returns Ok; the caller learns of
// the stop only through toleranceExceeded. Rows b and c are not sent.
TEST_F(DirectPath, WarningsBeyondTheirToleranceStopTheLoad) {
    load.setColumns({column(1, 10, false)});
    peer().send(streamReply(1));
    DirectPathLoadOptions options;
    options.warningTolerance = 0;
    bool exceeded = false;
    options.toleranceExceeded = &exceeded;
    ASSERT_EQ(send({{std::nullopt}, {"b"}, {"c"}}, options), TTCStatus::Ok);
    EXPECT_TRUE(exceeded);
    EXPECT_EQ(streamData(receiveCall(peer()).payload, 5), fromHex("3c 0006 01 01 20")) << "the row read is sent";
    EXPECT_EQ(messages().back(), 6166);
}

// Each map entry names, counted from 1, the file field that its column takes: with 2, 3, 1 the row
// a,b,c is sent as b, c, a. A map that goes back, or names a field twice, needs the file to read a
// field again.
TEST_F(DirectPath, AnEarlierFieldMappedToTheLastColumnIsReadAgain) {
    TemporaryDirectory work;
    writeFile(work.file("t.csv"), "a,b,c\nd,e,f\n");
    struct Case {
        std::vector<std::uint32_t> map;
        std::string rows; ///< the stream data of both rows
    };
    const Case cases[] = {
        {{1, 2, 2}, fromHex("3c 000a 03 0161 0162 0162  3c 000a 03 0164 0165 0165")},
        {{2, 3, 1}, fromHex("3c 000a 03 0162 0163 0161  3c 000a 03 0165 0166 0164")},
        {{1, 3, 2}, fromHex("3c 000a 03 0161 0163 0162  3c 000a 03 0164 0166 0165")},
    };
    load.setColumns({column(1, 4), column(1, 4), column(1, 4)});
    for (const Case& sample : cases) {
        SCOPED_TRACE(testing::PrintToString(sample.map));
        cursor.rowsLoaded = 0;
        BulkLoadFile file;
        // The distance of the reference from the array start gives each case its index and so its
        // own log, which keeps the summaries apart.
        const std::string log = work.file("t" + std::to_string(&sample - cases) + ".log");
        ASSERT_EQ(file.openW(std::filesystem::path(work.file("t.csv")).u16string(), std::u16string_view(),
                             std::filesystem::path(log).u16string(), std::nullopt, 0, {}),
                  Status::Ok)
            << errors.describe();
        peer().send(streamReply(2));
        DirectPathLoadOptions options;
        options.columnMap = sample.map;
        options.logFile = &file;
        ASSERT_EQ(load.sendRows(file, facts, {&settings, nullptr}, diagnostics, options), TTCStatus::Ok)
            << errors.describe();
        const std::string data = streamData(receiveCall(peer()).payload, 5);
        EXPECT_EQ(hexFromBytes(bytesOf(std::string_view(data))), hexFromBytes(bytesOf(std::string_view(sample.rows))));
        // A row that the file begins twice, reading an earlier field again after the next row had begun, counts once.
        const std::string summary = readFile(log);
        EXPECT_NE(summary.find("Number of rows read:\t2\n"), std::string::npos) << summary;
        EXPECT_NE(summary.find("Number of failed rows:\t0\n"), std::string::npos) << summary;
    }

    // Only a data file can go back; other sources refuse such a map.
    TestRows rows({{"a", "b", "c"}});
    DirectPathLoadOptions options;
    options.columnMap = {1, 2, 2};
    // No reply is queued for this load, so the refusal has to come before any call is sent.
    EXPECT_EQ(load.sendRows(rows, facts, {&settings, nullptr}, diagnostics, options), TTCStatus::BadArgument);
}

// The two calls differ in one byte, 02 to finish and 01 to abort. Finishing sets the cursor number
// to 0, so the test gives a new one before it aborts; 300 also shows the two-byte form.
TEST_F(DirectPath, TheEndCallFinishesOrAborts) {
    peer().send(streamReply(0));
    ASSERT_EQ(load.finish(), TTCStatus::Ok);
    EXPECT_EQ(receiveCall(peer()).payload, fromHex("038200 01 02 0105 00000001"));
    EXPECT_EQ(cursorId, 0);
    cursorId = 300;
    peer().send(streamReply(0));
    ASSERT_EQ(load.abort(), TTCStatus::Ok);
    EXPECT_EQ(receiveCall(peer()).payload, fromHex("038200 01 01 02012c 00000001"));
}

// The buffer size is turned into whole packets of 2048 bytes, and the call header is taken off
// once, since only the first packet carries it. 4096 gives two packets. A huge size is cut to
// 0xFFFFFF / 2048 = 8191 packets, so the length still fits its three bytes.
TEST_F(DirectPath, TheBufferSizeStaysBetweenOnePacketAnd16MBytes) {
    const std::size_t perPacket = line.call.writeBuffer.capacity() - tnsDataPayloadOffset;
    const std::size_t header = 3 + 2 + 5 + 3 + 4;
    EXPECT_EQ(load.streamCapacity(10), perPacket - header) << "at least one packet";
    EXPECT_EQ(load.streamCapacity(4096), 2 * perPacket - header);
    EXPECT_EQ(load.streamCapacity(std::size_t{1} << 30), (0xFFFFFFU / 2048) * perPacket - header)
        << "the stream length has three bytes";
}

/// A session whose DATA packets carry a SHA-1 digest: every packet of a stream call must carry its own. A second
/// link plays the server's side of the transform: it checks what the client sent and seals the replies.
class SealedDirectPath : public DirectPath {
protected:
    void SetUp() override {
        // The base goes first so that the session has its packet size before sealing is set up on
        // it.
        DirectPath::SetUp();
        ASSERT_EQ(sealing.seal(line.session, line.call.writeBuffer), Status::Ok);
    }

    /// The reply to a stream call, sealed as the server seals it.
    std::string sealedReply(std::uint32_t rows) {
        return sealing.sealed(fromHex("08 00") + statusRecord(0, {}, 3, 0, rows));
    }

    SealedPeer sealing;
};

// Two packets hold less than 4096 bytes of stream, so the 9000-byte value needs three calls, and
// only the last reply reports the row.
TEST_F(SealedDirectPath, EveryPacketOfAStreamCallIsSealed) {
    load.setColumns({column(8, 100000)});
    const std::string value(9000, 'p');
    for (int call = 0; call < 3; ++call) {
        peer().send(sealedReply(call == 2 ? 1 : 0));
    }
    DirectPathLoadOptions options;
    options.bufferSize = 4096;
    ASSERT_EQ(send({{value}}, options), TTCStatus::Ok)
        << errors.describe() << (handler.getLatestError() != nullptr ? handler.getLatestError()->status : 0);
    std::string carried;
    std::size_t packets = 0;
    for (int call = 0; call < 3; ++call) {
        // Each packet is passed to a reader that checks its digest.
        for (;;) {
            // The packets are read here by hand, not with receiveCall, because the digest check
            // needs each one whole, with header and flags. The continued flag is taken from the
            // raw packet.
            const std::string header = peer().receive(tnsHeaderSize);
            const std::string rest = peer().receive(loadBigEndian<std::uint16_t>(header.data()) - tnsHeaderSize);
            const std::optional<std::string> payload = sealing.check(header + rest);
            ASSERT_TRUE(payload) << "packet " << packets;
            ++packets;
            carried += *payload;
            if ((static_cast<std::uint8_t>(rest[1]) & continuedFlag) == 0) {
                break;
            }
        }
    }
    EXPECT_EQ(packets, 5U) << "two calls of two packets each, and the rest";
    // Call headers interrupt the value, so the test looks for a long run and not for all 9000
    // bytes in a row.
    EXPECT_NE(carried.find(std::string(2000, 'p')), std::string::npos);
    EXPECT_EQ(cursor.rowsLoaded, 1U);
}

} // namespace
} // namespace vantorel::test
