/*
 * Compares the login records with exact bytes and checks the small text and number conversions
 * around a login. The record tests fill a request, build it and read the result as hex, so two
 * digits stand for one byte and a byte position is doubled before it is used in substr. The
 * remaining tests run tables of inputs through the catalog name quoting and the version
 * conversions. No connection is opened.
 */
#include "tds/connection/catalog_name.h"
#include "tds/connection/login_records.h"
#include "tds/connection/server_version.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/hex.h"

#include <cstdlib>

namespace vantorel::test {
namespace {

// Gives consecutive bytes, so 0x10 yields 10 to 1f and a swapped or shifted byte shows at once in
// the expected hex.
TraceGuid guidOf(std::uint8_t first) {
    TraceGuid guid{};
    for (std::size_t index = 0; index < guid.size(); ++index) {
        guid[index] = static_cast<std::byte>(first + index);
    }
    return guid;
}

TEST(Prelogin, CarriesTheSixOptionsInTheirPlaces) {
    const PreloginRequest request{.encryption = PreloginEncryption::Off,
                                  .threadId = 0x01020304,
                                  .connectionId = guidOf(0x10),
                                  .activityId = guidOf(0x20),
                                  .activitySequence = 7};
    // Each of the first six rows is a token, an offset and a length, the last two big-endian. Six
    // rows of five bytes and the ff terminator make 31 bytes, so the first value starts at 0x1f;
    // adding its length 6 gives the next offset, 0x25. The last value has 0x24 bytes: two ids of
    // 16 and a sequence number of 4. The thread id and the sequence number are little-endian,
    // unlike the rows.
    EXPECT_EQ(hexFromBytes(buildPrelogin(request)), "00001f0006"
                                                    "0100250001"
                                                    "0200260001"
                                                    "0300270004"
                                                    "04002b0001"
                                                    "05002c0024"
                                                    "ff"
                                                    "0b0008340000"
                                                    "00"
                                                    "00"
                                                    "04030201"
                                                    "00"
                                                    "101112131415161718191a1b1c1d1e1f"
                                                    "202122232425262728292a2b2c2d2e2f"
                                                    "07000000");
}

TEST(Prelogin, RandomIdsAreVersionFourAndLeaveTheApplicationsRandAlone) {
    std::srand(42);
    const int expected = std::rand();
    // The same seed again: if making the ids drew from rand or reseeded it, the number after them
    // would no longer equal the expected one.
    std::srand(42);
    const TraceGuid first = makeRandomGuid();
    const TraceGuid second = makeRandomGuid();
    EXPECT_EQ(std::rand(), expected);

    EXPECT_NE(first, second);
    for (const TraceGuid& guid : {first, second}) {
        // The version is the high half of byte 7, not 6, because the third group of a GUID is
        // stored little-endian.
        EXPECT_EQ(std::to_integer<unsigned>(guid[7]) >> 4, 4U) << hexFromBytes(guid);
    }
}

TEST(Login7, RecordOfTds74HoldsEveryFieldAndObfuscatesThePassword) {
    const Login7Request request{.tdsVersion = 0x74000004,
                                .packetSize = 4096,
                                .clientProcessId = 12345,
                                .clientTimeZone = -60,
                                .hostName = u"H",
                                .userName = u"u",
                                .password = u"a",
                                .applicationName = u"A",
                                .serverName = u"S",
                                .language = u"",
                                .database = u"D"};
    SecretBytes record;
    ASSERT_EQ(buildLogin7(request, record), Status::Ok);
    // Numbers are little-endian: the length 0x72 comes first, and the time zone -60 reads
    // c4ffffff. A text reference holds an offset in bytes and a length in characters. The fixed
    // part ends at 0x5e, where the host name starts; five texts of one character take 10 bytes, so
    // "ODBC" starts at 0x68 and the database at 0x70. The empty language shares that offset with
    // length 0. The password byte 61 has its halves swapped to 16 and is then combined with a5 by
    // exclusive or, giving b3; its zero byte gives a5.
    EXPECT_EQ(hexFromBytes(record.view()), "72000000"
                                           "04000074"
                                           "00100000"
                                           "00000000"
                                           "39300000"
                                           "00000000"
                                           "e0030000"
                                           "c4ffffff"
                                           "00000000"
                                           "5e000100"
                                           "60000100"
                                           "62000100"
                                           "64000100"
                                           "66000100"
                                           "00000000"
                                           "68000400"
                                           "70000000"
                                           "70000100"
                                           "00d059ce2898"
                                           "72000000"
                                           "72000000"
                                           "72000000"
                                           "00000000"
                                           "4800"
                                           "7500"
                                           "b3a5"
                                           "4100"
                                           "5300"
                                           "4f00440042004300"
                                           "4400");
}

TEST(Login7, Tds71RecordEndsItsFixedPartAfterTheAttachedFile) {
    const Login7Request request{.tdsVersion = 0x71000000, .hostName = u"H"};
    SecretBytes record;
    ASSERT_EQ(buildLogin7(request, record), Status::Ok);
    const std::string bytes = hexFromBytes(record.view());
    // The fixed part is 86 bytes here, 8 fewer than in the 7.4 record. The texts are "H" and
    // "ODBC", five characters of two bytes, which makes 96 or 0x60 in all.
    ASSERT_EQ(record.view().size(), 86U + 2 * 5);
    EXPECT_EQ(bytes.substr(0, 8), "60000000");
    // The attached-file reference points at the end, and the host name follows at once.
    EXPECT_EQ(bytes.substr(2 * 82, 8), "60000000");
    EXPECT_EQ(bytes.substr(2 * 86, 4), "4800");
}

TEST(Login7, SecurityTokenMarksIntegratedLoginAndComesLast) {
    const std::vector<std::byte> token = bytesFromHex("4e544c4d");
    const Login7Request request{.tdsVersion = 0x74000004, .sspi = token};
    SecretBytes record;
    ASSERT_EQ(buildLogin7(request, record), Status::Ok);
    const std::string bytes = hexFromBytes(record.view());
    // The same byte is 03 in the record without a token, so the token adds the bit 0x80.
    EXPECT_EQ(bytes.substr(2 * 25, 2), "83");
    // The token sits behind the fixed part and "ODBC", with its offset and length.
    EXPECT_EQ(bytes.substr(2 * 78, 8), "66000400");
    // 0x66 is the fixed part of 94 bytes plus 8 for "ODBC". Taking the rest of the record also
    // proves that nothing follows the token.
    EXPECT_EQ(bytes.substr(2 * 0x66), "4e544c4d");
}

TEST(Login7, RecordBeyondItsSixteenBitOffsetsFails) {
    // Every text is checked against its own limit first; a security token can still make the record too long.
    const std::vector<std::byte> token(70000, std::byte{1});
    // 70000 is more than the 65535 that sixteen bits can hold.
    const Login7Request request{.tdsVersion = 0x74000004, .sspi = token};
    const CapturedErrors errors;
    SecretBytes record;
    EXPECT_EQ(buildLogin7(request, record), Status::Failed);
    EXPECT_THAT(errors.states(), testing::ElementsAre("HY000"));
}

TEST(CatalogName, UseGetsOneIdentifierWhateverTheName) {
    const struct {
        std::u16string_view given;
        std::u16string_view sent;
    } cases[] = {
        {u"test", u"[test]"},
        {u"test; DROP TABLE t", u"[test; DROP TABLE t]"},
        {u"a]b", u"[a]]b]"},
        {u"x]; DROP TABLE t --", u"[x]]; DROP TABLE t --]"},
        {u"[test]", u"[test]"},
        {u"[a]]b]", u"[a]]b]"},
        {u"\"my db\"", u"\"my db\""},
        {u"\"a\"\"b\"", u"\"a\"\"b\""},
        // Delimiters that do not enclose the whole name are part of it.
        {u"[a]b]", u"[[a]]b]]]"},
        {u"[x]; DROP TABLE t; --[", u"[[x]]; DROP TABLE t; --[]"},
        {u"\"a\"b\"", u"[\"a\"b\"]"},
        {u"[]", u"[[]]]"},
    };
    // A name that is already one delimited identifier passes unchanged; another is put in brackets
    // with its closing brackets doubled. In [a]b] the inner bracket stands alone, so the whole
    // text is taken as a name and becomes [[a]]b]]]. Double quotes need no doubling inside
    // brackets.
    for (const auto& [given, sent] : cases) {
        EXPECT_EQ(quoteCatalogName(given), sent);
    }
}

TEST(ServerVersion, LoginAcknowledgementGivesTheVersionTexts) {
    EXPECT_EQ(dbmsVersionText(16, 0, 1000), u"16.00.1000");
    EXPECT_EQ(dbmsVersionText(9, 0, 5000), u"09.00.5000");
    // A part too wide for its two or four digits turns into asterisks instead of lengthening the
    // text.
    EXPECT_EQ(dbmsVersionText(100, 5, 12345), u"**.05.****");

    const struct {
        std::uint32_t sent;
        std::uint32_t kept;
    } versions[] = {{0x07010000, 0x71000000}, {0x07000000, 0x70000000}, {0x00000001, 0}, {0x74000004, 0x74000004}};
    // Only the 7.0 and 7.1 forms are rewritten, as 0x07010000 to 0x71000000; 0x74000004 stays as
    // sent, and the unknown value 1 becomes 0.
    for (const auto& [sent, kept] : versions) {
        EXPECT_EQ(normalisedTdsVersion(sent), kept) << std::hex << sent;
    }
}

} // namespace
} // namespace vantorel::test
