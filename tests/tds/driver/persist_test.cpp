// Writing an open result as an XML record set through the driver manager, against the stand-in server, with the
// server's static cursor and with the rows kept by the driver.

#include "tests/harness/odbc.h"
#include "tests/harness/resource_limits.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Opens a static result, has the driver write it to a temporary folder, and checks the files and
// the diagnostics. select() opens the result and persist() starts the writing, which is triggered
// by setting a statement attribute. The tests run once for each entry of cursorKinds, except the
// one that breaks the connection between fetches, which takes the first entry only. The failing
// cases put old files in place beforehand and expect to find them unchanged.
constexpr SQLINTEGER attributeFile = 1053;
constexpr SQLINTEGER attributeMode = 1054;
constexpr SQLULEN inlineSchema = 1;
// The schema goes to a second file with the same stem, so n.xml gets n.xsd beside it.
constexpr SQLULEN separateSchema = 2;

struct CursorKind {
    const char* name;
    const char* option;
};

// The server's cursor has to stay first, because the last instantiation picks it by index 0.
constexpr CursorKind cursorKinds[] = {
    {"ServerCursor", ""},
    {"RowsKeptByDriver", "EnableScrollableCursors=0"},
};

class PersistingResults : public ::testing::TestWithParam<CursorKind> {
protected:
    void SetUp() override {
        connection = std::make_unique<Connection>(
            environment, "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                             ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                             ";Password=" + SqlServer::password + ";Database=" + SqlServer::database + ";" +
                             GetParam().option);
        statement = std::make_unique<Statement>(*connection);
    }

    // The folder is declared last and would be destroyed first, so the statement is freed here
    // while the directory still exists.
    void TearDown() override { statement.reset(); }

    void select(std::string_view sql) {
        // An open cursor would keep the cursor type from being set. Closing when none is open is
        // no error, so the first call needs no special case.
        statement->require(SQLFreeStmt(*statement, SQL_CLOSE));
        statement->require(statement->set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
        statement->require(statement->execDirect(sql));
    }

    SQLRETURN persist(std::string_view name, SQLULEN mode) {
        // The mode has to be set first, because setting the file name does the writing, and its
        // return code is the outcome of the whole operation.
        statement->require(statement->set(attributeMode, mode));
        return SQLSetStmtAttrW(*statement, attributeFile, sqlText(utf16(folder.file(name))), SQL_NTS);
    }

    std::vector<SQLINTEGER> nativeErrors() const { return nativeErrorsOf(statement->diagnostics()); }

    std::vector<std::string> files() const { return folder.fileNames(); }

    /// What an independent parser finds in the files: the names that the schema declares for a record, then a
    /// line of "name=text;" for each record.
    std::string parsed(const std::vector<std::string>& names) const {
        // The parser gives tags as "{namespace}name", of which the script keeps the name. An
        // element without text prints as "name=;", while a column that has no element in the
        // record does not appear at all. A file that is not well formed makes the parser raise an
        // exception and prints no lines.
        std::vector<std::string> command = {python(), "-X", "utf8", "-c", R"(
import sys, xml.etree.ElementTree as tree
local = lambda tag: tag.split('}')[1]
for file in sys.argv[1:]:
    root = tree.parse(file).getroot()
    for record in root.iterfind('.//{*}complexType[@name="recordType"]'):
        print('declared ' + ' '.join(element.get('name') for element in record))
    for record in root.iterfind('.//{*}record'):
        print(''.join(local(value.tag) + '=' + (value.text or '') + ';' for value in record))
)"};
        for (const std::string& name : names) {
            command.push_back(folder.file(name));
        }
        return run(command);
    }

    OdbcSandbox sandbox;
    SqlServer server;
    Environment environment;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Statement> statement;
    TemporaryDirectory folder;
};

TEST_P(PersistingResults, AnyNamesAndValuesGiveWellFormedFiles) {
    server.execute("CREATE TABLE t (id int, v nvarchar(20))\n"
                   "INSERT t VALUES (1, N'a<b&c]]>\"''d'), (2, NCHAR(1) + N'x' + NCHAR(31)), (3, NULL), "
                   "(4, N'ü😀€')");
    // The literal is broken after \x01 because a hexadecimal escape takes in all hex digits that
    // follow, and the b would become part of it.
    select("SELECT id AS [1], v AS [COUNT(*)], v AS [a<b], v AS [\"x\"], v AS [größe€], v AS [a"
           "\x01"
           "b], "
           "id + 1 FROM t ORDER BY id");
    const std::string quoted = "a<b&c]]>\"'d;";
    // Control characters have no place in XML 1.0 text, so they are expected in escaped form:
    // NCHAR(31) is hexadecimal 1F and gives _x001F_.
    const std::string controls = "_x0001_x_x001F_;";
    const std::string wide = "ü😀€;";
    const auto record = [](std::string_view id, std::string_view value, std::string_view next) {
        std::string line = "_x0031_=" + std::string(id) + ";";
        // An empty value stands for NULL, whose elements are left out of the record: the third row
        // gives "_x0031_=3;_=4;".
        if (!value.empty()) {
            for (const char* name :
                 {"COUNT_x0028__x002A__x0029_", "a_x003C_b", "_x0022_x_x0022_", "größe_x20AC_", "a_x0001_b"}) {
                line += name + ("=" + std::string(value));
            }
        }
        // The expression id + 1 has no column name, and its element is called by a lone
        // underscore.
        return line + "_=" + std::string(next) + ";\n";
    };
    const std::string expected = "declared _x0031_ COUNT_x0028__x002A__x0029_ a_x003C_b _x0022_x_x0022_ "
                                 "größe_x20AC_ a_x0001_b _\n" +
                                 record("1", quoted, "2") + record("2", controls, "3") + record("3", "", "4") +
                                 record("4", wide, "5");

    ASSERT_SQL(*statement, persist("r&<\"s.xml", inlineSchema));
    EXPECT_EQ(parsed({"r&<\"s.xml"}), expected);

    ASSERT_SQL(*statement, persist("r&<\"s.xml", separateSchema));
    // The schema file is named first, so that its "declared" line comes before the records, as it
    // does with the inline schema.
    EXPECT_EQ(parsed({"r&<\"s.xsd", "r&<\"s.xml"}), expected);
    // The list is complete: the second writing replaced the first file, and no temporary file is
    // left behind.
    EXPECT_THAT(files(), UnorderedElementsAre("r&<\"s.xml", "r&<\"s.xsd"));
}

TEST_P(PersistingResults, ColumnOfAnUnknownTypeIsRefusedBeforeAnythingIsWritten) {
    server.execute("CREATE TABLE g (id int, u uniqueidentifier)\n"
                   "INSERT g VALUES (1, '6F9619FF-8B86-D011-B42D-00C04FC964FF')");
    // An earlier file under the same name shows whether the refusal comes before the target is
    // touched.
    writeFile(folder.file("g.xml"), "old rows");
    select("SELECT id, u FROM g");
    // Forgets what opening the result sent, so that the loop at the end sees only the requests
    // made by the writing.
    server.takeRequests();
    EXPECT_EQ(persist("g.xml", inlineSchema), SQL_ERROR);
    EXPECT_THAT(nativeErrors(), ElementsAre(1023, 1005));
    EXPECT_THAT(statement->messages(), ::testing::HasSubstr("column u could"));
    EXPECT_THAT(files(), ElementsAre("g.xml"));
    EXPECT_EQ(readFile(folder.file("g.xml")), "old rows");
    // No row was fetched for it.
    for (const ReceivedRequest& request : server.takeRequests()) {
        for (const ReceivedCall& call : request.calls) {
            EXPECT_NE(call.procedure, "sp_cursorfetch");
        }
    }
}

TEST_P(PersistingResults, FullDiskMidwayLeavesTheOldFiles) {
    std::string rows;
    for (int id = 1; id <= 300; ++id) {
        rows += (rows.empty() ? "(" : ", (") + std::to_string(id) + ", N'vvvvvvvvvv')";
    }
    server.execute("CREATE TABLE n (id int, v nvarchar(10))\nINSERT n VALUES " + rows);
    writeFile(folder.file("n.xml"), "old rows\n");
    writeFile(folder.file("n.xsd"), "old schema\n");
    // The values are few, their long names fill the file; it fails where it is closed.
    select("SELECT id, v AS [" + std::string(150, 'n') + "] FROM n ORDER BY id");
    {
        // The limit is 81,920 bytes. A name of 150 letters in the start and end tag of 300 records
        // takes 90,000 bytes by itself, so the file cannot fit. The block ends the limit before
        // the writing is tried again.
        const FileSizeLimit full(80 * 1024);
        EXPECT_EQ(persist("n.xml", separateSchema), SQL_ERROR);
    }
    EXPECT_THAT(nativeErrors(), ::testing::Not(IsEmpty()));
    EXPECT_THAT(files(), UnorderedElementsAre("n.xml", "n.xsd"));
    EXPECT_EQ(readFile(folder.file("n.xml")), "old rows\n");
    EXPECT_EQ(readFile(folder.file("n.xsd")), "old schema\n");
    // What failed was the disk, not the statement.
    ASSERT_SQL(*statement, persist("n.xml", separateSchema));
    // Four lines for each of the 300 records and five around them make 1205, so the second attempt
    // wrote the result from its first row, although the failed one had already read rows.
    EXPECT_EQ(std::ranges::count(readFile(folder.file("n.xml")), '\n'), 5 + 300 * 4);
}

using PersistingFromServerCursors = PersistingResults;

TEST_P(PersistingFromServerCursors, LostConnectionMidwayLeavesTheOldFiles) {
    // Six rows and old files of both kinds: the loss comes after some fetches have succeeded, when
    // the driver has already begun its work.
    server.execute("CREATE TABLE n (id int)\nINSERT n VALUES (1), (2), (3), (4), (5), (6)");
    writeFile(folder.file("n.xml"), "old rows\n");
    writeFile(folder.file("n.xsd"), "old schema\n");
    select("SELECT id FROM n ORDER BY id");
    // The first fetches are answered, then the connection goes.
    server.script({.match = "sp_cursorfetch", .times = 3});
    server.script({.match = "sp_cursorfetch", .dropAfter = 0});
    EXPECT_EQ(persist("n.xml", separateSchema), SQL_ERROR);
    EXPECT_THAT(statement->states(), ::testing::Contains("08S01"));
    EXPECT_THAT(files(), UnorderedElementsAre("n.xml", "n.xsd"));
    EXPECT_EQ(readFile(folder.file("n.xml")), "old rows\n");
    EXPECT_EQ(readFile(folder.file("n.xsd")), "old schema\n");
}

INSTANTIATE_TEST_SUITE_P(Cursors, PersistingResults, ::testing::ValuesIn(cursorKinds),
                         [](const ::testing::TestParamInfo<CursorKind>& kind) { return std::string(kind.param.name); });
// The test scripts sp_cursorfetch, which belongs to the server's cursor, so it runs with the first
// kind only.
INSTANTIATE_TEST_SUITE_P(Cursors, PersistingFromServerCursors, ::testing::Values(cursorKinds[0]),
                         [](const ::testing::TestParamInfo<CursorKind>& kind) { return std::string(kind.param.name); });

} // namespace
} // namespace vantorel::test
