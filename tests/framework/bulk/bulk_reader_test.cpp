/*
 * Checks `BulkLoadFile` by writing data files, descriptions and side files into a temporary
 * directory, reading them back field by field and comparing values, counters, offsets and reported
 * errors. The fixture `BulkReader` keeps the directory and the options; its `open` passes the
 * options on, and `readAll` joins the pieces of a field into one value. Most tests read with
 * blocks of 1 KiB, so that fields, quotes and delimiters fall across block ends even in short
 * files. Later tests reject rows, copy them to a failed-rows file and go back to a recorded
 * offset, where the order of the reader's calls matters.
 */
#include "framework/bulk/bulk_files.h"
#include "framework/bulk/bulk_load_file.h"
#include "framework/bulk/messages.h"
#include "framework/connection/options.h"
#include "framework/diag/errors.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/sandbox.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

// Block sizes in KiB. The small one ends inside the sample rows, the large one of 2 MiB holds a
// whole sample file.
constexpr std::uint32_t smallBlock = 1;
constexpr std::uint32_t largeBlock = 2048;

enum class Encoding { Utf8, Utf16Le, Utf16Be, Windows1252 };

// The name goes into the `codepage` attribute of a description, which tells the reader how the
// data file is encoded.
const char* codePageName(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return "UTF-8";
    case Encoding::Utf16Le:
        return "UTF-16LE";
    case Encoding::Utf16Be:
        return "UTF-16BE";
    case Encoding::Windows1252:
        return "windows-1252";
    }
    return "";
}

// Decodes sequences of one to three bytes, which is all that the texts here need. The input must
// be well-formed and free of four-byte sequences, as there is no branch for them and nothing
// checks the length. E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is 0x20AC, the euro sign.
std::u16string utf16Of(std::string_view utf8) {
    std::u16string units;
    for (std::size_t index = 0; index < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[index]);
        const auto next = [&](std::size_t at) { return static_cast<unsigned char>(utf8[index + at]) & 0x3Fu; };
        if (byte < 0x80) {
            units.push_back(byte);
            index += 1;
        } else if (byte < 0xE0) {
            units.push_back(static_cast<char16_t>((byte & 0x1Fu) << 6 | next(1)));
            index += 2;
        } else {
            units.push_back(static_cast<char16_t>((byte & 0x0Fu) << 12 | next(1) << 6 | next(2)));
            index += 3;
        }
    }
    return units;
}

/// Text as it stands in a data file of the encoding; with `asDelivered` UTF-16 comes little-endian, as the reader
/// hands it out.
std::string encode(std::string_view utf8, Encoding encoding, bool asDelivered = false) {
    std::string bytes;
    switch (encoding) {
    case Encoding::Utf8:
        return std::string(utf8);
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
        // Only a big-endian file that is not meant as delivered has the high byte first. Expected
        // values therefore look the same for both UTF-16 encodings.
        const bool bigEndian = encoding == Encoding::Utf16Be && !asDelivered;
        for (const char16_t unit : utf16Of(utf8)) {
            const char low = static_cast<char>(unit & 0xFF);
            const char high = static_cast<char>(unit >> 8);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    }
    case Encoding::Windows1252:
        for (const char16_t unit : utf16Of(utf8)) {
            // The euro sign is the one character mapped by hand. All others are cut to their low
            // byte, which is right for ASCII and for U+00A0 to U+00FF, such as é at E9.
            bytes.push_back(unit == u'€' ? '\x80' : static_cast<char>(unit));
        }
        return bytes;
    }
    return bytes;
}

// Windows-1252 has no mark, so its files start directly with the first row.
std::string byteOrderMark(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return "\xEF\xBB\xBF";
    case Encoding::Utf16Le:
        return "\xFF\xFE";
    case Encoding::Utf16Be:
        return "\xFE\xFF";
    case Encoding::Windows1252:
        break;
    }
    return "";
}

// The description itself is UTF-8 with a mark, whatever code page it names for the data. `columns`
// is inserted as it stands and must be complete XML elements.
std::string description(std::string_view codePage, std::string_view columns) {
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<table codepage=\"" + std::string(codePage) +
           "\">\n  <row>\n" + std::string(columns) + "  </row>\n</table>\n";
}

// `SampleRows` is built on this order: its third fields hold binary values, which are expected
// without their 0x, and its fourth fields hold the references to side files.
constexpr std::string_view fourColumns = R"(    <column datatype="INTEGER">id</column>
    <column datatype="VARCHAR" length="100000">txt</column>
    <column datatype="VARBINARY" length="10000">bin</column>
    <column datatype="LONGVARCHAR">doc</column>
)";

/// A field as read: its bytes joined from all pieces, or nothing for NULL.
struct ReadField {
    // An empty string and no value are different results: `""` in a file reads as the former,
    // nothing between two delimiters as the latter.
    std::optional<std::string> value;
    // Taken from the first piece of the field.
    std::int32_t codePage = 0;
};
using Rows = std::vector<std::vector<ReadField>>;

/// Values of the rows that a test expects; nothing is NULL.
using Expected = std::vector<std::vector<std::optional<std::string>>>;

// Leaves the code pages out, so that rows read can be compared with `Expected` in one step.
std::vector<std::vector<std::optional<std::string>>> valuesOf(const Rows& rows) {
    Expected values;
    for (const auto& row : rows) {
        values.emplace_back();
        for (const ReadField& field : row) {
            values.back().push_back(field.value);
        }
    }
    return values;
}

class BulkReader : public ErrorTest {
protected:
    // This is the configured size; the tests usually hand their own block size to `open`, which
    // then counts instead.
    BulkReader() { options.readBufferKilobytes = largeBlock; }

    std::string file(std::string_view name) const { return directory.file(name); }

    void write(std::string_view name, std::string_view contents) const { writeFile(directory.path() / name, contents); }

    std::u16string wide(std::string_view name) const { return utf16Of(file(name)); }

    // Tests that write a description beside the data file leave `descriptionName` out; tests that
    // work without one pass an empty name. Changes to `options` have to be made before this call.
    Status open(BulkLoadFile& reader, std::string_view dataName, std::uint32_t kilobytes,
                std::optional<std::u16string> descriptionName = std::nullopt,
                std::optional<std::u16string> failedRows = std::nullopt) {
        return reader.openW(wide(dataName), descriptionName, std::nullopt, failedRows, kilobytes, options);
    }

    /// Reads every field to the end, joining pieces and checking that none is longer than a block.
    Status readAll(BulkLoadFile& reader, Rows& rows) {
        BulkField field;
        for (;;) {
            RETURN_IF_FAILED(reader.readField(field));
            // The end is reported by a successful read, not by a failure, so it has to be asked
            // for before the field is used.
            if (field.atEnd()) {
                return Status::Ok;
            }
            // A first column begins a new row. The test for no rows makes sure that `rows.back()`
            // exists even if reading starts in a later column.
            if (reader.currentColumn() == 1 || rows.empty()) {
                rows.emplace_back();
            }
            ReadField read;
            read.codePage = field.codePage;
            // The value is created before any piece is appended, so that a field of length 0
            // becomes an empty string instead of NULL.
            if (!field.isNull) {
                read.value.emplace();
            }
            for (;;) {
                EXPECT_LE(field.length, reader.blockSize());
                if (read.value) {
                    read.value->append(reinterpret_cast<const char*>(field.data), field.length);
                }
                if (!field.continued) {
                    break;
                }
                // The next piece replaces the contents of `field`, so the bytes of the previous
                // one have to be appended before this call.
                RETURN_IF_FAILED(reader.readField(field));
            }
            rows.back().push_back(read);
        }
    }

    // Uses EXPECT instead of ASSERT because it returns a value. After a failure the rows read so
    // far are still returned, and the caller's comparison shows how far the reader came.
    Rows readRows(std::string_view dataName, std::uint32_t kilobytes,
                  std::optional<std::u16string> descriptionName = std::nullopt) {
        BulkLoadFile reader;
        Rows rows;
        EXPECT_EQ(open(reader, dataName, kilobytes, descriptionName), Status::Ok) << errors.describe();
        EXPECT_EQ(readAll(reader, rows), Status::Ok) << errors.describe();
        return rows;
    }

    // Plain numbers, so that they can be compared with the values of `BulkMessage`.
    std::vector<std::int32_t> numbers() const {
        std::vector<std::int32_t> result;
        for (const MessageId number : errors.numbers()) {
            result.push_back(number.number());
        }
        return result;
    }

    TemporaryDirectory directory;
    BulkOptions options;
};

// ---------------------------------------------------------------------------------------------------------------------
// The same rows whatever the encoding, the block size and where blocks end

/// Rows with every kind of field, behind a first row whose length moves them across the block ends.
class SampleRows {
public:
    // `sideContent` is the side file's content already encoded, byte for byte as it was written.
    SampleRows(Encoding encoding, const std::string& sideContent) : encoding_(encoding) {
        std::string longText;
        std::string longValue;
        // Each part is 48 letters and a quote, doubled in the file and single in the value. Sixty
        // parts make 3000 units in the file and 2940 in the value, longer than two small blocks,
        // so that doubled quotes can be split by a block end.
        for (int part = 0; part < 60; ++part) {
            longText += std::string(48, static_cast<char>('a' + part % 26)) + "\"\"";
            longValue += std::string(48, static_cast<char>('a' + part % 26)) + "\"";
        }
        std::string hex;
        // Each step adds two digits, 0F, 1E, 2D and so on. The 1200 digits are longer than a small
        // block too.
        for (int index = 0; index < 600; ++index) {
            hex += "0123456789ABCDEF"[index % 16];
            hex += "FEDCBA9876543210"[index % 16];
        }
        // The rows mix quoted and unquoted fields, both line ends, blanks around fields, an empty
        // line, and references in different case and spacing. The last row has no line end, so the
        // end of the file has to close it.
        tail_ = encode("1,\"a\"\"b\",,\n"
                       "2,\"\",0x0A1B,\n"
                       "3,\"x,y\nz\r\nw\",0X,{HX LOBFILE \"side.lob\"}\n"
                       "4,\"" +
                           longText + "\",0x" + hex +
                           ",{hx lobfile  \"side.lob\" }\r\n"
                           "  5 ,  abc  ,  0x12  ,  \"  q  \"  \r\n"
                           "\n"
                           "7,\"\xC3\xA9\xE2\x82\xAC\xC3\xBC\",,\n"
                           "9,\"p\"\"q\",\"r\"\"s\"\n"
                           "8,\"end\"",
                       encoding);
        const std::optional<std::string> null;
        // A side file in UTF-16BE is expected in its own byte order, unlike the fields of the data
        // file, which `in` gives little-endian.
        const std::optional<std::string> side = sideContent;
        // Unquoted blanks around a field are dropped and quoted ones kept, as in row 5. A bare 0X
        // is an empty binary value and not NULL. The empty line after row 5 is a row with one NULL
        // field, and a trailing comma adds a NULL field.
        tailValues_ = {
            {in("1"), in("a\"b"), null, null},
            {in("2"), in(""), in("0A1B"), null},
            {in("3"), in("x,y\nz\r\nw"), in(""), side},
            {in("4"), in(longValue), in(hex), side},
            {in("5"), in("abc"), in("12"), in("  q  ")},
            {null},
            {in("7"), in("\xC3\xA9\xE2\x82\xAC\xC3\xBC"), null, null},
            {in("9"), in("p\"q"), in("r\"s")},
            {in("8"), in("end")},
        };
    }

    /// The file, with a first row of `padding` units more.
    std::string text(std::size_t padding) const {
        // The padding lies in front of the tail and is plain ASCII, so one unit more moves all
        // later rows by one byte, or by two in UTF-16.
        return byteOrderMark(encoding_) + encode("0,\"" + std::string(padding, 'p') + "\"\n", encoding_) + tail_;
    }

    // Must be called with the same padding as `text`, as the first row holds it as a value.
    Expected values(std::size_t padding) const {
        Expected values = {{in("0"), in(std::string(padding, 'p'))}};
        values.insert(values.end(), tailValues_.begin(), tailValues_.end());
        return values;
    }

private:
    std::optional<std::string> in(std::string_view utf8) const { return encode(utf8, encoding_, true); }

    Encoding encoding_;
    std::string tail_;
    Expected tailValues_;
};

TEST_F(BulkReader, EveryFileGivesTheSameRowsWithSmallAndLargeBlocks) {
    std::string sideUtf8;
    // The side file runs over two small blocks and is full of quotes, commas and line ends. They
    // must come through as content and not be read as fields or rows.
    for (int line = 0; line < 60; ++line) {
        sideUtf8 += "side \"content\", with commas\nand line ends " + std::to_string(line) + "\n";
    }
    for (const Encoding encoding : {Encoding::Utf8, Encoding::Utf16Le, Encoding::Utf16Be, Encoding::Windows1252}) {
        SCOPED_TRACE(codePageName(encoding));
        const std::string side = encode(sideUtf8, encoding);
        write("side.lob", side);
        const SampleRows sample(encoding, side);
        write("t.xml", description(codePageName(encoding), fourColumns));
        // Moving the rows by one unit at a time puts every marker on a block end once.
        const std::size_t unitsPerBlock = encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be ? 512 : 1024;
        // A small block is 512 units of UTF-16 or 1024 of the other encodings. The 16 paddings
        // more go a little beyond one full cycle.
        for (std::size_t padding = 0; padding < unitsPerBlock + 16; ++padding) {
            write("t.csv", sample.text(padding));
            for (const std::uint32_t kilobytes : {smallBlock, largeBlock}) {
                // In a large block the rows meet no block end, so every 97th padding is enough
                // there, 0, 97, 194 and so on, which keeps the run short.
                if (kilobytes == largeBlock && padding % 97 != 0) {
                    continue;
                }
                SCOPED_TRACE("padding " + std::to_string(padding) + ", KiB " + std::to_string(kilobytes));
                const Rows rows = readRows("t.csv", kilobytes);
                ASSERT_EQ(valuesOf(rows), sample.values(padding));
                if (padding == 0) {
                    BulkLoadFile reader;
                    ASSERT_EQ(open(reader, "t.csv", kilobytes), Status::Ok);
                    // Rows and fields count from 0 here but columns from 1: `rows[3][3]` is the
                    // side file in column 4 of row 3. Its code page is the column's own, while the
                    // text in `rows[1][1]` has that of the table.
                    EXPECT_EQ(rows[3][3].codePage, reader.column(4)->lobCodePage);
                    EXPECT_EQ(rows[1][1].codePage, reader.tableCodePage());
                }
            }
        }
    }
}

TEST_F(BulkReader, RowsCountOnceEachWhateverTheirLineEnds) {
    const struct {
        std::string text;
        Expected values;
    } cases[] = {
        // A leading line end is an empty line like any other.
        {"\nb\n", {{std::nullopt}, {"b"}}},
        {"\r\n\r\nb", {{std::nullopt}, {std::nullopt}, {"b"}}},
        // The last row needs no record delimiter, also when it has one field.
        {"a\nb", {{"a"}, {"b"}}},
        {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"a,\n", {{"a", std::nullopt}}},
        {"a,", {{"a", std::nullopt}}},
        {"", {}},
        {"a\n\n", {{"a"}, {std::nullopt}}},
        // A comment joins lines; a block comment that is no start line keeps its line end.
        {"a,// note\nb\n", {{"a", "b"}}},
        {"/* note */\na\n", {{std::nullopt}, {"a"}}},
        {"/*-----Load Started: 2026-01-02 03:04:05------------------------------*/\na\n", {{"a"}}},
    };
    for (const auto& [text, values] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        write("t.csv", text);
        BulkLoadFile reader;
        ASSERT_EQ(open(reader, "t.csv", smallBlock, u""), Status::Ok);
        Rows rows;
        ASSERT_EQ(readAll(reader, rows), Status::Ok) << errors.describe();
        EXPECT_EQ(valuesOf(rows), values);
        // An empty line counts as a row, while the start line of a failed-rows file does not.
        EXPECT_EQ(reader.rowsRead() - reader.rowsSkipped(), values.size());
        // After the end the row start stands behind the last byte, as no further row begins.
        EXPECT_EQ(reader.rowStart(), text.size());
    }
}

TEST_F(BulkReader, ConfiguredDelimitersDecideWhatABlankAndALineEndAre) {
    options.fieldDelimiter = '\t';
    options.recordDelimiter = ';';
    // The space before b is still dropped, but the carriage return is no longer part of a line end
    // and stays in the value. A quoted semicolon does not end the record. The start line takes the
    // line feed behind it although records end with a semicolon.
    write("t.csv", "a\t b\r;\tc\t;/*-----Load Started: 2026-01-02 03:04:05------------------------------*/\nd\t\"e;\"");
    EXPECT_EQ(valuesOf(readRows("t.csv", smallBlock, u"")),
              (Expected{{"a", "b\r"}, {std::nullopt, "c", std::nullopt}, {"d", "e;"}}));
}

TEST_F(BulkReader, LongUnquotedFieldsEndAtTheirDelimiterWhereverItFalls) {
    // Fields longer than two vector registers, with each delimiter at every offset within them, in both settings.
    for (const bool configured : {false, true}) {
        options.fieldDelimiter = configured ? '\t' : ',';
        // A record delimiter of zero stands for ordinary line ends, as `record` below shows.
        options.recordDelimiter = configured ? ';' : '\0';
        const std::string field(1, options.fieldDelimiter);
        const std::string record = configured ? ";" : "\n";
        for (std::size_t length = 1; length <= 35; ++length) {
            SCOPED_TRACE("length " + std::to_string(length) + (configured ? ", configured" : ""));
            std::string value;
            for (std::size_t index = 0; index < length; ++index) {
                // 0xAC is the comma, 0x2C, with its top bit set. A search that looked at only
                // seven bits would end the field there.
                value.push_back(index % 2 == 0 ? 'v' : '\xAC');
            }
            // Both lengths add up to 36. In the first record the field delimiter moves from offset
            // 1 to 35 while the record delimiter stays at 37; in the next records the delimiters
            // move as well.
            const std::string other(36 - length, 'w');
            write("t.csv", value + field + other + record + other + record + value + field + value);
            EXPECT_EQ(valuesOf(readRows("t.csv", smallBlock, u"")),
                      (Expected{{value, other}, {other}, {value, value}}));
        }
    }
}

TEST_F(BulkReader, MalformedDataFailsWithItsOffset) {
    const auto number = [](BulkMessage message) { return static_cast<std::int32_t>(message); };
    const struct {
        // Literals are split after a byte order mark because a hex escape takes in all hex digits
        // that follow, here the 1. Texts with a zero byte need their length given, or they would
        // end at it.
        std::string bytes;
        Encoding encoding;
        std::int32_t message;
        std::string offset;
    } cases[] = {
        {"1,\"a\"x,2\n", Encoding::Utf8, number(BulkMessage::MalformedField), "offset 5 "},
        {encode("1,\"a\"x,2\n", Encoding::Utf16Le), Encoding::Utf16Le, number(BulkMessage::MalformedField),
         "offset 10 "},
        {"1,\"a\"\r,2\n", Encoding::Utf8, number(BulkMessage::MalformedField), "offset 5 "},
        {"1,{HX LOBFILE side.lob}\n", Encoding::Utf8, number(BulkMessage::MalformedField), "offset 14 "},
        {"1,{HX LOBFILE \"side.lob\"\n", Encoding::Utf8, number(BulkMessage::MalformedField), "offset 24 "},
        {"1,{HX LOBFILE \"side", Encoding::Utf8, number(BulkMessage::MalformedField), "offset 19 "},
        {"1,/* open", Encoding::Utf8, number(BulkMessage::MalformedField), "offset 9 "},
        {"\xFF\xFE"
         "1\n",
         Encoding::Utf8, number(BulkMessage::ByteOrderMarkMismatch), ""},
        {"\xFF\xFE"
         "1\n",
         Encoding::Utf16Be, number(BulkMessage::ByteOrderMarkMismatch), ""},
        {"\xEF\xBB\xBF"
         "1\n",
         Encoding::Windows1252, number(BulkMessage::ByteOrderMarkMismatch), ""},
        {std::string("\xEF\xBB\xBF"
                     "1\n\x00",
                     6),
         Encoding::Utf16Le, number(BulkMessage::ByteOrderMarkMismatch), ""},
        {std::string("\xFF\xFE"
                     "1\x00\n",
                     5),
         Encoding::Utf16Le, number(BulkMessage::MalformedField), "offset 5 "},
    };
    for (const auto& [bytes, encoding, message, offset] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        // The cases share one error list, and a message left from the case before could satisfy
        // the checks below.
        errors.clear();
        write("t.xml", description(codePageName(encoding), "    <column datatype=\"INTEGER\">a</column>\n"));
        write("t.csv", bytes);
        BulkLoadFile reader;
        // A wrong byte order mark does not fail the open. Like malformed fields, it is found by
        // reading.
        ASSERT_EQ(open(reader, "t.csv", smallBlock), Status::Ok) << errors.describe();
        Rows rows;
        EXPECT_EQ(readAll(reader, rows), Status::Failed);
        EXPECT_THAT(numbers(), Contains(message)) << errors.describe();
        // An empty offset leaves an empty text to search for, which every message contains, so
        // those cases check only the number.
        const std::string where = offset.empty() ? "" : offset + "of " + file("t.csv");
        EXPECT_THAT(errors.texts(), Contains(HasSubstr(where))) << errors.describe();
    }
}

TEST_F(BulkReader, SkippedRowsAreReadButNotCounted) {
    std::string longRows;
    for (int row = 1; row <= 5; ++row) {
        // A row takes 703 bytes, so the fourth begins at offset 2109, in the third small block,
        // and skipping three rows has to cross two block ends.
        longRows += "\"" + std::string(700, static_cast<char>('0' + row)) + "\"\n";
    }
    const struct {
        std::string text;
        std::uint32_t skip;
        std::string firstAfter;
        // The rows that remain after skipping. In the third case the line end inside the quotes is
        // part of a value, so the two skipped rows reach up to the one that starts with 3.
        std::uint32_t counted;
    } cases[] = {
        {"1\n2\n3\n4\n5\n", 2, "3", 3},
        {"1\n2\n3\n4\n5", 2, "3", 3},
        {"1,a\n\"2\n\",b\n3,c\n", 2, "3", 1},
        {longRows, 3, std::string(700, '4'), 2},
        {"1\n2\n", 5, "", 0},
        {"1\n2", 5, "", 0},
        {"1\n2", 2, "", 0},
    };
    for (const auto& [text, skip, firstAfter, counted] : cases) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 20)));
        write("t.csv", text);
        BulkLoadFile reader;
        ASSERT_EQ(open(reader, "t.csv", smallBlock, u""), Status::Ok);
        // Skipping more rows than the file has is no failure; the next read then gives the end.
        ASSERT_EQ(reader.skipRows(skip), Status::Ok);
        Rows rows;
        ASSERT_EQ(readAll(reader, rows), Status::Ok) << errors.describe();
        if (!firstAfter.empty()) {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows[0][0].value, firstAfter);
        }
        EXPECT_EQ(rows.size(), counted);
        // When more rows are skipped than exist, both counters must still end equal, or the
        // unsigned difference would wrap around.
        EXPECT_EQ(reader.rowsRead() - reader.rowsSkipped(), counted);
    }
}

TEST_F(BulkReader, AWantedColumnPassesOverTheFieldsBeforeIt) {
    std::string wideRow = "x";
    // Columns divisible by 3 are empty and the others hold v, so that the null flags have a
    // pattern to check. The row is about 2500 bytes long, so passing over it also crosses block
    // ends.
    for (int column = 2; column <= 1500; ++column) {
        wideRow += column % 3 == 0 ? "," : ",v";
    }
    write("t.csv", "a,,c\nd,e\n" + wideRow + ",last\n");
    BulkLoadFile reader;
    ASSERT_EQ(open(reader, "t.csv", smallBlock, u""), Status::Ok);
    BulkField field;
    reader.setWantedColumn(3);
    ASSERT_EQ(reader.readField(field), Status::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data), field.length), "c");
    EXPECT_EQ(reader.currentColumn(), 3u);
    // One flag for each field passed over: a is 0, the empty second field is 1. The wanted field
    // itself has none.
    EXPECT_THAT(reader.passedNullFlags(), ElementsAre(0, 1));
    // The row ends before the wanted column: the next row's first field comes.
    reader.setWantedColumn(5);
    ASSERT_EQ(reader.readField(field), Status::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data), field.length), "d");
    EXPECT_EQ(reader.currentColumn(), 1u);
    reader.setWantedColumn(5);
    // Passes over e, finds the row at its end and gives x, the first field of the wide row.
    ASSERT_EQ(reader.readField(field), Status::Ok);
    // Far more fields than a fixed table would hold are passed over, each with its flag.
    reader.setWantedColumn(1501);
    ASSERT_EQ(reader.readField(field), Status::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data), field.length), "last");
    // Columns 2 to 1500 lie between x and the wanted column, which makes 1499 flags, the first of
    // them for column 2.
    ASSERT_EQ(reader.passedNullFlags().size(), 1499u);
    for (std::uint32_t column = 2; column <= 1500; ++column) {
        ASSERT_EQ(reader.passedNullFlags()[column - 2], column % 3 == 0 ? 1 : 0) << column;
    }
}

TEST_F(BulkReader, SideFilesComeInPiecesOfABlock) {
    write("t.xml", description("UTF-8", "    <column datatype=\"LONGVARBINARY\">b</column>\n"
                                        "    <column datatype=\"INTEGER\">n</column>\n"));
    const struct {
        std::size_t size;
        // A size that is a multiple of the block must not be followed by an empty piece, but an
        // empty file gives one piece of length 0 that is not NULL.
        std::vector<std::size_t> pieces;
    } cases[] = {{1024, {1024}}, {1025, {1024, 1}}, {0, {0}}, {3000, {1024, 1024, 952}}};
    for (const auto& [size, pieces] : cases) {
        SCOPED_TRACE(size);
        std::string content;
        for (std::size_t index = 0; index < size; ++index) {
            // 7 is odd, so the content runs through all 256 byte values before it repeats; zeros,
            // quotes and line ends are among them.
            content.push_back(static_cast<char>(index * 7));
        }
        write("b.lob", content);
        // A reference in a column that the description does not have is text of the table's code page.
        write("t.csv", "{HX LOBFILE \"b.lob\"},1,{HX LOBFILE \"b.lob\"}\n");
        BulkLoadFile reader;
        ASSERT_EQ(open(reader, "t.csv", smallBlock), Status::Ok) << errors.describe();
        BulkField field;
        std::vector<std::size_t> lengths;
        std::string joined;
        do {
            ASSERT_EQ(reader.readField(field), Status::Ok) << errors.describe();
            EXPECT_FALSE(field.isNull);
            EXPECT_EQ(field.codePage, bulkRawCodePage);
            lengths.push_back(field.length);
            joined.append(reinterpret_cast<const char*>(field.data), field.length);
        } while (field.continued);
        EXPECT_EQ(lengths, pieces);
        EXPECT_EQ(joined, content);
        // Takes the number between the two references, so that the loop below starts at column 3.
        ASSERT_EQ(reader.readField(field), Status::Ok);
        do {
            ASSERT_EQ(reader.readField(field), Status::Ok);
            EXPECT_EQ(reader.currentColumn(), 3u);
            EXPECT_EQ(field.codePage, 106);
        } while (field.continued);
    }
}

TEST_F(BulkReader, AReadBufferOfNoSizeOrTooLargeIsTheConfiguredOne) {
    options.readBufferKilobytes = 3;
    write("t.csv", "a\n");
    // 0x400000 KiB are exactly 2^32 bytes, the first size that a 32-bit byte count cannot hold;
    // multiplied by 1024 it would wrap to 0.
    for (const std::uint32_t kilobytes : {0u, 0x400000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(kilobytes);
        BulkLoadFile reader;
        ASSERT_EQ(open(reader, "t.csv", kilobytes, u""), Status::Ok);
        EXPECT_EQ(reader.blockSize(), 3u * 1024);
        Rows rows;
        ASSERT_EQ(readAll(reader, rows), Status::Ok);
        EXPECT_EQ(valuesOf(rows), Expected{{"a"}});
    }
}

TEST_F(BulkReader, AReadErrorIsNeverTheEndOfTheData) {
    // Reading a directory fails, as a damaged disk would.
    std::filesystem::create_directory(directory.path() / "side.lob");
    write("t.csv", "1,{HX LOBFILE \"side.lob\"}\n");
    {
        BulkLoadFile reader;
        ASSERT_EQ(open(reader, "t.csv", smallBlock, u""), Status::Ok);
        Rows rows;
        EXPECT_EQ(readAll(reader, rows), Status::Failed);
        // A failure also has to leave an error behind, as the status alone tells a caller nothing
        // about the cause.
        EXPECT_FALSE(errors.numbers().empty());
    }
    {
        errors.clear();
        BulkLoadFile reader;
        // This file can be opened, but a read at offset 0 fails because nothing is mapped at
        // address 0. The error thus comes from the data file itself and not from a side file.
        ASSERT_EQ(reader.openW(u"/proc/self/mem", u"", std::nullopt, std::nullopt, smallBlock, options), Status::Ok);
        BulkField field;
        EXPECT_EQ(reader.readField(field), Status::Failed);
        EXPECT_FALSE(errors.numbers().empty());
    }
}

TEST_F(BulkReader, AReferenceIsLookedUpBesideTheDataFileFirst) {
    std::filesystem::create_directory(directory.path() / "sub");
    // `s.lob` exists only in `sub`, so it is found only if the name is joined to the data file's
    // directory. The second name is absolute and must be used as it stands.
    write("sub/t.csv", "{HX LOBFILE \"s.lob\"},{HX LOBFILE \"" + file("other.lob") + "\"}\n");
    write("sub/s.lob", "beside");
    write("other.lob", "absolute");
    EXPECT_EQ(valuesOf(readRows("sub/t.csv", smallBlock, u"")), (Expected{{"beside", "absolute"}}));
}

TEST_F(BulkReader, TheReadHookComesBeforeAnyReturnedPieceIsOverwritten) {
    std::string sideUtf8(2500, 's');
    for (const Encoding encoding : {Encoding::Utf8, Encoding::Utf16Be}) {
        SCOPED_TRACE(codePageName(encoding));
        write("side.lob", encode(sideUtf8, encoding));
        write("t.xml", description(codePageName(encoding), fourColumns));
        write("t.csv", SampleRows(encoding, encode(sideUtf8, encoding)).text(700));
        BulkLoadFile reader;
        ASSERT_EQ(open(reader, "t.csv", smallBlock), Status::Ok) << errors.describe();
        // What a caller keeps of the pieces it was given until the hook asks it to take copies.
        std::vector<std::pair<const std::byte*, std::string>> kept;
        int calls = 0;
        // Reads again through the old pointers, so a block overwritten too early shows as a
        // difference. The list is then cleared because the pointers may go stale once the hook
        // returns.
        const auto check = [&] {
            for (const auto& [data, copy] : kept) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), copy.size()), copy);
            }
            kept.clear();
        };
        reader.setReadHook([&] {
            ++calls;
            check();
            return Status::Ok;
        });
        BulkField field;
        ASSERT_EQ(reader.readField(field), Status::Ok);
        while (!field.atEnd()) {
            kept.emplace_back(field.data, std::string(reinterpret_cast<const char*>(field.data), field.length));
            ASSERT_EQ(reader.readField(field), Status::Ok);
        }
        // Pieces given out after the last hook call must still be intact at the end of the data.
        check();
        // Guards against a test that passes because the hook hardly ran.
        EXPECT_GT(calls, 8);
    }
}

TEST_F(BulkReader, AFailingReadHookFailsTheReadAndARejectionCallsNone) {
    write("t.csv", "1,\"" + std::string(3000, 'x') + "\"\n2,\"" + std::string(3000, 'y') + "\"\n3,z\n");
    BulkLoadFile reader;
    ASSERT_EQ(open(reader, "t.csv", smallBlock, u""), Status::Ok);
    int calls = 0;
    reader.setReadHook([&] {
        ++calls;
        return Status::Ok;
    });
    BulkField field;
    ASSERT_EQ(reader.readField(field), Status::Ok);
    // Passes over the rest of row 1, almost 3000 bytes and more than one block, and puts the first
    // field of row 2 into `field`. The hook stays silent here, as the pieces of a rejected row are
    // no longer wanted.
    ASSERT_EQ(reader.rejectRow(field), Status::Ok);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data), field.length), "2");
    // The next block is needed within the long value of row 2.
    reader.setReadHook([] { return fail(Error::General); });
    Status outcome = Status::Ok;
    // Row 2 begins at offset 3005 and the third block ends at 3072, so its long value soon needs
    // another block. Four reads are ample for the failure to show.
    for (int piece = 0; piece < 4 && succeeded(outcome); ++piece) {
        outcome = reader.readField(field);
    }
    EXPECT_EQ(outcome, Status::Failed);
    // Row 2 ends at 6010, so an offset below 5000 shows that reading stopped inside its value and
    // did not run on.
    EXPECT_LT(reader.getReadOffset(), 5000u);
}

// ---------------------------------------------------------------------------------------------------------------------
// Failed rows

TEST_F(BulkReader, RejectedRowsReachTheFailedRowsFileByteForByte) {
    // Spans dozens of small blocks, so that the row has to be copied from the file in full
    // although only a part of it is in memory when it is rejected.
    const std::string longValue(70000, 'L');
    for (const Encoding encoding : {Encoding::Utf8, Encoding::Utf16Be}) {
        SCOPED_TRACE(codePageName(encoding));
        const std::vector<std::string> rowTexts = {
            "1,\"keep\"\n", "2,\"gone \"\"x\"\"\"\r\n", "3,\"keep\"\n", "4,\"" + longValue + "\"\n", "5,\"last\"",
        };
        std::string text = byteOrderMark(encoding);
        for (const std::string& row : rowTexts) {
            text += encode(row, encoding);
        }
        write("t.xml", description(codePageName(encoding), "    <column datatype=\"INTEGER\">a</column>\n"
                                                           "    <column datatype=\"LONGVARCHAR\">b</column>\n"));
        write("t.csv", text);
        // Without this the second encoding would find the file of the first.
        std::filesystem::remove(directory.path() / "failed.csv");
        {
            BulkLoadFile reader;
            ASSERT_EQ(open(reader, "t.csv", smallBlock, std::nullopt, wide("failed.csv")), Status::Ok);
            BulkField field;
            std::vector<std::string> firstFields;
            ASSERT_EQ(reader.readField(field), Status::Ok);
            while (!field.atEnd()) {
                // The number of the row that is due: with no row seen yet it is 1. It is compared
                // in delivered form, which is little-endian for UTF-16.
                const std::string id =
                    encode(std::string(1, static_cast<char>('0' + firstFields.size() + 1)), encoding, true);
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(field.data), field.length), id);
                firstFields.push_back(id);
                if (firstFields.size() == 2 || firstFields.size() == 4 || firstFields.size() == 5) {
                    // Rejected after its first field, or in the middle of its long value.
                    if (firstFields.size() == 4) {
                        ASSERT_EQ(reader.readField(field), Status::Ok);
                        ASSERT_TRUE(field.continued);
                    }
                    // Also reads on: `field` then holds the first field of the next row, or the
                    // end, so the loop goes round without a read of its own.
                    ASSERT_EQ(reader.rejectRow(field), Status::Ok) << errors.describe();
                    continue;
                }
                // Reads the rest of a kept row and stops at the first field of the next one, which
                // leaves `field` in the same state as a rejection does.
                do {
                    ASSERT_EQ(reader.readField(field), Status::Ok);
                } while (!field.atEnd() && reader.currentColumn() != 1);
            }
            EXPECT_EQ(firstFields.size(), 5u);
        }
        const std::string failed = readFile(directory.path() / "failed.csv");
        // The file's own encoding and line ends are expected, so UTF-16BE rows stay big-endian and
        // row 2 keeps its carriage return.
        const std::string rows = encode(rowTexts[1] + rowTexts[3] + rowTexts[4], encoding);
        // Keeps the subtraction in the next lines from wrapping, and shows that something stands
        // before the rows.
        ASSERT_GT(failed.size(), rows.size());
        EXPECT_EQ(failed.substr(failed.size() - rows.size()), rows);
        // Only the start of the first line is compared, as its time differs from run to run.
        EXPECT_EQ(
            failed.substr(0, failed.size() - rows.size()).substr(0, encode("/*-----Load Started: ", encoding).size()),
            encode("/*-----Load Started: ", encoding));
        // The failed-rows file reads as the rows it holds, its start line taking its own line end.
        write("failed.xml", description(codePageName(encoding), "    <column datatype=\"INTEGER\">a</column>\n"
                                                                "    <column datatype=\"LONGVARCHAR\">b</column>\n"));
        const auto in = [&](std::string_view utf8) { return std::optional<std::string>(encode(utf8, encoding, true)); };
        EXPECT_EQ(valuesOf(readRows("failed.csv", smallBlock)),
                  (Expected{{in("2"), in("gone \"x\"")}, {in("4"), in(longValue)}, {in("5"), in("last")}}));
    }
}

TEST_F(BulkReader, ACopyThatCannotReadItsWholeRangeFails) {
    write("t.csv", "1,a\n2,b\n");
    BulkLoadFile reader;
    ASSERT_EQ(open(reader, "t.csv", smallBlock, u"", wide("failed.csv")), Status::Ok);
    BulkField field;
    ASSERT_EQ(reader.readField(field), Status::Ok);
    // The second number is the end of the range and not its length: row 2 is bytes 4 to 7 of a
    // file of 8 bytes.
    EXPECT_EQ(reader.copyToFailedRows(4, 8), Status::Ok);
    EXPECT_EQ(reader.copyToFailedRows(4, 20), Status::Failed);
    EXPECT_THAT(numbers(), Contains(static_cast<std::int32_t>(BulkMessage::DataFileEndsEarly)));
    // A data file cut short under the reader: the rejected row cannot be copied whole.
    std::filesystem::resize_file(directory.path() / "t.csv", 2);
    errors.clear();
    // Both rows were small enough to be read with the first block, yet the copy fails, as it takes
    // the row from the file again.
    EXPECT_EQ(reader.rejectRow(field), Status::Failed);
    EXPECT_THAT(numbers(), Contains(static_cast<std::int32_t>(BulkMessage::DataFileEndsEarly)));
}

TEST_F(BulkReader, WithoutAFailedRowsFileNothingIsCopied) {
    // Nor is the side file of a rejected row opened, so that a missing one cannot fail the rejection.
    write("t.csv", "1,{HX LOBFILE \"missing.lob\"}\n2,b\n");
    BulkLoadFile reader;
    ASSERT_EQ(open(reader, "t.csv", smallBlock, u""), Status::Ok);
    // The range goes far beyond the file, but without a failed-rows file it is not even looked at.
    EXPECT_EQ(reader.copyToFailedRows(0, 100), Status::Ok);
    BulkField field;
    ASSERT_EQ(reader.readField(field), Status::Ok);
    ASSERT_EQ(reader.rejectRow(field), Status::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data), field.length), "2");
}

// ---------------------------------------------------------------------------------------------------------------------
// Re-reading

TEST_F(BulkReader, ARecordedOffsetReadsTheColumnAgain) {
    std::string text;
    // The 40 rows take 4380 bytes, so the recorded offsets lie in five different blocks.
    for (int row = 0; row < 40; ++row) {
        text += std::to_string(row) + ",\"" + std::string(100, 'b') + "\",c" + std::to_string(row) + "\n";
    }
    write("t.csv", text);
    BulkLoadFile reader;
    ASSERT_EQ(open(reader, "t.csv", smallBlock, u""), Status::Ok);
    BulkField field;
    std::string joined;
    // A field whole, from all its pieces.
    const auto next = [&] {
        joined.clear();
        do {
            EXPECT_EQ(reader.readField(field), Status::Ok) << errors.describe();
            joined.append(reinterpret_cast<const char*>(field.data), field.length);
        } while (field.continued);
        return joined;
    };
    for (int row = 0; row < 40; ++row) {
        SCOPED_TRACE(row);
        // The request has to stand before the column is read, as its offset is recorded in
        // passing.
        reader.prepareReread(3);
        next();
        ASSERT_EQ(next(), std::string(100, 'b'));
        const std::string third = next();
        ASSERT_EQ(third, "c" + std::to_string(row));
        const std::uint64_t comma = reader.rereadOffset();
        // The offset is that of the delimiter before the column. In row 0 the comma is at 104,
        // behind `0,` and 102 characters of quoted text.
        ASSERT_EQ(text.substr(comma, third.size() + 1), "," + third);
        // The offset alone does not say which column follows, so the number is passed along for
        // `currentColumn`.
        ASSERT_EQ(reader.seekReadPosition(comma, 3), Status::Ok);
        EXPECT_EQ(next(), third);
        EXPECT_EQ(reader.currentColumn(), 3u);
    }
    // The first column of a row again, here the first row of the file.
    ASSERT_EQ(reader.seekReadPosition(0, 1), Status::Ok);
    EXPECT_EQ(next(), "0");
    // Going back to the first row after all 40 must not count it a second time.
    EXPECT_EQ(reader.rowsRead(), 40u);
}

// As a load does that gives its last column an earlier field again: the reader has begun the next row when it goes
// back, and every row still counts once.
TEST_F(BulkReader, ARowReadAgainCountsOnce) {
    write("t.csv", "a1,b1,c1\na2,b2,c2\na3,b3,c3\n");
    // Row 2, column 3 gives "c2".
    const auto value = [](std::uint32_t row, std::uint32_t column) {
        return std::string(1, static_cast<char>('a' + column - 1)) + std::to_string(row);
    };
    for (const std::uint32_t again : {1U, 2U, 3U}) {
        SCOPED_TRACE(again);
        BulkLoadFile reader;
        ASSERT_EQ(open(reader, "t.csv", smallBlock, u""), Status::Ok);
        BulkField field;
        const auto next = [&] {
            EXPECT_EQ(reader.readField(field), Status::Ok) << errors.describe();
            return field.atEnd() ? std::string("<end>")
                                 : std::string(reinterpret_cast<const char*>(field.data), field.length);
        };
        reader.prepareReread(again);
        for (std::uint32_t row = 1; row <= 3; ++row) {
            if (again > 1) {
                reader.prepareReread(again);
            }
            for (std::uint32_t column = 1; column <= 3; ++column) {
                ASSERT_EQ(next(), value(row, column));
            }
            // Reads one field too far, into the next row or to the end, before going back.
            ASSERT_EQ(next(), row < 3 ? value(row + 1, 1) : "<end>");
            ASSERT_EQ(reader.seekReadPosition(reader.rereadOffset(), again), Status::Ok);
            for (std::uint32_t column = again; column <= 3; ++column) {
                ASSERT_EQ(next(), value(row, column));
            }
            // After row 1 the count is 1, although a2 had already been read before the seek.
            EXPECT_EQ(reader.rowsRead(), row);
            if (again == 1) {
                // The first field of the next row is the very next one read, so the new request
                // has to be made now.
                reader.prepareReread(1);
            }
        }
        EXPECT_EQ(next(), "<end>");
        EXPECT_EQ(reader.rowsRead(), 3U);
    }
}

TEST_F(BulkReader, TheBlockJustLeftIsStillHeldForAReread) {
    std::string text = "\"" + std::string(1000, 'a') + "\",x\n\"" + std::string(1500, 'b') + "\",y\n";
    write("t.csv", text);
    BulkLoadFile reader;
    ASSERT_EQ(open(reader, "t.csv", smallBlock, u""), Status::Ok);
    reader.prepareReread(2);
    BulkField field;
    ASSERT_EQ(reader.readField(field), Status::Ok);
    ASSERT_EQ(reader.readField(field), Status::Ok);
    const std::uint64_t comma = reader.rereadOffset();
    // The first row's quoted text takes bytes 0 to 1001. The x follows at 1003, so the column to
    // be read again lies in the first block.
    ASSERT_EQ(comma, 1002u);
    // The value of row 2 runs from 1006 to 2505, so reading it to its end takes the reader out of
    // the first block.
    do {
        ASSERT_EQ(reader.readField(field), Status::Ok);
    } while (field.continued);
    ASSERT_GE(reader.getReadOffset(), 1024u);
    // From here on the file cannot be read again: the blocks must come from memory.
    std::filesystem::resize_file(directory.path() / "t.csv", 0);
    ASSERT_EQ(reader.seekReadPosition(comma, 2), Status::Ok) << errors.describe();
    ASSERT_EQ(reader.readField(field), Status::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data), field.length), "x");
    ASSERT_EQ(reader.readField(field), Status::Ok);
    // The value starts at 1006 and its first piece ends with the block at 1024, which leaves 18
    // bytes.
    EXPECT_EQ(field.length, 1024u - 1006u);
}

} // namespace
} // namespace vantorel::test
