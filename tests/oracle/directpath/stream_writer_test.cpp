/*
 * Checks, byte for byte, what DirectPathStreamWriter lays into its buffer: a flag byte, a row
 * length in the short form, a count of values, then the values behind their lengths. Tests prepare
 * a stream, open a row, put values or long pieces, close it and compare data() with the expected
 * bytes. In those bytes flag 12 is a whole row, 9 the first piece of a cut row, 3 a middle piece
 * and 6 the last.
 */
#include "oracle/directpath/stream_writer.h"
#include "tests/oracle/tns/loopback_line.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

std::string bytesText(ByteView bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Borrows the text: a temporary, as in view("ab"), is gone after the statement, so the later
// comparisons need the writer to have copied the bytes.
ByteView view(const std::string& text) {
    return bytesOf(text.data(), text.size());
}

/// A stream of ample room at a level.
DirectPathStreamWriter writer(std::uint16_t level = 300, std::size_t capacity = 1 << 20) {
    DirectPathStreamWriter stream;
    // EXPECT, since gtest's ASSERT macros cannot stand in a function that returns a value.
    EXPECT_TRUE(stream.prepare(capacity, level));
    return stream;
}

TEST(DirectPathStream, ValuesTakeTheLengthFormOfTheirLevel) {
    struct Case {
        std::uint16_t level;
        std::size_t length;
        std::string head;
    };
    // At level 300 a length up to 250 takes one byte, a longer one fe and two big-endian bytes; at
    // level 250 even 10 takes two bytes.
    for (const Case& sample :
         {Case{300, 0, fromHex("00")}, Case{300, 250, fromHex("fa")}, Case{300, 251, fromHex("fe 00fb")},
          Case{300, 300, fromHex("fe 012c")}, Case{300, 65535, fromHex("fe ffff")}, Case{250, 10, fromHex("000a")},
          Case{250, 300, fromHex("012c")}}) {
        SCOPED_TRACE(std::to_string(sample.level) + "/" + std::to_string(sample.length));
        DirectPathStreamWriter stream = writer(sample.level);
        const std::string value(sample.length, 'v');
        ASSERT_TRUE(stream.beginRow(false));
        ASSERT_TRUE(stream.putValue(view(value)));
        stream.endRow();
        EXPECT_EQ(bytesText(stream.data()), fromHex("0c 01") + sample.head + value);
    }
}

TEST(DirectPathStream, NullIsFfOrFfffBelowLevel300) {
    DirectPathStreamWriter stream = writer(300);
    ASSERT_TRUE(stream.beginRow(false));
    ASSERT_TRUE(stream.putNull());
    ASSERT_TRUE(stream.putValue(view("ab")));
    stream.endRow();
    EXPECT_EQ(bytesText(stream.data()), fromHex("0c 02 ff 02 6162"));

    DirectPathStreamWriter old = writer(250);
    ASSERT_TRUE(old.beginRow(true));
    ASSERT_TRUE(old.putNull());
    old.endRow();
    // The length counts the whole row, itself included: 1 flag, 2 length, 1 count and 2 for the
    // null make 6.
    EXPECT_EQ(bytesText(old.data()), fromHex("1c 0006 01 ffff")) << "short form 28 below level 300, length patched";
}

TEST(DirectPathStream, AShortRowCarriesItsLength) {
    DirectPathStreamWriter stream = writer();
    ASSERT_TRUE(stream.beginRow(true));
    ASSERT_TRUE(stream.putValue(view("xyz")));
    ASSERT_TRUE(stream.putNull());
    stream.endRow();
    EXPECT_EQ(bytesText(stream.data()), fromHex("3c 0009 02 03 78797a ff"));
}

TEST(DirectPathStream, ARowOfMoreThan255ColumnsIsCutIntoPiecesOf255Values) {
    struct Case {
        std::size_t columns;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> pieces; // flag, count
    };
    for (const Case& sample : {Case{255, {{12, 255}}}, Case{256, {{9, 255}, {6, 1}}}, Case{300, {{9, 255}, {6, 45}}},
                               Case{600, {{9, 255}, {3, 255}, {6, 90}}}}) {
        SCOPED_TRACE(sample.columns);
        DirectPathStreamWriter stream = writer();
        ASSERT_TRUE(stream.beginRow(false));
        // No new piece is asked for here: putValue has to start one itself once a piece holds 255
        // values.
        for (std::size_t column = 0; column < sample.columns; ++column) {
            ASSERT_TRUE(stream.putValue(view("z")));
        }
        stream.endRow();
        std::string expected;
        for (const auto& [flag, count] : sample.pieces) {
            expected += static_cast<char>(flag);
            expected += static_cast<char>(count);
            // A count of 255 still ends the loop, as value reaches 255 without wrapping.
            for (std::uint8_t value = 0; value < count; ++value) {
                // The hex escape stops at z, which is no hex digit: length 1, then the letter.
                expected += "\x01z";
            }
        }
        EXPECT_EQ(bytesText(stream.data()), expected);
    }
}

TEST(DirectPathStream, ALongValueGoesOnInANewPieceAfter65520Bytes) {
    DirectPathStreamWriter stream = writer();
    const std::string value(70000, 'L');
    ASSERT_TRUE(stream.beginRow(false));
    ASSERT_TRUE(stream.putValue(view("a")));
    ASSERT_TRUE(stream.beginLongPiece(false));
    ByteView rest = view(value);
    // appendLong returns how many bytes it took, here 65520 of 70000; the caller offers the rest
    // again.
    rest = rest.subspan(stream.appendLong(rest));
    EXPECT_EQ(rest.size(), 70000U - directPathLongPieceLimit);
    // The piece limit is used up, not the stream, which has room for a megabyte.
    EXPECT_EQ(stream.longPieceRoom(), 0U);
    stream.endLongPiece();
    ASSERT_TRUE(stream.continueInNewPiece());
    ASSERT_TRUE(stream.beginLongPiece(false));
    rest = rest.subspan(stream.appendLong(rest));
    EXPECT_TRUE(rest.empty());
    stream.endLongPiece();
    stream.endRow();
    // The first piece counts two values, the "a" and the start of the long one; the second carries
    // the remaining 4480 bytes, 1180 in hex.
    EXPECT_EQ(bytesText(stream.data()),
              fromHex("09 02 01 61 fe fff0") + value.substr(0, 65520) + fromHex("06 01 fe 1180") + value.substr(65520));
}

TEST(DirectPathStream, ALongPieceNearTheEndOfTheStreamTakesOneLengthByte) {
    DirectPathStreamWriter stream = writer(300, 100);
    ASSERT_TRUE(stream.beginRow(false));
    ASSERT_TRUE(stream.beginLongPiece(false));
    EXPECT_EQ(stream.longPieceRoom(), 100U - 3) << "flag, count and the single length byte";
    const std::string value(200, 'c');
    EXPECT_EQ(stream.appendLong(view(value)), 97U);
    stream.endLongPiece();
    // Closes the piece as one that goes on, hence flag 09 where endRow would mark the row's end.
    stream.cutPiece();
    EXPECT_EQ(bytesText(stream.data()), fromHex("09 01 61") + value.substr(0, 97));
    EXPECT_EQ(stream.room(), 0U);
}

TEST(DirectPathStream, WhatDoesNotFitIsNotWrittenAndARowRollsBack) {
    DirectPathStreamWriter stream = writer(300, 12);
    ASSERT_TRUE(stream.beginRow(false));
    ASSERT_TRUE(stream.putValue(view("1234")));
    // Needs 1 + 6 bytes where 12 - 7 = 5 are left.
    EXPECT_FALSE(stream.putValue(view("123456")));
    EXPECT_EQ(stream.used(), 7U);
    stream.endRow();
    ASSERT_TRUE(stream.beginRow(false));
    ASSERT_TRUE(stream.putNull());
    // Takes back the second row's flag, count and null byte; the finished first row stays.
    stream.rollbackRow();
    EXPECT_EQ(bytesText(stream.data()), fromHex("0c 01 04 31323334"));
    stream.clear();
    ASSERT_TRUE(stream.continueRow());
    ASSERT_TRUE(stream.putValue(view("9")));
    stream.endRow();
    EXPECT_EQ(bytesText(stream.data()), fromHex("06 01 01 39")) << "a row cut at the end of a stream goes on with 6";
}

TEST(DirectPathStream, AUtf16ClobBelowLevel300HasItsPrefix) {
    DirectPathStreamWriter stream = writer(250, 1000);
    ASSERT_TRUE(stream.beginRow(false));
    ASSERT_TRUE(stream.beginLongPiece(true));
    // The explicit size keeps the leading zero byte, at which a C string would end.
    EXPECT_EQ(stream.appendLong(view(std::string("\0a", 2))), 2U);
    stream.endLongPiece();
    stream.endRow();
    // The prefix fffc00 precedes the two-byte length, which counts only the 2 data bytes.
    EXPECT_EQ(bytesText(stream.data()), fromHex("0c 01 fffc00 0002 0061"));
}

} // namespace
} // namespace vantorel::test
