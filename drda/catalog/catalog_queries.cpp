/*
 * Builds the SQL texts that answer the ODBC catalog functions, as SELECTs on the catalog tables of
 * one of three server families or as calls of catalog procedures. Each public function makes a
 * builder over the server description, lets the branch for the family append its pieces and takes
 * the finished text; nothing is sent from here. The families name their tables and columns
 * differently, but the SELECT lists for one catalog function keep the same meaning at the same
 * position. The table functions also rewrite the type bits of the request they are given, so that
 * request must be read after the text is built.
 */
#include "drda/catalog/catalog_queries.h"

#include "drda/packages/sql_names.h"
#include "drda/types/system_schema.h"

#include <array>

namespace vantorel {
namespace {

constexpr std::uint16_t hostraServerType = 3;
// Only this code and the one above select a family of their own; nrqServerFamilyOf() treats every
// other server type as Luw.
constexpr std::uint16_t midraServerType = 8;
/// The Hostra versions from which the catalog reads the whole default, the wide cardinalities and active routines.
constexpr std::uint16_t hostraPlainDefaultVersion = 8;
// This version also switches the routine queries to active routines, in nrqProceduresQuery() and
// procedureColumnsStart(), so changing it for the cardinalities changes those too.
constexpr std::uint16_t hostraWideCardinalityVersion = 9;
/// The Linux, UNIX and Windows version whose index cardinality is the full key's, and from which nicknames exist.
constexpr std::uint16_t luwFullKeyCardinalityVersion = 8;
// A lower limit, unlike the full-key version above, which is compared for equality.
constexpr std::uint16_t luwNicknameVersion = 9;
/// The Midra version from which the statistics view has the index type and a wide cardinality.
constexpr std::uint16_t midraIndexTypeVersion = 6;

// The doubled backslash is C++ spelling; the server sees a single one between the quotes. No blank
// is needed in front, because the clause follows the closing quote of a literal.
constexpr std::u16string_view escapeClause = u"ESCAPE '\\'";
constexpr std::u16string_view forFetchOnly = u" FOR FETCH ONLY ";

/// One catalog text as it grows.
class CatalogSql {
public:
    explicit CatalogSql(const NrqCatalogServer& server) : server_(server) {}

    // Appends the piece unchanged, so only fixed SQL belongs here. A value from the application
    // has to go through literal() or one of the methods built on it.
    CatalogSql& operator<<(std::u16string_view piece) {
        text_ += piece;
        return *this;
    }
    /// The catalog schema as an identifier.
    CatalogSql& schema() {
        text_ += nrqIdentifierText(server_.catalogSchema);
        return *this;
    }
    /// The schema, then the table or view of the catalog.
    CatalogSql& table(std::u16string_view name) { return schema() << name; }
    CatalogSql& literal(std::u16string_view value) {
        text_ += nrqStringLiteral(value);
        return *this;
    }
    /// "LIKE" behind the expression, the value as a literal and, with escapes, the escape clause behind it.
    CatalogSql& like(std::u16string_view expression, std::u16string_view value) {
        *this << expression << u"LIKE";
        // No blank is put before LIKE, so the expression must end in a parenthesis or a blank.
        // RTRIM(TBNAME) gives RTRIM(TBNAME)LIKE, which still parses, while a bare column name
        // would run into the keyword.
        return likeValue(value);
    }
    /// The value of a predicate whose expression ends in "LIKE".
    CatalogSql& likeValue(std::u16string_view value) {
        literal(value);
        // The clause is written only when the server accepts it. Without it a backslash in the
        // value is an ordinary character, which is why the hooks then pass the plain name and not
        // the search pattern.
        if (server_.escapes) {
            text_ += escapeClause;
        }
        return *this;
    }
    /// " AND ", the column, "=" and the literal.
    CatalogSql& equals(std::u16string_view column, std::u16string_view value) {
        *this << u" AND " << column << u"=";
        // The piece begins with AND, so the text must already hold a WHERE with at least one
        // condition.
        return literal(value);
    }
    // The arguments of a procedure call are positional, so a missing one has to be written as
    // NULL. A value that is present but empty becomes an empty literal, which is not the same.
    CatalogSql& argumentOrNull(const CatalogArgument& value) { return value ? literal(*value) : *this << u"NULL"; }

    // Lets tablesQuery() find out whether any part has been written, both to place UNION and to
    // recognize a request that needs no query.
    bool empty() const { return text_.empty(); }
    // Moves the text out, so this must be the last use of the builder.
    std::u16string take() { return std::move(text_); }

private:
    // Held by reference: the server description must outlive the builder.
    const NrqCatalogServer& server_;
    std::u16string text_;
};

/// A schema, procedure or table that restricts: present and not empty.
bool counts(const CatalogArgument& value) {
    // The procedure and key queries use this test, so an empty name there restricts nothing.
    // appendNamePredicates() and the table queries test only for presence and would compare with
    // the empty text.
    return value && !value->empty();
}

// Qualifies the name with the fixed system schema, not with the catalog schema that the connection
// can set.
std::u16string systemProcedure(std::u16string_view name) {
    std::u16string text(drdaSystemSchemaW);
    text += u'.';
    text += name;
    return text;
}

// SQLColumns.

struct ColumnsExpressions {
    // The order here is table, schema, column, while the functions take schema, table, column. The
    // initializers are positional and all members have one type, so a swap would compile and
    // filter the wrong column.
    std::u16string_view table;
    std::u16string_view schema;
    std::u16string_view column;
};

// Adds one LIKE condition for each argument that is present, each led by AND. The text must
// therefore end inside a WHERE clause that already has a condition.
void appendNamePredicates(CatalogSql& text, const NrqCatalogServer& server, const ColumnsExpressions& expressions,
                          const CatalogArgument& schema, const CatalogArgument& table, const CatalogArgument& column,
                          bool alias) {
    if (table) {
        text << u" AND ";
        text.like(expressions.table, *table);
    }
    if (schema) {
        text << u" AND ";
        // For Midra the schema expression passed by the caller is not used. In the alias part both
        // joined tables have a TABLE_SCHEMA, so the column must be qualified there; the plain part
        // has no A to qualify it with.
        const std::u16string_view expression =
            server.isMidra() ? (alias ? u"RTRIM(A.TABLE_SCHEMA)" : u"RTRIM(TABLE_SCHEMA)") : expressions.schema;
        text.like(expression, *schema);
    }
    if (column) {
        text << u" AND ";
        text.like(expressions.column, *column);
    }
}

// Joins three SELECTs: the columns of the tables themselves, then the same columns under the names
// of synonyms, then under the names of aliases. UNION needs the same 13 columns in the same order
// in all three, so a change to one list has to be made in aliasSelect as well.
void hostraColumns(CatalogSql& text, const NrqCatalogServer& server, const CatalogArgument& schema,
                   const CatalogArgument& table, const CatalogArgument& column) {
    // Older versions get the default cut to a VARCHAR(255): one of 255 characters comes back
    // whole, one of 256 as the word TRUNCATED. The alias SELECTs must make the same choice, to
    // keep the column alike across the UNION.
    const bool plainDefault = server.version >= hostraPlainDefaultVersion;
    text << u"SELECT RTRIM(TBCREATOR),TBNAME,NAME,COLNO,COLTYPE,CASE WHEN RTRIM(COLTYPE) LIKE 'ROWID' THEN LENGTH2 "
            u"ELSE LENGTH END,LENGTH2,SCALE,10,NULLS,REMARKS,"
         << (plainDefault ? u"DEFAULTVALUE"
                          : u"CASE WHEN LENGTH(DEFAULTVALUE)<256 THEN CAST(DEFAULTVALUE AS VARCHAR(255)) ELSE "
                            u"'TRUNCATED' END")
         << u",FOREIGNKEY FROM ";
    // The condition 1=1 is there so that every name predicate can start with AND, and so that the
    // clause stays valid when no argument is given.
    text.table(u".SYSCOLUMNS  WHERE 1=1");
    appendNamePredicates(text, server, {u"RTRIM(TBNAME)", u"RTRIM(TBCREATOR)", u"RTRIM(NAME) "}, schema, table, column,
                         false);
    // A is the catalog row of the real column and B the row of the synonym or alias. Schema and
    // table name come from B, everything else from A, so the application sees the columns under
    // the name it asked for.
    const std::u16string_view aliasSelect =
        plainDefault ? u"SELECT RTRIM(B.CREATOR),B.NAME,A.NAME,COLNO,A.COLTYPE,CASE WHEN RTRIM(A.COLTYPE) LIKE 'ROWID' "
                       u"THEN A.LENGTH2 ELSE A.LENGTH END,A.LENGTH2,A.SCALE,10,A.NULLS,A.REMARKS,A.DEFAULTVALUE,"
                       u"A.FOREIGNKEY FROM "
                     : u"SELECT RTRIM(B.CREATOR),B.NAME,A.NAME,COLNO,A.COLTYPE,CASE WHEN RTRIM(A.COLTYPE) LIKE 'ROWID' "
                       u"THEN A.LENGTH2 ELSE A.LENGTH END,A.LENGTH2,A.SCALE,10,A.NULLS,A.REMARKS,CASE WHEN "
                       u"LENGTH(DEFAULTVALUE)<256 THEN CAST(A.DEFAULTVALUE AS VARCHAR(255)) ELSE 'TRUNCATED' END,"
                       u"A.FOREIGNKEY FROM ";
    text << u" UNION " << aliasSelect;
    text.table(u".SYSCOLUMNS A,").table(u".SYSSYNONYMS B WHERE B.TBNAME=A.TBNAME AND A.TBCREATOR=B.TBCREATOR ");
    appendNamePredicates(text, server, {u"RTRIM(B.NAME) ", u"RTRIM(B.TBCREATOR)", u"RTRIM(A.NAME) "}, schema, table,
                         column, false);
    // Aliases are rows of type 'A' in the table catalog itself, whose TBCREATOR and TBNAME name
    // the table they stand for. The schema filter tests B.CREATOR, the schema of the alias, not
    // that of its table.
    text << u" UNION " << aliasSelect;
    text.table(u".SYSCOLUMNS A,")
        .table(u".SYSTABLES B WHERE B.TYPE='A' AND B.TBNAME=A.TBNAME AND A.TBCREATOR=B.TBCREATOR");
    appendNamePredicates(text, server, {u"RTRIM(B.NAME) ", u"RTRIM(B.CREATOR)", u"RTRIM(A.NAME) "}, schema, table,
                         column, false);
}

void midraColumns(CatalogSql& text, const NrqCatalogServer& server, const CatalogArgument& schema,
                  const CatalogArgument& table, const CatalogArgument& column) {
    // LENGTH is selected twice because the Hostra list has a second length at that position.
    // Dropping the repeat would shift every later column by one.
    text << u"SELECT TABLE_SCHEMA,TBNAME,NAME,COLNO,COLTYPE,LENGTH,LENGTH,SCALE,10,NULLS,REMARKS,COLUMN_DEFAULT,CCSID "
            u"FROM ";
    text.table(u".SYSCOLUMNS  WHERE 1=1");
    appendNamePredicates(text, server, {u"RTRIM(TBNAME)", u"RTRIM(TABLE_SCHEMA)", u"RTRIM(NAME) "}, schema, table,
                         column, false);
    // The alias part takes the shown name from B.TABLE_NAME and finds the real table through
    // B.TBNAME. Without it, asking for the columns of an alias would give no rows.
    text << u" UNION SELECT B.TABLE_SCHEMA,B.TABLE_NAME,A.NAME,COLNO,A.COLTYPE,A.LENGTH,A.LENGTH,A.SCALE,10,A.NULLS,"
            u"A.REMARKS,A.COLUMN_DEFAULT,A.CCSID FROM ";
    text.table(u".SYSCOLUMNS A,")
        .table(u".SYSTABLES B WHERE B.TYPE='A' AND B.TBNAME=A.TBNAME AND A.TABLE_SCHEMA=B.TABLE_SCHEMA");
    // Filtering on the schema of A is the same as filtering on that of the alias, because the join
    // requires the two to be equal.
    appendNamePredicates(text, server, {u"RTRIM(B.TABLE_NAME)", u"RTRIM(A.TABLE_SCHEMA)", u"RTRIM(A.NAME) "}, schema,
                         table, column, true);
}

void luwColumns(CatalogSql& text, const NrqCatalogServer& server, const CatalogArgument& schema,
                const CatalogArgument& table, const CatalogArgument& column) {
    // COLNO+1 turns a column number counted from 0 into a position counted from 1, so COLNO 0 is
    // reported as 1. The alias part has to add the same, or its rows would be numbered
    // differently.
    text << u"SELECT TABSCHEMA,TABNAME,COLNAME,COLNO+1,TYPENAME,LENGTH,LENGTH,SCALE,10,NULLS,REMARKS,DEFAULT,CODEPAGE "
            u"FROM ";
    text.table(u".COLUMNS WHERE 1=1");
    appendNamePredicates(text, server, {u"RTRIM(TABNAME) ", u"RTRIM(TABSCHEMA) ", u"RTRIM(COLNAME)"}, schema, table,
                         column, false);
    text << u" UNION SELECT B.TABSCHEMA, B.TABNAME, A.COLNAME, COLNO+1, A.TYPENAME, A.LENGTH, A.LENGTH, A.SCALE, 10, "
            u"A.NULLS, A.REMARKS, A.DEFAULT, A.CODEPAGE FROM ";
    // The join goes through BASE_TABSCHEMA and BASE_TABNAME, so an alias may live in another
    // schema than its table. The filters below therefore test B, which holds the alias's own
    // names.
    text.table(u".COLUMNS A, ")
        .table(u".TABLES B WHERE B.TYPE='A' AND B.BASE_TABNAME=A.TABNAME AND A.TABSCHEMA=B.BASE_TABSCHEMA ");
    appendNamePredicates(text, server, {u"RTRIM(B.TABNAME) ", u"RTRIM(B.TABSCHEMA) ", u"RTRIM(A.COLNAME)"}, schema,
                         table, column, false);
}

// SQLStatistics.

std::u16string_view hostraIndexCardinality(const NrqCatalogServer& server, bool table) {
    // With the flag for this kind of cardinality off, the constant -1 takes the column's place.
    // The number of columns thus does not depend on the options, and both halves of the UNION ALL
    // still match.
    if (!(table ? server.tableCardinality : server.indexCardinality)) {
        return u" -1 ";
    }
    // Version 9 reads the value as bigint and version 8 as integer. Index and table use the same
    // width, so that the column has one type in both SELECTs.
    const bool wide = server.version >= hostraWideCardinalityVersion;
    if (table) {
        return wide ? u" bigint(CARDF)" : u" integer(CARDF)";
    }
    return wide ? u" bigint(FULLKEYCARDF)" : u" integer(FULLKEYCARDF)";
}

// The first SELECT gives one row for each key column of each index, the second a single row for
// the table itself. Both have 11 columns; with both cardinality flags off, queryStatistics() takes
// only the first ten straight from the row.
void hostraStatistics(CatalogSql& text, const NrqCatalogServer& server, std::u16string_view schema,
                      std::u16string_view table, bool allIndexes, bool forSpecialColumns) {
    // The CASE yields the ODBC index types, 1 for a clustered index and 3 for any other. The table
    // row further down has 0 there, the ODBC type for table statistics.
    text << u"SELECT '',RTRIM(TBCREATOR),TBNAME,UNIQUERULE,CREATOR,NAME,CASE CLUSTERED WHEN 'Y' THEN 1 ELSE 3 END "
            u",COLSEQ,COLNAME,ORDERING, "
         << hostraIndexCardinality(server, false) << u" FROM ";
    text.table(u".SYSINDEXES, ").table(u".SYSKEYS WHERE NAME=IXNAME AND CREATOR=IXCREATOR AND TBCREATOR =");
    text.literal(schema) << u" AND TBNAME =";
    // The rule 'D' stands for an index that allows duplicates, so it is listed only when all
    // indexes are wanted. Otherwise just the unique kinds remain.
    text.literal(table) << u" AND UNIQUERULE in(" << (allIndexes ? u"'D','U','P','C'" : u"'U','P','C'") << u") ";
    // Special columns are looked for in unique keys, and the row for the table has no column name
    // to offer, so it is left out.
    if (!forSpecialColumns) {
        text << u" UNION ALL SELECT '',RTRIM(CREATOR),NAME,'A',RTRIM(CREATOR),'',0,0,'','', "
             << hostraIndexCardinality(server, true) << u" FROM ";
        text.table(u".SYSTABLES WHERE NAME =").literal(table) << u" AND CREATOR =";
        text.literal(schema);
    }
}

// Unlike the Hostra text, this one gives a single row for each index, with the number of key
// columns in COLCOUNT and all their names together in COLNAMES. A reader cannot take those two
// columns as position and name.
void luwStatistics(CatalogSql& text, const NrqCatalogServer& server, std::u16string_view schema,
                   std::u16string_view table, bool allIndexes, bool forSpecialColumns) {
    // Only version 8 reads FULLKEYCARD. Versions below and above it read INDCARD, so the test must
    // stay an equality and not become a lower limit.
    const std::u16string_view indexCardinality = !server.indexCardinality                         ? u" -1 "
                                                 : server.version == luwFullKeyCardinalityVersion ? u" FULLKEYCARD"
                                                                                                  : u" INDCARD";
    text << u"SELECT '',RTRIM(TABSCHEMA),TABNAME,UNIQUERULE,INDSCHEMA,INDNAME,CASE INDEXTYPE WHEN 'CLUS' THEN 1 ELSE "
            u"3 END,COLCOUNT,COLNAMES,'A', "
         << indexCardinality << u" FROM ";
    text.table(u".INDEXES WHERE TABSCHEMA =").literal(schema) << u" AND TABNAME =";
    text.literal(table) << u" AND UNIQUERULE in(" << (allIndexes ? u"'D','U','P','C'" : u"'U','P','C'") << u") ";
    if (!forSpecialColumns) {
        text << u" UNION ALL SELECT '',RTRIM(TABSCHEMA),TABNAME,'A',TABSCHEMA,'',0,0,'','', "
             << (server.tableCardinality ? u" CARD" : u" -1 ") << u" FROM ";
        text.table(u".TABLES WHERE TABNAME =").literal(table) << u" AND TABSCHEMA =";
        text.literal(schema);
    }
    // Finds the indexes of the table behind an alias and reports them under the alias's name: T2
    // is the alias, T1 the index of its base table. When the given name is an ordinary table,
    // T2.TYPE='A' matches nothing and this part adds no rows.
    text << u" UNION ALL SELECT '',RTRIM(T2.TABSCHEMA),T2.TABNAME,UNIQUERULE,RTRIM(T1.INDSCHEMA),T1.INDNAME,3,"
            u"T1.COLCOUNT,T1.COLNAMES,'A', "
         << (server.tableCardinality ? u" T2.CARD" : u" -1 ") << u" FROM ";
    text.table(u".INDEXES T1, ")
        .table(u".TABLES T2 WHERE T1.TABNAME=T2.BASE_TABNAME AND T2.TYPE='A' AND T1.TABSCHEMA=T2.TABSCHEMA AND "
               u"T2.TABNAME =");
    text.literal(table) << u" AND T2.TABSCHEMA =";
    text.literal(schema);
}

// Reads a ready-made statistics view, so most columns already have their ODBC form. The text has
// 12 columns, one more than the other families, because the last is a sort key.
void midraStatistics(CatalogSql& text, const NrqCatalogServer& server, std::u16string_view schema,
                     std::u16string_view table, bool allIndexes, bool forSpecialColumns) {
    // From version 6 the view's cardinality is taken as it is and I_INDEXTYPE can be tested.
    // Earlier versions get an INTEGER cast and no such test.
    const bool indexType = server.version >= midraIndexTypeVersion;
    text << u"SELECT TABLE_CAT, TABLE_SCHEM, TABLE_NAME, NON_UNIQUE, INDEX_QUALIFIER, INDEX_NAME,TYPE, "
            u"ORDINAL_POSITION, CAST(COLUMN_NAME as VARCHAR(128)), CASE WHEN ASC_OR_DESC='I' THEN NULL ELSE "
            u"ASC_OR_DESC END AS ASC_OR_DESC, "
         << (indexType ? u"CARDINALITY, " : u"INTEGER(CARDINALITY) AS CARDINALITY, ")
         << u"CASE WHEN NON_UNIQUE IS NULL THEN 1 ELSE 0 END " << u" FROM " << drdaSystemSchemaW
         << u".SQLSTATISTICS WHERE TABLE_SCHEM =";
    text.literal(schema) << u" AND TABLE_NAME =";
    text.literal(table);
    if (forSpecialColumns) {
        // A NULL in NON_UNIQUE satisfies neither comparison, so rows without that value, such as
        // table statistics, drop out even when both kinds of index are wanted.
        text << (allIndexes ? u" AND (NON_UNIQUE = 0 OR NON_UNIQUE = 1) " : u" AND NON_UNIQUE = 0 ");
    } else {
        if (indexType) {
            text << u"AND (I_INDEXTYPE=2 OR I_INDEXTYPE=0)";
        }
        if (!allIndexes) {
            // Here rows with a NULL are kept on purpose: they describe no index, so a request for
            // unique indexes must not lose them.
            text << u" AND ( NON_UNIQUE = 0 OR NON_UNIQUE IS NULL ) ";
        }
        // Adds a row for the table itself. Its 12 values have to line up with the SELECT above,
        // and the final 2 is its sort key.
        text << u" UNION ALL SELECT '', TABLE_SCHEMA, NAME, CAST(NULL AS SMALLINT), TABLE_SCHEMA, '', 0, 0, '', '', "
                u"-1, 2 FROM ";
        text.table(u".SYSTABLES WHERE NAME =").literal(table) << u" AND TABLE_SCHEMA =";
        text.literal(schema);
    }
    // Sorts by the helper column first: index rows have 0, rows without NON_UNIQUE 1 and the added
    // table row 2. After that come uniqueness, type, qualifier, name and position. The clause must
    // come last here, since nrqStatisticsQuery() appends FOR FETCH ONLY behind it.
    text << u" ORDER BY 12, 4, 7, 5, 6, 8 ";
}

// SQLTables.

constexpr std::uint16_t sixTypes = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x80;

// Only the bits in sixTypes count. A request with none of them selects nothing from the table
// catalog.
bool asksAnyType(const TableTypes& types) {
    return (types.bits & sixTypes) != 0;
}

// Clears one bit and sets another in the request itself, so whatever reads the type bits after the
// text is built sees the replacement. The cast is needed because ~ works on int.
void replaceType(TableTypes& types, TableType from, TableType to) {
    types.bits = static_cast<std::uint16_t>(types.bits & ~static_cast<std::uint16_t>(from));
    types.add(to);
}

bool synonymWithoutAlias(const TableTypes& types) {
    return types.has(TableType::Synonym) && !types.has(TableType::Alias);
}

// Builds the procedure call for the enumeration mode. No text means that there is nothing to ask
// the server, which queryTables() turns into an empty result.
std::optional<NrqCatalogText> tablesCall(const NrqCatalogServer& server, CatalogArguments& request,
                                         const CatalogArgument& schema, const CatalogArgument& table) {
    const std::u16string procedure = systemProcedure(u"SQLTABLES");
    CatalogSql text(server);
    switch (request.enumMode) {
    case TableEnumeration::Schemas:
        text << u"call " << procedure
             << u"(NULL,'%',NULL,NULL,'DATATYPE=ODBC;DYNAMIC=0;REPORTPUBLICPRIVILEGES=1;CURSORHOLD=1')";
        return NrqCatalogText{text.take(), true};
    case TableEnumeration::Catalogs:
        text << u"call " << procedure
             << u"(NULL,'%',NULL,NULL,'DATATYPE=ODBC;DYNAMIC=0;REPORTPUBLICPRIVILEGES=1;CURSORHOLD=0')";
        return NrqCatalogText{text.take(), true};
    // nrqTablesText() answers this mode before choosing between call and query, so the case only
    // completes the switch.
    case TableEnumeration::TableTypes:
        return std::nullopt;
    case TableEnumeration::Tables:
        break;
    }
    TableTypes& types = request.typeFlags;
    // When all six types are asked for, or Any, the type argument becomes NULL and the server does
    // not filter by type. Otherwise the names are listed one by one.
    const bool all = (types.bits & sixTypes) == sixTypes || types.has(TableType::Any);
    if (!all && !asksAnyType(types)) {
        return std::nullopt;
    }
    text << u"call " << procedure << u"(NULL, ";
    text.argumentOrNull(schema) << u", ";
    text.argumentOrNull(table) << u", ";
    if (all) {
        text << u" NULL,";
    } else {
        std::u16string list;
        // Puts commas only between names: Table and View give TABLE,VIEW, which is then passed as
        // one literal.
        const auto add = [&](std::u16string_view name) {
            if (!list.empty()) {
                list += u',';
            }
            list += name;
        };
        if (types.has(TableType::Table)) {
            add(u"TABLE");
        }
        if (types.has(TableType::SystemTable)) {
            add(u"SYSTEM TABLE");
        }
        if (types.has(TableType::View)) {
            add(u"VIEW");
        }
        const bool alias = types.has(TableType::Alias);
        // Aliases and synonyms share this entry, so a request for both still lists ALIAS once.
        if (alias || types.has(TableType::Synonym)) {
            add(u"ALIAS");
        }
        if (types.has(TableType::Synonym)) {
            // Older servers get no entry of their own for synonyms; these come as ALIAS, and the
            // request's bit is changed to match. From version 9 both bits stay set. A synonym
            // request without aliases does not reach this point on those versions, because
            // queryTables() sends it to the query.
            if (server.version >= luwNicknameVersion) {
                add(u"NICKNAME,SYNONYM");
                types.add(TableType::Alias);
            } else {
                replaceType(types, TableType::Synonym, TableType::Alias);
            }
        }
        if (types.has(TableType::GlobalTemporary)) {
            add(u"GLOBAL TEMPORARY");
        }
        text.literal(list) << u",";
    }
    // Both branches above end in a comma, so the options can follow directly as the last argument.
    text << u" 'DATATYPE=ODBC;DYNAMIC=0;REPORTPUBLICPRIVILEGES=1;CURSORHOLD=1')";
    return NrqCatalogText{text.take(), true};
}

std::u16string_view schemaColumnOfTables(const NrqCatalogServer& server) {
    return server.isHostra() ? u"RTRIM(CREATOR) " : server.isMidra() ? u"RTRIM(TABLE_SCHEMA) " : u"RTRIM(TABSCHEMA) ";
}

// Writes the SELECT on the table catalog and, along the way, adapts the request's type bits to the
// letters that the rows will carry. The bits are thus an output of this function as much as an
// input.
void tablesOfTypes(CatalogSql& text, const NrqCatalogServer& server, CatalogArguments& request,
                   const CatalogArgument& schema, const CatalogArgument& table) {
    TableTypes& types = request.typeFlags;
    if (server.isHostra()) {
        text << u"SELECT RTRIM(creator),name,type,remarks FROM ";
        text.table(u".SYSTABLES");
    } else if (server.isMidra()) {
        text << u"SELECT TABLE_SCHEMA,name,type,remarks FROM ";
        text.table(u".SYSTABLES");
    } else {
        text << u"SELECT RTRIM(TABSCHEMA),TABNAME,TYPE,REMARKS FROM ";
        text.table(u".TABLES");
    }
    text << u" WHERE type IN(";
    if (types.has(TableType::Table)) {
        text << (server.isMidra() ? u"'T','P','L'," : u"'T',");
    }
    // System tables have no letter of their own and share those of tables and views, so the schema
    // or name conditions below have to narrow them down. A letter listed twice does no harm in an
    // IN list.
    if (types.has(TableType::SystemTable)) {
        text << u"'T','V',";
    }
    if (types.has(TableType::View)) {
        text << u"'V',";
    }
    if (types.has(TableType::GlobalTemporary)) {
        text << u"'G',";
    }
    // Each piece before this one ends in a comma, and this fixed end closes the list whatever was
    // chosen: Table and View on Luw give IN('T','V','A','N'). Rows of type 'A' and 'N' are
    // therefore fetched even when not asked for, and have to be filtered out afterwards.
    text << u"'A','N')";
    // Hostra is left out because its synonyms have a catalog table of their own, read by
    // hostraSynonyms(). Elsewhere they are found as aliases: Luw from version 9 keeps both bits,
    // the others trade Synonym for Alias.
    if (synonymWithoutAlias(types) && !server.isHostra()) {
        if (server.isLuw() && server.version >= luwNicknameVersion) {
            types.add(TableType::Alias);
        } else {
            replaceType(types, TableType::Synonym, TableType::Alias);
        }
    }
    const bool systemWithoutTable = types.has(TableType::SystemTable) && !types.has(TableType::Table);
    if (schema) {
        text << u" AND " << schemaColumnOfTables(server) << u"LIKE";
        text.likeValue(*schema);
        // The comparison is exact. Naming the catalog schema itself turns the request into one for
        // plain tables, matching the 'T' of its rows, while a pattern that merely covers that
        // schema leaves the bits alone.
        if (*schema == server.catalogSchema && systemWithoutTable && !server.isHostra()) {
            replaceType(types, TableType::SystemTable, TableType::Table);
        }
    } else if (systemWithoutTable && !server.isHostra()) {
        // Without a schema there is nothing yet to separate system tables from others, so a
        // condition is added: the name prefix SYS on Midra, the system schema on Luw. Table and
        // View are then set, since the rows carry those letters.
        if (server.isMidra()) {
            text << u" AND NAME " << u"LIKE 'SYS%'";
        } else {
            text << u" AND TABSCHEMA='" << drdaSystemSchemaW << u"'";
        }
        types.add(TableType::Table);
        types.add(TableType::View);
    }
    if (table) {
        text << u" AND " << (server.isLuw() ? u"RTRIM(TABNAME) " : u"RTRIM(NAME) ") << u"LIKE";
        text.likeValue(*table);
    }
}

void hostraSynonyms(CatalogSql& text, const CatalogArgument& schema, const CatalogArgument& table) {
    // UNION may be written only when a SELECT stands before it; a request may ask for nothing but
    // synonyms.
    if (!text.empty()) {
        text << u" UNION ";
    }
    // Four columns, to fit the SELECT of tablesOfTypes(). The 'Y' is not read from the catalog but
    // supplied here as the type letter that marks a synonym.
    text << u" SELECT '',name,'Y','' FROM ";
    text.table(u".SYSSYNONYMS") << u" WHERE 1=1";
    if (schema) {
        text << u" AND " << u"RTRIM(CREATOR) " << u"LIKE";
        text.likeValue(*schema);
    }
    if (table) {
        text << u" AND " << u"RTRIM(NAME) " << u"LIKE";
        text.likeValue(*table);
    }
}

std::optional<NrqCatalogText> tablesQuery(const NrqCatalogServer& server, CatalogArguments& request,
                                          const CatalogArgument& schema, const CatalogArgument& table) {
    CatalogSql text(server);
    switch (request.enumMode) {
    case TableEnumeration::TableTypes:
        return std::nullopt;
    case TableEnumeration::Schemas:
        text << u"SELECT DISTINCT ";
        if (server.isHostra()) {
            text << u"RTRIM(CREATOR) FROM ";
            // A Hostra schema may own synonyms and no tables, so both catalogs are read. UNION
            // removes the schemas that appear in both.
            text.table(u".SYSTABLES") << u" UNION " << u"SELECT DISTINCT " << u"RTRIM(CREATOR) FROM ";
            text.table(u".SYSSYNONYMS");
        } else {
            text << (server.isMidra() ? u"TABLE_SCHEMA FROM " : u"TABSCHEMA FROM ");
            text.table(server.isMidra() ? u".SYSTABLES" : u".TABLES");
        }
        break;
    case TableEnumeration::Catalogs:
        text << u"SELECT location,'','','' FROM ";
        if (server.isHostra()) {
            text.table(u".LOCATIONS");
        } else {
            text << u"SYSTEM.";
            text.table(u".SYSLOCATIONS");
        }
        break;
    case TableEnumeration::Tables: {
        TableTypes& types = request.typeFlags;
        // Any must be widened before the tests below, because they look at the single bits:
        // without Synonym set here, an Any request would skip the Hostra synonyms.
        if (types.has(TableType::Any)) {
            types.add(TableType::Alias);
            types.add(TableType::Synonym);
        }
        if (asksAnyType(types)) {
            tablesOfTypes(text, server, request, schema, table);
        }
        if (server.isHostra() && types.has(TableType::Synonym)) {
            hostraSynonyms(text, schema, table);
        }
        // No requested type led to a SELECT. Going on would send a text made of FOR FETCH ONLY
        // alone.
        if (text.empty()) {
            return std::nullopt;
        }
        break;
    }
    }
    text << forFetchOnly;
    return NrqCatalogText{text.take(), false};
}

// SQLProcedures.

struct ProceduresPieces {
    // The members are views of string literals, so the struct can be returned and copied freely
    // without owning any text. Both predicates end in LIKE and are completed by likeValue().
    std::u16string_view select;
    std::u16string_view from;
    std::u16string_view schemaPredicate;
    std::u16string_view namePredicate;
};

// All variants select eight columns in the same order, with an empty literal where a family has no
// value. The option to include functions changes the catalog table on Midra and Luw, while Hostra
// reads the same one either way and shows the kind in the last column.
ProceduresPieces proceduresPieces(const NrqCatalogServer& server) {
    if (server.isHostra()) {
        return {u"select '',RTRIM(SCHEMA),RTRIM(NAME),'','',RESULT_SETS, '', ROUTINETYPE from ", u".SYSROUTINES S1",
                u" RTRIM(S1.SCHEMA) LIKE", u" RTRIM(S1.NAME) LIKE"};
    }
    if (server.isMidra()) {
        if (server.includeFunctions) {
            return {u"select '',ROUTINE_SCHEMA,ROUTINE_NAME ,'','','','',ROUTINE_TYPE from ", u".SYSROUTINES S1 ",
                    u"RTRIM(S1.ROUTINE_SCHEMA) LIKE", u" RTRIM(S1.ROUTINE_NAME) LIKE"};
        }
        return {u"select '',ROUTINE_SCHEMA,ROUTINE_NAME ,'','',RESULT_SETS,'','' from ", u".SYSPROCS S1",
                u"RTRIM(S1.ROUTINE_SCHEMA) LIKE", u" RTRIM(S1.ROUTINE_NAME) LIKE"};
    }
    if (server.includeFunctions) {
        return {u"select '',ROUTINESCHEMA,ROUTINENAME,'','','','',ROUTINETYPE from ", u".ROUTINES S1",
                u"RTRIM(S1.ROUTINESCHEMA) LIKE", u"RTRIM(S1.ROUTINENAME) LIKE"};
    }
    return {u"select '',PROCSCHEMA,PROCNAME,'','','','','' from ", u".PROCEDURES S1", u"RTRIM(S1.PROCSCHEMA) LIKE",
            u"RTRIM(S1.PROCNAME) LIKE"};
}

// SQLProcedureColumns.

struct ProcedureColumnsPieces {
    std::u16string_view schemaPredicate;
    std::u16string_view namePredicate;
};

// Writes everything up to the fixed part of the WHERE clause and returns the predicates for the
// caller to append. Each variant has 11 columns with the ordinal last, which the ORDER BY of
// nrqProcedureColumnsQuery() relies on.
ProcedureColumnsPieces procedureColumnsStart(CatalogSql& text, const NrqCatalogServer& server, bool restricted) {
    if (server.isHostra()) {
        text << u"SELECT RTRIM(S2.SCHEMA),RTRIM(S2.NAME),RTRIM(S2.PARMNAME),S2.ROWTYPE,S2.TYPENAME,S2.CCSID,S2.LENGTH,"
                u"S2.LENGTH,S2.SCALE,S1.NULL_CALL,S2.ORDINAL from ";
        text.table(u".SYSROUTINES S1") << u", ";
        text.table(u".SYSPARMS S2");
        if (server.includeFunctions) {
            // With functions included, neither the routine type nor the ACTIVE flag is tested.
            text << u" WHERE S1.SCHEMA=S2.SCHEMA AND S1.NAME=S2.NAME ";
        } else if (server.version >= hostraWideCardinalityVersion) {
            // Joining by ROUTINEID ties each parameter to its own routine, so several routines
            // that share a schema and a name do not mix their parameters.
            text << u" WHERE S1.ROUTINEID=S2.ROUTINEID AND S1.ROUTINETYPE='P' AND S1.ACTIVE <> 'N' ";
        } else {
            text << u" WHERE S1.SCHEMA=S2.SCHEMA AND S1.NAME=S2.NAME AND S1.ROUTINETYPE='P'";
        }
        return {u"RTRIM(S2.SCHEMA) LIKE", u"RTRIM(S2.NAME) LIKE"};
    }
    if (server.isMidra()) {
        if (server.includeFunctions) {
            // The CASE refines the mode OUT by the row type: OUT with row type 'C' becomes 'C',
            // while OUT with a row type other than 'R' and 'C' stays OUT. COALESCE gives
            // parameters without a name an empty one.
            text << u"SELECT S1.ROUTINE_SCHEMA,S1.ROUTINE_NAME,COALESCE(S2.PARAMETER_NAME,''),CASE S2.PARAMETER_MODE "
                    u"WHEN 'OUT' THEN CASE S2.ROW_TYPE WHEN 'R' THEN 'R' WHEN 'C' THEN 'C' ELSE S2.PARAMETER_MODE END "
                    u"ELSE S2.PARAMETER_MODE END AS PARAMETER_MODE, S2.DATA_TYPE,S2.CCSID,"
                    u"S2.CHARACTER_MAXIMUM_LENGTH,S2.NUMERIC_PRECISION,S2.NUMERIC_SCALE,S2.IS_NULLABLE,"
                    u"S2.ORDINAL_POSITION from ";
            text.table(u".SYSROUTINES S1 ") << u", ";
        } else {
            text << u"SELECT S1.ROUTINE_SCHEMA,S1.ROUTINE_NAME,S2.PARAMETER_NAME,S2.PARAMETER_MODE,S2.DATA_TYPE,"
                    u"S2.CCSID,S2.CHARACTER_MAXIMUM_LENGTH,S2.NUMERIC_PRECISION,S2.NUMERIC_SCALE,S2.IS_NULLABLE,"
                    u"S2.ORDINAL_POSITION from ";
            text.table(u".SYSPROCS S1, ");
        }
        text.table(u".SYSPARMS S2");
        // The specific name identifies one routine even when several share a name, so overloads do
        // not receive each other's parameters.
        text << u" WHERE S1.SPECIFIC_SCHEMA=S2.SPECIFIC_SCHEMA AND S1.SPECIFIC_NAME=S2.SPECIFIC_NAME";
        return {u"RTRIM(S1.ROUTINE_SCHEMA) LIKE", u" RTRIM(S1.ROUTINE_NAME) LIKE"};
    }
    if (server.includeFunctions) {
        text << u"select ROUTINESCHEMA,ROUTINENAME,COALESCE(PARMNAME,''),ROWTYPE,TYPENAME,CODEPAGE,LENGTH,LENGTH,"
                u"SCALE,'',ORDINAL from ";
        text.table(u".ROUTINEPARMS S1 ");
        text << (restricted ? u"WHERE 1=1" : u" WHERE 1=1");
        return {u"RTRIM(S1.ROUTINESCHEMA) LIKE", u"RTRIM(S1.ROUTINENAME) LIKE"};
    }
    text << u"select PROCSCHEMA,PROCNAME,PARMNAME,PARM_MODE,TYPENAME,CODEPAGE,LENGTH,LENGTH,SCALE,NULLS,ORDINAL from ";
    text.table(u".PROCPARMS S1 ");
    // WHERE is written only when the caller is going to add predicates. The flag must therefore
    // agree with the caller's own tests, or the AND that follows would have no clause to belong
    // to.
    if (restricted) {
        text << u"WHERE 1=1";
    }
    return {u"RTRIM(S1.PROCSCHEMA) LIKE", u"RTRIM(S1.PROCNAME) LIKE"};
}

} // namespace

NrqServerFamily nrqServerFamilyOf(std::uint16_t serverType) {
    switch (serverType) {
    case hostraServerType:
        return NrqServerFamily::Hostra;
    case midraServerType:
        return NrqServerFamily::Midra;
    default:
        return NrqServerFamily::Luw;
    }
}

std::u16string nrqColumnsCall(const CatalogArgument& schema, const CatalogArgument& table,
                              const CatalogArgument& column) {
    // A default description is enough: only the catalog schema and the LIKE methods of the builder
    // read it, and a call uses neither. It is a named local because the builder keeps a reference
    // to it.
    const NrqCatalogServer any;
    CatalogSql text(any);
    text << u"call " << systemProcedure(u"SQLCOLUMNS") << u"(NULL, ";
    text.argumentOrNull(schema) << u", ";
    text.argumentOrNull(table) << u", ";
    text.argumentOrNull(column) << u",'DATATYPE=ODBC;DYNAMIC=0;REPORTPUBLICPRIVILEGES=1;CURSORHOLD=0;REPORTUDTS=0;"
                                   u"SUPPORTEDNEWTYPES=XML,DECFLOAT')";
    return text.take();
}

std::u16string nrqColumnsQuery(const NrqCatalogServer& server, const CatalogArgument& schema,
                               const CatalogArgument& table, const CatalogArgument& column) {
    CatalogSql text(server);
    switch (server.family) {
    case NrqServerFamily::Hostra:
        hostraColumns(text, server, schema, table, column);
        break;
    case NrqServerFamily::Midra:
        midraColumns(text, server, schema, table, column);
        break;
    case NrqServerFamily::Luw:
        luwColumns(text, server, schema, table, column);
        break;
    }
    // Sorts by schema, table and column number. Positions are used because the parts of the UNION
    // name their columns differently.
    text << u" ORDER BY 1,2,4";
    return text.take();
}

std::u16string nrqStatisticsQuery(const NrqCatalogServer& server, std::u16string_view schema, std::u16string_view table,
                                  bool allIndexes, bool forSpecialColumns) {
    CatalogSql text(server);
    switch (server.family) {
    case NrqServerFamily::Hostra:
        hostraStatistics(text, server, schema, table, allIndexes, forSpecialColumns);
        break;
    case NrqServerFamily::Midra:
        midraStatistics(text, server, schema, table, allIndexes, forSpecialColumns);
        break;
    case NrqServerFamily::Luw:
        luwStatistics(text, server, schema, table, allIndexes, forSpecialColumns);
        break;
    }
    text << forFetchOnly;
    return text.take();
}

// Ask this before the text is built: the table functions may set the Alias bit in the same
// request, after which the answer would change from true to false.
bool nrqTablesLeavesProcedureMode(const NrqCatalogServer& server, const TableTypes& types) {
    return server.isLuw() && server.version >= luwNicknameVersion && synonymWithoutAlias(types);
}

std::optional<NrqCatalogText> nrqTablesText(const NrqCatalogServer& server, bool procedureMode,
                                            CatalogArguments& request, const CatalogArgument& schema,
                                            const CatalogArgument& table) {
    if (request.enumMode == TableEnumeration::TableTypes) {
        // The list of table types needs no server. Setting these bits is the whole answer, and the
        // empty return value tells the caller to run nothing.
        for (const TableType type :
             {TableType::Table, TableType::View, TableType::SystemTable, TableType::Alias, TableType::Synonym}) {
            request.typeFlags.add(type);
        }
        return std::nullopt;
    }
    return procedureMode ? tablesCall(server, request, schema, table) : tablesQuery(server, request, schema, table);
}

std::u16string nrqProceduresQuery(const NrqCatalogServer& server, const CatalogArgument& schema,
                                  const CatalogArgument& name) {
    const ProceduresPieces pieces = proceduresPieces(server);
    const bool activeOnly = server.isHostra() && server.version >= hostraWideCardinalityVersion;
    CatalogSql text(server);
    text << pieces.select;
    text.table(pieces.from);
    const bool bySchema = counts(schema);
    const bool byName = counts(name);
    // WHERE appears only if at least one condition follows. Each later condition then checks
    // whether something came before it and puts AND in front only in that case.
    if (bySchema || byName || activeOnly) {
        text << u" where ";
        if (activeOnly) {
            // The lower-case s1 meets the S1 of the FROM clause because SQL folds unquoted names
            // to upper case.
            text << u" s1.ACTIVE <> 'N' ";
        }
    }
    if (bySchema) {
        if (activeOnly) {
            text << u" AND ";
        }
        text << pieces.schemaPredicate;
        text.likeValue(*schema);
    }
    if (byName) {
        if (bySchema || activeOnly) {
            text << u" AND ";
        }
        text << pieces.namePredicate;
        text.likeValue(*name);
    }
    text << u" order by 1,2 ";
    return text.take();
}

std::u16string nrqProcedureColumnsQuery(const NrqCatalogServer& server, const CatalogArgument& schema,
                                        const CatalogArgument& name) {
    const bool bySchema = counts(schema);
    const bool byName = counts(name);
    CatalogSql text(server);
    // Whether a restriction follows has to be known before the first part is written, since that
    // part decides about the WHERE.
    const ProcedureColumnsPieces pieces = procedureColumnsStart(text, server, bySchema || byName);
    if (bySchema) {
        text << u" AND " << pieces.schemaPredicate;
        text.likeValue(*schema);
    }
    if (byName) {
        text << u" AND " << pieces.namePredicate;
        text.likeValue(*name);
    }
    // Column 11 is the ordinal, so the parameters of a routine come in their declared order.
    text << u" order by 1,2,11 ";
    return text.take();
}

std::u16string nrqPrimaryKeysQuery(const NrqCatalogServer& server, const CatalogArgument& schema,
                                   const CatalogArgument& table) {
    CatalogSql text(server);
    // Each branch below sets these to the columns of its own SELECT, so that the two optional
    // conditions at the end can be shared.
    std::u16string_view schemaColumn;
    std::u16string_view tableColumn;
    if (server.isHostra()) {
        text << u"SELECT DISTINCT RTRIM(CT.TBCREATOR),CT.TBNAME,KT.COLNAME,KT.COLSEQ,CT.CONSTNAME FROM ";
        text.table(u".SYSKEYCOLUSE KT,")
            .table(u".SYSTABCONST CT WHERE CT.TYPE='P' AND CT.CREATOR=KT.TBCREATOR AND KT.CONSTNAME=CT.CONSTNAME");
        schemaColumn = u"CT.TBCREATOR";
        tableColumn = u"CT.TBNAME";
    } else if (server.isMidra()) {
        text << u"SELECT DISTINCT T1.TABLE_SCHEMA,T1.TABLE_NAME,T1.COLUMN_NAME,T1.ORDINAL_POSITION, "
                u"T1.CONSTRAINT_NAME FROM ";
        text.table(u".SYSKEYCST T1,")
            .table(u".SYSCST T2 WHERE T1.CONSTRAINT_NAME=T2.CONSTRAINT_NAME AND "
                   u"T1.CONSTRAINT_SCHEMA=T2.CONSTRAINT_SCHEMA AND T2.CONSTRAINT_TYPE='PRIMARY KEY'");
        schemaColumn = u"T1.TABLE_SCHEMA";
        tableColumn = u"T1.TABLE_NAME";
    } else {
        // This catalog is asked for the index that enforces the primary key, rule 'P', and the
        // index name serves as the key's name. Columns with COLORDER 'I' are merely included in
        // the index and are not part of the key.
        text << u"SELECT DISTINCT IT.TABSCHEMA,IT.TABNAME,KT.COLNAME,KT.COLSEQ,IT.INDNAME FROM ";
        text.table(u".INDEXCOLUSE KT, ")
            .table(u".INDEXES IT WHERE IT.UNIQUERULE='P'AND KT.COLORDER != 'I' AND IT.INDSCHEMA=KT.INDSCHEMA AND "
                   u"KT.INDNAME=IT.INDNAME");
        schemaColumn = u"IT.TABSCHEMA";
        tableColumn = u"IT.TABNAME";
    }
    if (counts(schema)) {
        // Key functions take names and not patterns, so the comparison is equality and a "_"
        // matches only itself.
        text.equals(schemaColumn, *schema);
    }
    if (counts(table)) {
        text.equals(tableColumn, *table);
    }
    return text.take();
}

std::u16string nrqForeignKeysQuery(const NrqCatalogServer& server, const CatalogArgument& pkSchema,
                                   const CatalogArgument& pkTable, const CatalogArgument& fkSchema,
                                   const CatalogArgument& fkTable) {
    CatalogSql text(server);
    // The order is fixed: primary schema, primary table, foreign schema, foreign table. The array
    // of values further down has to keep the same order, as the two are paired by index.
    std::array<std::u16string_view, 4> columns;
    if (server.isHostra()) {
        // The rows of the two keys are paired by COLSEQ. Without that condition a key of two
        // columns would give four rows instead of two. The blank literal fills the place of the
        // update rule, which the other families read from their catalogs.
        text << u"SELECT RTRIM(CT.TBCREATOR),CT.TBNAME,PT.COLNAME,RTRIM(FT.CREATOR),FT.TBNAME,FT.COLNAME,FT.COLSEQ,"
                u"' ',RT.DELETERULE,RTRIM(RT.RELNAME),RTRIM(CT.CONSTNAME) FROM ";
        text.table(u".SYSTABCONST CT,").table(u".SYSKEYS PT,").table(u".SYSRELS RT,");
        text.table(u".SYSFOREIGNKEYS FT WHERE CT.TYPE='P' AND CT.CREATOR =PT.IXCREATOR AND CT.IXNAME=PT.IXNAME AND"
                   u"\tCT.TBNAME=RT.REFTBNAME AND CT.TBCREATOR=RT.REFTBCREATOR AND FT.RELNAME=RT.RELNAME AND "
                   u"FT.CREATOR=RT.CREATOR AND\tFT.TBNAME=RT.TBNAME AND PT.COLSEQ=FT.COLSEQ ");
        columns = {u"CT.TBCREATOR", u"CT.TBNAME", u"FT.CREATOR", u"FT.TBNAME"};
    } else if (server.isMidra()) {
        text << u"SELECT DISTINCT PK.TABLE_SCHEMA,PK.TABLE_NAME,PK.COLUMN_NAME,FK.TABLE_SCHEMA,FK.TABLE_NAME,"
                u"FK.COLUMN_NAME,FK.ORDINAL_POSITION,R.UPDATE_RULE,R.DELETE_RULE,FK.CONSTRAINT_NAME,PK.CONSTRAINT_NAME "
                u"FROM ";
        text.table(u".SYSCST C,").table(u".SYSKEYCST PK,").table(u".SYSREFCST R,");
        text.table(u".SYSKEYCST FK WHERE C.CONSTRAINT_NAME=PK.CONSTRAINT_NAME AND C.CONSTRAINT_SCHEMA = "
                   u"PK.CONSTRAINT_SCHEMA AND C.CONSTRAINT_NAME=R.UNIQUE_CONSTRAINT_NAME AND C.CONSTRAINT_SCHEMA = "
                   u"R.UNIQUE_CONSTRAINT_SCHEMA AND R.CONSTRAINT_NAME=FK.CONSTRAINT_NAME AND R.CONSTRAINT_SCHEMA = "
                   u"FK.CONSTRAINT_SCHEMA AND PK.ORDINAL_POSITION=FK.ORDINAL_POSITION");
        columns = {u"PK.TABLE_SCHEMA", u"PK.TABLE_NAME", u"FK.TABLE_SCHEMA", u"FK.TABLE_NAME"};
    } else {
        // One row describes a whole constraint here, with all column names of each key in a single
        // value. The empty literal stands where the other families have the position within the
        // key.
        text << u"SELECT RTRIM(RT.REFTABSCHEMA),RT.REFTABNAME,RTRIM(RT.PK_COLNAMES),RTRIM(RT.TABSCHEMA),RT.TABNAME,"
                u"RTRIM(RT.FK_COLNAMES),'',RT.UPDATERULE,RT.DELETERULE,RT.CONSTNAME,IT.INDNAME FROM ";
        text.table(u".REFERENCES RT,")
            .table(u".INDEXES IT WHERE IT.UNIQUERULE='P' AND IT.TABSCHEMA=RT.REFTABSCHEMA AND "
                   u"IT.TABNAME=RT.REFTABNAME");
        columns = {u"RT.REFTABSCHEMA", u"RT.REFTABNAME", u"RT.TABSCHEMA", u"RT.TABNAME"};
    }
    const CatalogArgument* const values[] = {&pkSchema, &pkTable, &fkSchema, &fkTable};
    for (std::size_t index = 0; index < columns.size(); ++index) {
        // A side left out adds no condition: with only the primary table given, the result holds
        // the foreign keys of all tables that refer to it.
        if (counts(*values[index])) {
            text.equals(columns[index], **values[index]);
        }
    }
    return text.take();
}

// The family is not looked at: the text always uses the catalog tables and columns of the Hostra
// branch above, so it suits only a server that has them.
std::u16string nrqProcedureParametersQuery(const NrqCatalogServer& server, std::u16string_view schema,
                                           std::u16string_view name) {
    CatalogSql text(server);
    text << u"SELECT S2.ROWTYPE,S2.TYPENAME,S2.CCSID,S2.ORDINAL from ";
    text.table(u".SYSROUTINES S1") << u", ";
    text.table(u".SYSPARMS S2");
    text << u" WHERE S1.SCHEMA=S2.SCHEMA AND S1.NAME=S2.NAME AND S1.ROUTINETYPE='P'";
    // Exact names: a "_" or "%" in a name is no wildcard, so no other procedure's parameters are collected.
    text.equals(u"RTRIM(S2.SCHEMA)", schema);
    // RTRIM removes trailing blanks from the stored name, so the given name must come without
    // them.
    text.equals(u"RTRIM(S2.NAME)", name);
    // Position 4 is the ordinal, which puts the rows in parameter order.
    text << u" ORDER BY 4";
    return text.take();
}

} // namespace vantorel
