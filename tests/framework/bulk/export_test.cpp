// The export of a table or an open result into a bulk data file, through the driver's exported functions and the
// statement attribute, with the in-memory driver.

#include "tests/framework/bulk/bulk_functions.h"
#include "tests/framework/bulk/file_size_limit.h"
#include "tests/framework/memory_driver/memory_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;

// Exports tables and an open result from the in-memory driver and checks the files, return codes
// and diagnostics. A test first calls open() with its connection options, which connects, loads
// the bulk functions and fetches the driver's own connection handle; the other helpers depend on
// that. It then fills tables with SQL, exports into the fixture's temporary folder and reads the
// files back. The failure tests cover existing files, a full disk, a lost link, refused names and
// wrong handles, and check what is left behind. Some tests load files as well, to see that names
// and contents survive the round trip.
constexpr SQLINTEGER latin1 = 4;
constexpr SQLINTEGER utf8Page = 106;
constexpr SQLINTEGER utf16Be = 1013;
// Given for both tolerances when nothing should end an export early. With 0 as the second one, the
// first warning ends it.
constexpr SQLUINTEGER noLimit = 0xFFFF'FFFFU;
constexpr SQLINTEGER exportFile = 1055;
constexpr SQLINTEGER exportOptions = 1056;
constexpr SQLINTEGER wideEncoding = 1061;
// The SQLWCHAR buffers of the wide functions then hold UTF-8 bytes, two to a unit, instead of
// UTF-16.
constexpr SQLULEN wideAsUtf8 = 2;
// The same packing of bytes, but in the code page that IANAAppCodePage names.
constexpr SQLULEN wideAsApplication = 0;

class BulkExport : public MemoryDriverTest {
protected:
    // Has to come first in a test, since the options are part of the connection string. The
    // connection is made before the handle is fetched, because the handle is asked from the live
    // connection.
    void open(std::string_view options = "", SQLULEN odbcVersion = SQL_OV_ODBC3) {
        connect(options, odbcVersion);
        bulk_.reset();
        bulk_.emplace(libraryFile("memwire"));
        driver = BulkFunctions::driverHandle(connection());
    }

    // Valid only after open(); before that the optional is empty.
    BulkFunctions& bulk() { return *bulk_; }

    // Allows any number of errors and warnings. An empty log name is passed as a null pointer,
    // which means that no log is written.
    SQLRETURN exportTable(const std::string& table, const std::string& file, SQLINTEGER codePage = utf8Page,
                          const std::string& log = "") {
        return bulk().exportTable(driver, narrow(table), narrow(file), codePage, noLimit, noLimit,
                                  log.empty() ? nullptr : narrow(log));
    }

    // Reading the records does not use them up, so a test may ask for numbers, states and messages
    // of the same call one after the other.
    std::vector<SQLINTEGER> nativeErrors() {
        std::vector<SQLINTEGER> numbers;
        for (const Diagnostic& record : bulk().diagnostics(driver)) {
            numbers.push_back(record.native);
        }
        return numbers;
    }

    std::vector<std::string> states() {
        std::vector<std::string> found;
        for (const Diagnostic& record : bulk().diagnostics(driver)) {
            found.push_back(record.state);
        }
        return found;
    }

    std::vector<std::string> files() const { return folder.fileNames(); }

    // GoogleTest makes a new fixture object for each test, so a test can list the whole folder and
    // find only its own files.
    TemporaryDirectory folder;
    SQLHDBC driver = nullptr;

private:
    std::optional<BulkFunctions> bulk_;
};

TEST_F(BulkExport, QuotesAreDoubledAndNullIsAnEmptyField) {
    open();
    run("CREATE TABLE quoted (id INTEGER, s VARCHAR(10), n VARCHAR(10))");
    run(R"(INSERT INTO quoted VALUES (1, 'a"b', NULL), (2, '', ' x '))");
    const std::string file = folder.file("quoted.csv");
    ASSERT_EQ(exportTable("quoted", file, latin1), SQL_SUCCESS) << bulk().messages(driver);

    const std::string contents = readFile(file);
    // A Latin-1 file has no byte order mark, so the pattern can start at the first comment line.
    // The time of the export varies and is matched by its shape only.
    EXPECT_THAT(contents, MatchesRegex("// [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
                                       "// SELECT \\* FROM quoted\n.*"));
    // The second row shows the difference between an empty text, written as two quotes, and the
    // NULL at the end of the first row, written as nothing.
    EXPECT_EQ(dataRows(contents), "1,\"a\"\"b\",\n2,\"\",\" x \"\n");
    EXPECT_THAT(files(), ElementsAre("quoted.csv", "quoted.xml"));
    EXPECT_THAT(readFile(folder.file("quoted.xml")), HasSubstr(">n</column>"));
}

TEST_F(BulkExport, Utf16BigEndianWritesEveryCharacterAsABigEndianUnit) {
    open();
    run("CREATE TABLE wide (id INTEGER, s NVARCHAR(10), n NVARCHAR(10))");
    run(R"(INSERT INTO wide VALUES (1, 'a"b', NULL))");
    const std::string file = folder.file("wide.txt");
    ASSERT_EQ(exportTable("wide", file, utf16Be), SQL_SUCCESS) << bulk().messages(driver);

    const std::string contents = readFile(file);
    ASSERT_EQ(contents.substr(0, 2), "\xFE\xFF");
    // Builds the expected bytes by putting a zero before each ASCII character: the 10 characters
    // of the row become 20 bytes.
    std::string units;
    for (const char character : std::string_view("1,\"a\"\"b\",\n")) {
        units += '\0';
        units += character;
    }
    // Compared from the end of the file, because the comment lines in front hold the time of the
    // export.
    EXPECT_EQ(contents.substr(contents.size() - units.size()), units);
    // The length is given since the literal contains zero bytes, at the first of which it would
    // otherwise end. The six bytes are two slashes and a blank, so the comment lines are in UTF-16
    // too.
    EXPECT_EQ(contents.substr(2, 6), std::string("\0/\0/\0 ", 6));
}

/// Each value of every type as the data file has it, beside its text through SQLGetData for the other types.
TEST_F(BulkExport, EveryTypeOfTheDriverWithNullAndEmptyValues) {
    open("BulkCharacterThreshold=-1");
    run("CREATE TABLE every (a SMALLINT, b INTEGER, c BIGINT, d DOUBLE, e DECIMAL(9,2), f DATE, g TIME, h TIMESTAMP, "
        "i VARCHAR(20), j NVARCHAR(20), k VARBINARY(20), l TEXT, m NTEXT, n IMAGE)");
    {
        Statement insert(connection());
        ASSERT_SQL(insert, insert.prepare("INSERT INTO every VALUES (-32768, 2147483647, -9223372036854775808, 1.5, "
                                          "-123.45, '2020-01-31', '23:59:58', '2020-01-31 23:59:58', 'x,y', "
                                          "'\xC3\xA4\xE2\x82\xAC', ?, 'long \"text\"', 'n', ?)"));
        // The driver reads bound buffers when the statement is executed, so the bytes and the
        // length must live until SQLExecute. Both parameters share them.
        char bytes[] = {0x0A, 0x1B, 0x00};
        SQLLEN length = sizeof bytes;
        ASSERT_SQL(insert, SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 20, 0, bytes,
                                            sizeof bytes, &length));
        ASSERT_SQL(insert, SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 20, 0, bytes,
                                            sizeof bytes, &length));
        ASSERT_SQL(insert, SQLExecute(insert));
        char none = 0;
        // A length of 0 makes an empty value; NULL would need SQL_NULL_DATA instead.
        SQLLEN empty = 0;
        // Bound before the second INSERT is prepared. Parameter bindings belong to the statement
        // handle and outlast a new prepare, so they are in force at the execution.
        ASSERT_SQL(insert,
                   SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 20, 0, &none, 1, &empty));
        ASSERT_SQL(insert, SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 20, 0, &none,
                                            1, &empty));
        ASSERT_SQL(insert, insert.prepare("INSERT INTO every VALUES (0, 0, 0, 0, 0, '2000-01-01', '00:00:00', "
                                          "'2000-01-01 00:00:00', '', '', ?, '', '', ?)"));
        ASSERT_SQL(insert, SQLExecute(insert));
    }
    run("INSERT INTO every VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL)");
    // Only the columns whose field equals their plain text are read this way. The six text and
    // binary columns i to n are spelled out below.
    const Rows asText = run("SELECT a, b, c, d, e, f, g, h FROM every");
    const std::string file = folder.file("every.csv");
    ASSERT_EQ(exportTable("every", file), SQL_SUCCESS) << bulk().messages(driver);

    std::string expected;
    // One line end for each row in the order of insertion: values, empty values, NULLs. The last
    // has six commas, one for each column from i to n.
    const char* const texts[] = {
        ",\"x,y\",\"\xC3\xA4\xE2\x82\xAC\",0x0A1B00,\"long \"\"text\"\"\",\"n\",0x0A1B00\n",
        ",\"\",\"\",0x,\"\",\"\",0x\n",
        ",,,,,,\n",
    };
    for (std::size_t row = 0; row < asText.size(); ++row) {
        for (std::size_t column = 0; column < asText[row].size(); ++column) {
            // The helper gives a NULL as the word NULL, which the file has as an empty field.
            expected += (column > 0 ? "," : "") + (asText[row][column] == "NULL" ? "" : asText[row][column]);
        }
        expected += texts[row];
    }
    const std::string contents = readFile(file);
    EXPECT_EQ(contents.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(dataRows(contents), expected);
    EXPECT_THAT(files(), ElementsAre("every.csv", "every.xml"));
}

TEST_F(BulkExport, ThresholdZeroSendsEveryCharacterValueToASideFile) {
    open("BulkCharacterThreshold=0");
    run("CREATE TABLE sided (s NVARCHAR(20), t VARCHAR(20))");
    run("INSERT INTO sided VALUES ('a\"b\xC3\xA4', NULL), ('', 'z')");
    // The name has no extension but its directory has a dot. The names of the other files must
    // therefore come from the last part of the path: the description is out.d/sided.xml, not
    // out.xml.
    const std::string file = folder.file("out.d/sided");
    std::filesystem::create_directory(folder.file("out.d"));
    ASSERT_EQ(exportTable("sided", file, latin1), SQL_SUCCESS) << bulk().messages(driver);

    // The numbers run on from row to row and count side files, not fields. The NULL in the first
    // row takes none, so the empty text after it gets 2 and the z gets 3.
    EXPECT_EQ(dataRows(readFile(file)), "{HX LOBFILE \"sided_000001.lob\"},\n"
                                        "{HX LOBFILE \"sided_000002.lob\"},{HX LOBFILE \"sided_000003.lob\"}\n");
    // The driver's columns are UTF-16, and so are their side files.
    EXPECT_EQ(readFile(folder.file("out.d/sided_000001.lob")), std::string("a\0\"\0b\0\xE4\0", 8));
    // An empty text still gets its file, with no bytes in it, so that it differs from NULL.
    EXPECT_EQ(readFile(folder.file("out.d/sided_000002.lob")), "");
    EXPECT_EQ(readFile(folder.file("out.d/sided_000003.lob")), std::string("z\0", 2));
    EXPECT_THAT(readFile(folder.file("out.d/sided.xml")), HasSubstr("sourcecodepage=\"UTF-16LE\" nullable"));
    EXPECT_TRUE(std::filesystem::exists(folder.file("out.d/sided.xml")));
}

TEST_F(BulkExport, ExistingDataFileFailsAndNoFileIsHarmed) {
    open("IANAAppCodePage=106");
    run("CREATE TABLE kept (id INTEGER)");
    run("INSERT INTO kept VALUES (1)");
    // Also names that are no ISO-8859-1 text, or not only.
    for (const std::string name : {"kept", "k\xC3\xA4pt", "\xE2\x82\xAC"}) {
        SCOPED_TRACE(name);
        const std::string file = folder.file(name + ".csv");
        // Both the data file and the description exist beforehand with contents that an export
        // would not write, so any change to either one would show.
        writeFile(file, "2\n");
        writeFile(folder.file(name + ".xml"), "<described/>\n");

        // The log is asked for as well: it is written even though the export is refused, and it
        // gives the reason.
        EXPECT_EQ(exportTable("kept", file, utf8Page, folder.file(name + ".log")), SQL_ERROR);
        EXPECT_THAT(nativeErrors(), ElementsAre(1520));
        EXPECT_EQ(readFile(file), "2\n");
        EXPECT_EQ(readFile(folder.file(name + ".xml")), "<described/>\n");
        EXPECT_THAT(readFile(folder.file(name + ".log")), HasSubstr("already exists"));
    }

    // A code page without a converter is refused before there is a data file.
    EXPECT_EQ(exportTable("kept", folder.file("unknown.csv"), 99999), SQL_ERROR);
    EXPECT_FALSE(std::filesystem::exists(folder.file("unknown.csv")));
    // The message names the code page that was refused.
    EXPECT_THAT(bulk().messages(driver), HasSubstr("99999"));
}

TEST_F(BulkExport, AFullDiskIsNeverASuccess) {
    open();
    // The small table fits into the data file's buffer, so that only its last flush fails.
    const struct {
        const char* table;
        // Even the smaller value is longer than the 4096 bytes that a file may have below. The
        // large table comes to 3 * 100000 characters.
        std::size_t length;
        int rows;
    } tables[] = {{"small", 10000, 1}, {"large", 100000, 3}};
    for (const auto& [table, length, rows] : tables) {
        SCOPED_TRACE(table);
        run("CREATE TABLE " + std::string(table) + " (s NTEXT)");
        Statement insert(connection());
        ASSERT_SQL(insert, insert.prepare("INSERT INTO " + std::string(table) + " VALUES (?)"));
        std::string text(length, 'x');
        // The driver looks at the indicator on each execution and finds the length by the
        // terminating zero that std::string keeps behind its data.
        SQLLEN indicator = SQL_NTS;
        ASSERT_SQL(insert, SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, text.size(), 0,
                                            text.data(), 0, &indicator));
        for (int row = 0; row < rows; ++row) {
            ASSERT_SQL(insert, SQLExecute(insert));
        }
        {
            // Kept to a block of its own, so that the limit holds for this export alone and not
            // for the one after the loop, which needs room for its data file.
            const FileSizeLimit limit(4096);
            EXPECT_EQ(exportTable(table, folder.file(std::string(table) + ".csv")), SQL_ERROR);
        }
        // Other records may stand beside this one, so the test asks only that it is among them.
        EXPECT_THAT(nativeErrors(), testing::Contains(30041));
    }
    // The log is written last, when nothing else can fail any more.
    EXPECT_EQ(exportTable("small", folder.file("logged.csv"), utf8Page, "/dev/full"), SQL_ERROR);
    // Writing to /dev/full fails as on a full disk, so here the log alone cannot be written. The
    // call must still fail and say why.
    EXPECT_FALSE(nativeErrors().empty());
}

TEST_F(BulkExport, ALostConnectionIsNeverASuccess) {
    // Creating and filling the table, the query and its first row succeed; the second row finds the link lost.
    open("Switches=callsUntilLinkLoss 4");
    run("CREATE TABLE lost (id INTEGER)");
    run("INSERT INTO lost VALUES (1), (2), (3)");
    const std::string file = folder.file("lost.csv");
    EXPECT_EQ(exportTable("lost", file, utf8Page, folder.file("lost.log")), SQL_ERROR);
    EXPECT_THAT(states(), testing::Contains("08S01"));
    // What was written stays, and the log counts it.
    EXPECT_EQ(dataRows(readFile(file)), "1\n");
    // The count agrees with the one row in the data file, not with the three in the table.
    EXPECT_THAT(readFile(folder.file("lost.log")), HasSubstr("Number of rows exported:\t1\n"));
}

// Export, load and validation each get a name with SQL behind it, which must give 42000, and a
// null name, which must give HY009. Export and load get a null file as well.
TEST_F(BulkExport, ATableNameIsRefusedWhenItCouldCarrySql) {
    open();
    run("CREATE TABLE named (id INTEGER)");
    run("INSERT INTO named VALUES (1), (2)");
    EXPECT_EQ(exportTable("named WHERE id = 1", folder.file("where.csv")), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("42000"));
    EXPECT_EQ(bulk().exportTable(driver, nullptr, narrow(folder.file("null.csv")), utf8Page, 0, 0, nullptr), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("HY009"));
    EXPECT_EQ(bulk().exportTable(driver, narrow("named"), nullptr, utf8Page, 0, 0, nullptr), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("HY009"));
    const std::string data = folder.file("rows.csv");
    // Keeps the remaining arguments fixed, so that a refusal can only come from the table or the
    // file.
    const auto load = [&](const SQLCHAR* table, const SQLCHAR* file) {
        return bulk().loadTable(driver, table, file, 0, 0, narrow(""), nullptr, nullptr, 1, 10, 64);
    };
    // There is no rows.xml in the folder. That the sole state is the one for the name shows that
    // the name is checked before the description is opened.
    const auto validate = [&](const SQLCHAR* table) {
        SQLCHAR messages[256] = {};
        SQLINTEGER count = 0;
        return bulk().validateTable(driver, table, narrow(folder.file("rows.xml")), messages, sizeof messages, &count);
    };
    EXPECT_EQ(load(narrow("named; DELETE FROM named"), narrow(data)), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("42000"));
    EXPECT_EQ(load(nullptr, narrow(data)), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("HY009"));
    EXPECT_EQ(load(narrow("named"), nullptr), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("HY009"));
    EXPECT_EQ(validate(narrow("named WHERE 1 = 0")), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("42000"));
    EXPECT_EQ(validate(nullptr), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("HY009"));
    // None of the refused calls left a file, and the two rows in the table show that the DELETE
    // was not run.
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(run("SELECT id FROM named").size(), 2U);
    // A quoted identifier is a plain name and is accepted, so quotes alone are no reason for a
    // refusal.
    ASSERT_EQ(exportTable("\"named\"", folder.file("quoted.csv")), SQL_SUCCESS) << bulk().messages(driver);
    EXPECT_EQ(dataRows(readFile(folder.file("quoted.csv"))), "1\n2\n");
}

// Separates two kinds of failure. A null handle or a handle of another type gives
// SQL_INVALID_HANDLE; a real connection handle without a connection gives SQL_ERROR and a record
// with state 08003 that can be read from it.
TEST_F(BulkExport, OnlyALiveConnectedHandleIsServed) {
    open();
    Statement statement(connection());
    // The driver manager's statement handle goes in, the driver's comes out.
    SQLHSTMT driverStatement = statement;
    // The driver's own statement handle is needed for the checks below, which pass it where a
    // connection handle belongs.
    ASSERT_SQL(connection(),
               SQLGetInfo(connection(), SQL_DRIVER_HSTMT, &driverStatement, sizeof driverStatement, nullptr));
    const std::string file = folder.file("x.csv");
    EXPECT_EQ(bulk().exportTable(nullptr, narrow("t"), narrow(file), utf8Page, 0, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(bulk().loadTable(nullptr, narrow("t"), narrow(file), 0, 0, nullptr, nullptr, nullptr, 1, 1, 64),
              SQL_INVALID_HANDLE);
    SQLINTEGER count = 0;
    EXPECT_EQ(bulk().validateTable(nullptr, narrow("t"), narrow(file), nullptr, 0, &count), SQL_INVALID_HANDLE);
    EXPECT_EQ(bulk().diagRec(SQL_HANDLE_DBC, nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(bulk().diagRecW(SQL_HANDLE_DBC, nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);

    // A handle of the driver's own that has not connected yet.
    using AllocHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    using FreeHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
    using SetEnvAttr = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    // RTLD_NOLOAD gives the library only if it is already loaded, so the handles made here belong
    // to the same instance that the bulk functions use. A second instance would not share its
    // handles.
    void* const library = dlopen(libraryFile("memwire").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    // Looked up in the library itself to get past the driver manager, whose handles are not the
    // driver's.
    const auto allocate = reinterpret_cast<AllocHandle>(dlsym(library, "SQLAllocHandle"));
    const auto release = reinterpret_cast<FreeHandle>(dlsym(library, "SQLFreeHandle"));
    const auto setEnvironment = reinterpret_cast<SetEnvAttr>(dlsym(library, "SQLSetEnvAttr"));
    SQLHENV environment = nullptr;
    SQLHDBC unconnected = nullptr;
    ASSERT_EQ(allocate(SQL_HANDLE_ENV, nullptr, &environment), SQL_SUCCESS);
    // ODBC wants the version set on the environment before a connection handle is allocated from
    // it.
    ASSERT_EQ(setEnvironment(environment, SQL_ATTR_ODBC_VERSION, sqlNumber(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(allocate(SQL_HANDLE_DBC, environment, &unconnected), SQL_SUCCESS);
    EXPECT_EQ(bulk().exportTable(unconnected, narrow("t"), narrow(file), utf8Page, 0, 0, nullptr), SQL_ERROR);
    EXPECT_THAT(bulk().diagnostics(unconnected), testing::Contains(testing::Field(&Diagnostic::state, "08003")));
    // The same handle once it has connected and disconnected again.
    using DriverConnect =
        SQLRETURN (*)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT);
    using Disconnect = SQLRETURN (*)(SQLHDBC);
    const auto driverConnect = reinterpret_cast<DriverConnect>(dlsym(library, "SQLDriverConnectW"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "SQLDisconnect"));
    const std::u16string connectionString = utf16("Driver=" + libraryFile("memwire") + ";");
    ASSERT_TRUE(SQL_SUCCEEDED(driverConnect(unconnected, nullptr, sqlText(connectionString), SQL_NTS, nullptr, 0,
                                            nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(disconnect(unconnected), SQL_SUCCESS);
    EXPECT_EQ(bulk().exportTable(unconnected, narrow("t"), narrow(file), utf8Page, 0, 0, nullptr), SQL_ERROR);
    // Checked again after the disconnect, because a handle that was once connected could keep its
    // old state. The one record also shows that nothing remains of the earlier call.
    EXPECT_THAT(bulk().diagnostics(unconnected), ElementsAre(testing::Field(&Diagnostic::state, "08003")));
    // This handle and the next are live objects of the same driver, so it is not enough that a
    // handle is known; its type has to be right.
    EXPECT_EQ(bulk().exportTable(environment, narrow("t"), narrow(file), utf8Page, 0, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(bulk().exportTable(driverStatement, narrow("t"), narrow(file), utf8Page, 0, 0, nullptr),
              SQL_INVALID_HANDLE);
    // Here the handle is right and the type argument is wrong.
    EXPECT_EQ(bulk().diagRec(SQL_HANDLE_STMT, driver, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    for (const SQLHANDLE foreign : {static_cast<SQLHANDLE>(environment), static_cast<SQLHANDLE>(driverStatement)}) {
        EXPECT_EQ(bulk().diagRec(SQL_HANDLE_DBC, foreign, 1, nullptr, nullptr, nullptr, 0, nullptr),
                  SQL_INVALID_HANDLE);
        EXPECT_EQ(bulk().diagRecW(SQL_HANDLE_DBC, foreign, 1, nullptr, nullptr, nullptr, 0, nullptr),
                  SQL_INVALID_HANDLE);
    }
    // The connection goes before the environment it came from, and both before the library, which
    // holds the functions that free them.
    release(SQL_HANDLE_DBC, unconnected);
    release(SQL_HANDLE_ENV, environment);
    dlclose(library);
    EXPECT_TRUE(files().empty());
}

TEST_F(BulkExport, DiagnosticsAreReadRecordByRecord) {
    open();
    const std::string file = folder.file("d.csv");
    // The empty file is there to make the export fail with exactly one record.
    writeFile(file, "");
    run("CREATE TABLE diag (id INTEGER)");
    ASSERT_EQ(exportTable("diag", file), SQL_ERROR);
    const std::vector<Diagnostic> records = bulk().diagnostics(driver);
    ASSERT_EQ(records.size(), 1U);
    const std::string& message = records[0].message;
    EXPECT_EQ(records[0].state, "HY000");
    EXPECT_THAT(message, HasSubstr(file));

    SQLCHAR state[6] = {};
    // Room for four characters and the terminating zero, which cuts the message short.
    SQLCHAR text[5] = {};
    SQLSMALLINT length = 0;
    // Records count from 1. Number 0 is an error, while a number after the last record is just the
    // end of the data, which is how a reading loop stops.
    EXPECT_EQ(bulk().diagRec(SQL_HANDLE_DBC, driver, 0, state, nullptr, text, sizeof text, &length), SQL_ERROR);
    EXPECT_EQ(bulk().diagRec(SQL_HANDLE_DBC, driver, 2, state, nullptr, text, sizeof text, &length), SQL_NO_DATA);
    EXPECT_EQ(bulk().diagRec(SQL_HANDLE_DBC, driver, 1, state, nullptr, text, sizeof text, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(reinterpret_cast<const char*>(text), message.substr(0, 4));
    // The length is that of the whole message and not of the four characters copied, so a caller
    // can tell how large a buffer it needs.
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(message.size()));
    length = 0;
    // Without a buffer nothing is cut, so asking for the length alone is a plain success.
    EXPECT_EQ(bulk().diagRec(SQL_HANDLE_DBC, driver, 1, nullptr, nullptr, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(message.size()));

    SQLWCHAR wideState[6] = {};
    SQLWCHAR wideText[2048] = {};
    // The wide text is UTF-16 here and the buffer size counts characters: 2048 for an array of
    // 2048 units.
    ASSERT_EQ(bulk().diagRecW(SQL_HANDLE_DBC, driver, 1, wideState, nullptr, wideText, 2048, &length), SQL_SUCCESS);
    EXPECT_EQ(utf8(reinterpret_cast<const char16_t*>(wideState)), "HY000");
    EXPECT_EQ(utf8(reinterpret_cast<const char16_t*>(wideText)), message);
    // Reading them again finds them as they were.
    EXPECT_EQ(bulk().diagnostics(driver).size(), 1U);
}

TEST_F(BulkExport, AMessageReachesAnEightBitCallerWithAtMost2047Characters) {
    open();
    // No such table exists, and the message quotes the name, so it is longer than 2047 characters
    // by the name alone.
    const std::string table(2100, 't');
    ASSERT_EQ(exportTable(table, folder.file("long.csv")), SQL_ERROR);
    std::vector<SQLCHAR> text(4096);
    SQLSMALLINT length = 0;
    // The buffer has 4096 bytes, so the cut comes from the limit on the message and not from the
    // caller's space.
    EXPECT_EQ(bulk().diagRec(SQL_HANDLE_DBC, driver, 1, nullptr, nullptr, text.data(),
                             static_cast<SQLSMALLINT>(text.size()), &length),
              SQL_SUCCESS_WITH_INFO);
    // Unlike with a buffer that is too small, the length tells what was delivered.
    EXPECT_EQ(length, 2047);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(text.data())), 2047U);
    // The name of 2100 characters cannot fit whole into 2047, so only its beginning is looked for.
    EXPECT_THAT(reinterpret_cast<const char*>(text.data()), HasSubstr(table.substr(0, 1000)));
}

TEST_F(BulkExport, AnOdbc2ApplicationReadsOdbc2States) {
    open("", SQL_OV_ODBC2);
    const std::string file = folder.file("d.csv");
    writeFile(file, "");
    run("CREATE TABLE diag2 (id INTEGER)");
    ASSERT_EQ(exportTable("diag2", file), SQL_ERROR);
    // The same failure gives HY000 to an ODBC 3 application; S1000 is the older name of that
    // state.
    EXPECT_THAT(states(), ElementsAre("S1000"));
}

TEST_F(BulkExport, NamesAreTakenInTheApplicationsOwnCodePages) {
    open("IANAAppCodePage=106");
    run("CREATE TABLE names (id INTEGER)");
    // The file's code page differs from the application's, in which the name is given.
    for (const std::string& name : {folder.file("d\xC3\xA4t\xC3\xA4.csv"), folder.file("\xE2\x82\xAC.csv")}) {
        // ISO-8859-1 has no euro sign, so the second name would fail if it were converted by the
        // code page of the data file.
        ASSERT_EQ(exportTable("names", name, latin1), SQL_SUCCESS) << bulk().messages(driver);
        EXPECT_TRUE(std::filesystem::exists(name));
    }

    // Without the wide code page attribute the wide function takes UTF-16.
    const std::u16string utf16Name = utf16(folder.file("u\xC3\xA4.csv"));
    ASSERT_EQ(bulk().exportTableW(driver, sqlText(u"names"), sqlText(utf16Name), latin1, 0, 0, nullptr), SQL_SUCCESS)
        << bulk().messages(driver);
    EXPECT_TRUE(std::filesystem::exists(folder.file("u\xC3\xA4.csv")));

    ASSERT_SQL(connection(), SQLSetConnectAttrW(connection(), wideEncoding, sqlNumber(wideAsUtf8), 0));
    const std::string wideName = folder.file("w\xC3\xA4.csv");
    // Packs bytes into two-byte units. The size covers the text with its terminating zero, rounded
    // up, and one more zero unit at the end.
    std::vector<SQLWCHAR> units((wideName.size() + 2) / 2 + 1, 0);
    std::memcpy(units.data(), wideName.c_str(), wideName.size() + 1);
    std::vector<SQLWCHAR> tableUnits(4, 0);
    // Six bytes are the five letters and the zero. They fill three of the four units.
    std::memcpy(tableUnits.data(), "names", 6);
    ASSERT_EQ(bulk().exportTableW(driver, tableUnits.data(), units.data(), latin1, 0, 0, nullptr), SQL_SUCCESS)
        << bulk().messages(driver);
    EXPECT_TRUE(std::filesystem::exists(wideName));
}

TEST_F(BulkExport, WideNamesInTheApplicationCodePageAreTakenSo) {
    open("IANAAppCodePage=4");
    run("CREATE TABLE names (id INTEGER)");
    // From here on the bytes in wide arguments are ISO-8859-1, the code page that the connection
    // string names by 4.
    ASSERT_SQL(connection(), SQLSetConnectAttrW(connection(), wideEncoding, sqlNumber(wideAsApplication), 0));
    // An a with diaeresis as ISO-8859-1 has it, which is no UTF-8.
    const std::string wideName = folder.file("w\xE4.csv");
    std::vector<SQLWCHAR> units((wideName.size() + 2) / 2 + 1, 0);
    std::memcpy(units.data(), wideName.c_str(), wideName.size() + 1);
    std::vector<SQLWCHAR> tableUnits(4, 0);
    std::memcpy(tableUnits.data(), "names", 6);
    ASSERT_EQ(bulk().exportTableW(driver, tableUnits.data(), units.data(), utf8Page, 0, 0, nullptr), SQL_SUCCESS)
        << bulk().messages(driver);
    // The single byte E4 has become the two bytes C3 A4 in both names. The UTF-8 page passed to
    // the export is for the contents only and does not explain this, since E4 alone is not valid
    // UTF-8.
    EXPECT_THAT(files(), ElementsAre("w\xC3\xA4.csv", "w\xC3\xA4.xml"));
}

/// The wide load's text arguments, given in UTF-16 and in UTF-8 as the wide code page says.
TEST_F(BulkExport, TheWideLoadTakesItsArgumentsInTheWideCodePage) {
    open();
    run("CREATE TABLE loaded (id INTEGER)");
    const std::string data = folder.file("l\xC3\xA4.csv");
    writeFile(data, "1\n2\n");
    const auto load = [&](const std::vector<SQLWCHAR>& table, const std::vector<SQLWCHAR>& file,
                          const std::vector<SQLWCHAR>& none) {
        // The empty text is passed in the same encoding as the names, so all three text arguments
        // follow the attribute.
        return bulk().loadTableW(driver, table.data(), file.data(), noLimit, noLimit, none.data(), nullptr, nullptr, 1,
                                 noLimit, 64);
    };
    const auto utf16Units = [](const std::string& text) {
        const std::u16string wide = utf16(text);
        // One unit more than the size, to take the terminating zero along.
        return std::vector<SQLWCHAR>(wide.c_str(), wide.c_str() + wide.size() + 1);
    };
    const auto utf8Units = [](const std::string& text) {
        // Leaves at least one zero byte behind the text: 6 bytes get 4 units with 2 bytes to
        // spare, 5 bytes get 3 units with 1.
        std::vector<SQLWCHAR> units(text.size() / 2 + 1, 0);
        std::memcpy(units.data(), text.c_str(), text.size());
        return units;
    };
    ASSERT_EQ(load(utf16Units("loaded"), utf16Units(data), utf16Units("")), SQL_SUCCESS) << bulk().messages(driver);
    ASSERT_SQL(connection(), SQLSetConnectAttrW(connection(), wideEncoding, sqlNumber(wideAsUtf8), 0));
    ASSERT_EQ(load(utf8Units("loaded"), utf8Units(data), utf8Units("")), SQL_SUCCESS) << bulk().messages(driver);
    // Both loads add the same two rows, so four rows mean that each of them found its table and
    // file.
    EXPECT_EQ(run("SELECT id FROM loaded").size(), 4U);
}

TEST_F(BulkExport, ALoadFindsTheFilesOfAnExportWhateverTheirNames) {
    open("IANAAppCodePage=106;BulkCharacterThreshold=0");
    run("CREATE TABLE src (id INTEGER, s VARCHAR(10))");
    run("CREATE TABLE dst (id INTEGER, s VARCHAR(10))");
    run("INSERT INTO src VALUES (1, 'a'), (2, NULL)");
    // The folder and the file both have names beyond ASCII. With the threshold at 0 the value 'a'
    // lies in a side file, which the load has to find in that folder too.
    std::filesystem::create_directory(folder.file("d\xC3\xA4"));
    const std::string data = folder.file("d\xC3\xA4/t\xE2\x82\xAC.csv");
    ASSERT_EQ(exportTable("src", data), SQL_SUCCESS) << bulk().messages(driver);
    // The description, the data and the side file, each found by its name.
    ASSERT_EQ(bulk().loadTable(driver, narrow("dst"), narrow(data), noLimit, noLimit, nullptr, nullptr, nullptr, 1,
                               noLimit, 64),
              SQL_SUCCESS)
        << bulk().messages(driver);
    // The empty field of the second row comes back as NULL, so the two results agree in that row
    // as well.
    EXPECT_EQ(run("SELECT id, s FROM dst"), run("SELECT id, s FROM src"));
}

TEST_F(BulkExport, AValueThatHoldsTheDelimiterIsQuoted) {
    open("BulkLoadFieldDelimiter=-");
    run("CREATE TABLE dated (d DATE, n INTEGER, s VARCHAR(5))");
    run("INSERT INTO dated VALUES ('2020-01-31', -1, 'a-b')");
    ASSERT_EQ(exportTable("dated", folder.file("dated.csv")), SQL_SUCCESS) << bulk().messages(driver);
    // The delimiter occurs in the date, as the minus sign and in the text. Dates and numbers are
    // otherwise written without quotes, but here a reader would split them into more fields.
    EXPECT_EQ(dataRows(readFile(folder.file("dated.csv"))), "\"2020-01-31\"-\"-1\"-\"a-b\"\n");
}

TEST_F(BulkExport, TheStatementAttributeExportsTheOpenResultWithItsTextOnOneLine) {
    open();
    run("CREATE TABLE lines (id INTEGER)");
    run("INSERT INTO lines VALUES (7)");
    // The result has to be open before the attributes are set, because the export takes its rows
    // from this statement.
    ASSERT_SQL(statement(), statement().execDirect("SELECT id\r\nFROM lines"));
    const std::int32_t options[] = {1, utf8Page, 1, 0, 0};
    // The macro turns the 20 bytes into a negative length, which tells the driver manager that the
    // value is a binary buffer and not a string.
    ASSERT_SQL(statement(), SQLSetStmtAttrW(statement(), exportOptions, const_cast<std::int32_t*>(options),
                                            SQL_LEN_BINARY_ATTR(static_cast<SQLINTEGER>(sizeof options))));
    const std::u16string file = utf16(folder.file("lines.csv"));
    // Setting the file name runs the export, so the options must be set before it.
    ASSERT_SQL(statement(), SQLSetStmtAttrW(statement(), exportFile, sqlText(file), SQL_NTS));
    const std::string contents = readFile(folder.file("lines.csv"));
    // The carriage return and the line feed each become a blank, hence the two blanks before FROM.
    // A line break left in the statement would end the comment line, and the rest would stand
    // among the data.
    EXPECT_THAT(contents, HasSubstr("\n// SELECT id  FROM lines\n7\n"));
    // No name was given for the log; it takes that of the data file with its own extension.
    EXPECT_THAT(readFile(folder.file("lines.log")),
                HasSubstr("\nNumber of rows read:\t\t1\n\nNumber of rows exported:\t1\n"));
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

TEST_F(BulkExport, AWarningBeyondTheToleranceEndsTheExportAsComplete) {
    // A character that the file's code page lacks is replaced, with a warning.
    open("IANAAppCodePage=106;ReportCodePageConversionErrors=2");
    run("CREATE TABLE tolerant (id INTEGER, s NVARCHAR(5))");
    // ISO-8859-1 has no euro sign, so the first row draws the warning and the other two would not.
    run("INSERT INTO tolerant VALUES (1, '\xE2\x82\xAC'), (2, 'b'), (3, 'c')");
    const std::string file = folder.file("tolerant.csv");
    const std::string log = folder.file("tolerant.log");
    // Any number of errors is allowed but no warning, so the first warning is already beyond the
    // tolerance. The result is still a success with information, not an error.
    ASSERT_EQ(bulk().exportTable(driver, narrow("tolerant"), narrow(file), latin1, noLimit, 0, narrow(log)),
              SQL_SUCCESS_WITH_INFO)
        << bulk().messages(driver);

    // The row that drew the warning is written whole; the export stops before the next one.
    EXPECT_EQ(dataRows(readFile(file)).substr(0, 3), "1,\"");
    // One line end means that one row was written, out of three in the table.
    EXPECT_EQ(std::ranges::count(dataRows(readFile(file)), '\n'), 1);
    const std::string lines = readFile(log);
    // The warning is logged with its row and column. The entry for the early end belongs to no
    // field and has -1 for both. The row with the replaced character counts as exported, so the
    // number of failed rows stays 0.
    EXPECT_THAT(lines, MatchesRegex("\n// [0-9: -]{19}\n\nRow: 1; column: 2; warning: .*\nRow: -1; column: -1; error: "
                                    ".*\n\nNumber of rows read:\t\t1\n\nNumber of rows exported:\t1\n\n"
                                    "Number of failed rows:\t\t0\n"));
}

TEST_F(BulkExport, WideDiagnosticsFollowTheWideCodePage) {
    open();
    const std::string file = folder.file("d.csv");
    writeFile(file, "");
    run("CREATE TABLE diagw (id INTEGER)");
    ASSERT_SQL(connection(), SQLSetConnectAttrW(connection(), wideEncoding, sqlNumber(wideAsUtf8), 0));
    ASSERT_EQ(exportTable("diagw", file), SQL_ERROR);
    const std::string message = bulk().diagnostics(driver).at(0).message;
    SQLWCHAR state[6] = {};
    SQLWCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    // With UTF-8 in the wide buffers, sizes are in bytes: the 1024 units are passed as 2048, and
    // the returned length is the message's count of bytes.
    ASSERT_EQ(bulk().diagRecW(SQL_HANDLE_DBC, driver, 1, state, nullptr, text, sizeof text, &length), SQL_SUCCESS);
    // The units are read as plain bytes, since the state is packed in UTF-8 just as the message
    // is.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state)), "HY000");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text)), message);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(message.size()));
}

} // namespace
} // namespace vantorel::test
