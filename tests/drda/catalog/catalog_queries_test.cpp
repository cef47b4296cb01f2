// The texts of the catalog queries: what no argument or option may change in them, and how the requested table
// types follow the server.

#include "drda/catalog/catalog_queries.h"
#include "drda/catalog/procedure_name.h"
#include "tests/error_fixture/error_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Copies one char for each UTF-16 unit, which keeps the text only while it is ASCII. The arguments
// given to the builders and the texts expected from them here are ASCII, so ordinary string
// literals can be matched against the result.
std::string narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

/// The builders post nothing; the fixture would show it if they did.
class CatalogQueriesTest : public test::ErrorTest {};

// Describes a server the way the builders see it, with the catalog schema chosen by family:
// anything that is neither Hostra nor Midra gets SYSCAT. The default version 10 and the escapes
// switched on are what the tests rely on when they pass the family alone.
NrqCatalogServer server(NrqServerFamily family, std::uint16_t version = 10, bool escapes = true) {
    NrqCatalogServer made;
    made.family = family;
    made.version = version;
    made.catalogSchema = family == NrqServerFamily::Hostra  ? u"SYSIBM"
                         : family == NrqServerFamily::Midra ? u"QSYS2"
                                                            : u"SYSCAT";
    made.escapes = escapes;
    return made;
}

TEST_F(CatalogQueriesTest, ValuesAreLiteralsAndTheCatalogSchemaAnIdentifier) {
    NrqCatalogServer luw = server(NrqServerFamily::Luw);
    // A blank and quotes force a delimited identifier: MY "CAT" must come out between quotes with
    // each inner quote doubled, as "MY ""CAT""".
    luw.catalogSchema = u"MY \"CAT\"";
    // The two values show different treatment: the apostrophe of O'K is doubled because it would
    // end the literal, while the backslash of A\_B goes through unchanged because the ESCAPE
    // clause gives it its meaning. The absent column must leave no predicate on COLNAME.
    const std::string text = narrow(nrqColumnsQuery(luw, u"O'K", u"A\\_B", std::nullopt));
    EXPECT_THAT(text, AllOf(HasSubstr("FROM \"MY \"\"CAT\"\"\".COLUMNS WHERE 1=1"),
                            HasSubstr("RTRIM(TABSCHEMA) LIKE'O''K'ESCAPE '\\'"),
                            HasSubstr("RTRIM(TABNAME) LIKE'A\\_B'ESCAPE '\\'"), Not(HasSubstr("COLNAME)LIKE"))));
    // An ordinary identifier stands as it is.
    EXPECT_THAT(narrow(nrqPrimaryKeysQuery(server(NrqServerFamily::Luw), u"S", u"T")),
                AllOf(HasSubstr("FROM SYSCAT.INDEXCOLUSE KT, SYSCAT.INDEXES IT"), HasSubstr(" AND IT.TABSCHEMA='S'"),
                      HasSubstr(" AND IT.TABNAME='T'")));
}

TEST_F(CatalogQueriesTest, OnlyLikePredicatesTakeTheEscapeClauseAndOnlyWhenItIsOn) {
    for (const NrqServerFamily family : {NrqServerFamily::Hostra, NrqServerFamily::Midra, NrqServerFamily::Luw}) {
        for (const bool escapes : {true, false}) {
            const NrqCatalogServer on = server(family, 10, escapes);
            // The pattern builders' texts are joined so that, with escapes off, one search proves
            // that none of the three has the clause.
            const std::string like = narrow(nrqProceduresQuery(on, u"S%", u"P\\_1")) +
                                     narrow(nrqProcedureColumnsQuery(on, u"S%", u"P\\_1")) +
                                     narrow(nrqColumnsQuery(on, u"S", u"T", u"C"));
            EXPECT_EQ(like.find("ESCAPE") != std::string::npos, escapes);
            // These builders compare with equality, so the underscores in S_1 and P_1 are plain
            // characters. The search below is for LIKE with the apostrophe attached, because the
            // builders write the literal directly after the keyword.
            const std::string equal = narrow(nrqPrimaryKeysQuery(on, u"S", u"T")) +
                                      narrow(nrqForeignKeysQuery(on, u"S", u"T", u"S", u"U")) +
                                      narrow(nrqStatisticsQuery(on, u"S", u"T", true, false)) +
                                      narrow(nrqProcedureParametersQuery(on, u"S_1", u"P_1"));
            EXPECT_THAT(equal, AllOf(Not(HasSubstr("ESCAPE")), Not(HasSubstr("LIKE'"))));
        }
    }
}

TEST_F(CatalogQueriesTest, TheParameterLookupMatchesNamesExactly) {
    // The whole text is compared here, not a part, so a change in spacing or column order shows.
    // ORDER BY 4 refers to the fourth selected column, S2.ORDINAL: the parameters arrive in the
    // order of their ordinals.
    const std::string text = narrow(nrqProcedureParametersQuery(server(NrqServerFamily::Hostra), u"My S", u"P_1"));
    EXPECT_EQ(text, "SELECT S2.ROWTYPE,S2.TYPENAME,S2.CCSID,S2.ORDINAL from SYSIBM.SYSROUTINES S1, SYSIBM.SYSPARMS S2 "
                    "WHERE S1.SCHEMA=S2.SCHEMA AND S1.NAME=S2.NAME AND S1.ROUTINETYPE='P' AND RTRIM(S2.SCHEMA)='My S' "
                    "AND RTRIM(S2.NAME)='P_1' ORDER BY 4");
}

TEST_F(CatalogQueriesTest, TablesAskForTheTypesThatTheServerHas) {
    // `types` holds the flag bits that go in and `typesAfter` those that nrqTablesText leaves in
    // the request, since the function rewrites the flags as well as building the text.
    struct Case {
        const char* name;
        NrqCatalogServer server;
        bool procedureMode;
        std::uint16_t types;
        const char* schema;
        std::vector<std::string> contained;
        std::uint16_t typesAfter;
    };
    constexpr std::uint16_t table = 0x01;
    constexpr std::uint16_t view = 0x02;
    constexpr std::uint16_t system = 0x04;
    constexpr std::uint16_t alias = 0x08;
    constexpr std::uint16_t synonym = 0x10;
    // A request for system tables, 0x04, becomes 0x07 when no schema is given, but plain tables,
    // 0x01, when the catalog schema itself is asked for. Synonyms on Luw turn into aliases at
    // version 8 and into both at version 9, although the SQL type list is the same. With 0x9F,
    // every bit named above is set and the procedure gets NULL in place of a type list.
    const Case cases[] = {
        {"system tables of no schema",
         server(NrqServerFamily::Luw),
         false,
         system,
         nullptr,
         {"WHERE type IN('T','V','A','N') AND TABSCHEMA='SYSIBM' FOR FETCH ONLY "},
         system | table | view},
        {"system tables of the catalog schema",
         server(NrqServerFamily::Luw),
         false,
         system,
         "SYSCAT",
         {"RTRIM(TABSCHEMA) LIKE'SYSCAT'ESCAPE '\\'"},
         table},
        {"synonyms before nicknames",
         server(NrqServerFamily::Luw, 8),
         false,
         synonym,
         nullptr,
         {"WHERE type IN('A','N')"},
         alias},
        {"synonyms with nicknames",
         server(NrqServerFamily::Luw, 9),
         false,
         synonym,
         nullptr,
         {"WHERE type IN('A','N')"},
         synonym | alias},
        {"Hostra synonyms",
         server(NrqServerFamily::Hostra),
         false,
         synonym,
         "S",
         {"SELECT RTRIM(creator),name,type,remarks FROM SYSIBM.SYSTABLES WHERE type IN('A','N') AND RTRIM(CREATOR) "
          "LIKE'S'ESCAPE '\\' UNION  SELECT '',name,'Y','' FROM SYSIBM.SYSSYNONYMS WHERE 1=1 AND RTRIM(CREATOR) "
          "LIKE'S'ESCAPE '\\' FOR FETCH ONLY "},
         synonym},
        {"Midra tables", server(NrqServerFamily::Midra), false, table, nullptr, {"IN('T','P','L','A','N')"}, table},
        {"procedure types",
         server(NrqServerFamily::Luw, 9),
         true,
         table | synonym,
         "S",
         {"call SYSIBM.SQLTABLES(NULL, 'S', NULL, 'TABLE,ALIAS,NICKNAME,SYNONYM', "
          "'DATATYPE=ODBC;DYNAMIC=0;REPORTPUBLICPRIVILEGES=1;CURSORHOLD=1')"},
         table | synonym | alias},
        {"procedure of all types",
         server(NrqServerFamily::Luw),
         true,
         0x9F,
         nullptr,
         {"call SYSIBM.SQLTABLES(NULL, NULL, NULL,  NULL, 'DATATYPE"},
         0x9F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case because nrqTablesText changes it; a shared request would carry
        // the flags of one case into the next.
        CatalogArguments request;
        request.typeFlags.bits = c.types;
        // A null schema becomes an absent argument, which is different from an argument with text:
        // the call then writes NULL or the query leaves the predicate out.
        const CatalogArgument schema = c.schema != nullptr
                                           ? CatalogArgument(std::u16string(c.schema, c.schema + std::strlen(c.schema)))
                                           : std::nullopt;
        const std::optional<NrqCatalogText> text =
            nrqTablesText(c.server, c.procedureMode, request, schema, std::nullopt);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->isCall, c.procedureMode);
        for (const std::string& part : c.contained) {
            EXPECT_THAT(narrow(text->text), HasSubstr(part));
        }
        // Read after the call on purpose, as the flags are a second result beside the text.
        EXPECT_EQ(request.typeFlags.bits, c.typesAfter);
    }
}

TEST_F(CatalogQueriesTest, TablesNeedNoQueryForTheTypeListOrForNoKnownType) {
    // Without a type bit there is nothing to select, so both the query mode and the procedure mode
    // give no text.
    CatalogArguments unknown;
    unknown.typeFlags.bits = 0;
    EXPECT_FALSE(nrqTablesText(server(NrqServerFamily::Luw), false, unknown, std::nullopt, std::nullopt));
    EXPECT_FALSE(nrqTablesText(server(NrqServerFamily::Luw), true, unknown, std::nullopt, std::nullopt));
    CatalogArguments list;
    // The list of table types is fixed, so no text is built; instead all five flags are set, 0x01
    // to 0x10, which together are 0x1F.
    list.enumMode = TableEnumeration::TableTypes;
    EXPECT_FALSE(nrqTablesText(server(NrqServerFamily::Midra), false, list, std::nullopt, std::nullopt));
    EXPECT_EQ(list.typeFlags.bits, 0x1F);
}

TEST_F(CatalogQueriesTest, TheCalledProcedureIsNamedAsTheCatalogSpellsIt) {
    struct Case {
        std::u16string_view text;
        std::optional<std::u16string> schema;
        std::u16string name;
        bool found;
    };
    // Ordinary names are folded to upper case, so proc1 gives PROC1. Quoted names keep their case
    // and blanks, and a doubled quote inside them stands for one. A name of three parts and a
    // statement that is no call both give no procedure; the empty names in those rows are never
    // compared.
    const Case cases[] = {
        {u"CALL proc1", std::nullopt, u"PROC1", true},
        {u"{? = call s.p_1(?, ?)}", u"S", u"P_1", true},
        {u"call \"My Schema\".\"Pr\"\"oc\"()", u"My Schema", u"Pr\"oc", true},
        {u"call a.b.c", std::nullopt, u"", false},
        {u"select 1 from t", std::nullopt, u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        const std::optional<NrqProcedureName> called = nrqCalledProcedure(c.text);
        // Must stop the test on a mismatch: the fields are read only when a name was found, so a
        // call wrongly missed would otherwise pass unseen.
        ASSERT_EQ(called.has_value(), c.found);
        if (called) {
            EXPECT_EQ(called->schema, c.schema);
            EXPECT_EQ(called->name, c.name);
        }
    }
}

} // namespace
} // namespace vantorel
