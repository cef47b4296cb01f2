#include "tests/framework/memory_driver/memory_fixture.h"
#include "tests/harness/child_process.h"
#include "tests/harness/resource_limits.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

constexpr SQLINTEGER attributeFile = 1053;
constexpr SQLINTEGER attributeMode = 1054;
constexpr SQLULEN inlineSchema = 1;
constexpr SQLULEN separateSchema = 2;

/// What happens to the entries of a directory: "create x", "delete x", "from x" and "to x" for a rename.
class DirectoryWatch {
public:
    explicit DirectoryWatch(const std::filesystem::path& directory) : descriptor_(inotify_init1(IN_NONBLOCK)) {
        EXPECT_GE(inotify_add_watch(descriptor_, directory.c_str(), IN_CREATE | IN_DELETE | IN_MOVE), 0);
    }
    ~DirectoryWatch() { close(descriptor_); }
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    /// Since the last call. A name that is not among `known` reads "temporary" and its extension.
    std::vector<std::string> events(const std::vector<std::string>& known) const {
        std::vector<std::string> events;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t length; (length = read(descriptor_, buffer, sizeof buffer)) > 0;) {
            for (const char* at = buffer; at < buffer + length;) {
                const auto* const event = reinterpret_cast<const inotify_event*>(at);
                std::string name = event->name;
                if (std::ranges::find(known, name) == known.end()) {
                    name = "temporary" + std::filesystem::path(name).extension().string();
                }
                const char* const kind = (event->mask & IN_CREATE) != 0       ? "create "
                                         : (event->mask & IN_DELETE) != 0     ? "delete "
                                         : (event->mask & IN_MOVED_FROM) != 0 ? "from "
                                                                              : "to ";
                events.push_back(kind + name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return events;
    }

private:
    int descriptor_;
};

class PersistResult : public MemoryDriverTest {
protected:
    void select(std::string_view sql = "SELECT * FROM t") {
        statement().require(SQLFreeStmt(statement(), SQL_CLOSE));
        statement().require(statement().set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
        statement().require(statement().execDirect(sql));
    }

    SQLRETURN persist(std::string_view name, SQLULEN mode = inlineSchema) {
        statement().require(statement().set(attributeMode, mode));
        return SQLSetStmtAttrW(statement(), attributeFile, sqlText(utf16(folder.file(name))), SQL_NTS);
    }

    std::vector<SQLINTEGER> nativeErrors() { return nativeErrorsOf(statement().diagnostics()); }

    std::vector<std::string> files() const { return folder.fileNames(); }

    /// The values that an independent parser finds, a line of "name=text;" for each record.
    std::string parsed(std::string_view name) const {
        return test::run({python(), "-X", "utf8", "-c", R"(
import sys, xml.etree.ElementTree as tree
for record in tree.parse(sys.argv[1]).iterfind('.//{*}record'):
    print(''.join(value.tag.split('}')[1] + '=' + (value.text or '') + ';' for value in record))
)",
                          folder.file(name)});
    }

    TemporaryDirectory folder;
};

TEST_F(PersistResult, BothModesHaveTheirLayout) {
    run("CREATE TABLE t (id INTEGER, s VARCHAR(9))");
    run("INSERT INTO t VALUES (1, 'a<b&\"c\"'), (NULL, '')");
    select();
    ASSERT_SQL(statement(), persist("x.data"));
    const std::string whole = readFile(folder.file("x.data"));
    EXPECT_THAT(whole, HasSubstr("/xmlrecordset x.xml\">\n    <schema "));
    EXPECT_THAT(whole, EndsWith(R"(        <complexType name="recordType">
            <element name="id" minOccurs="0" type="int"/>
            <element name="s" minOccurs="0">
                <simpleType base="string">
                    <maxLength value="9"/>
                </simpleType>
            </element>
        </complexType>
    </schema>
    <data>
        <record>
            <id>1</id>
            <s>a&lt;b&amp;&quot;c&quot;</s>
        </record>
        <record>
            <s></s>
        </record>
    </data>
</table>
)"));

    select("SELECT id FROM t WHERE id = 1");
    ASSERT_SQL(statement(), persist("x.data", separateSchema));
    EXPECT_THAT(files(), UnorderedElementsAre("x.data", "x.xsd"));
    EXPECT_EQ(readFile(folder.file("x.data")), R"(<?xml version="1.0" encoding="UTF-8"?>
<table xmlns ="http://vantorel.example/namespaces/vantorel/xmlrecordset"
xmlns:xsi="http://www.w3.org/1999/XMLSchema-instance"
xsi:schemaLocation="http://vantorel.example/namespaces/vantorel/xmlrecordset x.xsd">
    <record>
        <id>1</id>
    </record>
</table>
)");
    EXPECT_THAT(readFile(folder.file("x.xsd")),
                EndsWith("\n        <element name=\"id\" minOccurs=\"0\" type=\"int\"/>\n</complexType>\n</schema>\n"));
}

TEST_F(PersistResult, AnyNamesAndValuesAreWellFormed) {
    run("CREATE TABLE t (\"1\" NVARCHAR, \"COUNT(*)\" NVARCHAR, \"a:b><\" NVARCHAR, \"größe€\" NVARCHAR)");
    run("INSERT INTO t VALUES (']]></record>', 'a\x01z', '\uFFFF', 'ü😀')");
    select();
    for (const SQLULEN mode : {inlineSchema, separateSchema}) {
        ASSERT_SQL(statement(), persist("a\"<&.xml", mode));
        EXPECT_EQ(parsed("a\"<&.xml"), "_x0031_=]]></record>;COUNT_x0028__x002A__x0029_=a_x0001_z;"
                                       "a_x003A_b_x003E__x003C_=_xFFFF_;größe_x20AC_=ü😀;\n");
    }
    EXPECT_EQ(parsed("a\"<&.xsd"), "");
}

TEST_F(PersistResult, ValuesHaveTheTextsOfTheirTypes) {
    const struct {
        std::string type, value, text;
    } cases[] = {
        {"SMALLINT", "-32768", "-32768"},
        {"BIGINT", "9223372036854775807", "9223372036854775807"},
        {"DECIMAL(5, 2)", "'123.45'", "123.45"},
        {"DOUBLE", "'0'", "0"},
        {"DOUBLE", "'-0.001'", "-.001"},
        {"DOUBLE", "'123.456'", "123.456"},
        {"DOUBLE", "'1E16'", "10000000000000000"},
        {"DOUBLE", "'-1E16'", "-1E16"},
        {"DOUBLE", "'1.25E-20'", "1.25E-20"},
        {"DATE", "'0987-08-03'", "0987-08-03"},
        {"TIME", "'04:05:09'", "04:05:09"},
        {"TIMESTAMP(23, 3)", "'2012-08-03 14:05:09.5'", "2012-08-03T14:05:09"},
    };
    for (const auto& [type, value, text] : cases) {
        run("CREATE TABLE t (v " + type + ")");
        run("INSERT INTO t VALUES (" + value + ")");
        select();
        ASSERT_SQL(statement(), persist("x.xml"));
        EXPECT_THAT(readFile(folder.file("x.xml")), HasSubstr("<v>" + text + "</v>"));
    }
}

TEST_F(PersistResult, LongValuesAreCutBetweenCharactersWithAWarning) {
    std::string value = "x";
    for (int count = 0; count < 9000; ++count) {
        value += "€";
    }
    run("CREATE TABLE t (v NTEXT)");
    constexpr int rows = 12; // more than the stores keep in memory
    for (int row = 0; row < rows; ++row) {
        run("INSERT INTO t VALUES ('" + value + "')");
    }
    select();
    ASSERT_EQ(persist("x.xml"), SQL_SUCCESS_WITH_INFO) << statement().messages();
    EXPECT_THAT(statement().states(), testing::Each("01004"));
    const std::string records = parsed("x.xml");
    const std::string first = records.substr(0, records.find('\n') + 1);
    const std::size_t kept = first.size() - std::string_view("v=;\n").size();
    EXPECT_GE(kept, 1 + 3 * 4095U);
    EXPECT_TRUE(first == "v=" + value.substr(0, kept) + ";\n");
    EXPECT_EQ(records.size(), rows * first.size());
}

TEST_F(PersistResult, CursorAndBoundColumnsStayAsTheyWere) {
    run("CREATE TABLE t (id INTEGER)");
    run("INSERT INTO t VALUES (1), (2), (3), (4), (5)");
    select();
    SQLINTEGER ids[2] = {};
    ASSERT_SQL(statement(), statement().set(SQL_ATTR_ROW_ARRAY_SIZE, 2));
    ASSERT_SQL(statement(), SQLBindCol(statement(), 1, SQL_C_SLONG, ids, 0, nullptr));
    for (const SQLINTEGER next : {1, 3}) {
        const SQLINTEGER before = ids[0];
        ASSERT_SQL(statement(), persist("x.xml"));
        EXPECT_EQ(ids[0], before);
        EXPECT_EQ(parsed("x.xml"), "id=1;\nid=2;\nid=3;\nid=4;\nid=5;\n");
        ASSERT_SQL(statement(), SQLFetch(statement()));
        EXPECT_THAT(ids, ElementsAre(next, next + 1));
    }
}

TEST_F(PersistResult, FailuresAreExplainedAndLeaveTheOldFiles) {
    writeFile(folder.file("x.xsd"), "old");
    std::filesystem::create_directory(folder.file("directory"));
    run("CREATE TABLE t (id INTEGER)");
    select();
    const struct {
        std::string name;
        SQLULEN mode;
        SQLINTEGER error;
    } cases[] = {
        {"x.xsd", 3, 1034},
        {"missing/x.xml", inlineSchema, 1016},
        {"directory", separateSchema, 1014},
        {"x.xsd", separateSchema, 1015},
    };
    for (const auto& [name, mode, error] : cases) {
        EXPECT_EQ(persist(name, mode), SQL_ERROR);
        EXPECT_THAT(nativeErrors(), testing::Contains(error));
    }
    EXPECT_EQ(SQLSetStmtAttrW(statement(), attributeFile, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_THAT(statement().states(), ElementsAre("HY009"));
    EXPECT_FALSE(std::filesystem::exists("InternalError"));
    select("INSERT INTO t VALUES (1)");
    EXPECT_EQ(persist("x.xsd"), SQL_ERROR);
    EXPECT_THAT(nativeErrors(), ElementsAre(1022));
    EXPECT_THAT(files(), UnorderedElementsAre("x.xsd", "directory"));
    EXPECT_EQ(readFile(folder.file("x.xsd")), "old");
}

TEST_F(PersistResult, TargetsAreReplacedWithoutEverBeingMissing) {
    writeFile(folder.file("x.xml"), "old rows");
    writeFile(folder.file("x.xsd"), "old schema");
    run("CREATE TABLE t (id INTEGER)");
    run("INSERT INTO t VALUES (1)");
    select();
    const DirectoryWatch watch(folder.path());
    ASSERT_SQL(statement(), persist("x.xml", separateSchema));
    // Written beside the targets, so that each rename is one step on one file system.
    EXPECT_THAT(watch.events({"x.xml", "x.xsd"}),
                ElementsAre("create temporary.xml", "create temporary.xsd", "from temporary.xml", "to x.xml",
                            "from temporary.xsd", "to x.xsd"));
    ASSERT_SQL(statement(), persist("x.xml"));
    EXPECT_THAT(watch.events({"x.xml", "x.xsd"}),
                ElementsAre("create temporary.xml", "from temporary.xml", "to x.xml"));
    EXPECT_THAT(files(), UnorderedElementsAre("x.xml", "x.xsd"));
}

TEST_F(PersistResult, FullDiskMidwayLeavesTheOldFiles) {
    const std::string longName(200, 'n');
    const struct {
        std::string what, type, value;
        rlim_t limit;
    } cases[] = {
        // It fails where the file is closed.
        {"the record set", "\"" + longName + "\" VARCHAR", "'v'", 80 * 1024},
        {"the stored values", "v NTEXT", "'" + std::string(3000, 'v') + "'", 64 * 1024},
    };
    writeFile(folder.file("x.xml"), "old rows\n");
    writeFile(folder.file("x.xsd"), "old schema\n");
    for (const auto& [what, type, value, limit] : cases) {
        SCOPED_TRACE(what);
        run("CREATE TABLE t (" + type + ")");
        std::string rows = "(" + value + ")";
        for (int row = 1; row < 200; ++row) {
            rows += ", (" + value + ")";
        }
        run("INSERT INTO t VALUES " + rows);
        select();
        for (const SQLULEN mode : {inlineSchema, separateSchema}) {
            {
                const FileSizeLimit full(limit);
                EXPECT_EQ(persist("x.xml", mode), SQL_ERROR);
            }
            EXPECT_THAT(nativeErrors(), testing::Not(testing::IsEmpty()));
            EXPECT_THAT(files(), UnorderedElementsAre("x.xml", "x.xsd"));
            EXPECT_EQ(readFile(folder.file("x.xml")), "old rows\n");
            EXPECT_EQ(readFile(folder.file("x.xsd")), "old schema\n");
        }
    }
    // The statement is none the worse for it.
    ASSERT_SQL(statement(), persist("x.data"));
    EXPECT_EQ(std::ranges::count(parsed("x.data"), '\n'), 200);
}

TEST_F(PersistResult, SchemaFileThatCannotBeCreatedTakesTheDataFileWithIt) {
    writeFile(folder.file("x.xml"), "old rows");
    writeFile(folder.file("x.xsd"), "old schema");
    run("CREATE TABLE t (id INTEGER)");
    select();
    // Once the same calls have run without the limit, the checks of the sanitizers need no descriptor of their own.
    ASSERT_SQL(statement(), persist("y.xml", separateSchema));
    ASSERT_EQ(persist("missing/y.xml", separateSchema), SQL_ERROR);
    {
        const DescriptorLimit roomForOneFile;
        EXPECT_EQ(SQLSetStmtAttrW(statement(), attributeFile, sqlText(utf16(folder.file("x.xml"))), SQL_NTS),
                  SQL_ERROR);
    }
    EXPECT_THAT(nativeErrors(), testing::Contains(1017));
    EXPECT_THAT(files(), UnorderedElementsAre("x.xml", "x.xsd", "y.xml", "y.xsd"));
    EXPECT_EQ(readFile(folder.file("x.xml")), "old rows");
    EXPECT_EQ(readFile(folder.file("x.xsd")), "old schema");
}

} // namespace
} // namespace vantorel::test
