// The dictionary queries' texts, the mapping of the dictionary's type names and the choice among overloads.

#include "oracle/catalog/catalog_queries.h"
#include "oracle/catalog/catalog_values.h"
#include "oracle/catalog/overload_choice.h"
#include "tests/error_fixture/error_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Each UTF-16 code unit is cut down to one char, so the result is faithful only for ASCII. That
// suffices for the query texts and names built here, and lets them be matched against plain string
// literals.
std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The defaults describe a session that reads the all_ views locally, with escape clauses and
// without a recycle bin filter. The link is the finished suffix including its @, the form in which
// linkSuffixOf delivers it, so a test passes u"@L" and not u"L".
DictionaryViews views(bool dba = false, std::u16string link = u"", bool escapes = true, bool recycleBin = false) {
    DictionaryViews result;
    result.dba = dba;
    result.link = std::move(link);
    result.escapeClause = escapes;
    result.hideRecycleBin = recycleBin;
    return result;
}

// Exact name and pattern get the same value, so a test need not know which of the two a given
// query reads. A test that cares about the difference changes one of them afterwards.
CatalogArguments tableArguments(std::u16string schema, std::u16string table, std::uint16_t types) {
    CatalogArguments arguments;
    // The assignment runs from right to left: the pattern takes over the moved string and the name
    // is then copied from the pattern.
    arguments.schemaName = arguments.schemaPattern = std::move(schema);
    arguments.tableName = arguments.tablePattern = std::move(table);
    arguments.typeFlags.bits = types;
    return arguments;
}

// These are masks for typeFlags.bits. 0x3 sets two type bits at once, while 0x10 is a single bit.
constexpr std::uint16_t tableAndView = 0x3;
constexpr std::uint16_t synonymOnly = 0x10;

TEST(DictionaryText, LiteralsDoubleTheirQuotesAndPatternsCarryTheirEscape) {
    struct Case {
        DictionaryViews views;
        const char* expected;
    };
    // In the C++ literals '\\' stands for one backslash, so the SQL reads escape'\'. O'NEIL
    // becomes O''NEIL in both rows, because doubling the quote belongs to the literal and not to
    // the escape clause. The % in EMP% stays a wildcard.
    const Case cases[] = {
        {views(), "and owner like'O''NEIL'escape'\\'and table_name like'EMP%'escape'\\'"},
        {views(false, u"", false), "and owner like'O''NEIL'and table_name like'EMP%'"},
    };
    for (const Case& c : cases) {
        // The arguments are built anew for each case, so nothing a query might leave in them can
        // reach the next one.
        CatalogArguments arguments = tableArguments(u"O'NEIL", u"EMP%", tableAndView);
        EXPECT_THAT(narrow(tablesQuery(arguments, c.views, {}).text), HasSubstr(c.expected));
    }
}

TEST(DictionaryText, ALinkNameIsTheOnlyCatalogThatReachesTheText) {
    struct Case {
        std::optional<std::u16string> catalog;
        const char* suffix; ///< null when refused
    };
    // A missing catalog, an empty one and a lone % all mean no link and succeed with an empty
    // suffix. Since the name goes into the text without quotes, blanks, quotes and a % within a
    // name are refused. Letters, digits and the characters . _ $ # @ pass, so db.x_1$#@y becomes
    // @db.x_1$#@y.
    const Case cases[] = {
        {std::nullopt, ""},
        {u"", ""},
        {u"%", ""},
        {u"REMOTE", "@REMOTE"},
        {u"db.x_1$#@y", "@db.x_1$#@y"},
        {u"A B", nullptr},
        {u"X'Y", nullptr},
        {u"L\"1", nullptr},
        {u"R%", nullptr},
    };
    for (const Case& c : cases) {
        test::CapturedErrors errors;
        // The starting value differs from every expected suffix, so a success that forgot to clear
        // the suffix would show up in the first three cases.
        std::u16string suffix = u"unchanged";
        const Status outcome = linkSuffixOf(c.catalog, suffix);
        if (c.suffix == nullptr) {
            EXPECT_EQ(outcome, Status::Failed);
            // HYC00 is the ODBC state for an optional feature that is not implemented. The capture
            // lives for one case only, so the last state belongs to this call.
            EXPECT_EQ(errors.states().back(), "HYC00");
        } else {
            ASSERT_EQ(outcome, Status::Ok);
            EXPECT_EQ(narrow(suffix), c.suffix);
        }
    }
}

TEST(DictionaryText, TablesQueryFollowsTheTypeList) {
    // With the synonym bit alone, the text starts directly with the join of synonyms and tables,
    // and no _catalog view may appear anywhere. Both joined views must carry @L, or the join would
    // mix two databases.
    CatalogArguments synonyms = tableArguments(u"SCOTT", u"%", synonymOnly);
    const std::string onlySynonyms = narrow(tablesQuery(synonyms, views(true, u"@L"), {}).text);
    EXPECT_THAT(onlySynonyms, StartsWith("select a.owner,a.synonym_name,'SYNONYM',NULL from sys.dba_synonyms@L a, "
                                         "sys.dba_tables@L b where"));
    EXPECT_THAT(onlySynonyms, Not(HasSubstr("_catalog")));

    CatalogArguments everything = tableArguments(u"SCOTT", u"%", 0x20);
    const std::string any = narrow(tablesQuery(everything, views(), {}).text);
    // The flag is checked after the query has run. The test set only 0x20, yet the synonym type
    // must count as requested, which is also why the database links view is expected in the text.
    EXPECT_TRUE(everything.typeFlags.has(TableType::Synonym));
    EXPECT_THAT(any, HasSubstr("sys.all_db_links"));

    // A schema that is given but empty selects PUBLIC. It is not treated like a null one, which
    // the next case sets up by resetting the names.
    CatalogArguments empty = tableArguments(u"", u"T", tableAndView);
    EXPECT_THAT(narrow(tablesQuery(empty, views(), {}).text), HasSubstr("and owner like'PUBLIC'escape'\\'"));

    CatalogArguments system = tableArguments(u"", u"", 0x4);
    // Only the exact names become null here; the patterns remain present and empty. The owner
    // condition must then come from the 0x4 type bit, as the list of SYS and SYSTEM.
    system.schemaName.reset();
    system.tableName.reset();
    EXPECT_THAT(narrow(tablesQuery(system, views(), {}).text),
                HasSubstr("in('~','TABLE')and owner in('SYS','SYSTEM')"));

    CatalogArguments kinds;
    kinds.enumMode = TableEnumeration::TableTypes;
    EXPECT_TRUE(tablesQuery(kinds, views(), {}).columns.empty());
    // 0x17 combines 0x1, 0x2, 0x4 and 0x10, so listing the table types covers every type bit used
    // above except 0x20.
    EXPECT_EQ(kinds.typeFlags.bits, 0x17);
}

TEST(DictionaryText, RemarksComeFromTheCommentViewsWithCatalogOptions) {
    CatalogArguments arguments = tableArguments(u"S", u"T", tableAndView);
    CatalogQuerySettings settings;
    settings.catalogOptions = true;
    EXPECT_THAT(narrow(tablesQuery(arguments, views(), settings).text),
                StartsWith("select owner,table_name,table_type,comments from sys.all_tab_comments where"));
    // The remarks of columns need a second view, so the option adds the col_comments join as well
    // as the comments and data_default columns.
    const std::string columns = narrow(columnsQuery(arguments, views(true), settings).text);
    EXPECT_THAT(columns, HasSubstr("comments,data_default,column_id,data_length from sys.dba_tab_columns a,"
                                   "sys.dba_col_comments b where"));
    // Without the option two NULLs stand in for comments and data_default. The later columns such
    // as column_id therefore keep their positions in the result, and the join disappears.
    settings.catalogOptions = false;
    EXPECT_THAT(narrow(columnsQuery(arguments, views(true), settings).text),
                HasSubstr("NULL,NULL,column_id,data_length from sys.dba_tab_columns a where 1=1 "));
}

TEST(DictionaryText, ColumnsCountCharactersOnlyWhereTheServerDoes) {
    CatalogArguments arguments = tableArguments(u"S", u"T", 0);
    CatalogQuerySettings settings;
    settings.columnsAsChar = true;
    // The setting stays on for both versions, so the version alone decides: 81700 still yields
    // data_length, 90000 yields char_length.
    settings.serverVersion = 81700;
    EXPECT_THAT(narrow(columnsQuery(arguments, views(), settings).text), HasSubstr("data_type,data_length,"));
    settings.serverVersion = 90000;
    EXPECT_THAT(narrow(columnsQuery(arguments, views(), settings).text), HasSubstr("data_type,char_length,"));
    // The filter follows the hideRecycleBin flag of the views. Oracle gives dropped tables names
    // that begin with BIN$.
    EXPECT_THAT(narrow(columnsQuery(arguments, views(false, u"", true, true), settings).text),
                HasSubstr(" and a.table_name not like 'BIN$%' "));
}

TEST(DictionaryText, StatisticsCountsStayWithinAnInteger) {
    CatalogArguments arguments;
    // Only the part before the dot may reach the text, so EMP.X is looked up as 'EMP'.
    arguments.tableName = u"EMP.X";
    CatalogQuerySettings settings;
    const std::string text = narrow(statisticsQuery(arguments, views(), settings, false).text);
    // 2147483647 is the largest signed 32-bit integer. least() caps bigger counts in the server,
    // so they still fit an integer result column.
    EXPECT_THAT(text, HasSubstr("least(distinct_keys,2147483647) from sys.all_indexes a, all_ind_columns b where"));
    EXPECT_THAT(text, HasSubstr("least(num_rows,2147483647) from sys.all_tables d where"));
    // A null schema is the user, and an equality has no escape clause.
    EXPECT_THAT(text, HasSubstr("and a.table_owner= USER  and a.table_name='EMP'"));
    EXPECT_THAT(text, Not(HasSubstr("escape")));
    // The last argument switches off the part that reads row counts from all_tables, so num_rows
    // must vanish completely.
    EXPECT_THAT(narrow(statisticsQuery(arguments, views(), settings, true).text), Not(HasSubstr("num_rows")));
}

TEST(DictionaryText, EveryViewOfAQueryThroughALinkIsReadThere) {
    CatalogArguments arguments = tableArguments(u"S", u"T", 0);
    arguments.procedureName = u"P";
    CatalogQuerySettings settings;
    settings.userName = u"SCOTT";
    // The DBA views are switched on too, so each expected text checks the view prefix and the link
    // together.
    const DictionaryViews linked = views(true, u"@REMOTE");
    EXPECT_THAT(narrow(columnPrivilegesQuery(arguments, linked, settings).text),
                HasSubstr("'ALL','YES' from sys.dba_tab_columns@REMOTE where owner not in"));
    EXPECT_THAT(narrow(tablePrivilegesQuery(arguments, linked, settings).text),
                HasSubstr("select owner,table_name,'SYS',owner,'ALL','YES' from sys.dba_catalog@REMOTE where"));
    const std::string columns = narrow(procedureColumnsQuery(arguments, linked, settings).text);
    EXPECT_THAT(columns, HasSubstr("FROM ALL_ARGUMENTS@REMOTE a,dba_OBJECTS@REMOTE b WHERE"));
    // The match above proves only that one reference carries the link. This one makes sure that no
    // reference to ALL_ARGUMENTS is left that would read the local database. The view keeps its
    // ALL_ prefix even with the DBA views on.
    EXPECT_THAT(columns, Not(HasSubstr("ALL_ARGUMENTS a,")));
}

TEST(DictionaryText, PrivilegesWithoutTheDbaViewsReadTheGrantsAndTheOwner) {
    CatalogArguments arguments = tableArguments(u"SC%", u"T", 0);
    CatalogQuerySettings settings;
    settings.userName = u"SCOTT";
    const std::string all = narrow(tablePrivilegesQuery(arguments, views(), settings).text);
    EXPECT_THAT(all, StartsWith("select owner,table_name,'SYS',owner,'ALL','YES' from sys.all_catalog where"));
    EXPECT_THAT(all, HasSubstr("select table_schema,table_name,grantor"));
    // With the DBA views, a pattern that the user's name matches adds the user's own row.
    EXPECT_THAT(narrow(tablePrivilegesQuery(arguments, views(true), settings).text),
                StartsWith("select owner,table_name,'SYS','SCOTT','ALL','YES' from sys.dba_catalog where"));
    // Only the pattern changes while schemaName stays SC%, so the pattern is what decides. SC%
    // matches SCOTT and adds the row; X% does not.
    arguments.schemaPattern = u"X%";
    EXPECT_THAT(narrow(tablePrivilegesQuery(arguments, views(true), settings).text),
                Not(HasSubstr("'SYS','SCOTT','ALL'")));
    // The DBA views are still in use here, but the role grants must no longer be consulted.
    settings.ignoreDbaPrivileges = true;
    EXPECT_THAT(narrow(tablePrivilegesQuery(arguments, views(true), settings).text), Not(HasSubstr("dba_role_privs")));
}

TEST(DictionaryText, ProcedureOwnersAndNames) {
    CatalogArguments arguments;
    // As with tables, the name is cut at the dot: the package PKG is compared with object_name.
    // The schema is left null, which turns into the USER condition.
    arguments.procedureName = u"PKG.P%";
    CatalogQuerySettings settings;
    settings.includesSynonyms = false;
    const std::string text = narrow(proceduresQuery(arguments, views(), settings).text);
    EXPECT_THAT(text, HasSubstr(" and a.owner like USER escape'\\' and a.object_name like'PKG'escape'\\'"));
    // The same empty schema is handled differently by the two queries: the procedure list drops
    // its owner condition, while the procedure columns keep one that compares with an empty
    // literal.
    arguments.schemaName = u"";
    EXPECT_THAT(narrow(proceduresQuery(arguments, views(), settings).text), Not(HasSubstr("owner like")));
    EXPECT_THAT(narrow(procedureColumnsQuery(arguments, views(), settings).text),
                HasSubstr("AND a.owner like ''escape'\\'"));
}

TEST(DictionaryText, ForeignKeysReadOneDatabase) {
    struct Case {
        const char* primary;
        const char* foreign;
        const char* chosen; ///< null when refused
    };
    // A and a count as the same database, because the comparison ignores case, and the primary
    // side's spelling is returned. Two different names are refused, since one query cannot read
    // both.
    const Case cases[] = {{"A", "B", nullptr}, {"A", "a", "A"}, {"A", nullptr, "A"}, {nullptr, "B", nullptr}};
    for (const Case& c : cases) {
        test::CapturedErrors errors;
        CatalogArguments arguments;
        arguments.pkTableName = u"P";
        arguments.fkTableName = u"F";
        if (c.primary != nullptr) {
            // The pointer pair copies exactly one character, so the catalog names in the table
            // must be one character long.
            arguments.pkCatalogName = std::u16string(c.primary, c.primary + 1);
        }
        if (c.foreign != nullptr) {
            arguments.fkCatalogName = std::u16string(c.foreign, c.foreign + 1);
        }
        CatalogArgument catalog;
        const Status outcome = foreignKeysCatalog(arguments, catalog);
        // A null choice means refusal only if a primary catalog was given. A foreign catalog alone
        // succeeds and leaves the result without a value, which the comparison below shows as
        // "none".
        if (c.chosen == nullptr && c.primary != nullptr) {
            EXPECT_EQ(outcome, Status::Failed);
        } else {
            ASSERT_EQ(outcome, Status::Ok);
            EXPECT_EQ(catalog ? narrow(*catalog) : std::string("none"), c.chosen ? c.chosen : "none");
        }
    }
}

TEST(TypeNames, MapToTheirSqlTypes) {
    struct Case {
        const char* name;
        bool digits;
        TypeNameMode mode;
        SQLSMALLINT expected;
    };
    // The two switches are independent: wide changes CHAR and VARCHAR2 to their wide types, while
    // nationalTypes is what makes NVARCHAR2 known at all.
    const TypeNameMode narrowMode{};
    const TypeNameMode wide{.wide = true};
    const TypeNameMode nchar{.nationalTypes = true};
    // NUMBER is a decimal only when the digits flag is set, otherwise a double. A precision inside
    // the name, as in TIMESTAMP(6), does not matter, and LOCAL TIME ZONE maps to a plain timestamp
    // while TIME ZONE has a code of its own. Names are case-sensitive: number gives 0, the answer
    // for a type that is not mapped.
    const Case cases[] = {
        {"NUMBER", false, narrowMode, SQL_DOUBLE},
        {"NUMBER", true, narrowMode, SQL_DECIMAL},
        {"VARCHAR2", false, narrowMode, SQL_VARCHAR},
        {"VARCHAR2", false, wide, SQL_WVARCHAR},
        {"NVARCHAR2", false, narrowMode, 0},
        {"NVARCHAR2", false, nchar, SQL_WVARCHAR},
        {"CHAR", false, wide, SQL_WCHAR},
        {"CLOB", false, narrowMode, SQL_LONGVARCHAR},
        {"DATE", false, narrowMode, SQL_TYPE_TIMESTAMP},
        {"TIMESTAMP(6)", false, narrowMode, SQL_TYPE_TIMESTAMP},
        {"TIMESTAMP(6) WITH TIME ZONE", false, narrowMode, CatalogSqlType::TimestampWithZone},
        {"TIMESTAMP(6) WITH LOCAL TIME ZONE", false, narrowMode, SQL_TYPE_TIMESTAMP},
        {"BINARY_FLOAT", false, narrowMode, SQL_REAL},
        {"BINARY_DOUBLE", false, narrowMode, SQL_DOUBLE},
        {"BINARY_INTEGER", false, narrowMode, SQL_INTEGER},
        {"OPAQUE/XMLTYPE", false, narrowMode, CatalogSqlType::XmlType},
        {"XMLTYPE", false, narrowMode, CatalogSqlType::XmlType},
        {"REF CURSOR", false, narrowMode, CatalogSqlType::RefCursor},
        {"LONG RAW", false, narrowMode, SQL_LONGVARBINARY},
        {"number", false, narrowMode, 0},
        {"", false, narrowMode, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sqlTypeOfTypeName(c.name, c.digits, false, c.mode), c.expected) << c.name;
    }
    // The CatalogSqlType codes are internal distinctions. Before they are reported they turn into
    // standard ODBC types, here character types.
    EXPECT_EQ(reportedDataType(CatalogSqlType::TimestampWithZone), SQL_VARCHAR);
    EXPECT_EQ(reportedDataType(CatalogSqlType::XmlType), SQL_LONGVARCHAR);
}

TEST(ProcedureArguments, TakeTheTypesOfTheirDataTypeNames) {
    struct Case {
        const char16_t* name;
        OracleType type;
        std::uint8_t form;
    };
    // National types share the Oracle type of their ordinary counterparts and differ only in the
    // form: NCHAR is Char with form 2, where other names give 1.
    const Case cases[] = {
        {u"BINARY_FLOAT", OracleType::BinaryFloat, 1},
        {u"BINARY_DOUBLE", OracleType::BinaryDouble, 1},
        {u"BINARY_INTEGER", OracleType::Integer, 1},
        {u"BLOB", OracleType::Blob, 1},
        {u"NVARCHAR2", OracleType::Varchar2, 2},
        {u"NCHAR", OracleType::Char, 2},
        {u"NCLOB", OracleType::Clob, 2},
        {u"NUMBER", OracleType::Number, 1},
        {u"REF CURSOR", OracleType::Cursor, 1},
        {u"RAW", OracleType::Raw, 1},
        {u"ROWID", OracleType::Rowid, 1},
        {u"TIMESTAMP WITH LOCAL TIME ZONE", OracleType::TimestampLtz, 1},
        {u"TIMESTAMP WITH TIME ZONE", OracleType::TimestampTz, 1},
        {u"VARCHAR2", OracleType::Varchar2, 1},
        {u"", OracleType::None, 1},
    };
    for (const Case& c : cases) {
        // No case expects 0, so the function has to set the form every time, even for a name that
        // yields OracleType::None.
        std::uint8_t form = 0;
        EXPECT_EQ(argumentTypeOf(c.name, form), c.type);
        EXPECT_EQ(form, c.form);
    }
}

ProcedureArgument argument(std::u16string name, OracleType type, std::uint16_t overload,
                           ArgumentDirection direction = ArgumentDirection::In) {
    ProcedureArgument result;
    result.name = std::move(name);
    result.oracleType = type;
    result.overloadNumber = overload;
    result.direction = direction;
    return result;
}

/// P(A NUMBER, B NUMBER) as overload 1 and P(A NUMBER, B NUMBER, C VARCHAR2) as overload 2.
ProcedureDescription twoOverloads(bool withCursor) {
    ProcedureDescription description;
    // The arguments of all overloads lie in one flat list. Only the overload number separates
    // them, and their order within a number is their position in the call.
    description.arguments = {argument(u"A", OracleType::Number, 1), argument(u"B", OracleType::Number, 1),
                             argument(u"A", OracleType::Number, 2), argument(u"B", OracleType::Number, 2),
                             argument(u"C", OracleType::Varchar2, 2)};
    if (withCursor) {
        // The cursor brings overload 2 to four arguments, of which three remain to be supplied as
        // parameters.
        description.arguments.push_back(argument(u"R", OracleType::Cursor, 2, ArgumentDirection::Out));
    }
    return description;
}

TEST(OverloadChoice, ByCountByNameOrNotAtAll) {
    // Parameters without a name or a type leave only their count to choose by.
    const OverloadParameter positional[] = {{}, {}};
    std::optional<std::uint16_t> chosen;
    ASSERT_EQ(
        chooseOverload(twoOverloads(false), {.parameterCount = 2, .described = positional, .force = true}, chosen),
        Status::Ok);
    EXPECT_EQ(chosen, 1);
    // The variable still holds 1 from the forced call, so this also checks that a success without
    // a choice clears it.
    ASSERT_EQ(chooseOverload(twoOverloads(false), {.parameterCount = 2, .described = positional}, chosen), Status::Ok);
    EXPECT_FALSE(chosen) << "the server chooses among overloads without REF CURSORs";
    const OverloadParameter three[] = {{}, {}, {}};
    // No force is needed here: the presence of a REF CURSOR makes the choice necessary. Three
    // parameters match overload 2 once its cursor is left out of the count.
    ASSERT_EQ(chooseOverload(twoOverloads(true), {.parameterCount = 3, .described = three}, chosen), Status::Ok);
    EXPECT_EQ(chosen, 2) << "the REF CURSOR is no parameter of the call";

    // Names outweigh the count. Two parameters would fit overload 1 by number, but only overload 2
    // has a C. The unquoted a matches A regardless of case.
    const OverloadParameter named[] = {{.name = u"a"}, {.name = u"C"}};
    ASSERT_EQ(chooseOverload(twoOverloads(false), {.parameterCount = 2, .described = named}, chosen), Status::Ok);
    EXPECT_EQ(chosen, 2);
    // Quotes make the name case-sensitive, so "a" matches no argument called A, and the call fails
    // instead of leaving the choice to the server.
    const OverloadParameter quoted[] = {{.name = u"\"a\""}};
    test::CapturedErrors errors;
    EXPECT_EQ(chooseOverload(twoOverloads(false), {.parameterCount = 1, .described = quoted}, chosen), Status::Failed);
    EXPECT_EQ(errors.states().back(), "HY000");
}

TEST(OverloadChoice, TheBestFitOfDirectionAndTypeWins) {
    ProcedureDescription description;
    // Apart from the cursor, both overloads take one argument called X, so count and name cannot
    // tell them apart and the SQL type must decide.
    description.arguments = {argument(u"X", OracleType::Varchar2, 1), argument(u"R", OracleType::Cursor, 1),
                             argument(u"X", OracleType::Number, 2), argument(u"R", OracleType::Cursor, 2)};
    std::optional<std::uint16_t> chosen;
    const OverloadParameter number[] = {{.sqlType = SQL_INTEGER}};
    ASSERT_EQ(chooseOverload(description, {.parameterCount = 1, .described = number}, chosen), Status::Ok);
    EXPECT_EQ(chosen, 2);
    // The same description now has to yield the other overload. With 2 left over from the integer
    // case, an unchanged result would fail.
    const OverloadParameter text[] = {{.sqlType = SQL_VARCHAR}};
    ASSERT_EQ(chooseOverload(description, {.parameterCount = 1, .described = text}, chosen), Status::Ok);
    EXPECT_EQ(chosen, 1);
}

} // namespace
} // namespace vantorel
