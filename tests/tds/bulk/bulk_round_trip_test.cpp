// A table with every type of the server, exported by tdswire and loaded back into an empty table of its shape with
// the server's bulk-load protocol: the two tables hold the same rows, in every file encoding and read-buffer size.

#include "tests/framework/bulk/bulk_functions.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace vantorel::test {
namespace {

constexpr SQLUINTEGER noLimit = 0xFFFF'FFFFU;

/// A column and its values as T-SQL: a value with quotes, delimiters and line ends where the type has text, the
/// type's empty value, and a value long enough for a side file where the type can hold one (else `value` again).
struct TypeColumn {
    const char* type;
    const char* value;
    const char* empty;
    const char* longValue = nullptr;
};

const TypeColumn columns[] = {
    {"bit", "1", "0"},
    {"tinyint", "255", "0"},
    {"smallint", "-32768", "0"},
    {"int", "-2147483648", "0"},
    {"bigint", "-9223372036854775808", "0"},
    {"real", "1.5", "0"},
    {"float", "-2.25", "0"},
    {"decimal(38, 0)", "12345678901234567890123456789012345678", "0"},
    {"numeric(38, 10)", "-1.5", "0"},
    {"decimal(5, 2)", "-123.45", "0"},
    {"money", "922337203685477.5807", "0"},
    {"smallmoney", "-214748.3648", "0"},
    {"char(10)", "'a\"b,' + CHAR(10)", "''"},
    {"varchar(8000)", "'x,y \"' + CHAR(13) + CHAR(10) + 'z'", "''",
     "REPLICATE(CAST('v,\"' + CHAR(13) + CHAR(10) AS varchar(max)), 700)"},
    {"nchar(10)", "N'\xC3\xA4,\"'", "N''"},
    {"nvarchar(4000)", "N'\xC3\xA9\"\"' + NCHAR(10) + N','", "N''",
     "REPLICATE(CAST(N'\xC3\xA9,\"' + NCHAR(10) AS nvarchar(max)), 700)"},
    {"varchar(max)", "'m,\"' + CHAR(10)", "''", "REPLICATE(CAST('m,\"' + CHAR(10) AS varchar(max)), 3000)"},
    {"nvarchar(max)", "N'n''\"\xC3\xA4'", "N''", "REPLICATE(CAST(N'n\",\xC3\xA4' + NCHAR(13) AS nvarchar(max)), 3000)"},
    {"binary(4)", "0x0A2C0D0A", "0x"},
    {"varbinary(8000)", "0x0A0B0000", "0x", "CAST(REPLICATE(CAST('0,\"' AS varchar(max)), 1000) AS varbinary(max))"},
    {"varbinary(max)", "0x00FF", "0x", "CAST(REPLICATE(CAST('b\",' AS varchar(max)), 3000) AS varbinary(max))"},
    {"text", "'t,\"' + CHAR(10) + 'x'", "''", "REPLICATE(CAST('t\",' + CHAR(10) AS varchar(max)), 3000)"},
    {"ntext", "N'nt,\"\xC3\xA4'", "N''", "REPLICATE(CAST(N'nt,\xC3\xA4\"' AS nvarchar(max)), 3000)"},
    {"image", "0x0102", "0x", "CAST(REPLICATE(CAST('i,' AS varchar(max)), 3000) AS varbinary(max))"},
    {"date", "'2020-01-31'", "'0001-01-01'"},
    {"time(7)", "'23:59:59.1234567'", "'00:00:00'"},
    {"time(0)", "'23:59:59'", "'00:00:00'"},
    {"datetime", "'2020-01-31 23:59:59.997'", "'1900-01-01'"},
    {"datetime2(7)", "'2020-01-31 23:59:59.1234567'", "'0001-01-01'"},
    {"datetime2(3)", "'2020-01-31 23:59:59.123'", "'0001-01-01'"},
    {"smalldatetime", "'2020-01-31 23:59'", "'1900-01-01'"},
    {"datetimeoffset(7)", "'2020-01-31 23:59:59.1234567 +01:00'", "'0001-01-01 00:00:00 +00:00'"},
    {"uniqueidentifier", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'", "'00000000-0000-0000-0000-000000000000'"},
    {"xml", "'<a b=\"1,2\">x&amp;y</a>'", "''"},
};

/// Text that only Unicode holds, for the columns of national text.
const char* const unicodeOnly = "N'\xD0\x96\xF0\x9F\x98\x80,\"' + NCHAR(10)";

struct RoundTripCase {
    const char* name;
    /// IANA number of the data file's encoding.
    SQLINTEGER codePage;
    SQLUINTEGER readBufferKilobytes;
};

const RoundTripCase cases[] = {
    {"Utf8Buffer1KiB", 106, 1},        {"Utf8Buffer2MiB", 106, 2048},  {"Utf16LeBuffer1KiB", 1014, 1},
    {"Utf16LeBuffer2MiB", 1014, 2048}, {"Utf16BeBuffer1KiB", 1013, 1}, {"Utf16BeBuffer2MiB", 1013, 2048},
    {"Latin1Buffer1KiB", 4, 1},        {"Latin1Buffer2MiB", 4, 2048},
};

class TdsBulkRoundTrip : public testing::TestWithParam<RoundTripCase> {
protected:
    TdsBulkRoundTrip()
        : connection(environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                      ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                      ";Password=" + SqlServer::password + ";Database=" + SqlServer::database +
                                      // Values from 1 KiB on go to side files, shorter ones stay in the data file.
                                      ";IANAAppCodePage=106;BulkCharacterThreshold=1;BulkBinaryThreshold=1;"),
          bulk(libraryFile("tdswire")), driver(BulkFunctions::driverHandle(connection)) {}

    bool isUnicode() const { return GetParam().codePage != 4; }

    /// Rows: values, NULLs, empty values, long values and, where the file can hold it, text beyond ISO 8859-1.
    void fill() {
        std::string create = " (k int";
        std::string rows[5] = {"1", "2", "3", "4", "5"};
        for (std::size_t index = 0; index < std::size(columns); ++index) {
            const TypeColumn& column = columns[index];
            create += ", c" + std::to_string(index) + " " + column.type;
            const std::string_view type = column.type;
            const bool national = type.starts_with("nchar") || type.starts_with("nvarchar") || type == "ntext";
            rows[0] += std::string(", ") + column.value;
            rows[1] += ", NULL";
            rows[2] += std::string(", ") + column.empty;
            rows[3] += std::string(", ") + (column.longValue != nullptr ? column.longValue : column.value);
            rows[4] += std::string(", ") + (national ? unicodeOnly : column.value);
        }
        std::string sql = "CREATE TABLE src" + create + ")\nCREATE TABLE dst" + create + ")";
        for (std::size_t row = 0; row < (isUnicode() ? 5U : 4U); ++row) {
            sql += "\nINSERT src VALUES (" + rows[row] + ")";
        }
        server.execute(sql);
    }

    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
    Connection connection;
    BulkFunctions bulk;
    SQLHDBC driver;
    TemporaryDirectory folder;
};

TEST_P(TdsBulkRoundTrip, ExportThenLoadGivesTheSameRows) {
    ASSERT_NO_FATAL_FAILURE(fill());
    const std::string data = folder.file("src.csv");
    ASSERT_EQ(bulk.exportTable(driver, narrow("src"), narrow(data), GetParam().codePage, noLimit, noLimit, nullptr),
              SQL_SUCCESS)
        << bulk.messages(driver);
    EXPECT_TRUE(std::filesystem::exists(folder.file("src_000001.lob")));
    server.takeRequests();

    ASSERT_EQ(bulk.loadTable(driver, narrow("dst"), narrow(data), 0, 0, narrow(folder.file("src.xml")),
                             narrow(folder.file("load.log")), narrow(folder.file("failed.csv")), 1, noLimit,
                             GetParam().readBufferKilobytes),
              SQL_SUCCESS)
        << bulk.messages(driver) << readFile(folder.file("load.log"));
    const std::vector<ReceivedRequest> requests = server.takeRequests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const ReceivedRequest& request) { return request.kind == "bulk"; }));

    const std::vector<std::string> exported = server.query("SELECT * FROM src ORDER BY k");
    ASSERT_EQ(exported.size(), isUnicode() ? 5U : 4U);
    EXPECT_EQ(server.query("SELECT * FROM dst ORDER BY k"), exported);
}

INSTANTIATE_TEST_SUITE_P(Files, TdsBulkRoundTrip, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<RoundTripCase>& each) { return each.param.name; });

} // namespace
} // namespace vantorel::test
