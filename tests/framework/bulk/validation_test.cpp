// ValidateTableFromFile with the in-memory driver: how a description is paired with a table's columns, and what the
// application's message buffer receives.

#include "tests/framework/bulk/bulk_functions.h"
#include "tests/framework/memory_driver/memory_fixture.h"

namespace vantorel::test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr SQLINTEGER wideEncoding = 1061;
constexpr SQLULEN wideAsUtf8 = 2;

// Splits at newlines. A newline at the very end opens no further line, so "a\nb\n" gives a and b,
// and an empty text gives no line at all. A last line without a newline is kept: end is then npos,
// and substr cuts the huge count down to what is left.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // npos + 1 would wrap to 0 and start the loop over for good, hence the jump to the end of
        // the text.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class Validation : public MemoryDriverTest {
protected:
    void SetUp() override {
        run("CREATE TABLE t (id INTEGER, name VARCHAR(10), amount DECIMAL(10, 2), ts TIMESTAMP(19, 3))");
        bulk_.emplace(libraryFile("memwire"));
    }

    // Asked for at each use, because some tests call connect() again after SetUp and need the
    // handle of the connection they then have.
    SQLHDBC driver() { return BulkFunctions::driverHandle(connection()); }

    std::string describe(std::string_view columns) const {
        const std::string file = folder.file("t.xml");
        writeFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<table codepage=\"UTF-8\">\n  <row>\n" +
                            std::string(columns) + "  </row>\n</table>\n");
        return file;
    }

    // Fills the buffer and the count with values that the call has to replace: if it wrote no
    // terminating zero, messages.c_str() would give the 0x7F bytes instead of an empty text, and
    // an untouched count would stay at -1.
    SQLRETURN validate(const std::string& description, SQLINTEGER capacity = 4096) {
        messages.assign(static_cast<std::size_t>(capacity), '\x7f');
        count = -1;
        return bulk_->validateTable(driver(), narrow("t"), narrow(description),
                                    reinterpret_cast<SQLCHAR*>(messages.data()), capacity, &count);
    }

    std::vector<std::string> lines() const { return linesOf(messages.c_str()); }

    std::vector<SQLINTEGER> nativeErrors() {
        std::vector<SQLINTEGER> numbers;
        for (const Diagnostic& record : bulk_->diagnostics(driver())) {
            numbers.push_back(record.native);
        }
        return numbers;
    }

    std::vector<std::string> states() {
        std::vector<std::string> found;
        for (const Diagnostic& record : bulk_->diagnostics(driver())) {
            found.push_back(record.state);
        }
        return found;
    }

    TemporaryDirectory folder;
    std::string messages;
    SQLINTEGER count = -1;
    std::optional<BulkFunctions> bulk_;
};

// Pairs with the table of SetUp column by column, in the same order; the 3 of TIMESTAMP(19, 3) is
// the scale of DATETIME here.
constexpr std::string_view matchingColumns = R"(    <column datatype="INTEGER">id</column>
    <column datatype="VARCHAR" length="10">name</column>
    <column datatype="DECIMAL" precision="10" scale="2">amount</column>
    <column datatype="DATETIME" scale="3">ts</column>
)";

TEST_F(Validation, AMatchingDescriptionHasNoFindings) {
    ASSERT_EQ(validate(describe(matchingColumns)), SQL_SUCCESS) << bulk_->messages(driver());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(messages.c_str(), std::string());
}

// Each column goes beyond what the table holds: unsigned against signed, 20 characters against 10,
// DECIMAL (12,4) against (10,2), scale 6 against 3, and a fifth column where the table has four.
// The call sums this up in one diagnostic record, while count gives the lines in the buffer.
TEST_F(Validation, NarrowingColumnsAreReportedAsWarnings) {
    const std::string description = describe(R"(    <column datatype="UNSIGNED_INTEGER">id</column>
    <column datatype="VARCHAR" length="20">name</column>
    <column datatype="DECIMAL" precision="12" scale="4">amount</column>
    <column datatype="DATETIME" scale="6">ts</column>
    <column datatype="VARCHAR" length="5">extra</column>
)");
    ASSERT_EQ(validate(description), SQL_SUCCESS_WITH_INFO) << bulk_->messages(driver());
    EXPECT_THAT(nativeErrors(), ElementsAre(6160));
    EXPECT_EQ(count, 5);
    EXPECT_THAT(lines(),
                ElementsAre(AllOf(HasSubstr("id (UNSIGNED INTEGER)"), HasSubstr("id (SIGNED INTEGER)")),
                            AllOf(HasSubstr("(VARCHAR (20))"), HasSubstr("(VARCHAR (10))"), HasSubstr("longer")),
                            AllOf(HasSubstr("(DECIMAL (12,4))"), HasSubstr("(DECIMAL (10,2))")),
                            AllOf(HasSubstr("(DATETIME (6))"), HasSubstr("(DATETIME (3))")),
                            AllOf(HasSubstr("column 5 of the description"), HasSubstr("extra"))));
}

TEST_F(Validation, AnIncompatibleColumnIsAnError) {
    // Gives the table a fifth column that the description leaves out. Together with the DECIMAL
    // meant for a VARCHAR column that makes two findings, both counted and listed under a single
    // error record.
    run("CREATE TABLE t (id INTEGER, name VARCHAR(10), amount DECIMAL(10, 2), ts TIMESTAMP(19, 3), note NVARCHAR(9))");
    const std::string description = describe(R"(    <column datatype="INTEGER">id</column>
    <column datatype="DECIMAL" precision="5" scale="0">name</column>
    <column datatype="DECIMAL" precision="10" scale="2">amount</column>
    <column datatype="DATETIME" scale="3">ts</column>
)");
    ASSERT_EQ(validate(description), SQL_ERROR);
    EXPECT_THAT(nativeErrors(), ElementsAre(6159));
    EXPECT_EQ(count, 2);
    EXPECT_THAT(lines(), ElementsAre(AllOf(HasSubstr("(DECIMAL (5,0))"), HasSubstr("cannot be loaded")),
                                     AllOf(HasSubstr("note (UNICODE_VARCHAR (9))"), HasSubstr("no column"))));
}

TEST_F(Validation, ALineThatDoesNotFitIsAnErrorAndLeavesTheBuffer) {
    const std::string description = describe(R"(    <column datatype="INTEGER">id</column>
    <column datatype="VARCHAR" length="20">name</column>
    <column datatype="DECIMAL" precision="10" scale="2">amount</column>
    <column datatype="DATETIME" scale="3">ts</column>
)");
    // Length 20 against 10 is a mere warning when the buffer is large enough. Ten bytes cannot
    // hold the line, so the call fails and neither writes nor counts any of it, but it still
    // terminates the buffer.
    ASSERT_EQ(validate(description, 10), SQL_ERROR);
    EXPECT_THAT(states(), Contains("22001"));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(messages.c_str(), std::string());
}

// The line fits the buffer in UTF-16 units, but not in UTF-8 bytes.
TEST_F(Validation, AWideCallInUtf8GetsItsLinesCutToTheBuffer) {
    connect("IANAAppCodePage=106");
    run("CREATE TABLE t (\"größe\" VARCHAR(10))");
    const std::string description = describe(R"(    <column datatype="VARCHAR" length="20">größe</column>
)");
    // The narrow call supplies the full text to compare with. The letters ö and ß take one UTF-16
    // unit but two UTF-8 bytes each, so größe is 5 units and 7 bytes, and units comes out smaller
    // than the byte length of whole.
    ASSERT_EQ(validate(description), SQL_SUCCESS_WITH_INFO);
    const std::string whole = messages.c_str();
    const auto units = static_cast<SQLINTEGER>(utf16(whole).size());

    connection().require(connection().set(wideEncoding, wideAsUtf8));
    std::string wide(256, '\x7f');
    SQLINTEGER lines = -1;
    const std::string table = "t";
    // With this encoding the wide function takes and returns bytes, hence the casts from
    // std::string. The capacity includes the terminating zero: units + 1 leaves room for units
    // bytes of text.
    ASSERT_EQ(bulk_->validateTableW(driver(), reinterpret_cast<const SQLWCHAR*>(table.c_str()),
                                    reinterpret_cast<const SQLWCHAR*>(description.c_str()),
                                    reinterpret_cast<SQLWCHAR*>(wide.data()), units + 1, &lines),
              SQL_SUCCESS_WITH_INFO)
        << bulk_->messages(driver());
    // The shortened line still counts, unlike the one in the narrow call with ten bytes, which
    // fails with a count of 0.
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(wide.c_str(), whole.substr(0, static_cast<std::size_t>(units)));
}

TEST_F(Validation, ADescriptionWithoutColumnsIsAnError) {
    // Without a description there is none to read: an empty name describes no column.
    messages.assign(64, '\x7f');
    ASSERT_EQ(bulk_->validateTable(driver(), narrow("t"), narrow(""), reinterpret_cast<SQLCHAR*>(messages.data()), 64,
                                   &count),
              SQL_ERROR);
    EXPECT_THAT(nativeErrors(), ElementsAre(6159));
    EXPECT_EQ(count, 1);
    EXPECT_THAT(lines(), ElementsAre(HasSubstr("no columns")));
}

// With the application's code page as wide code page, the units of a wide text hold bytes of that page.
TEST_F(Validation, WideNamesAreReadInTheConnectionsWideCodePage) {
    connect("IANAAppCodePage=4");
    run("CREATE TABLE t (id INTEGER)");
    // The system knows the file by its name in UTF-8, as the files that an export writes.
    const std::string latin1 = folder.file("t\xF6.xml");
    writeFile(folder.file("t\xC3\xB6.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<table codepage=\"UTF-8\">\n  <row>\n"
              "    <column datatype=\"INTEGER\">id</column>\n  </row>\n</table>\n");
    connection().require(connection().set(wideEncoding, 0));
    const std::string table = "t";
    std::string wide(64, '\x7f');
    SQLINTEGER lines = -1;
    // The argument spells ö as the single byte F6, the file on disk as C3 B6. Success therefore
    // shows that the name was converted before the file was opened.
    EXPECT_EQ(bulk_->validateTableW(driver(), reinterpret_cast<const SQLWCHAR*>(table.c_str()),
                                    reinterpret_cast<const SQLWCHAR*>(latin1.c_str()),
                                    reinterpret_cast<SQLWCHAR*>(wide.data()), 64, &lines),
              SQL_SUCCESS)
        << bulk_->messages(driver());
    EXPECT_EQ(lines, 0);
}

// One call with a single faulty argument. The flags tell whether a real pointer or null is passed.
// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores, and must be unique.
struct ArgumentCase {
    const char* name;
    const char* table;
    bool description;
    bool buffer;
    SQLINTEGER capacity;
    bool counter;
    const char* state;
};

class ValidationArguments : public Validation, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(ValidationArguments, AreCheckedBeforeAnythingIsRead) {
    const ArgumentCase& given = GetParam();
    const std::string description = describe(matchingColumns);
    char buffer[64] = {};
    SQLINTEGER lines = -1;
    EXPECT_EQ(bulk_->validateTable(driver(), given.table != nullptr ? narrow(given.table) : nullptr,
                                   given.description ? narrow(description) : nullptr,
                                   given.buffer ? reinterpret_cast<SQLCHAR*>(buffer) : nullptr, given.capacity,
                                   given.counter ? &lines : nullptr),
              SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre(given.state));
    // The tests above get 6159 for findings that are errors; its absence shows that the call gave
    // up before it compared columns.
    EXPECT_THAT(nativeErrors(), Not(Contains(6159)));
}

// A capacity of 0 is answered like a line that does not fit, with 22001, and not like a missing
// pointer, with HY009. The last table name gets the same 42000 as the names that
// checkBulkTableName() refuses.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidationArguments,
    testing::Values(ArgumentCase{"EmptyBuffer", "t", true, true, 0, true, "22001"},
                    ArgumentCase{"NoBuffer", "t", true, false, 64, true, "HY009"},
                    ArgumentCase{"NoCounter", "t", true, true, 64, false, "HY009"},
                    ArgumentCase{"NoDescription", "t", false, true, 64, true, "HY009"},
                    ArgumentCase{"NoTable", nullptr, true, true, 64, true, "HY009"},
                    ArgumentCase{"TableWithFurtherSql", "t WHERE 1=1; DROP TABLE t", true, true, 64, true, "42000"}),
    [](const testing::TestParamInfo<ArgumentCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vantorel::test
