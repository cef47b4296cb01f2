/*
 * Checks which writer is chosen for a parameter or a bulk column, judged mainly by the bytes it
 * sends. The parameter tests bind, then let send() create the writer, set the value and return the
 * bytes; the outcome depends on the bound types and size, the direction, the protocol version and
 * the engine's options. The bulk tests fill a set of column records, write the metadata and
 * compare the whole payload of the message. For that they end the message that is already open,
 * clear what was sent, and open a new one when they are done.
 */
#include "tds/types/sort_ids.h"
#include "tds/types/type_table.h"
#include "tests/tds/writers/writer_fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string collation = "0904d00034";

std::string hexOf(std::string_view text) {
    return hexFromBytes(bytesOf(text.data(), text.size()));
}

std::string hexOf(std::u16string_view text) {
    return hexFromBytes(bytesOf(text.data(), 2 * text.size()));
}

// Dumps the integer as it lies in memory, so the result is little-endian on a little-endian host:
// 9000 gives 28230000.
std::string littleEndian32(std::uint32_t value) {
    return hexFromBytes(bytesOf(&value, sizeof value));
}

// Creates a new writer for each value, so a change of binding, version or option takes effect with
// the next send().
class ParameterWriterFactory : public WriterTest {
protected:
    /// Makes the writer of the parameter and sends the value with it.
    std::string send(const void* data, SQLLEN length, std::uint16_t number = 1) {
        std::unique_ptr<DataWriter> writer;
        EXPECT_EQ(createParameterWriter(*statement, engine->writer, number, writer), Status::Ok) << errors.describe();
        // The expectation above does not stop the test, so a missing writer is caught here before
        // it is used. A value that cannot be set gives an empty string too.
        if (!writer || failed(writer->setFromClient(data, length))) {
            return {};
        }
        return parameterBytes(*writer);
    }
};

TEST_F(ParameterWriterFactory, CharacterValueAboveEightThousandBytesTakesTheLongForm) {
    const std::string value(9000, 'a');
    const auto length = static_cast<SQLLEN>(value.size());
    // 9000 is above the 8000 bytes of the short form. The long form puts ffff for the size, then a
    // marker for an unknown total length, a chunk with its own four-byte length, and a zero length
    // as the end.
    bind(1, SQL_C_CHAR, SQL_VARCHAR, value.size());
    EXPECT_EQ(send(value.data(), length),
              "a7ffff" + collation + "feffffffffffffff" + littleEndian32(9000) + hexOf(value) + "00000000");

    // Data in another form is converted, as for the short form.
    bind(2, SQL_C_WCHAR, SQL_VARCHAR, value.size());
    // The bound size chooses the form, not the value: these two characters still go as a chunk.
    // Four bytes of wide text become two in the server's code page.
    EXPECT_EQ(send(u"h\u00e9", 4, 2), "a7ffff" + collation +
                                          "feffffffffffffff"
                                          "02000000"
                                          "68e9"
                                          "00000000");

    // Before TDS 7.2 an input value is a text, carrying the sort id of the server's code page.
    useTdsVersion(0x71000000);
    // The text type has a maximum and an actual length of four bytes each and no chunks, so no
    // zero length follows the data.
    EXPECT_EQ(send(value.data(), length),
              "23" + littleEndian32(9000) + "0904d000" + "34" + littleEndian32(9000) + hexOf(value));

    // One that also returns a value keeps the short form, which refuses what it cannot carry.
    bind(1, SQL_C_CHAR, SQL_VARCHAR, value.size(), 0, SQL_PARAM_INPUT_OUTPUT);
    // The writer is created without error and the value fails, since its 9000 bytes exceed the
    // short form and the lost ones are not blanks.
    EXPECT_EQ(send(value.data(), length), "");
    EXPECT_THAT(errors.states(), ElementsAre("22001"));
}

TEST_F(ParameterWriterFactory, WideAndBinaryValuesTakeTheLongFormByTheirSize) {
    // 4001 units are 8002 bytes, just over the limit, which shows that the limit is counted in
    // bytes and not in units.
    const std::u16string wide(4001, u'x');
    bind(1, SQL_C_WCHAR, SQL_WVARCHAR, wide.size());
    EXPECT_EQ(send(wide.data(), 2 * static_cast<SQLLEN>(wide.size())),
              "e7ffff" + collation + "feffffffffffffff" + littleEndian32(8002) + hexOf(wide) + "00000000");

    const std::string bytes(8001, '\x01');
    bind(1, SQL_C_BINARY, SQL_VARBINARY, bytes.size());
    // Binary data has no collation, so the unknown-length marker comes right behind the size.
    EXPECT_EQ(send(bytes.data(), static_cast<SQLLEN>(bytes.size())), "a5ffff"
                                                                     "feffffffffffffff" +
                                                                         littleEndian32(8001) + hexOf(bytes) +
                                                                         "00000000");

    // A small size on the same parameter brings the short form back, whose five collation bytes
    // are zero where the long form has real ones.
    bind(1, SQL_C_WCHAR, SQL_WVARCHAR, 20);
    EXPECT_EQ(send(u"ab", 4), "e7401f0000000000"
                              "0400" +
                                  hexOf(u"ab"));
}

TEST_F(ParameterWriterFactory, UnicodeStringsPromoteCharacterParameters) {
    // With the option on, wide client data overrides the SQL type: the parameter bound as
    // SQL_VARCHAR goes as e7, unconverted.
    engine->engineOptions.unicodeStringParameterBehavior = true;
    bind(1, SQL_C_WCHAR, SQL_VARCHAR, 10);
    EXPECT_EQ(send(u"ab", 4), "e7401f0000000000"
                              "0400" +
                                  hexOf(u"ab"));

    engine->engineOptions.unicodeStringParameterBehavior = false;
    bind(2, SQL_C_WCHAR, SQL_VARCHAR, 10);
    // With the option off the SQL type holds, and the two units are converted into two narrow
    // bytes.
    EXPECT_EQ(send(u"ab", 4, 2), "a70a00" + collation + "0200" + hexOf("ab"));
}

TEST_F(ParameterWriterFactory, VariantCarriesTheValueOfItsInnerWriter) {
    constexpr SQLSMALLINT sqlVariant = -150;
    // The value byte 0x96 is 150, which scale 2 makes 1.50, and a sign of 0 means negative, so
    // this is -1.50.
    const SQL_NUMERIC_STRUCT numeric{.precision = 5, .scale = 2, .sign = 0, .val = {0x96}};
    const std::int32_t five = 5;
    struct Case {
        SQLSMALLINT cType;
        const void* data;
        SQLLEN length;
        std::string expected;
    };
    // The lengths count the base type, the count of properties, the properties and the data: wide
    // text has 2 + 7 + 4 = 13, or 0d. The empty text has 2 + 7 = 9 and states a maximum length of
    // 0 where the other texts state 8000.
    const Case cases[] = {
        {SQL_C_CHAR, "abc", 3,
         "62"
         "0c000000"
         "0c000000"
         "a707" +
             collation + "401f" + hexOf("abc")},
        {SQL_C_CHAR, "", 0,
         "62"
         "09000000"
         "09000000"
         "a707" +
             collation + "0000"},
        {SQL_C_WCHAR, u"ab", 4,
         "62"
         "0d000000"
         "0d000000"
         "e707" +
             collation + "401f" + hexOf(u"ab")},
        {SQL_C_BINARY, "\x01\x02", 2,
         "62"
         "06000000"
         "06000000"
         "a502"
         "401f"
         "0102"},
        {SQL_C_SLONG, &five, 4,
         "62"
         "06000000"
         "06000000"
         "3800"
         "05000000"},
        {SQL_C_NUMERIC, &numeric, sizeof numeric,
         "62"
         "15000000"
         "15000000"
         "6a02"
         "050200"
         "96000000000000000000000000000000"},
    };
    for (const Case& given : cases) {
        bind(1, given.cType, sqlVariant, 8000);
        EXPECT_EQ(send(given.data, given.length), given.expected) << given.cType << errors.describe();
    }
    EXPECT_THAT(errors.states(), IsEmpty());
}

TEST_F(ParameterWriterFactory, KeyOfAPositionedStatementIsSentLikeAParameter) {
    // A positioned statement without markers of its own sends the keys of the row as its parameters.
    auto keys = std::make_unique<SswpCofC>(*connection);
    keys->setRecordTotal(1);
    // Record 0 is the first key and goes as parameter number 1, the number that send() uses by
    // default. The test binds nothing, so the description can come only from here.
    SswpCofCRecord& key = keys->record(0);
    key.cType = SQL_C_CHAR;
    key.setType(SQL_VARCHAR);
    key.length = key.boundColumnSize = 9000;
    // Only the owner of the key set changes hands; the set stays where it is, so the reference to
    // the key remains valid for the check below.
    statement->added.keys = std::move(keys);
    const std::string value(9000, 'k');
    EXPECT_EQ(send(value.data(), static_cast<SQLLEN>(value.size())),
              "a7ffff" + collation + "feffffffffffffff" + littleEndian32(9000) + hexOf(value) + "00000000");
    // Making or using the writer also records on the key the code page in which its text was sent.
    EXPECT_EQ(key.value.wireCodePage, 2252);

    // A key sent before TDS 7.2 as a text.
    useTdsVersion(0x71000000);
    // The maximum comes from the key's size, 9000, while the actual length is that of the value,
    // 2.
    EXPECT_EQ(send("kk", 2), "23" + littleEndian32(9000) + "0904d000" + "34" + littleEndian32(2) + hexOf("kk"));
}

TEST_F(ParameterWriterFactory, TypeWithoutAWriterIsRefused) {
    bind(1, SQL_C_CHAR, SQL_INTERVAL_DAY, 2);
    std::unique_ptr<DataWriter> writer;
    // Creation itself fails, so the pointer stays empty and there is no writer to send with.
    EXPECT_EQ(createParameterWriter(*statement, engine->writer, 1, writer), Status::Failed);
    EXPECT_FALSE(writer);
    EXPECT_THAT(errors.states(), ElementsAre("HY004"));
}

TEST(SortIds, FollowTheServersCodePage) {
    // 52 is 0x34, the last byte of the collation that the tests above expect.
    EXPECT_EQ(sortIdForCodePage(2252), 52);
    EXPECT_EQ(sortIdForCodePage(2000000038), 205);
    // 0 is the answer here for a code page without a sort id.
    EXPECT_EQ(sortIdForCodePage(106), 0);
}

// Builds the column records of a bulk load's target table by hand, without asking a server for
// them.
class BulkColumns : public WriterTest {
protected:
    // Makes a nullable, writable column and returns its record, so that a test can change what
    // differs. The record has to exist before it is fetched. The tests finish with one record
    // before they add the next, and so hold no reference across a growth of the set.
    SswpIRDRecord& column(std::size_t number, std::uint8_t tdsType, SQLSMALLINT sqlType, std::u16string name) {
        target.ensureRecord(number);
        SswpIRDRecord& record = target.record(number);
        record.value.wire.tdsType = tdsType;
        record.setType(sqlType);
        record.name = std::move(name);
        record.nullable = SQL_NULLABLE;
        record.updatable = SQL_ATTR_WRITE;
        return record;
    }

    SswpIRD target{*connection, *statement};
};

TEST_F(BulkColumns, MetadataDescribesTheColumnsThatTakePart) {
    // Left out below because it is named as the excluded identity column; the third column is left
    // out because it is read-only.
    column(1, 0x38, SQL_INTEGER, u"id").flags.autoUnique = true;
    SswpIRDRecord& name = column(2, 0xE7, SQL_WLONGVARCHAR, u"name");
    // The type row of nvarchar(max) makes this a long column, announced with the size ffff.
    name.value.typeRow = &tdsTypeRow(TdsRow::NVarCharMax);
    column(3, 0x38, SQL_INTEGER, u"twice").updatable = SQL_ATTR_READONLY;
    SswpIRDRecord& amount = column(4, 0x6E, SQL_DECIMAL, u"amount");
    amount.precision = 19;
    amount.nullable = SQL_NO_NULLS;

    // Indexed by column number, so four columns need five places and the first stays unused.
    std::vector<std::unique_ptr<DataWriter>> writers(5);
    // Ends the open message and drops its bytes, so that the payload compared below holds the
    // metadata alone.
    ASSERT_EQ(engine->writer.endMessage(), Status::Ok);
    engine->wire.sent.clear();
    ASSERT_EQ(writeBulkColumnMetadata(*statement, engine->writer, target, {.excludedIdentity = 1}, writers), Status::Ok)
        << errors.describe();
    ASSERT_EQ(engine->writer.endMessage(), Status::Ok);
    // The count is 2, for the columns that take part. The flags are 0500 for the nullable column
    // and 0400 for the other, and the byte before a name counts its characters, not its bytes.
    EXPECT_EQ(messagePayload(engine->wire.sent, false), "81"
                                                        "0200"
                                                        "00000000"
                                                        "0500"
                                                        "e7ffff" +
                                                            collation + "04" + hexOf(u"name") +
                                                            "00000000"
                                                            "0400"
                                                            "6e08"
                                                            "06" +
                                                            hexOf(u"amount"));
    EXPECT_TRUE(writers[2] && writers[2]->isLongData());
    EXPECT_TRUE(writers[4] && !writers[4]->isLongData());
    // Columns left out keep their place in the vector, but it stays empty.
    EXPECT_FALSE(writers[1] || writers[3]);
    EXPECT_THAT(errors.states(), IsEmpty());
    beginMessage();
}

TEST_F(BulkColumns, TextColumnNamesNoTableWithASixteenBitZeroInEveryVersion) {
    column(1, 0x23, SQL_LONGVARCHAR, u"t").octetLength = 0x7FFFFFFF;
    const std::string text = "23"
                             "ffffff7f" +
                             collation;
    // The versions differ in the field after the column count: four zero bytes for the newer one
    // and two for the older. The empty table name is 0000 in both.
    for (const auto& [version, described] : {std::pair{0x74000004U, "00000000"
                                                                    "0500" +
                                                                        text + "0000"},
                                             std::pair{0x71000000U, "0000"
                                                                    "0500" +
                                                                        text + "0000"}}) {
        engine->settings.tdsVersion = version;
        std::vector<std::unique_ptr<DataWriter>> writers(2);
        ASSERT_EQ(engine->writer.endMessage(), Status::Ok);
        engine->wire.sent.clear();
        ASSERT_EQ(writeBulkColumnMetadata(*statement, engine->writer, target, {}, writers), Status::Ok);
        ASSERT_EQ(engine->writer.endMessage(), Status::Ok);
        EXPECT_EQ(messagePayload(engine->wire.sent, false), "81"
                                                            "0100" +
                                                                described + "01" + hexOf(u"t"))
            << version;
        EXPECT_TRUE(writers[1] && writers[1]->isLongData());
        // Opens the message that the next round ends at its start.
        beginMessage();
    }
}

} // namespace
} // namespace vantorel::test
