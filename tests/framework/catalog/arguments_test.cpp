/*
 * Checks how the names passed to the ODBC catalog functions are read, as search patterns or as
 * identifiers, and in what form they reach the hook behind the function. A test connects with its
 * options, sets SQL_ATTR_METADATA_ID on the statement if it wants identifiers, and then makes the
 * call. It compares the rows or SQLSTATEs from result() and, in most tests, the hook call recorded
 * in the log.
 */
#include "tests/framework/catalog/catalog_fixture.h"

namespace vantorel::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;

class CatalogArgumentsTest : public CatalogTest {
protected:
    // The base class creates the hooks' tables empty, so it has to run before the rows go in. A
    // dash stands for NULL: ORPHAN has no schema.
    void SetUp() override {
        CatalogTest::SetUp();
        give("tables", {"C|S|AXB", "C|S|A_B", "C|S|A%B", "C|S|A\\B", "C|S|A\\_B", "C|S|EMP", "C|S|Emp", "C|S|emp",
                        "C|S|O'[N]\"E", "C|-|ORPHAN"});
    }
};

TEST_F(CatalogArgumentsTest, PatternsAndIdentifiersSelectTheirObjects) {
    constexpr bool pattern = false;
    constexpr bool identifier = true;
    // Behind a tilde, forHook shows the pattern that goes with the plain name. As a pattern, A\_B
    // means the name A_B and is logged as A_B~A\_B; as an identifier its backslash is literal, so
    // both characters get escaped: A\_B~A\\\_B. Unquoted identifiers are also trimmed and put in
    // upper case. The found names stand in character order, not in the order in which SetUp
    // inserts them.
    const struct {
        const char* options;
        bool metadataId;
        Name table;
        Lines found;
        /// The name that the hook gets, and its pattern where that differs.
        const char* forHook;
    } cases[] = {
        {"", pattern, "A_B", {"A%B", "AXB", "A\\B", "A_B"}, "A_B"},
        {"", pattern, "A\\_B", {"A_B"}, "A_B~A\\_B"},
        {"", pattern, "A\\%B", {"A%B"}, "A%B~A\\%B"},
        {"", pattern, "A\\\\%", {"A\\B", "A\\_B"}, "A\\%~A\\\\%"},
        {"", pattern, "A\\B", {"A\\B"}, "A\\B~A\\\\B"},
        {"", pattern, "A\\", {}, "A\\~A\\\\"},
        {"", pattern, "O'[N]\"E", {"O'[N]\"E"}, "O'[N]\"E"},
        {"", pattern, "", {}, ""},
        {"", pattern, "Emp", {"Emp"}, "Emp"},
        {"", pattern, "\"Emp\"", {"Emp"}, "Emp"},
        {"MIOCI=1", pattern, "Emp", {"Emp"}, "Emp"},
        {"WA=4194304", pattern, "emp", {"EMP"}, "EMP"},
        {"WA=4194304", pattern, "\"emp\"", {"emp"}, "emp"},
        {"Switches=exemptsObjectNameCase 1", pattern, "emp", {"EMP", "Emp", "emp"}, "emp"},
        {"", identifier, "  a_b  ", {"A_B"}, "A_B~A\\_B"},
        {"", identifier, "A\\_B", {"A\\_B"}, "A\\_B~A\\\\\\_B"},
        {"", identifier, "%", {}, "%~\\%"},
        {"", identifier, "\"Emp\"", {"Emp"}, "Emp"},
        {"", identifier, "\"O'[N]\"\"E\"", {"O'[N]\"E"}, "O'[N]\"E"},
        {"INCS=0", identifier, "\"Emp\"", {"EMP", "Emp", "emp"}, "Emp"},
    };
    for (const auto& [options, metadataId, table, found, forHook] : cases) {
        SCOPED_TRACE(std::string(options) + " " + table);
        connect(options);
        ASSERT_SQL(statement(), statement().set(SQL_ATTR_METADATA_ID, metadataId));
        EXPECT_EQ(result(tables("C", "S", table), {3}), found);
        EXPECT_EQ(logged("sys_"), Lines{std::string("sys_tables C S ") + forHook});
    }
}

TEST_F(CatalogArgumentsTest, PercentAloneRestrictsNothingButOtherPatternsMissNull) {
    EXPECT_EQ(result(tables("%", "%", "ORPHAN"), {3}), Lines{"ORPHAN"});
    EXPECT_EQ(logged("sys_"), Lines{"sys_tables - - ORPHAN"});
    // NULL matches no pattern, so %% misses the row without a schema, although it would match any
    // text.
    EXPECT_EQ(result(tables(nullptr, "%%", "ORPHAN")), Lines{});
}

TEST_F(CatalogArgumentsTest, CatalogIdentifierReachesTheHookWithoutEscapes) {
    ASSERT_SQL(statement(), statement().set(SQL_ATTR_METADATA_ID, SQL_TRUE));
    result(tables("my_db", "s", "t"));
    EXPECT_EQ(logged("sys_"), Lines{"sys_tables MY_DB~MY\\_DB S T"});
}

TEST_F(CatalogArgumentsTest, IdentifiersFollowTheDataSource) {
    connect("Switches=otherDialect 1");
    ASSERT_SQL(statement(), statement().set(SQL_ATTR_METADATA_ID, SQL_TRUE));
    EXPECT_EQ(result(tables("", "S", "\"Emp\""), {3}), Lines{"Emp"});
    EXPECT_EQ(logged("sys_"), Lines{"sys_tables  s Emp"});
    // statistics() passes a null schema, which is refused while arguments are identifiers.
    EXPECT_EQ(result(statistics("T")), Lines{"HY009"}) << "the schema is missing";
}

TEST_F(CatalogArgumentsTest, OverlongNamesAreRefusedByTheirKind) {
    const std::string name(31, 'N');
    const char* const tooLong = name.c_str();
    // Held as functions so that each call runs inside the loop, right before its own diagnostics
    // are read. The name is one character over the limit of 30.
    const std::pair<const char*, std::function<SQLRETURN()>> cases[] = {
        {"catalog name", [&] { return primaryKeys(tooLong, "S", "T"); }},
        {"schema name", [&] { return tablePrivileges("C", tooLong, "T"); }},
        {"table name", [&] { return foreignKeys("T", tooLong); }},
        {"column name", [&] { return columns("C", "S", "T", tooLong); }},
        {"procedure name", [&] { return procedures("C", "S", tooLong); }},
    };
    for (const auto& [kind, call] : cases) {
        EXPECT_EQ(result(call()), Lines{"HY090"}) << kind;
        EXPECT_THAT(statement().messages(), AllOf(HasSubstr(kind), HasSubstr(name), HasSubstr("30")));
    }
    EXPECT_EQ(logged("sys_"), Lines{});

    // These are 28 + 2 + 2 = 32 UTF-16 units, but the escape and its underscore count as one
    // character and so does the surrogate pair, which makes exactly 30.
    const std::string longest = std::string(28, 'N') + "\\_\U0001F600";
    EXPECT_EQ(result(tables("C", "S", longest.c_str())), Lines{}) << "an escape and a surrogate do not count";
}

TEST_F(CatalogArgumentsTest, DataSourceWithoutCatalogsTakesOnlyAnEmptyOne) {
    connect("Switches=otherDialect 1");
    EXPECT_EQ(result(primaryKeys("C", "S", "T")), Lines{"HY090"});
    EXPECT_EQ(result(tables("%", "", "")), Lines{"HYC00"});
    EXPECT_EQ(result(tables("", "S", "EMP"), {3}), Lines{"EMP"});

    // A quoted empty catalog is two characters long but names nothing; it gets HYC00, whereas a
    // real name such as C gets HY090.
    const std::u16string quotedNothing = u"\"\"";
    EXPECT_EQ(result(SQLPrimaryKeysW(statement(), sqlText(quotedNothing), 2, nullptr, 0, sqlText(u"T"), 1)),
              Lines{"HYC00"});
}

} // namespace
} // namespace vantorel::test
