// The export of a table with every SQL Server type, through tdswire against the stand-in server.

#include "tests/framework/bulk/bulk_functions.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace vantorel::test {
namespace {

constexpr SQLINTEGER utf8Page = 106;
// Passed for both tolerances, so that neither errors nor warnings end an export early.
constexpr SQLUINTEGER noLimit = 0xFFFF'FFFFU;

/// A column of the table and its three rows: values, NULL, and the type's empty value. An expected field that is null
/// is the column's text through SQLGetData.
struct TypeColumn {
    const char* type;
    // This and the empty value are pasted into the INSERT as they stand, so they are SQL literals
    // with their own quotes and N prefix.
    const char* value;
    const char* empty;
    // Text and binary columns spell their field out, because the file puts quotes around text and
    // 0x before binary values. The char(10) and binary(4) values are expected without padding,
    // while the trailing blank of 'x,y ' stays.
    const char* exported;
    // An empty text is a pair of quotes, which keeps it apart from NULL, a field with nothing in
    // it.
    const char* exportedEmpty;
};

const TypeColumn columns[] = {
    {"bit", "1", "0", nullptr, nullptr},
    {"tinyint", "255", "0", nullptr, nullptr},
    {"smallint", "-32768", "0", nullptr, nullptr},
    {"int", "-2147483648", "0", nullptr, nullptr},
    {"bigint", "-9223372036854775808", "0", nullptr, nullptr},
    {"real", "1.5", "0", nullptr, nullptr},
    {"float", "-2.25", "0", nullptr, nullptr},
    {"decimal(38, 0)", "12345678901234567890123456789012345678", "0", nullptr, nullptr},
    {"numeric(38, 10)", "-1.5", "0", nullptr, nullptr},
    {"money", "922337203685477.5807", "0", nullptr, nullptr},
    {"smallmoney", "-214748.3648", "0", nullptr, nullptr},
    {"char(10)", "'a\"b'", "''", "\"a\"\"b\"", "\"\""},
    {"varchar(8000)", "'x,y '", "''", "\"x,y \"", "\"\""},
    {"nchar(10)", "N'\xC3\xA4\xE2\x82\xAC'", "N''", "\"\xC3\xA4\xE2\x82\xAC\"", "\"\""},
    {"nvarchar(4000)", "N'\xF0\x9F\x98\x80 '", "N''", "\"\xF0\x9F\x98\x80 \"", "\"\""},
    {"varchar(max)", "'max'", "''", "\"max\"", "\"\""},
    {"nvarchar(max)", "N'n''max'", "N''", "\"n'max\"", "\"\""},
    {"binary(4)", "0x0A0B", "0x", "0x0A0B", "0x"},
    {"varbinary(8000)", "0x0A0B0000", "0x", "0x0A0B0000", "0x"},
    {"varbinary(max)", "0x00FF", "0x", "0x00FF", "0x"},
    {"text", "'text'", "''", "\"text\"", "\"\""},
    {"ntext", "N'ntext'", "N''", "\"ntext\"", "\"\""},
    {"image", "0x0102", "0x", "0x0102", "0x"},
    {"date", "'2020-01-31'", "'0001-01-01'", nullptr, nullptr},
    {"time(7)", "'23:59:59.1234567'", "'00:00:00'", nullptr, nullptr},
    {"datetime", "'2020-01-31 23:59:59.997'", "'1900-01-01'", nullptr, nullptr},
    {"datetime2(7)", "'2020-01-31 23:59:59.1234567'", "'0001-01-01'", nullptr, nullptr},
    {"smalldatetime", "'2020-01-31 23:59'", "'1900-01-01'", nullptr, nullptr},
    // The driver describes it as text.
    {"datetimeoffset(7)", "'2020-01-31 23:59:59.1234567 +01:00'", "'0001-01-01 00:00:00 +00:00'",
     "\"2020-01-31 23:59:59.1234567 +01:00\"", "\"0001-01-01 00:00:00.0000000 +00:00\""},
    {"uniqueidentifier", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'", "'00000000-0000-0000-0000-000000000000'", nullptr,
     nullptr},
    {"xml", "'<a>1</a>'", "''", "\"<a>1</a>\"", "\"\""},
};

struct Setting {
    const char* name;
    // Goes to the end of the connection string behind a semicolon, so it may be empty and needs no
    // separator in front.
    const char* options;
};

/// Long values cached, and streamed.
const Setting settings[] = {
    {"Cached", ""},
    {"Streamed", "LongDataCacheSize=-1"},
};

// The members are built in the order of their declaration, and that order matters: the connection
// string asks the server for its host and port, and the driver handle is taken from the finished
// connection. Destruction runs backwards, so the connection closes while the server still exists.
class TdsExport : public testing::TestWithParam<Setting> {
protected:
    TdsExport()
        : connection(environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                      ";Password=" + SqlServer::password + ";Database=" + SqlServer::database +
                                      ";IANAAppCodePage=106;" + GetParam().options),
          bulk(libraryFile("tdswire")), driver(BulkFunctions::driverHandle(connection)) {}

    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
    Connection connection;
    BulkFunctions bulk;
    // Belongs to the connection and is not freed here.
    SQLHDBC driver;
    TemporaryDirectory folder;
};

TEST_P(TdsExport, EveryTypeWithNullAndEmptyValues) {
    std::string create = "CREATE TABLE every_type (k int";
    std::string values = "INSERT every_type VALUES (1";
    std::string nulls = "INSERT every_type VALUES (2";
    std::string empties = "INSERT every_type VALUES (3";
    std::string names = "k";
    // One pass extends all the statements, so the same index means the same column in the table,
    // the values, the NULLs and the empty values.
    for (std::size_t index = 0; index < std::size(columns); ++index) {
        const std::string name = "c" + std::to_string(index);
        create += ", " + name + " " + columns[index].type;
        values += std::string(", ") + columns[index].value;
        nulls += ", NULL";
        empties += std::string(", ") + columns[index].empty;
        names += "," + name;
    }
    server.execute(create + ")\n" + values + ")\n" + nulls + ")\n" + empties + ")");

    const std::string file = folder.file("every.csv");
    ASSERT_EQ(bulk.exportTable(driver, narrow("dbo.every_type"), narrow(file), utf8Page, noLimit, noLimit, nullptr),
              SQL_SUCCESS)
        << bulk.messages(driver);

    Statement statement(connection);
    // Ordering by k fixes the meaning of the row index below: 0 has the values, 1 the NULLs and 2
    // the empty values.
    const Rows asText = statement.run("SELECT * FROM every_type ORDER BY k");
    ASSERT_EQ(asText.size(), 3U);
    std::string expected;
    for (std::size_t row = 0; row < 3; ++row) {
        expected += asText[row][0];
        for (std::size_t index = 0; index < std::size(columns); ++index) {
            const char* const given = row == 0 ? columns[index].exported : columns[index].exportedEmpty;
            // The first column of the result is k, so the types start one further on.
            const std::string& text = asText[row][index + 1];
            expected += ",";
            // The comma is already there and a NULL adds nothing to it. The whole line is 2
            // followed by 31 commas, one for each type.
            if (row == 1) {
                continue;
            }
            expected += given != nullptr ? std::string(given) : text;
        }
        expected += "\n";
    }
    const std::string contents = readFile(file);
    EXPECT_EQ(contents.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(dataRows(contents.substr(3)), expected);
    const std::string description = readFile(folder.file("every.xml"));
    EXPECT_THAT(description, testing::HasSubstr("<column datatype=\"INTEGER\" nullable=\"true\">k</column>"));
    // c17 is the binary(4) entry by its position in the array. An entry added before it shifts the
    // number, and this line has to follow.
    EXPECT_THAT(description, testing::HasSubstr("<column datatype=\"BINARY\" length=\"4\" nullable=\"true\">c17"));
}

TEST_P(TdsExport, ALongValueThatCrossesTheWorkingSizeStaysOneField) {
    // Each value is 2 * 50000 = 100000 bytes long. The inner casts to varchar(max) are needed
    // because REPLICATE cuts its result at 8000 bytes for shorter types.
    server.execute("CREATE TABLE long_values (t varchar(max), b varbinary(max))\n"
                   "INSERT long_values VALUES (REPLICATE(CAST('a\"' AS varchar(max)), 50000), "
                   "CAST(REPLICATE(CAST('ab' AS varchar(max)), 50000) AS varbinary(max)))");
    const std::string file = folder.file("long.csv");
    ASSERT_EQ(bulk.exportTable(driver, narrow("long_values"), narrow(file), utf8Page, noLimit, noLimit, nullptr),
              SQL_SUCCESS)
        << bulk.messages(driver);
    // Every quote in the value is doubled, so the 100000 characters become 150000 in the file,
    // between one opening and one closing quote. A quote added or lost where two pieces of the
    // value meet would show here.
    std::string text = "\"";
    for (int index = 0; index < 50000; ++index) {
        text += "a\"\"";
    }
    text += "\",";
    // Binary values from 32 KiB on go into a side file, as they stand.
    text += "{HX LOBFILE \"long_000001.lob\"}\n";
    EXPECT_EQ(dataRows(readFile(file).substr(3)), text);
    std::string bytes;
    for (int index = 0; index < 50000; ++index) {
        bytes += "ab";
    }
    // The side file holds the bare bytes, without 0x and without hexadecimal digits.
    EXPECT_EQ(readFile(folder.file("long_000001.lob")), bytes);
}

INSTANTIATE_TEST_SUITE_P(Settings, TdsExport, testing::ValuesIn(settings),
                         [](const testing::TestParamInfo<Setting>& setting) { return setting.param.name; });

} // namespace
} // namespace vantorel::test
