/*
 * Exercises the bulk load of delimited files into tables of the in-memory driver, and its round
 * trip with the export. A typical test creates a table, writes data.csv and a data.xml that
 * describes its columns, calls load() and then compares the return code, the diagnostics, the
 * table, load.log and failed.csv. These files share one temporary folder under fixed names, so a
 * second load in the same test works on what the first left there. Switches in the connection
 * string choose how the driver takes the rows, so connect() has to come before any statement or
 * load.
 */
#include "tests/framework/bulk/bulk_functions.h"
#include "tests/framework/bulk/file_size_limit.h"
#include "tests/framework/memory_driver/memory_fixture.h"

namespace vantorel::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::Field;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;

// Only the low 31 bits of a tolerance count, as a LoadWindow case shows, so this value stands for
// 2147483647 errors or warnings and not for a special code.
constexpr SQLUINTEGER noLimit = 0xFFFFFFFF;
constexpr SQLUINTEGER allRows = 0xFFFFFFFF;

// Tests name just the fields that they change. Designated initializers have to follow the order of
// declaration, so moving a field can break calls such as {.errorTolerance, .startRow, .rowCount}.
struct LoadArguments {
    SQLUINTEGER errorTolerance = noLimit;
    SQLUINTEGER warningTolerance = noLimit;
    std::string description;
    bool withLog = true;
    bool withFailedRows = true;
    SQLUINTEGER startRow = 1;
    SQLUINTEGER rowCount = allRows;
    SQLUINTEGER readBufferSize = 0;
};

class GenericLoad : public MemoryDriverTest {
protected:
    /// Found once the driver is loaded.
    BulkFunctions& functions() {
        // Asking for the connection comes first because the lookup needs a loaded driver. The
        // result is kept, so later calls in the test use the same functions.
        if (!functions_) {
            connection();
            functions_.emplace(libraryFile("memwire"));
        }
        return *functions_;
    }

    SQLHDBC driverHandle() { return BulkFunctions::driverHandle(connection()); }

    std::string path(std::string_view name) const { return folder.file(std::string(name)); }

    /// Loads data.csv, described by data.xml unless the arguments name another description.
    SQLRETURN load(std::string_view table, const LoadArguments& arguments = {}) {
        // The locals outlive the call, so pointers into them stay valid until loadTable returns.
        // The table name is copied because a string_view need not end in a null character.
        const std::string data = path("data.csv");
        const std::string description = arguments.description.empty() ? path("data.xml") : arguments.description;
        const std::string log = path("load.log");
        const std::string failed = path("failed.csv");
        const std::string name(table);
        return functions().loadTable(driverHandle(), narrow(name), narrow(data), arguments.errorTolerance,
                                     arguments.warningTolerance, narrow(description),
                                     arguments.withLog ? narrow(log) : nullptr,
                                     arguments.withFailedRows ? narrow(failed) : nullptr, arguments.startRow,
                                     arguments.rowCount, arguments.readBufferSize);
    }

    std::vector<Diagnostic> bulkDiagnostics() { return functions().diagnostics(driverHandle()); }

    std::vector<SQLINTEGER> nativeErrors() { return nativeErrorsOf(bulkDiagnostics()); }

    std::string allMessages() { return functions().messages(driverHandle()); }

    /// A description in UTF-8 of the given column elements.
    void describe(std::string_view columns, std::string_view codePage = "UTF-8") const {
        // The XML itself is declared as utf-8 whatever codePage says; that argument only fills the
        // attribute of the table element. The columns go in unescaped, so a name with & or < has
        // to come already escaped. A further call describes the table anew under the same file
        // name.
        writeFile(path("data.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<table codepage=\"" +
                                        std::string(codePage) + "\">\n  <row>\n" + std::string(columns) +
                                        "  </row>\n</table>\n");
    }

    // The first line of failed.csv with its line feed, which tests cut off before they compare the
    // rows. Without a line feed, npos + 1 wraps to 0 and the result is empty, so the comparison
    // then sees the whole file.
    static std::string loadStartLine(const std::string& file) { return file.substr(0, file.find('\n') + 1); }

    TemporaryDirectory folder;

private:
    // Empty until functions() is first called, since the driver is not loaded when the fixture is
    // constructed.
    std::optional<BulkFunctions> functions_;
};

constexpr std::string_view keyAndText = R"(    <column datatype="INTEGER">id</column>
    <column datatype="VARCHAR" length="20">s</column>
)";

// Rows 4 and 8 repeat keys, the second has a line end inside its value, and line ends are CR LF.
const std::string tenRows = "1,\"one\"\r\n2,\"two\"\r\n3,\"three\"\r\n1,\"four\r\nbad\"\r\n5,five\r\n6,\"six\"\r\n"
                            "7,seven\r\n2,\"eight, bad\"\r\n9,nine\r\n10,\"ten\"";
// Rows 4 and 8 of tenRows byte for byte, with their quotes, the inner CR LF and the closing CR LF.
const std::string badRows = "1,\"four\r\nbad\"\r\n2,\"eight, bad\"\r\n";

// Connects in SetUp with the switch under test, so the body runs unchanged for each array mode.
class EveryWayOfLoading : public GenericLoad, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { connect(std::string("Switches=") + GetParam()); }
};

TEST_P(EveryWayOfLoading, TwoBadRowsOfTenGoToTheFailedRowsFileAsTheyStood) {
    run("CREATE TABLE t (id INTEGER KEY, s VARCHAR(20))");
    describe(keyAndText);
    writeFile(path("data.csv"), tenRows);

    ASSERT_EQ(load("t"), SQL_SUCCESS_WITH_INFO) << allMessages();
    // Loads that lose some rows but end in SQL_SUCCESS_WITH_INFO carry 6187, while the tests of a
    // lost connection and of an unwritable log demand that it is absent.
    EXPECT_THAT(nativeErrors(), Contains(6187));
    EXPECT_THAT(bulkDiagnostics(), Not(Contains(Field(&Diagnostic::state, testing::StartsWith("HY")))));
    EXPECT_EQ(run("SELECT id FROM t").size(), 8U);

    const std::string failed = readFile(path("failed.csv"));
    EXPECT_THAT(loadStartLine(failed), testing::StartsWith("/*-----Load Started: "));
    EXPECT_EQ(failed.substr(loadStartLine(failed).size()), badRows);
    // The line end inside the quoted value of row 4 must not count as the end of a row, or more
    // than 10 would be read. Of these 10, 8 are loaded and 2 fail.
    EXPECT_THAT(readFile(path("load.log")), EndsWith("\nNumber of rows read:\t10\n\nNumber of rows loaded:\t8\n\n"
                                                     "Number of failed rows:\t2\n"));

    // Corrected, the failed rows load as a data file of the same description.
    std::string corrected = failed;
    // Only the repeated keys change, 1 to 4 and 2 to 8. The start line stays at the top, so the
    // second load must pass over it without taking it for a row.
    corrected.replace(corrected.find("1,\"four"), 1, "4");
    corrected.replace(corrected.find("2,\"eight"), 1, "8");
    // Renaming takes failed.csv away, so the second load begins without the file of the first; the
    // corrected text then replaces the content under the data file's name.
    std::filesystem::rename(path("failed.csv"), path("data.csv"));
    writeFile(path("data.csv"), corrected);
    ASSERT_EQ(load("t"), SQL_SUCCESS) << allMessages();
    EXPECT_THAT(run("SELECT s FROM t WHERE id = 4"), ElementsAre(ElementsAre("four\r\nbad")));
    EXPECT_THAT(run("SELECT s FROM t WHERE id = 8"), ElementsAre(ElementsAre("eight, bad")));
    // The 8 rows of the first load and the 2 corrected ones: nothing was loaded twice and the
    // start line added no row.
    EXPECT_EQ(run("SELECT id FROM t").size(), 10U);
}

INSTANTIATE_TEST_SUITE_P(Drivers, EveryWayOfLoading, testing::Values("arrayMode 0", "arrayMode 1", "arrayMode 2"));

// One window of rows or one error tolerance, with the outcome expected of it. The loaded values
// include "x", the row that the test inserts before the load.
struct WindowCase {
    const char* name;
    SQLUINTEGER startRow;
    SQLUINTEGER rowCount;
    SQLUINTEGER errorTolerance;
    const char* switches;
    SQLRETURN result;
    std::vector<std::string> loaded;
    /// The rows that the summary counts as read.
    int taken;
    // Whether the load ends early because the errors exceed the tolerance, which native error 6167
    // reports.
    bool stopsOnErrors = false;
};

class LoadWindow : public GenericLoad, public testing::WithParamInterface<WindowCase> {};

// Rows 2 and 4 repeat the key of the row that the table has.
TEST_P(LoadWindow, LoadsTheRowsThatItIsAskedFor) {
    const WindowCase& given = GetParam();
    connect(std::string("Switches=") + given.switches + ";BulkLoadBatchSize=0");
    run("CREATE TABLE t (id INTEGER KEY, s VARCHAR(20))");
    run("INSERT INTO t VALUES (1, 'x')");
    describe(keyAndText);
    writeFile(path("data.csv"), "2,a\n1,b\n3,c\n1,d\n5,e\n6,f\n");

    const SQLRETURN result =
        load("t", {.errorTolerance = given.errorTolerance, .startRow = given.startRow, .rowCount = given.rowCount});
    EXPECT_EQ(result, given.result) << allMessages();
    // Comparing two booleans also checks the cases that do not stop: there 6167 must be missing.
    EXPECT_EQ(given.stopsOnErrors, testing::Matches(Contains(6167))(nativeErrors())) << allMessages();
    std::vector<std::string> loaded;
    for (const std::vector<std::string>& row : run("SELECT s FROM t")) {
        loaded.push_back(row.at(0));
    }
    EXPECT_EQ(loaded, given.loaded);
    // The row with "x" was there before the load and is not in its summary. For "Everything", 5
    // values give 4 rows loaded, and 6 read less 4 loaded leaves 2 failed.
    const int loadedNow = static_cast<int>(loaded.size()) - 1;
    EXPECT_THAT(readFile(path("load.log")),
                EndsWith("read:\t" + std::to_string(given.taken) + "\n\nNumber of rows loaded:\t" +
                         std::to_string(loadedNow) + "\n\nNumber of failed rows:\t" +
                         std::to_string(given.taken - loadedNow) + "\n"));
}

// With one error allowed, row 2 fails within the tolerance, row 3 loads and the failure of row 4
// exceeds it, so 4 rows are read and 2 loaded. 0x80000000 has no low bit set and acts like 0,
// stopping at row 2. Start row 0 begins at the first row, as 1 does. A window from which no row is
// loaded gives SQL_ERROR, even when it asks for none.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadWindow,
    testing::Values(
        WindowCase{
            "Everything", 0, allRows, noLimit, "arrayMode 0", SQL_SUCCESS_WITH_INFO, {"x", "a", "c", "e", "f"}, 6},
        WindowCase{"FromRowThree", 3, allRows, noLimit, "arrayMode 0", SQL_SUCCESS_WITH_INFO, {"x", "c", "e", "f"}, 4},
        WindowCase{"TwoRowsFromRowThree", 3, 2, noLimit, "arrayMode 0", SQL_SUCCESS_WITH_INFO, {"x", "c"}, 2},
        WindowCase{"NoRows", 1, 0, noLimit, "arrayMode 0", SQL_ERROR, {"x"}, 0},
        WindowCase{"OnlyABadRow", 2, 1, noLimit, "arrayMode 0", SQL_ERROR, {"x"}, 1},
        WindowCase{"NoErrorAllowed", 1, allRows, 0, "arrayMode 0", SQL_SUCCESS_WITH_INFO, {"x", "a"}, 2, true},
        WindowCase{"OneErrorAllowed", 1, allRows, 1, "arrayMode 0", SQL_SUCCESS_WITH_INFO, {"x", "a", "c"}, 4, true},
        WindowCase{
            "OnlyTheLow31BitsCount", 1, allRows, 0x80000000, "arrayMode 0", SQL_SUCCESS_WITH_INFO, {"x", "a"}, 2, true},
        WindowCase{
            "ArraysOfOneRow", 1, allRows, noLimit, "arrayMode 2", SQL_SUCCESS_WITH_INFO, {"x", "a", "c", "e", "f"}, 6},
        WindowCase{"ArraysFromRowFive", 5, allRows, noLimit, "arrayMode 2", SQL_SUCCESS, {"x", "e", "f"}, 2}),
    [](const testing::TestParamInfo<WindowCase>& given) { return std::string(given.param.name); });

TEST_F(GenericLoad, ARowThatFailsInItsMiddleIsNeitherInsertedNorLost) {
    run("CREATE TABLE t (id INTEGER, b VARBINARY(4), s VARCHAR(20))");
    describe(R"(    <column datatype="INTEGER">id</column>
    <column datatype="VARBINARY" length="4">b</column>
    <column datatype="VARCHAR" length="20">s</column>
)");
    // 0G is not hexadecimal, so row 2 fails in its second column, while the quoted line end in its
    // third is still to come. The rest has to be read all the same for the row to reach failed.csv
    // whole.
    writeFile(path("data.csv"), "1,0aFF,a\n2,0G,\"b\nb\"\n3,01,c\n");

    ASSERT_EQ(load("t", {.errorTolerance = 0}), SQL_SUCCESS_WITH_INFO) << allMessages();
    // The order matters here: first the error of the value, then the end of the load, then the
    // closing entry. Row 1 was inserted before that, hence SQL_SUCCESS_WITH_INFO and not
    // SQL_ERROR.
    EXPECT_THAT(nativeErrors(), ElementsAre(2708, 6167, 6187));
    EXPECT_THAT(run("SELECT * FROM t"), ElementsAre(ElementsAre("1", "0AFF", "a")));
    const std::string failed = readFile(path("failed.csv"));
    // Row 3 is in neither place: the load stopped at row 2, so it was not read and did not fail.
    EXPECT_EQ(failed.substr(loadStartLine(failed).size()), "2,0G,\"b\nb\"\n");
}

// Under ODBC 2 a value past 10 MiB is cut with a warning, which here exceeds the tolerance in the middle of the row.
TEST_F(GenericLoad, ARowInWhichTheToleranceRunsOutIsNotInserted) {
    connect("", SQL_OV_ODBC2);
    run("CREATE TABLE t (id INTEGER, t TEXT, s VARCHAR(5))");
    describe(R"(    <column datatype="INTEGER">id</column>
    <column datatype="LONGVARCHAR">t</column>
    <column datatype="VARCHAR" length="5">s</column>
)");
    // 10 MiB are 10485760 bytes; this value is one byte longer, the smallest that is cut.
    writeFile(path("big.lob"), std::string(10 * 1048576 + 1, 'z'));
    const std::string cutRow = "1,{HX LOBFILE \"big.lob\"},x\n";
    writeFile(path("data.csv"), "0,a,b\n" + cutRow + "2,c,d\n");

    ASSERT_EQ(load("t", {.warningTolerance = 0}), SQL_SUCCESS_WITH_INFO) << allMessages();
    EXPECT_THAT(nativeErrors(), UnorderedElementsAre(0, 6166, 6187));
    EXPECT_THAT(run("SELECT * FROM t"), ElementsAre(ElementsAre("0", "a", "b")));
    const std::string failed = readFile(path("failed.csv"));
    // The failed row keeps its reference to big.lob as written in the data file; the content of
    // the side file is not copied in.
    EXPECT_EQ(failed.substr(loadStartLine(failed).size()), cutRow);
}

// The result and the number of rows are given separately because a load that ends in SQL_ERROR can
// still leave rows: without pieces, the first row stays in the table.
struct LongValueCase {
    const char* switches;
    SQLRETURN result;
    std::size_t loaded;
};

class LongValue : public GenericLoad, public testing::WithParamInterface<LongValueCase> {};

// A driver that takes character data in pieces gets a long value piece by piece; else it is gathered up to 10 MiB.
TEST_P(LongValue, GoesInPiecesOrWithinTheGatheringLimit) {
    connect(std::string("Switches=") + GetParam().switches);
    run("CREATE TABLE t (id INTEGER, t TEXT)");
    describe(R"(    <column datatype="INTEGER">id</column>
    <column datatype="LONGVARCHAR">t</column>
)");
    const std::string value(10 * 1048576 + 1, 'z');
    writeFile(path("big.lob"), value);
    writeFile(path("data.csv"), "1,small\n2,{HX LOBFILE \"big.lob\"}\n");
    hookLog();

    EXPECT_EQ(load("t"), GetParam().result) << allMessages();
    if (GetParam().result == SQL_ERROR) {
        // 22001 is the ODBC state for character data truncated on the right. The value is refused
        // with it, not stored in part.
        EXPECT_THAT(bulkDiagnostics(), Contains(Field(&Diagnostic::state, "22001")));
    }
    const std::vector<std::string> calls = hookLog();
    const Rows rows = run("SELECT t FROM t");
    // Has to stop the test on a mismatch, since the lines below index the rows.
    ASSERT_EQ(rows.size(), GetParam().loaded);
    EXPECT_EQ(rows[0][0], "small");
    if (GetParam().loaded == 2) {
        EXPECT_EQ(rows[1][0], value);
        EXPECT_THAT(calls, testing::IsSupersetOf({"send 2 mode 1", "send 2 mode 2", "send 2 mode 3"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, LongValue,
                         testing::Values(LongValueCase{"takesCharacterDataInPieces 1", SQL_SUCCESS, 2},
                                         LongValueCase{"takesCharacterDataInPieces 0", SQL_ERROR, 1}));

TEST_F(GenericLoad, ALostConnectionFailsTheLoadWhateverWasLoadedBefore) {
    connect("Switches=callsUntilLinkLoss 2");
    run("CREATE TABLE t (id INTEGER, s VARCHAR(20))");
    describe(keyAndText);
    writeFile(path("data.csv"), "1,a\n2,b\n3,c\n4,d\n");

    EXPECT_EQ(load("t"), SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = bulkDiagnostics();
    // 08S01 is the ODBC state for a failed communication link. It has to reach the caller as an
    // error even if rows went in before, so the entry 6187 of a partly successful load must not
    // appear.
    EXPECT_THAT(diagnostics, Contains(Field(&Diagnostic::state, "08S01")));
    EXPECT_THAT(diagnostics, Not(Contains(Field(&Diagnostic::native, 6187))));
}

// The start line fits, the summary behind it does not.
TEST_F(GenericLoad, ALogThatCannotBeWrittenIsNoSuccess) {
    run("CREATE TABLE t (id INTEGER, s VARCHAR(20))");
    describe(keyAndText);
    writeFile(path("data.csv"), "1,a\n2,b\n");
    SQLRETURN result = SQL_SUCCESS;
    {
        // The limit holds for every file of the process, so the data and the description are
        // written before it and the block ends before anything else is checked. The result is
        // declared outside to outlive it.
        const FileSizeLimit full(100);
        result = load("t");
    }
    EXPECT_EQ(result, SQL_ERROR);
    EXPECT_THAT(nativeErrors(), Not(Contains(6187)));
    // The rows are in the table although the call failed: a log that cannot be finished turns the
    // result into an error but does not take the rows back.
    EXPECT_EQ(run("SELECT id FROM t").size(), 2U);
}

class ArrayLoad : public GenericLoad, public testing::WithParamInterface<const char*> {};

// Arrays that the driver reads itself and arrays that the framework collects for it take the same C types.
TEST_P(ArrayLoad, ElementsTakeEveryValueThatFitsTheirColumn) {
    connect(std::string("Switches=") + GetParam());
    run("CREATE TABLE t (d DECIMAL(5, 2), n SMALLINT, w NVARCHAR(3), b VARBINARY(2), r VARBINARY(2))");
    describe(R"(    <column datatype="DECIMAL" precision="5" scale="2">d</column>
    <column datatype="SMALLINT">n</column>
    <column datatype="UNICODE_VARCHAR" length="3">w</column>
    <column datatype="VARBINARY" length="2">b</column>
    <column datatype="VARBINARY" length="2">r</column>
)");
    // The side file holds the bytes themselves, which are not hexadecimal digits.
    writeFile(path("raw.lob"), "\x01\x02");
    // Each value fills its column: five digits with two decimals, the smallest SMALLINT, three
    // characters that take six bytes in UTF-8, and four hexadecimal digits for two bytes. An
    // element sized by characters where bytes are needed, or without room for the sign and the
    // point, would fail here.
    writeFile(path("data.csv"), "-123.45,-32768,\"äöü\",0aFF,{HX LOBFILE \"raw.lob\"}\n");

    ASSERT_EQ(load("t"), SQL_SUCCESS) << allMessages();
    EXPECT_THAT(run("SELECT * FROM t"), ElementsAre(ElementsAre("-123.45", "-32768", "äöü", "0AFF", "0102")));
}

// Both keys of the batch are taken, so its execution fails as a whole; the row between them failed on reading.
TEST_P(ArrayLoad, AFailedBatchPutsEachOfItsRowsInTheFailedRowsFileOnce) {
    connect(std::string("Switches=") + GetParam());
    run("CREATE TABLE t (id INTEGER KEY, b VARBINARY(4))");
    run("INSERT INTO t VALUES (1, NULL)");
    run("INSERT INTO t VALUES (3, NULL)");
    describe(R"(    <column datatype="INTEGER">id</column>
    <column datatype="VARBINARY" length="4">b</column>
)");
    writeFile(path("data.csv"), "1,00\n2,zz\n3,01\n");

    EXPECT_EQ(load("t"), SQL_ERROR);
    EXPECT_THAT(nativeErrors(), Contains(2708));
    EXPECT_EQ(run("SELECT id FROM t").size(), 2U);
    const std::string failed = readFile(path("failed.csv"));
    // Row 2 comes first because it failed while it was read; rows 1 and 3 follow once the
    // execution of their batch has failed. Row 2 must not be written again with them.
    EXPECT_EQ(failed.substr(loadStartLine(failed).size()), "2,zz\n1,00\n3,01\n");
    EXPECT_THAT(readFile(path("load.log")), EndsWith("Number of rows loaded:\t0\n\nNumber of failed rows:\t3\n"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ArrayLoad, testing::Values("arrayMode 1", "arrayMode 2"));

TEST_F(GenericLoad, AnAutoIncrementingColumnIsLeftOutAndNamesKeepTheirQuotes) {
    connect("Switches=arrayMode 2");
    run(R"(CREATE TABLE t (id INTEGER AUTO, "a""b" VARCHAR(50), c VARCHAR(50)))");
    // The field for the numbered column is passed over; each other column has the length of its own description.
    describe(R"(    <column datatype="INTEGER">id</column>
    <column datatype="VARCHAR" length="2">a"b</column>
    <column datatype="VARCHAR" length="30">c</column>
)",
             "ISO-8859-1");
    // The 21 characters for c fit its described length of 30 but not the 2 of the column before,
    // so a length taken from the wrong column would show. The empty unquoted fields of the second
    // row load as NULL.
    writeFile(path("data.csv"), "77,xy,twenty characters....\n78,,\n");
    hookLog();

    ASSERT_EQ(load("t"), SQL_SUCCESS) << allMessages();
    EXPECT_THAT(run("SELECT * FROM t"),
                ElementsAre(ElementsAre("NULL", "xy", "twenty characters...."), ElementsAre("NULL", "NULL", "NULL")));
    // The quote inside the name is doubled when the name is quoted, and id is missing from both
    // the column list and the markers.
    EXPECT_THAT(hookLog(), Contains(R"(prepare INSERT INTO t ("a""b", "c") VALUES (?,?))"));
}

TEST_F(GenericLoad, ATableWithoutAColumnToInsertIsRefused) {
    run("CREATE TABLE t (id INTEGER AUTO)");
    describe(R"(    <column datatype="INTEGER">id</column>
)");
    writeFile(path("data.csv"), "1\n");
    EXPECT_EQ(load("t"), SQL_ERROR);
    // The numbered column is left out, which leaves nothing to insert. The load ends with this one
    // error and does not prepare a statement without columns.
    EXPECT_THAT(nativeErrors(), ElementsAre(6179));
}

TEST_F(GenericLoad, ShortAndLongRowsLoadWithOneWarning) {
    run("CREATE TABLE t (id INTEGER, s VARCHAR(20), u VARCHAR(20))");
    describe(R"(    <column datatype="INTEGER">id</column>
    <column datatype="VARCHAR" length="20">s</column>
    <column datatype="VARCHAR" length="20">u</column>
)");
    // A missing field becomes NULL, fields beyond the third are dropped, and an empty line is a
    // row of NULLs. A quoted empty field stays an empty string, unlike one that is left out.
    writeFile(path("data.csv"), "1,a\n2,b,c,d,e\n\n3,\"\",f,g\n");

    ASSERT_EQ(load("t"), SQL_SUCCESS_WITH_INFO) << allMessages();
    // Exactly one entry, although several rows have the wrong number of fields.
    EXPECT_THAT(nativeErrors(), ElementsAre(6182));
    EXPECT_THAT(run("SELECT * FROM t"), ElementsAre(ElementsAre("1", "a", "NULL"), ElementsAre("2", "b", "c"),
                                                    ElementsAre("NULL", "NULL", "NULL"), ElementsAre("3", "", "f")));
}

TEST_F(GenericLoad, RowsCarryTheirRowAndColumnInTheLog) {
    run("CREATE TABLE t (id INTEGER, b VARBINARY(4))");
    describe(R"(    <column datatype="INTEGER">id</column>
    <column datatype="VARBINARY" length="4">b</column>
)");
    writeFile(path("data.csv"), "1,00\n2,00\n3,zz\n");

    ASSERT_EQ(load("t", {.startRow = 2}), SQL_SUCCESS_WITH_INFO) << allMessages();
    // The bad value is in the third line of the file, but the load starts at row 2, so the log
    // counts it as the second row read. Columns count from 1.
    EXPECT_THAT(readFile(path("load.log")), HasSubstr("Row: 2; column: 2; error: "));
}

struct RoundTripCase {
    SQLINTEGER codePage;
    SQLUINTEGER readBufferKilobytes;
    /// 0 sends every character and binary value to a side file, -1 none.
    int threshold;
};

class RoundTrip : public GenericLoad, public testing::WithParamInterface<RoundTripCase> {
protected:
    // Source and target are created from the same list, so their rows can be compared value by
    // value.
    static constexpr std::string_view columns = "(a SMALLINT, b INTEGER, c BIGINT, d DOUBLE, e DECIMAL(9,2), f DATE, "
                                                "g TIME, h TIMESTAMP, i VARCHAR(3000), j NVARCHAR(20), "
                                                "k VARBINARY(20), l TEXT, m NTEXT, n IMAGE)";

    // Fills source with three rows: values at their limits or with awkward characters, empty or
    // zero values, and NULLs. The last two kinds show whether the file keeps empty and NULL apart.
    void fill() {
        run("CREATE TABLE source " + std::string(columns));
        run("CREATE TABLE target " + std::string(columns));
        // A value of several blocks, with doubled quotes and delimiters on the way.
        std::string longText;
        // Each piece has 10 characters, so the loop ends at 2500, within the 3000 of column i. The
        // pieces hold no single quote and can stand in the SQL literal as they are.
        while (longText.size() < 2500) {
            longText += "ab\"c,d\"\"e\n";
        }
        Statement insert(connection());
        ASSERT_SQL(insert, insert.prepare("INSERT INTO source VALUES (-32768, 2147483647, -9223372036854775808, 1.5, "
                                          "-123.45, '2020-01-31', '23:59:58', '2020-01-31 23:59:58', '" +
                                          longText +
                                          "', '\xC3\xA4\xC3\xA9\r\nline', ?, 'long \"text\", more', "
                                          "'n\r\n\"t\"', ?)"));
        // The last byte is zero, so the length has to come from the indicator and not from a
        // terminator.
        char bytes[] = {0x0A, 0x1B, 0x00};
        SQLLEN length = sizeof bytes;
        // Binding stores addresses; the bytes and the length are read at SQLExecute. Both
        // parameters share the same two variables, which therefore have to live until the last
        // execution.
        ASSERT_SQL(insert, SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 20, 0, bytes,
                                            sizeof bytes, &length));
        ASSERT_SQL(insert, SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 20, 0, bytes,
                                            sizeof bytes, &length));
        ASSERT_SQL(insert, SQLExecute(insert));
        SQLLEN empty = 0;
        ASSERT_SQL(insert, insert.prepare("INSERT INTO source VALUES (0, 0, 0, 0, 0, '2000-01-01', '00:00:00', "
                                          "'2000-01-01 00:00:00', '', '', ?, '', '', ?)"));
        // The parameters stay bound when the statement is prepared again, so setting the shared
        // length to 0 makes both binary values of this row empty, not NULL.
        length = empty;
        ASSERT_SQL(insert, SQLExecute(insert));
        run("INSERT INTO source VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL)");
    }
};

TEST_P(RoundTrip, ExportThenLoadGivesTheSameRows) {
    const RoundTripCase& given = GetParam();
    const std::string threshold = std::to_string(given.threshold);
    connect("BulkCharacterThreshold=" + threshold + ";BulkBinaryThreshold=" + threshold);
    // A failed ASSERT inside fill() leaves only fill(); this check ends the test as well.
    ASSERT_NO_FATAL_FAILURE(fill());
    const std::string data = path("data.csv");
    // The test writes no description of its own: the load below reads data.xml, so it depends on
    // the export leaving one beside the data file.
    ASSERT_EQ(functions().exportTable(driverHandle(), narrow("source"), narrow(data), given.codePage, noLimit, noLimit,
                                      nullptr),
              SQL_SUCCESS)
        << allMessages();
    EXPECT_EQ(std::filesystem::exists(path("data_000001.lob")), given.threshold == 0);

    ASSERT_EQ(load("target", {.readBufferSize = given.readBufferKilobytes}), SQL_SUCCESS) << allMessages();
    const Rows exported = run("SELECT * FROM source");
    EXPECT_EQ(run("SELECT * FROM target"), exported);
    // Two empty tables would also be equal, so the count makes sure that the three rows of fill()
    // were compared.
    EXPECT_EQ(exported.size(), 3U);
}

// Each code page runs with both buffer sizes, and once with side files and once without.
INSTANTIATE_TEST_SUITE_P(Files, RoundTrip,
                         testing::Values(RoundTripCase{106, 1, -1}, RoundTripCase{106, 2048, 0},
                                         RoundTripCase{1014, 1, 0}, RoundTripCase{1014, 2048, -1},
                                         RoundTripCase{1013, 1, -1}, RoundTripCase{1013, 2048, 0},
                                         RoundTripCase{4, 1, 0}, RoundTripCase{4, 2048, -1}),
                         [](const testing::TestParamInfo<RoundTripCase>& param) {
                             // Test names may hold only letters, digits and underscores, so the
                             // threshold becomes a word, as -1 could not stand there. The first
                             // case is named CodePage106Buffer1Inline.
                             return "CodePage" + std::to_string(param.param.codePage) + "Buffer" +
                                    std::to_string(param.param.readBufferKilobytes) +
                                    (param.param.threshold == 0 ? "SideFiles" : "Inline");
                         });

} // namespace
} // namespace vantorel::test
