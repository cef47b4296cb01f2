/*
 * Checks the files that accompany a bulk load or export: the XML description, the log, the
 * failed-rows file and the side files of long values. Description texts are built in memory or
 * written by the code under test, then parsed, and the resulting columns or the recorded error
 * numbers are compared. Log tests write through a file handle and compare the bytes read back from
 * disk. The last tests open real data files with BulkLoadFile, including a failed-rows file that
 * is fed back in as data. Errors are captured by the fixture, so a helper that is called
 * repeatedly has to clear them between cases.
 */
#include "framework/bulk/bulk_files.h"
#include "framework/bulk/bulk_load_file.h"
#include "framework/bulk/messages.h"
#include "framework/connection/options.h"
#include "framework/convert/bulk_types.h"
#include "support/os/buffered_file.h"
#include "support/os/file.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/child_process.h"
#include "tests/harness/sandbox.h"

#include <sqlext.h>

namespace vantorel::test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::StartsWith;

// Expected for a length of 99999999999, which consists of digits but is too large. The next number
// covers text that is no whole number at all, such as 4x, and also -4, since a length takes no
// sign.
constexpr std::int32_t textOverflow = 2701;
constexpr std::int32_t textNotANumber = 2702;
constexpr std::int32_t unsupportedXmlEncoding = 2806;

std::u16string wide(const std::filesystem::path& path) {
    return path.u16string();
}

std::string document(std::string_view rows, std::string_view tableAttributes = R"( codepage="UTF-8")") {
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<table" + std::string(tableAttributes) + ">\n" +
           std::string(rows) + "</table>\n";
}

std::string oneColumn(std::string_view attributes, std::string_view name = "c") {
    return document("  <row>\n    <column " + std::string(attributes) + ">" + std::string(name) +
                    "</column>\n  </row>\n");
}

// Keeps the order in which the errors were recorded, so callers can match it with ElementsAre as
// well as Contains.
std::vector<std::int32_t> numbersOf(const CapturedErrors& errors) {
    std::vector<std::int32_t> numbers;
    for (const MessageId number : errors.numbers()) {
        numbers.push_back(number.number());
    }
    return numbers;
}

class BulkDescriptionFile : public ErrorTest {
protected:
    // Both resets matter to tests that parse in a loop: an error left from an earlier case could
    // satisfy a later Contains, and columns left in description could be mistaken for new ones.
    Status parse(std::string_view text) {
        errors.clear();
        description = {};
        return parseBulkDescription(text, description);
    }

    BulkDescription description;
};

TEST_F(BulkDescriptionFile, EachMalformedDescriptionGivesItsMessage) {
    const auto message = [](BulkMessage number) { return static_cast<std::int32_t>(number); };
    const struct {
        std::string text;
        std::int32_t number;
        std::string detail;
    } cases[] = {
        {document("  <row><column datatype=\"INTEGER\">a</column></row>\n  <row><column "
                  "datatype=\"INTEGER\">b</column></row>\n"),
         message(BulkMessage::DescriptionStructure), "line 2"},
        {document("  <row>\n  </row>\n"), message(BulkMessage::DescriptionStructure), "line 3"},
        {document("  <rows><column datatype=\"INTEGER\">a</column></rows>\n"),
         message(BulkMessage::DescriptionStructure), "line 2"},
        {document("  <row><column datatype=\"INTEGER\">a</column></row>\n", ""),
         message(BulkMessage::DescriptionStructure), "line 2"},
        {"<?xml version=\"1.0\"?>\n<tables codepage=\"UTF-8\"><row><column datatype=\"BIT\">a</column></row></tables>",
         message(BulkMessage::DescriptionStructure), "line 2"},
        {oneColumn(R"(datatype="INTEGER")", ""), message(BulkMessage::DescriptionStructure), "line 4"},
        {oneColumn(R"(datatype="VARCHAR2" length="3")"), message(BulkMessage::UnknownDataType), "VARCHAR2 of column c"},
        {oneColumn(R"(datatype="UNKNOWN")"), message(BulkMessage::UnknownDataType), "UNKNOWN"},
        {oneColumn(R"(datatype="NUMERIC" precision="5" scale="2")"), message(BulkMessage::UnknownDataType), "NUMERIC"},
        {oneColumn(R"(datatype="TIMESTAMP" scale="3")"), message(BulkMessage::UnknownDataType), "TIMESTAMP"},
        {oneColumn(R"(datatype="DA")"), message(BulkMessage::UnknownDataType), "DA"},
        {oneColumn(R"(length="4")"), message(BulkMessage::AttributeMissing), "datatype of column c"},
        {oneColumn(R"(datatype="VARCHAR" precision="4")"), message(BulkMessage::AttributeMissing), "length"},
        {oneColumn(R"(datatype="DECIMAL" length="5" scale="2")"), message(BulkMessage::AttributeMissing), "precision"},
        {oneColumn(R"(datatype="DECIMAL" precision="5")"), message(BulkMessage::AttributeMissing), "scale"},
        {oneColumn(R"(datatype="TIME")"), message(BulkMessage::AttributeMissing), "scale"},
        {oneColumn(R"(datatype="BIT" nullable="TRUE")"), message(BulkMessage::InvalidNullable),
         "TRUE of the attribute nullable"},
        {oneColumn(R"(datatype="CHAR" length="4" precision="4")"), message(BulkMessage::LengthAndPrecision),
         "precision cannot stand beside length"},
        {oneColumn(R"(datatype="CHAR" length="4" length="5")"), message(BulkMessage::AttributeRepeated), "length of c"},
        {oneColumn(R"(datatype="CLOB" datatype="CHAR")"), message(BulkMessage::UnknownDataType), "CLOB"},
        {oneColumn(R"(datatype="CLOB" datatype="CHAR")"), message(BulkMessage::AttributeRepeated), "datatype of c"},
        {oneColumn(R"(datatype="LONGVARCHAR" externalfilecodepage="UTF-8" externalfilecodepage="UTF-8")"),
         message(BulkMessage::AttributeRepeated), "externalfilececodepage of c"},
        {document("  <row><column datatype=\"BIT\">a</column></row>\n", R"( codepage="UTF-8" codepage="UTF-8")"),
         message(BulkMessage::AttributeRepeated), "codepage of file"},
        {document("  <row><column datatype=\"BIT\">a</column></row>\n", R"( codepage="no-such-page")"),
         message(BulkMessage::UnknownCodePage), "no-such-page of file"},
        {oneColumn(R"(datatype="VARCHAR" length="4" sourcecodepage="IANA4")"), message(BulkMessage::UnknownCodePage),
         "IANA4 of c"},
        {oneColumn(R"(datatype="VARCHAR" length="4x")"), textNotANumber, "line 4"},
        {oneColumn(R"(datatype="VARCHAR" length="-4")"), textNotANumber, "line 4"},
        {oneColumn(R"(datatype="VARCHAR" length="99999999999")"), textOverflow, "line 4"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<table codepage=\"UTF-8\"/>", unsupportedXmlEncoding, ""},
    };
    for (const auto& [text, number, detail] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse(text), Status::Failed);
        // Contains rather than an exact list, because one text can raise several errors. Number
        // and detail are looked up separately, so they need not come from the same error.
        EXPECT_THAT(numbersOf(errors), Contains(number)) << errors.describe();
        EXPECT_THAT(errors.texts(), Contains(HasSubstr(detail))) << errors.describe();
    }
}

// The errors arrive in column order: 6144 is a mere warning that an INTEGER has no use for its
// length, 6140 refuses FLOAT, and 6145 reports the missing length of c. The warning does not stop
// the reading, and neither does the first error.
TEST_F(BulkDescriptionFile, EveryColumnIsExaminedBeforeTheDescriptionIsRefused) {
    const std::string text = document(R"(  <row>
    <column datatype="INTEGER" length="4">a</column>
    <column datatype="FLOAT">b</column>
    <column datatype="VARCHAR">c</column>
  </row>
)");
    EXPECT_EQ(parse(text), Status::Failed);
    EXPECT_THAT(numbersOf(errors), ElementsAre(6144, 6140, 6145)) << errors.describe();
    EXPECT_THAT(errors.states(), ElementsAre("01000", "HY000", "HY000"));
}

TEST_F(BulkDescriptionFile, ColumnsAreReadByTheirTypeRules) {
    // Deviations that the reader accepts are gathered here: a comment ahead of the row, a prefixed
    // attribute on it, field in place of column, type names in mixed case, and attributes that the
    // type does not use.
    const std::string text = document(R"(  <!-- written by hand -->
  <row x:note="prefixed attributes are fine">
    <column datatype="varchar" length="10" sourcecodepage="ISO-8859-1" nullable="false">name</column>
    <field datatype="VarChar" length="20" nullable="true">"quoted"</field>
    <column datatype="UNICODE_LONGVARCHAR" sourcecodepage="UTF-16LE" externalfilecodepage="UTF-8">a&lt;b</column>
    <column datatype="integer" length="4" scale="1" sourcecodepage="UTF-8" colour="red">n</column>
    <column datatype="DECIMAL" precision="12" scale="-2">d</column>
    <column datatype="datetime" scale="3" length="23">t</column>
    <column datatype="LONGVARBINARY" length="100">b</column>
    <column datatype="UNSIGNED_BIGINT">u</column>
  </row>
)",
                                      R"( codepage="UTF-16BE" xmlns:x="urn:x" other="ignored")");
    ASSERT_EQ(parse(text), Status::Ok) << errors.describe();
    // Both byte orders of UTF-16 are stored as page 1014, and swapBytes alone tells them apart.
    // The name is kept as it was written, so it still says UTF-16BE.
    EXPECT_EQ(description.tableCodePage, 1014);
    EXPECT_TRUE(description.swapBytes);
    EXPECT_EQ(description.tableCodePageName, u"UTF-16BE");
    ASSERT_EQ(description.columns.size(), 8U);
    const auto& columns = description.columns;

    EXPECT_EQ(columns[0].name, u"name");
    EXPECT_EQ(columns[0].type, SQL_VARCHAR);
    EXPECT_EQ(columns[0].length, 10U);
    EXPECT_EQ(columns[0].sourceCodePage, 4);
    // With no externalfilecodepage, the side files take over the column's source code page, here
    // 4.
    EXPECT_EQ(columns[0].lobCodePage, 4);
    EXPECT_EQ(columns[0].nullable, SQL_NO_NULLS);
    EXPECT_EQ(columns[0].ordinal, 1);

    // Without a source code page a character column's side files are in the data file's own, unswapped.
    EXPECT_EQ(columns[1].name, u"quoted");
    // Page 1013 carries the big-endian order in the number itself, so 1014 with swapBytes set
    // becomes 1013 here, where no separate flag is stored.
    EXPECT_EQ(columns[1].lobCodePage, 1013);
    EXPECT_EQ(columns[1].nullable, SQL_NULLABLE);

    EXPECT_EQ(columns[2].name, u"a&lt;b");
    EXPECT_EQ(columns[2].type, SQL_WLONGVARCHAR);
    EXPECT_EQ(columns[2].sourceCodePage, 1014);
    EXPECT_EQ(columns[2].lobCodePage, 106);
    EXPECT_EQ(columns[2].lobCodePageName, u"UTF-8");
    // A column that leaves out nullable is reported as unknown and is not assumed to be nullable.
    EXPECT_EQ(columns[2].nullable, SQL_NULLABLE_UNKNOWN);

    // Ignored attributes leave no trace in the result: length="4", scale="1" and the source code
    // page of this integer all end up as zero. Since it is no character column, its side files
    // count as raw.
    EXPECT_EQ(columns[3].type, SQL_C_SLONG);
    EXPECT_EQ(columns[3].length, 0U);
    EXPECT_EQ(columns[3].scale, 0);
    EXPECT_EQ(columns[3].sourceCodePage, 0);
    EXPECT_EQ(columns[3].lobCodePage, bulkRawCodePage);

    EXPECT_EQ(columns[4].type, SQL_DECIMAL);
    // The precision of a DECIMAL is stored in length, so 12 is found there. Its scale may be
    // negative, unlike a length.
    EXPECT_EQ(columns[4].length, 12U);
    EXPECT_EQ(columns[4].scale, -2);

    // Only scale describes a datetime. The length of 23 is dropped with a warning and stays 0 in
    // the result.
    EXPECT_EQ(columns[5].type, SQL_TIMESTAMP);
    EXPECT_EQ(columns[5].scale, 3);
    EXPECT_EQ(columns[5].length, 0U);

    EXPECT_EQ(columns[6].type, SQL_LONGVARBINARY);
    EXPECT_EQ(columns[6].length, 0U);
    EXPECT_EQ(columns[6].lobCodePage, bulkRawCodePage);

    EXPECT_EQ(columns[7].type, SQL_C_UBIGINT);
    // Ordinals count from 1, so the column at index 7 has ordinal 8.
    EXPECT_EQ(columns[7].ordinal, 8);

    // Warnings only: length, scale, sourcecodepage and colour of n, length of t and b.
    EXPECT_THAT(numbersOf(errors), ElementsAre(6144, 6144, 6144, 6144, 6144, 6144));
    // Unknown attributes draw a warning on a column only. The colour of n is among the six, while
    // other on the table and x:note on the row add nothing.
    EXPECT_THAT(errors.texts(), Contains(HasSubstr("colour of column n")));
}

// Covers both overloads: one takes a UTF-16 path, the other a narrow path along with the code page
// it is written in, here 106. A file that cannot be opened fails with its name in the error text.
TEST_F(BulkDescriptionFile, ReadsAFileByName) {
    TemporaryDirectory folder;
    writeFile(folder.path() / "t.xml", oneColumn(R"(datatype="GUID")"));
    ASSERT_EQ(readBulkDescription(wide(folder.file("t.xml")), description), Status::Ok) << errors.describe();
    EXPECT_THAT(description.columns, testing::SizeIs(1));
    EXPECT_EQ(description.tableCodePage, 106);
    ASSERT_EQ(readBulkDescription(folder.file("t.xml"), 106, description), Status::Ok) << errors.describe();
    EXPECT_EQ(description.columns[0].type, SQL_GUID);
    EXPECT_EQ(readBulkDescription(wide(folder.file("missing.xml")), description), Status::Failed);
    EXPECT_THAT(errors.texts(), Contains(HasSubstr("missing.xml")));
}

class BulkDescriptionWriter : public ErrorTest {
protected:
    /// One column of each kind of attribute list, as an export describes them.
    static std::vector<BulkDescribedColumn> columnsOfEveryKind() {
        // Tests address these entries by position, so a new kind should not shift the existing
        // ones. The entry with type -150 has to remain last, because the read-back test removes it
        // with pop_back.
        return {
            {"id", SQL_INTEGER, SQL_C_SLONG, 10, 10, 0, SQL_NO_NULLS},
            {"name", SQL_VARCHAR, SQL_VARCHAR, 20, 0, 0, SQL_NULLABLE, 106, 106},
            {"note", SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, 0, 0, 0, SQL_NULLABLE_UNKNOWN, 1014, 106},
            {"price", SQL_NUMERIC, SQL_NUMERIC, 0, 7, 2, SQL_NULLABLE},
            {"at", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 0, 3, SQL_NULLABLE},
            {"code", SQL_BINARY, SQL_BINARY, 8, 0, 0, SQL_NULLABLE},
            {"blob", SQL_LONGVARBINARY, SQL_LONGVARBINARY, 0, 0, 0, SQL_NULLABLE},
            {"ratio", SQL_FLOAT, SQL_FLOAT, 53, 0, 0, SQL_NULLABLE},
            {"odd", -150, -150, 0, 0, 0, SQL_NULLABLE_UNKNOWN},
        };
    }

    TemporaryDirectory folder;
};

TEST_F(BulkDescriptionWriter, WritesTheLayoutThatLoadsRead) {
    std::string text;
    ASSERT_EQ(formatBulkDescription(1014, columnsOfEveryKind(), text), Status::Ok) << errors.describe();
    // The whole text is compared, so a change in attribute order or spacing shows up as well.
    // Attributes that the type does not need are left out: id has length and precision 10 but is
    // written with neither. A nullability that is unknown is omitted too. externalfilecodepage
    // appears for note, whose two pages are 1014 and 106, and not for name, where both are 106.
    // The type without a name is still written, as UNKNOWN.
    EXPECT_EQ(text, "\xEF\xBB\xBF"
                    R"(<?xml version="1.0" encoding="utf-8"?>
<table codepage="UTF-16LE" xsi:noNamespaceSchemaLocation="http://vantorel.example/ns/bulk/BulkData.xsd" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <row>
    <column datatype="INTEGER" nullable="false">id</column>
    <column datatype="VARCHAR" length="20" sourcecodepage="UTF-8" nullable="true">name</column>
    <column datatype="UNICODE_LONGVARCHAR" sourcecodepage="UTF-16LE" externalfilecodepage="UTF-8">note</column>
    <column datatype="DECIMAL" precision="7" scale="2" nullable="true">price</column>
    <column datatype="DATETIME" scale="3" nullable="true">at</column>
    <column datatype="BINARY" length="8" nullable="true">code</column>
    <column datatype="LONGVARBINARY" nullable="true">blob</column>
    <column datatype="SINGLE_PRECISION" nullable="true">ratio</column>
    <column datatype="UNKNOWN">odd</column>
  </row>
</table>
)");
}

TEST_F(BulkDescriptionWriter, WhatTheExportWritesReadsBack) {
    std::vector<BulkDescribedColumn> columns = columnsOfEveryKind();
    columns.pop_back(); // a type without a name cannot be read back
    const std::u16string path = wide(folder.file("t.xml"));
    // The old content is more than 4096 bytes long, so a writer that overwrote the file without
    // shortening it would leave a tail of dots behind the new document.
    writeFile(folder.path() / "t.xml",
              "an older description, longer than the new one is going to be" + std::string(4096, '.'));
    ASSERT_EQ(writeBulkDescription(path, 1013, columns), Status::Ok) << errors.describe();

    BulkDescription description;
    ASSERT_EQ(readBulkDescription(path, description), Status::Ok) << errors.describe();
    // Not even a warning is allowed: the writer must not produce an attribute that the reader
    // would ignore for that type.
    EXPECT_THAT(errors.numbers(), IsEmpty()) << errors.describe();
    // The table was written with page 1013, which reads back as 1014 with swapBytes set.
    EXPECT_EQ(description.tableCodePage, 1014);
    EXPECT_TRUE(description.swapBytes);
    ASSERT_EQ(description.columns.size(), columns.size());
    const auto& read = description.columns;
    // Types come back as the reader's own choice for the written name, not as the exported value.
    // SQL_INTEGER returns as SQL_C_SLONG, and further down SQL_NUMERIC returns as SQL_DECIMAL with
    // its precision of 7 in length.
    EXPECT_EQ(read[0].type, SQL_C_SLONG);
    EXPECT_EQ(read[0].nullable, SQL_NO_NULLS);
    EXPECT_EQ(read[1].length, 20U);
    // The writer left out externalfilecodepage for this column because it equals the source page.
    // The reader fills in 106 again from sourcecodepage.
    EXPECT_EQ(read[1].lobCodePage, 106);
    EXPECT_EQ(read[2].sourceCodePage, 1014);
    EXPECT_EQ(read[2].lobCodePage, 106);
    EXPECT_EQ(read[3].type, SQL_DECIMAL);
    EXPECT_EQ(read[3].length, 7U);
    EXPECT_EQ(read[3].scale, 2);
    EXPECT_EQ(read[4].type, SQL_TIMESTAMP);
    EXPECT_EQ(read[4].scale, 3);
    EXPECT_EQ(read[5].length, 8U);
    EXPECT_EQ(read[7].type, SQL_REAL);
}

TEST_F(BulkDescriptionWriter, TableCodePagesReadBack) {
    // One valid column is needed even though only the table's page is examined, since a row
    // without columns is refused.
    const BulkDescribedColumn column[] = {{"c", SQL_VARCHAR, SQL_VARCHAR, 4, 0, 0, SQL_NULLABLE, 106, 106}};
    const struct {
        // Of these pages only 1013 changes on the way: it returns as 1014 with the swap flag. The
        // others come back under the number they were written with.
        std::int32_t written, read;
        bool swapped;
    } cases[] = {{4, 4, false},      {106, 106, false},   {1014, 1014, false},
                 {1013, 1014, true}, {2252, 2252, false}, {17, 17, false}};
    for (const auto& [written, read, swapped] : cases) {
        SCOPED_TRACE(written);
        std::string text;
        ASSERT_EQ(formatBulkDescription(written, column, text), Status::Ok) << errors.describe();
        BulkDescription description;
        ASSERT_EQ(parseBulkDescription(text, description), Status::Ok) << errors.describe();
        EXPECT_EQ(description.tableCodePage, read);
        EXPECT_EQ(description.swapBytes, swapped);
    }
}

TEST_F(BulkDescriptionWriter, AnyXmlParserReadsItWhateverTheNamesHold) {
    // The names hold markup characters, both kinds of quotes, a tab, and letters outside ASCII,
    // one of them beyond the 16-bit range of UTF-16.
    const std::vector<std::string> names = {"a<b", "<", "x > y", "say \"hi\"", "it's", "größe", "🙂", "a b\tc"};
    std::vector<BulkDescribedColumn> columns;
    for (const std::string& name : names) {
        columns.push_back({name, SQL_VARCHAR, SQL_VARCHAR, 5, 0, 0, SQL_NULLABLE, 106, 106});
    }
    const std::u16string path = wide(folder.file("names.xml"));
    ASSERT_EQ(writeBulkDescription(path, 106, columns), Status::Ok) << errors.describe();

    // Python's ElementTree serves as an independent XML parser. The option -X utf8 makes its
    // output UTF-8 whatever the locale, which the comparison of größe and the emoji depends on.
    // Each column is printed as name, type and length.
    const std::string parsed = test::run({python(), "-X", "utf8", "-c", R"(
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
print(root.tag, root.get('codepage'))
for column in root.find('row'):
    print(column.text + '|' + column.get('datatype') + '|' + column.get('length'))
)",
                                          folder.file("names.xml")});
    std::string expected = "table UTF-8\n";
    for (const std::string& name : names) {
        // The independent parser decodes entities, so the original names are expected here, not
        // the escaped form that stands in the file.
        expected += name + "|VARCHAR|5\n";
    }
    EXPECT_EQ(parsed, expected);

    // Our own reader takes the names as they stand.
    BulkDescription description;
    ASSERT_EQ(readBulkDescription(path, description), Status::Ok) << errors.describe();
    ASSERT_EQ(description.columns.size(), names.size());
    EXPECT_EQ(description.columns[0].name, u"a&lt;b");
    EXPECT_EQ(description.columns[5].name, u"größe");
}

TEST_F(BulkDescriptionWriter, CodePagesWithoutANameAreRefusedOrNumbered) {
    std::string text;
    // A table page without a name fails the whole description, since its codepage attribute could
    // not be written.
    EXPECT_EQ(formatBulkDescription(999999, columnsOfEveryKind(), text), Status::Failed);
    EXPECT_THAT(errors.texts(), Contains(HasSubstr("Invalid IANAAppCodePage: 999999")));

    const BulkDescribedColumn unnamed[] = {{"c", SQL_CHAR, SQL_CHAR, 4, 0, 0, SQL_NULLABLE_UNKNOWN, 999999, 999999}};
    // A column page without a name does not fail the call. It is written as IANA followed by its
    // number, and only once, because the page of the side files is the same.
    ASSERT_EQ(formatBulkDescription(4, unnamed, text), Status::Ok);
    EXPECT_THAT(text, HasSubstr(R"(<column datatype="CHAR" length="4" sourcecodepage="IANA999999">c</column>)"));
}

TEST(BulkFileNames, FollowTheDataFile) {
    // A load replaces nothing but .csv, in either case, and otherwise appends .xml: t.txt becomes
    // t.txt.xml. An export replaces whatever the last extension is, so a.b.c becomes a.b.xml, and
    // side files use that same stem. A dot at the start of the name or within a directory does not
    // begin an extension, as .csv and dir.d/out show.
    const struct {
        std::u16string_view dataFile, loadDescription, exportDescription, firstSideFile;
    } cases[] = {
        {u"t.csv", u"t.xml", u"t.xml", u"t_000001.lob"},
        {u"dir/T.CSV", u"dir/T.xml", u"dir/T.xml", u"dir/T_000001.lob"},
        {u"t.txt", u"t.txt.xml", u"t.xml", u"t_000001.lob"},
        {u"out", u"out.xml", u"out.xml", u"out_000001.lob"},
        {u"dir.d/out", u"dir.d/out.xml", u"dir.d/out.xml", u"dir.d/out_000001.lob"},
        {u"a.b.c", u"a.b.c.xml", u"a.b.xml", u"a.b_000001.lob"},
        {u".csv", u".csv.xml", u".csv.xml", u".csv_000001.lob"},
        {u"dir/.hidden", u"dir/.hidden.xml", u"dir/.hidden.xml", u"dir/.hidden_000001.lob"},
    };
    for (const auto& [dataFile, loadDescription, exportDescription, firstSideFile] : cases) {
        SCOPED_TRACE(std::filesystem::path(dataFile).string());
        EXPECT_EQ(loadDescriptionName(dataFile), loadDescription);
        EXPECT_EQ(exportDescriptionName(dataFile), exportDescription);
        EXPECT_EQ(lobSideFileName(dataFile, 1), firstSideFile);
    }
    // The number is padded to at least six digits and never cut: 999999 still fits, and 1000000
    // simply makes the name one digit longer.
    EXPECT_EQ(lobSideFileName(u"base.txt", 999999), u"base_999999.lob");
    EXPECT_EQ(lobSideFileName(u"base.txt", 1000000), u"base_1000000.lob");
    EXPECT_EQ(withoutDirectory(std::u16string_view(u"/tmp/x/base_000001.lob")), u"base_000001.lob");
    // A colon ends the directory part just as a slash does, so c:base_000001.lob loses its drive
    // prefix.
    EXPECT_EQ(withoutDirectory(std::string_view("c:base_000001.lob")), "base_000001.lob");
    EXPECT_EQ(directoryPrefixLength(std::u16string_view(u"plain.lob")), 0U);
}

class BulkLog : public ErrorTest {
protected:
    std::string logText() const { return readFile(folder.path() / "log.txt"); }

    // Create with Append lets a test open the log whether or not it exists and has each write land
    // at the end. The check is an EXPECT because the ASSERT macros of GoogleTest cannot be used in
    // a function that returns a value.
    OsFile openLog() {
        OsFile file;
        EXPECT_EQ(bosFileOpen(folder.file("log.txt"), FileOpen::Create | FileOpen::Append, file), Status::Ok);
        return file;
    }

    TemporaryDirectory folder;
};

TEST_F(BulkLog, StartLinesHaveTheirForm) {
    const os_time time{.year = 2024, .month = 3, .day = 7, .hour = 9, .minute = 5, .second = 1};
    EXPECT_EQ(formatBulkDateTime(time), "2024-03-07 09:05:01");
    EXPECT_EQ(bulkLogStartLine(time), "/*-----Load Started: 2024-03-07 09:05:01------------------------------*/\n");
    EXPECT_EQ(bulkLogStartLine(time, false),
              "/*-----Export Started: 2024-03-07 09:05:01------------------------------*/\n");
    EXPECT_EQ(bulkExportStartLine(time), "\n// 2024-03-07 09:05:01\n");
    // The line is 73 characters long with its newline, so the first 72 are exactly the comment. To
    // be recognised, a comment needs the run of dashes and its closing mark; the two negative
    // cases each lack one of them.
    EXPECT_TRUE(isLoadStartComment(std::string_view(bulkLogStartLine(time)).substr(0, 72)));
    EXPECT_TRUE(isLoadStartComment(u"/*-----Load Started: 2024-03-07 09:05:01------------------------------*/"));
    EXPECT_FALSE(isLoadStartComment(std::string_view("/* Load Started: 2024-03-07 09:05:01 */")));
    EXPECT_FALSE(isLoadStartComment(std::string_view("/*-----Load Started: never closed")));

    // Pages 106 and 1015 leave these ASCII bytes as they are. Page 1014 widens each character to
    // two bytes, low byte first; the swap flag or page 1013 puts the zero byte first. The expected
    // strings give their size of 6 because they contain zero bytes, at which a plain literal would
    // end.
    EXPECT_EQ(inDataFileEncoding("/*x", 106, false), "/*x");
    EXPECT_EQ(inDataFileEncoding("/*x", 1015, false), "/*x");
    EXPECT_EQ(inDataFileEncoding("/*x", 1014, false), std::string("/\0*\0x\0", 6));
    EXPECT_EQ(inDataFileEncoding("/*x", 1014, true), std::string("\0/\0*\0x", 6));
    EXPECT_EQ(inDataFileEncoding("/*x", 1013, false), std::string("\0/\0*\0x", 6));

    OsFile log = openLog();
    std::string line;
    // The header carries the current time, so only its pattern can be compared. The line is also
    // handed back to the caller.
    ASSERT_EQ(writeBulkLogHeader(&log, line), Status::Ok);
    EXPECT_THAT(line,
                MatchesRegex(R"(/\*-----Load Started: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}-{30}\*/)"
                             "\n"));
    // 21 characters up to the date, 19 for date and time, 30 dashes, 2 for the closing mark and
    // the newline make 73.
    EXPECT_EQ(line.size(), 73U);
    ASSERT_EQ(writeBulkLogHeader(nullptr, line), Status::Ok);
    ASSERT_EQ(writeBulkLogHeader(&log, line), Status::Ok);
    // Three calls but two lines, 2 x 73 = 146: the call without a log succeeds and writes nothing.
    EXPECT_EQ(logText().size(), 146U);
}

TEST_F(BulkLog, DiagnosticLinesNameRowColumnAndKind) {
    // While this object lives, new errors are recorded in it and not in the fixture's errors,
    // which is how its size reaches 3 below.
    CapturedErrors logged;
    addWarning(MessageId(6144)) << "length"
                                << "n";
    // lastError() means the error added just before, so the position must be set before the next
    // one is added. The third error gets none and is logged with -1 for row and column.
    lastError().setRowNumber(3).setColumnNumber(2);
    addError(MessageId(6124)) << 17 << "t.csv";
    lastError().setRowNumber(4).setColumnNumber(1);
    addError(MessageId(6138)) << 9;

    OsFile log = openLog();
    writeBulkLogErrors(&log, 0, logged);
    // The second argument is the index of the first error to write. Starting at 0 gives three
    // lines and starting at 2 repeats the third, hence four lines from three errors. A null log is
    // passed over.
    writeBulkLogErrors(&log, 2, logged);
    writeBulkLogErrors(static_cast<const OsFile*>(nullptr), 0, logged);
    EXPECT_EQ(logText(), "Row: 3; column: 2; warning: The attribute length of column n is ignored.\n"
                         "Row: 4; column: 1; error: The data file is malformed at byte offset 17 of t.csv.\n"
                         "Row: -1; column: -1; error: The description file is not laid out as a bulk description: "
                         "see its element on line 9.\n"
                         "Row: -1; column: -1; error: The description file is not laid out as a bulk description: "
                         "see its element on line 9.\n");
    // Writing to the log does not consume the errors; they remain for the caller to report.
    EXPECT_EQ(logged.size(), 3U);
}

TEST_F(BulkLog, AnOutOfMemoryConditionComesFirst) {
    CapturedErrors logged;
    addError(MessageId(6169));
    // The memory error is added last and still has to open the log, so its place does not follow
    // from the order of recording.
    logged.addMemoryError();
    OsFile log = openLog();
    writeBulkLogErrors(&log, 0, logged);
    EXPECT_THAT(logText(), StartsWith("*!*!*"));
    EXPECT_THAT(logText(), EndsWith("error: The byte-order mark of the data file does not match the code page of its "
                                    "description.\n"));
}

TEST_F(BulkLog, SummariesCountReadLoadedAndFailedRows) {
    OsFile log = openLog();
    // The failed rows are not passed in but worked out as read minus loaded, here 10 - 8 = 2. The
    // last argument selects the wording of a load or of an export.
    ASSERT_EQ(writeBulkSummary(&log, 10, 8, true), Status::Ok);
    EXPECT_EQ(logText(), "\nNumber of rows read:\t10\n\nNumber of rows loaded:\t8\n\nNumber of failed rows:\t2\n");

    BufferedFile exportLog;
    ASSERT_EQ(exportLog.buffopen(wide(folder.file("export.txt")), "ab"), Status::Ok);
    // This count does not fit in 32 bits, so a narrower type anywhere on the way would print
    // different digits.
    ASSERT_EQ(writeBulkSummary(&exportLog, 5000000000, 5000000000, false), Status::Ok);
    // The buffered file must be closed before the text is read back, since bytes may still be
    // waiting in its buffer.
    ASSERT_EQ(exportLog.buffclose(), Status::Ok);
    EXPECT_EQ(readFile(folder.path() / "export.txt"), "\nNumber of rows read:\t\t5000000000\n\n"
                                                      "Number of rows exported:\t5000000000\n\n"
                                                      "Number of failed rows:\t\t0\n");
    EXPECT_EQ(writeBulkSummary(static_cast<const OsFile*>(nullptr), 1, 1, true), Status::Ok);
}

TEST_F(BulkLog, AFullDiskFailsTheSummaryButNotTheDiagnosticLines) {
    OsFile full;
    // On Linux this device can be opened normally, but each write to it fails for lack of space.
    ASSERT_EQ(bosFileOpen("/dev/full", FileOpen::ReadWrite, full), Status::Ok);
    addError(MessageId(6169));
    const std::size_t before = errors.size();
    // The fixture's errors are both the source of the lines and the place where a new error would
    // be recorded. The unchanged size shows that a diagnostic line that cannot be written is given
    // up silently, without adding to the list being logged.
    writeBulkLogErrors(&full, 0, errors);
    EXPECT_EQ(errors.size(), before);
    // The summary and the header, in contrast, return the failure, and the summary also records an
    // error for it.
    EXPECT_EQ(writeBulkSummary(&full, 10, 8, true), Status::Failed);
    EXPECT_GT(errors.size(), before);
    std::string line;
    EXPECT_EQ(writeBulkLogHeader(&full, line), Status::Failed);
}

/// The rows of a data file as the reader gives them: NULL as "<null>", UTF-16 text narrowed.
std::vector<std::vector<std::string>> readRows(BulkLoadFile& reader) {
    std::vector<std::vector<std::string>> rows;
    // Page 1014 stands for both byte orders of UTF-16. Taking the byte at each even offset gives
    // the character in either case only because the reader delivers fields low byte first. The
    // narrowing is right for ASCII text alone.
    const bool wide = reader.tableCodePage() == 1014;
    BulkField field;
    // A read error ends the loop just as the end of the file does, and the rows so far are
    // returned. Callers notice it through the missing rows and print the captured errors.
    while (reader.readField(field) == Status::Ok && !field.atEnd()) {
        // currentColumn() refers to the field just read. The new row has to be added before
        // rows.back() is used, which would be undefined on an empty list.
        if (reader.currentColumn() == 1) {
            rows.emplace_back();
        }
        std::string value;
        for (std::size_t index = 0; index < field.length; index += wide ? 2 : 1) {
            value += static_cast<char>(field.data[index]);
        }
        rows.back().push_back(field.isNull ? "<null>" : value);
    }
    return rows;
}

TEST_F(BulkLog, AFailedRowsFileLoadsWithoutFalseRows) {
    // A record delimiter of 0 means that rows end with a line feed. The cases pair both kinds of
    // row end with one-byte and two-byte text and with both byte orders.
    const struct {
        std::string_view codePage;
        char recordDelimiter;
        bool bigEndian;
    } cases[] = {{"UTF-8", 0, false}, {"UTF-8", ';', false}, {"UTF-16LE", 0, false}, {"UTF-16BE", ';', true}};
    for (const auto& [codePage, recordDelimiter, bigEndian] : cases) {
        SCOPED_TRACE(std::string(codePage) + " " + (recordDelimiter != 0 ? "with" : "without") + " record delimiter");
        TemporaryDirectory work;
        const std::string description = document("  <row>\n    <column datatype=\"INTEGER\">n</column>\n    <column "
                                                 "datatype=\"VARCHAR\" length=\"9\">s</column>\n  </row>\n",
                                                 " codepage=\"" + std::string(codePage) + "\"");
        writeFile(work.path() / "t.xml", description);
        // The data file is empty because the loads are opened only for what opening does to the
        // failed-rows file.
        writeFile(work.path() / "t.csv", "");
        BulkOptions options;
        options.recordDelimiter = recordDelimiter;
        const std::u16string failedRows = wide(work.file("failed.csv"));
        const std::string end(1, recordDelimiter != 0 ? recordDelimiter : '\n');
        const int32_t tableCodePage = codePage == "UTF-8" ? 106 : 1014;
        // Two loads that each gave up rows; a comment of the user's own keeps its line end, and an empty line is a row
        // of one NULL field.
        for (const std::string_view rows : {"1,\"a\"" + end + "2,b" + end, "/* mine */" + end + end + "3,c" + end}) {
            // Opening the load puts its start comment into the failed-rows file, so it must come
            // before the rows are appended. The test adds those rows itself, in the encoding of
            // the data file, where a load would add the rows it gave up.
            BulkLoadFile load;
            ASSERT_EQ(
                load.openW(wide(work.file("t.csv")), wide(work.file("t.xml")), std::nullopt, failedRows, 1, options),
                Status::Ok)
                << errors.describe();
            OsFile file;
            ASSERT_EQ(bosFileOpen(failedRows, FileOpen::Create | FileOpen::Append, file), Status::Ok);
            const std::string bytes = inDataFileEncoding(rows, tableCodePage, bigEndian);
            ASSERT_EQ(bosFileWrite(file, currentFilePosition, bytesOf(bytes.data(), bytes.size())), Status::Ok);
        }
        // The file begins with the start comment itself, in the table's encoding and without a
        // byte-order mark ahead of it.
        ASSERT_THAT(readFile(work.path() / "failed.csv"),
                    StartsWith(inDataFileEncoding("/*-----Load Started: ", tableCodePage, bigEndian)));

        BulkLoadFile again;
        ASSERT_EQ(again.openW(failedRows, wide(work.file("t.xml")), std::nullopt, std::nullopt, 1, options), Status::Ok)
            << errors.describe();
        // Neither start comment yields a row, not even the second one in the middle of the data.
        // The user's comment leaves its line end behind and so gives one NULL field, the empty
        // line gives another, and 3,c follows.
        EXPECT_THAT(readRows(again), ElementsAre(ElementsAre("1", "a"), ElementsAre("2", "b"), ElementsAre("<null>"),
                                                 ElementsAre("<null>"), ElementsAre("3", "c")))
            << errors.describe();
    }
}

TEST_F(BulkLog, ALobReferenceMayNameAFileAnywhereAndBinarySideFilesAreRaw) {
    TemporaryDirectory data;
    TemporaryDirectory elsewhere;
    writeFile(elsewhere.path() / "x.lob", "far away");
    writeFile(data.path() / "t.xml", document(R"(  <row>
    <column datatype="LONGVARCHAR" sourcecodepage="ISO-8859-1">text</column>
    <column datatype="LONGVARBINARY">bytes</column>
  </row>
)"));
    // The side file lies in a different directory from the data file, so the reference has to be
    // followed by its full path and not joined to the data file's folder.
    const std::string reference = "{HX LOBFILE \"" + elsewhere.file("x.lob") + "\"}";
    // Both columns refer to the same side file, so their bytes are equal and only the reported
    // code page can differ.
    writeFile(data.path() / "t.csv", reference + "," + reference + "\n");
    BulkLoadFile reader;
    ASSERT_EQ(reader.openW(wide(data.file("t.csv")), wide(data.file("t.xml")), std::nullopt, std::nullopt, 1, {}),
              Status::Ok)
        << errors.describe();
    // The bytes of a binary side file are raw, which readers of every driver know as code page 0.
    for (const std::int32_t codePage : {4, 0}) {
        BulkField field;
        ASSERT_EQ(reader.readField(field), Status::Ok) << errors.describe();
        ASSERT_FALSE(field.atEnd());
        // The text is built with an explicit length, so the check does not rely on a terminating
        // zero after the field's data.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data), field.length), "far away");
        EXPECT_EQ(field.codePage, codePage);
    }
}

} // namespace
} // namespace vantorel::test
