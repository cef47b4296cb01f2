// The texts of keyset cursors, ROWID text, character boundaries and prefixes, and the local time of a TIMESTAMP WITH
// LOCAL TIME ZONE: what the statement computes from bytes and text alone.

#include "oracle/connection/time_zones.h"
#include "oracle/statement/column_values.h"
#include "oracle/statement/keyset.h"
#include "oracle/statement/lob_stream.h"
#include "oracle/statement/object_lookup.h"
#include "support/codepage/character_converter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantorel::test {
namespace {

std::string narrow(const std::optional<std::u16string>& text) {
    return text ? std::string(text->begin(), text->end()) : "(none)";
}

ByteView bytes(std::string_view text) {
    return bytesOf(text.data(), text.size());
}

struct KeysetCase {
    std::u16string_view select;
    const char* rowIdQuery;
    const char* rowQuery;
};

TEST(KeysetTexts, QueriesOfRowIdsAndOfOneRow) {
    const KeysetCase cases[] = {
        {u"SELECT a, b FROM t WHERE x > 1 ORDER BY a", " SELECT ROWID FROM t WHERE x > 1 ORDER BY a",
         " SELECT a, b FROM t WHERE ROWID = :n1"},
        {u"SELECT a FROM t FOR UPDATE", " SELECT ROWID FROM t FOR UPDATE",
         " SELECT a FROM t WHERE ROWID = :n1 FOR UPDATE"},
        {u"SELECT a FROM t WHERE b = 1 FOR UPDATE", " SELECT ROWID FROM t WHERE b = 1 FOR UPDATE",
         " SELECT a FROM t WHERE ROWID = :n1 FOR UPDATE"},
        // A column named like an aggregate is no call of one.
        {u"SELECT count FROM t", " SELECT ROWID FROM t", " SELECT count FROM t WHERE ROWID = :n1"},
        // Words inside literals, quoted names and comments are no clauses.
        {u"SELECT 'FROM x', \"WHERE\" FROM t -- WHERE\n WHERE c = 'a'", " SELECT ROWID FROM t -- WHERE\n WHERE c = 'a'",
         " SELECT 'FROM x', \"WHERE\" FROM t WHERE ROWID = :n1"},
        {u"SELECT a FROM t GROUP BY a", " SELECT ROWID FROM t GROUP BY a", " SELECT a FROM t WHERE ROWID = :n1"},
        // Nor are those inside q-quoted literals, whose apostrophes need not pair.
        {u"SELECT q'[it's]' a FROM t", " SELECT ROWID FROM t", " SELECT q'[it's]' a FROM t WHERE ROWID = :n1"},
        {u"SELECT a FROM t WHERE b <> Nq'{it's for update}'", " SELECT ROWID FROM t WHERE b <> Nq'{it's for update}'",
         " SELECT a FROM t WHERE ROWID = :n1"},
        {u"SELECT a FROM t WHERE b = q'!x'' FROM!' FOR UPDATE",
         " SELECT ROWID FROM t WHERE b = q'!x'' FROM!' FOR UPDATE", " SELECT a FROM t WHERE ROWID = :n1 FOR UPDATE"},
        // A name may hold "$" and "#": no call of an aggregate.
        {u"SELECT my$max(a) FROM t", " SELECT ROWID FROM t", " SELECT my$max(a) FROM t WHERE ROWID = :n1"},

        {u"SELECT a FROM t WHERE b = :V1", " SELECT ROWID FROM t WHERE b = :V1", " SELECT a FROM t WHERE ROWID = :n1"},
        // Rows without a ROWID of their own make no keyset.
        {u"SELECT COUNT(*) FROM t", nullptr, nullptr},
        {u"SELECT DISTINCT a FROM t", nullptr, nullptr},
        {u"SELECT a FROM t ORDER BY 1", nullptr, nullptr},
        {u"SELECT NVL(MAX(a), 0) FROM t", nullptr, nullptr},
        {u"SELECT a, ROW_NUMBER() OVER (ORDER BY a) FROM t", nullptr, nullptr},
        {u"SELECT a, ROWNUM FROM t", nullptr, nullptr},
        {u"SELECT a FROM t WHERE b IN (SELECT MAX(c) FROM u)", nullptr, nullptr},
        // A marker before WHERE would shift the binds of both queries.
        {u"SELECT :V1, a FROM t WHERE b = :V2", nullptr, nullptr},
        {u"SELECT 1 + 1", nullptr, nullptr},
        {u"UPDATE t SET a = 1", nullptr, nullptr},
        {u"SELECT a) FROM t", nullptr, nullptr},
    };
    for (const KeysetCase& item : cases) {
        SCOPED_TRACE(std::string(item.select.begin(), item.select.end()));
        EXPECT_EQ(narrow(keysetRowIdQuery(item.select)), item.rowIdQuery != nullptr ? item.rowIdQuery : "(none)");
        if (item.rowQuery != nullptr) {
            EXPECT_EQ(narrow(keysetRowQuery(item.select)), item.rowQuery);
        }
    }
    EXPECT_EQ(narrow(keysetRowQuery(u"SELECT a) FROM t")), "(none)");
}

TEST(ObjectNames, OwnerAndNameAsTheServerReadsThem) {
    struct Case {
        std::u16string_view text;
        const char* owner;
        const char* name;
    };
    const Case cases[] = {
        {u"app.emp", "APP", "EMP"},
        {u"emp", "", "EMP"},
        {u"\"App\".\"Emp\"", "App", "Emp"},
        {u"\"App\" . emp", "App", "EMP"},
        {u"app.\"e.mp\"", "APP", "e.mp"},
        {u"\"O'Brien\"", "", "O'Brien"},
        // Malformed: no closing quote, something after the name, an empty part.
        {u"\"App", nullptr, nullptr},
        {u"\"App\" x", nullptr, nullptr},
        {u"app.", nullptr, nullptr},
        {u"a.b.c", nullptr, nullptr},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.text.begin(), item.text.end()));
        OracleObjectName parts;
        const bool split = splitObjectName(item.text, parts);
        EXPECT_EQ(split, item.name != nullptr);
        if (split) {
            EXPECT_EQ(std::string(parts.owner.begin(), parts.owner.end()), item.owner);
            EXPECT_EQ(std::string(parts.name.begin(), parts.name.end()), item.name);
        }
    }
    OracleObjectName parts;
    EXPECT_FALSE(splitObjectName(std::u16string(129, u'A'), parts));
    EXPECT_TRUE(splitObjectName(std::u16string(128, u'A'), parts));
}

TEST(RowidText, ImagesBecomeTheServersBase64) {
    // Object 73001, file 4, block 130, row 5, as the fetch stores type 11: the numbers with their length bytes.
    const std::byte image[20] = {std::byte{1},    std::byte{0},    std::byte{4}, std::byte{0}, std::byte{1},
                                 std::byte{0x1D}, std::byte{0x29}, std::byte{1}, std::byte{4}, std::byte{0},
                                 std::byte{1},    std::byte{0x82}, std::byte{1}, std::byte{5}};
    std::optional<RowidParts> parts;
    ASSERT_TRUE(readRowidImage(ByteView(image), parts));
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->objectNumber, 73001U);
    EXPECT_EQ(parts->fileNumber, 4U);
    EXPECT_EQ(parts->blockNumber, 130U);
    EXPECT_EQ(parts->rowNumber, 5U);
    const RowidText text = formatRowid(*parts);
    EXPECT_EQ(std::string(text.data(), text.size()), "AAAR0pAAEAAAACCAAF");

    // A first byte of 0 and four zero numbers are NULL; a length byte above 4 is malformed.
    const std::byte zeros[20] = {std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0},
                                 std::byte{0}, std::byte{0}, std::byte{0}};
    ASSERT_TRUE(readRowidImage(ByteView(zeros), parts));
    EXPECT_FALSE(parts.has_value());
    const std::byte empty[20] = {};
    ASSERT_TRUE(readRowidImage(ByteView(empty), parts));
    EXPECT_FALSE(parts.has_value());
    const std::byte bad[20] = {std::byte{1}, std::byte{0}, std::byte{9}};
    EXPECT_FALSE(readRowidImage(ByteView(bad), parts));

    const std::byte urowid[13] = {std::byte{1},    std::byte{0}, std::byte{1}, std::byte{0x1D}, std::byte{0x29},
                                  std::byte{0},    std::byte{4}, std::byte{0}, std::byte{0},    std::byte{0},
                                  std::byte{0x82}, std::byte{0}, std::byte{5}};
    const std::optional<RowidParts> fromUrowid = readUrowidImage(ByteView(urowid));
    ASSERT_TRUE(fromUrowid.has_value());
    const RowidText same = formatRowid(*fromUrowid);
    EXPECT_EQ(std::string(same.data(), same.size()), "AAAR0pAAEAAAACCAAF");
    EXPECT_FALSE(readUrowidImage(ByteView(urowid).first(12)).has_value());
}

struct BoundaryCase {
    std::string_view data;
    std::int32_t codePage;
    std::size_t whole;
};

TEST(CharacterBoundaries, AppendsNeverSplitACharacter) {
    const BoundaryCase cases[] = {
        {"abc", codePageUtf8, 3},
        {"ab\xc3", codePageUtf8, 2},
        {"ab\xc3\xa9", codePageUtf8, 4},
        {"a\xe2\x82", codePageUtf8, 1},
        {"a\xf0\x9f\x98", codePageUtf8, 1},
        {"a\xf0\x9f\x98\x80", codePageUtf8, 5},
        {std::string_view("a\x00"
                          "b",
                          3),
         codePageUtf16Le, 2},
        // A high surrogate (D83D) waits for its low one.
        {std::string_view("a\x00\x3d\xd8", 4), codePageUtf16Le, 2},
        {std::string_view("\x00"
                          "a\xd8\x3d",
                          4),
         codePageUtf16Be, 2},
        {std::string_view("a\x00\x3d\xd8\x00\xde", 6), codePageUtf16Le, 6},
        {"\xc3", 4, 1},
    };
    for (const BoundaryCase& item : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(item.data)));
        EXPECT_EQ(characterBoundary(bytes(item.data), item.codePage), item.whole);
    }
}

TEST(TextPrefixes, Utf8CharactersAndTheIntegerPartOfNumbers) {
    EXPECT_EQ(utf8PrefixLength(bytes("a\xc3\xa9\xe2\x82\xac"
                                     "b"),
                               3),
              6U);
    EXPECT_EQ(utf8PrefixLength(bytes("abc"), 5), 3U);
    // A lead byte whose sequence the value cuts counts only what is there.
    EXPECT_EQ(utf8PrefixLength(bytes("a\xf0\x9f"), 2), 3U);

    // Shift_JIS: a two-byte character, then ASCII.
    CharacterConverter converters;
    std::size_t length = 0;
    ASSERT_EQ(charPrefixLength(converters, 17,
                               bytes("\x82\xa0"
                                     "ab"),
                               2, length),
              Status::Ok);
    EXPECT_EQ(length, 3U);
    ASSERT_EQ(charPrefixLength(converters, 17, bytes("ab"), 5, length), Status::Ok);
    EXPECT_EQ(length, 2U);

    // 123.456 into 6 bytes keeps 123.4; into 4 bytes "123" and its terminator; 3 bytes cut the integer part.
    EXPECT_TRUE(integerPartFits("123.456", 6, 1));
    EXPECT_TRUE(integerPartFits("123.456", 4, 1));
    EXPECT_FALSE(integerPartFits("123.456", 3, 1));
    EXPECT_FALSE(integerPartFits("123.456", 6, 2));
    EXPECT_FALSE(integerPartFits("123456", 6, 1));
    // A cut exponent form has lost its exponent.
    EXPECT_FALSE(integerPartFits("1.5E100", 6, 1));
    EXPECT_FALSE(integerPartFits("1.5E-100", 6, 1));
}

TEST(LocalTimeZone, RegionOffsetAppliesFromUtcOnTheDayOfTheValue) {
    // A region one hour east of UTC that moves to two hours on 2020-03-29 01:00 UTC.
    TimeZoneRegion region;
    region.transitions = {{.year = 1970, .month = 1, .day = 1, .offsetHours = 1},
                          {.year = 2020, .month = 3, .day = 29, .hour = 1, .offsetHours = 2}};
    // 2020-03-29 03:30:00 in a database zone of +03:00 is 00:30 UTC, still under +01:00.
    const std::byte before[11] = {std::byte{120}, std::byte{120}, std::byte{3}, std::byte{29},
                                  std::byte{4},   std::byte{31},  std::byte{1}};
    OracleDateTime local;
    ASSERT_TRUE(localTimeOfLtz(ByteView(before).first(7), {3, 0}, &region, {}, local));
    EXPECT_EQ(local.hour, 1);
    EXPECT_EQ(local.minute, 30);
    // One hour later it is 01:30 UTC, under +02:00.
    const std::byte after[7] = {std::byte{120}, std::byte{120}, std::byte{3}, std::byte{29},
                                std::byte{5},   std::byte{31},  std::byte{1}};
    ASSERT_TRUE(localTimeOfLtz(ByteView(after), {3, 0}, &region, {}, local));
    EXPECT_EQ(local.hour, 3);
    EXPECT_EQ(local.minute, 30);
    // Without a region the session's offset less the database's moves it.
    ASSERT_TRUE(localTimeOfLtz(ByteView(after), {3, 0}, nullptr, {1, 0}, local));
    EXPECT_EQ(local.hour, 2);
    EXPECT_EQ(local.day, 29U);
}

} // namespace
} // namespace vantorel::test
