// The dictionary queries of SQLTables, SQLColumns, SQLSpecialColumns, SQLPrimaryKeys, SQLForeignKeys and
// SQLStatistics. The texts are the ones the dictionary's views answer as ODBC wants; the framework filters and orders
// the rows afterwards.

#include "oracle/catalog/catalog_queries.h"

#include "support/text/compare.h"

namespace vantorel {
namespace {

using Column = DictionaryColumn;

// Builds dictionary query texts from the arguments of a catalog call and pairs them with the types
// and widths of their columns. The text grows piece by piece in a DictionaryText, which names the
// views according to the DictionaryViews it was given. runCatalogQuery describes the result from
// the column list by position, so a select list and its column list must be changed together.
// SQLTables and SQLStatistics are put together from branches joined by union all, whose select
// lists must agree as well. The two probe functions return a text alone, since their rows are not
// read.
constexpr std::uint32_t nameWidth = 30;
constexpr std::uint32_t typeWidth = 20;
constexpr std::uint32_t remarksWidth = 254;
constexpr std::uint32_t linkWidth = 128;
constexpr std::uint32_t dataTypeWidth = 40;
constexpr std::uint32_t defaultWidth = 4000;
/// A LONG value's 4-byte length in front of it.
constexpr std::uint32_t longLengthPrefix = 4;

constexpr std::u16string_view systemOwners = u"('SYS','SYSTEM')";

// False for an absent argument and for an empty one. Where the two differ, the code tests the
// argument itself: an absent schema becomes USER in the key queries, an empty one is compared as
// given.
bool hasText(const CatalogArgument& argument) {
    return argument && !argument->empty();
}

// SQLTables.

void addTableBranch(DictionaryText& sql, const CatalogArguments& arguments, const CatalogArgument& ownerPattern,
                    const CatalogQuerySettings& settings) {
    const TableTypes types = arguments.typeFlags;
    // Without catalogOptions the comments are not read; the NULL keeps the fourth column in place
    // for the union with the synonym branches.
    sql << u"select owner,table_name,table_type," << (settings.catalogOptions ? u"comments" : u"NULL") << u" from sys."
        << sql.views().viewSet() << (settings.catalogOptions ? u"_tab_comments" : u"_catalog");
    // The '~' matches no table type. It lets each type below start with a comma and keeps the list
    // valid without them: views alone give in('~','VIEW'), and no type at all gives in('~'), which
    // selects no row.
    sql.link() << u" where table_type in('~'";
    // The dictionary calls system tables TABLE too; only the owner test below tells them apart.
    if (types.has(TableType::Table) || types.has(TableType::SystemTable)) {
        sql << u",'TABLE'";
    }
    if (types.has(TableType::View)) {
        sql << u",'VIEW'";
    }
    sql << u")";
    // An owner pattern replaces the test for system owners. Without one, system tables alone keep
    // SYS and SYSTEM, both table types together leave the owner open, and the remaining
    // combinations shut the two out.
    if (ownerPattern) {
        sql << u"and owner like";
        sql.likeLiteral(*ownerPattern);
    } else if (types.has(TableType::SystemTable) && !types.has(TableType::Table)) {
        sql << u"and owner in" << systemOwners;
    } else if (!types.has(TableType::SystemTable) || !types.has(TableType::Table)) {
        sql << u"and owner not in" << systemOwners;
    }
    if (arguments.tableName) {
        // tableName decides whether there is a filter, tablePattern supplies its text.
        sql << u"and table_name like";
        sql.likeLiteral(arguments.tablePattern.value_or(u""));
    }
    sql.recycleBinFilter(false);
}

// Finds synonyms in three branches, by what they stand for: a table, a view, or an object behind a
// database link. A local synonym for something else, such as a sequence, is in none of them.
void addSynonymBranches(DictionaryText& sql, const CatalogArguments& arguments, const CatalogArgument& ownerPattern) {
    const TableTypes types = arguments.typeFlags;
    const auto restrict = [&] {
        // With Any, system synonyms are listed like the rest. Otherwise, system tables without
        // ordinary ones keep a synonym if SYS or SYSTEM owns it or its target; without system
        // tables only the synonym's own owner counts, so a PUBLIC synonym for a SYS view stays in
        // the list.
        if (!types.has(TableType::Any)) {
            if (types.has(TableType::SystemTable) && !types.has(TableType::Table)) {
                sql << u"and(a.owner in" << systemOwners << u"or a.table_owner in" << systemOwners << u")";
            } else if (!types.has(TableType::SystemTable)) {
                sql << u"and a.owner not in" << systemOwners;
            }
        }
        if (ownerPattern) {
            sql << u"and a.owner like";
            sql.likeLiteral(*ownerPattern);
        }
        if (arguments.tableName) {
            sql << u"and a.synonym_name like";
            sql.likeLiteral(arguments.tablePattern.value_or(u""));
        }
        sql.recycleBinFilter(true);
    };
    const auto begin = [&] {
        sql << u"select a.owner,a.synonym_name,'SYNONYM',NULL from sys.";
        sql.view(u"_synonyms");
    };
    begin();
    sql << u" a, sys.";
    sql.view(u"_tables") << u" b where a.table_owner=b.owner and a.table_name=b.table_name ";
    restrict();
    sql << u" union all ";
    begin();
    sql << u" a, sys.";
    sql.view(u"_views") << u" b where a.table_owner=b.owner and a.table_name=b.view_name ";
    restrict();
    sql << u" union all ";
    begin();
    // The link is tested with exists and not joined, so a link name that both PUBLIC and the user
    // own does not list the synonym twice.
    sql << u" a where exists (select * from sys.";
    sql.view(u"_db_links") << u" b where a.db_link=b.db_link and (b.owner = 'PUBLIC' or b.owner = USER))";
    restrict();
}

DictionaryQuery listTables(CatalogArguments& arguments, const DictionaryViews& views,
                           const CatalogQuerySettings& settings) {
    CatalogArgument ownerPattern;
    // An absent schema leaves the owner open, an empty one means PUBLIC, and other text is used as
    // the pattern.
    if (arguments.schemaName) {
        ownerPattern = arguments.schemaPattern.value_or(u"");
        if (ownerPattern->empty()) {
            ownerPattern = u"PUBLIC";
        }
    }
    // The flag is added to the caller's arguments and outlasts this call. The copy below must be
    // taken afterwards, or the synonym branches would be missed.
    if (arguments.typeFlags.has(TableType::Any)) {
        arguments.typeFlags.add(TableType::Synonym);
    }
    const TableTypes types = arguments.typeFlags;
    DictionaryText sql(views);
    const bool listsObjects =
        types.has(TableType::Table) || types.has(TableType::View) || types.has(TableType::SystemTable);
    // When no known type is asked for, the table branch still goes in: its type list then matches
    // nothing, which gives a valid query without rows. Synonyms alone leave it out.
    if (listsObjects || !types.has(TableType::Synonym)) {
        addTableBranch(sql, arguments, ownerPattern, settings);
    }
    if (types.has(TableType::Synonym)) {
        if (listsObjects) {
            sql << u" union all ";
        }
        addSynonymBranches(sql, arguments, ownerPattern);
    }
    return {sql.take(),
            {Column::text(nameWidth), Column::text(nameWidth), Column::text(typeWidth), Column::text(remarksWidth)}};
}

// SQLStatistics.

/// Each branch of the statistics query compares its owner and table with the same two texts.
struct StatisticsTable {
    // Both members are finished SQL, a quoted literal or USER, and go into the text unchanged.
    std::u16string owner;
    std::u16string name;
};

void addIndexBranch(DictionaryText& sql, const StatisticsTable& table, bool onlyUnique) {
    // The decode gives 0 for a unique index and 1 for others. The key count is capped at the
    // largest signed 32-bit integer, so 3000000000 arrives as 2147483647.
    sql << u"select /*+ RULE */ "
        << u"a.table_owner,a.table_name,decode(a.uniqueness,'UNIQUE', 0, 1),a.owner,a.index_name,3,column_position,"
           u"column_name,descend,least(distinct_keys,2147483647) "
        << u"from sys.";
    sql.view(u"_indexes", u"a, ").view(u"_ind_columns", u"b ")
        << u"where " << u"a.owner=index_owner and a.index_name=b.index_name " << u"and a.table_owner=" << table.owner
        << u" and a.table_name=" << table.name;
    if (onlyUnique) {
        sql << u" and uniqueness='UNIQUE' ";
    }
}

// Lists the indexes of the table behind a synonym. Owner and name are compared with the synonym's
// and the rows carry the synonym's name, while the index keeps its real owner and name.
void addSynonymIndexBranch(DictionaryText& sql, const StatisticsTable& table, bool onlyUnique) {
    sql << u" union all " << u"select /*+ RULE */ "
        << u"c.owner,c.synonym_name,decode(a.uniqueness,'UNIQUE', 0, 1),a.owner,a.index_name,3,b.column_position,"
           u"b.column_name,descend,least(distinct_keys,2147483647) "
        << u"from sys.";
    sql.view(u"_indexes", u"a, ").view(u"_ind_columns", u"b, ").view(u"_synonyms", u"c ")
        << u"where " << u"c.table_name = a.table_name and c.table_owner= a.table_owner "
        << u"and c.table_name = b.table_name and c.table_owner = b.table_owner "
        << u"and a.owner= b.index_owner and a.index_name = b.index_name " << u"and c.owner=" << table.owner
        << u" and c.synonym_name=" << table.name;
    if (onlyUnique) {
        sql << u" and uniqueness='UNIQUE' ";
    }
}

// Adds a row with the table's row count, with NULL or 0 in the index columns. These rows are not
// subject to the filter for unique indexes.
void addTableStatisticsBranches(DictionaryText& sql, const StatisticsTable& table, bool withSynonyms) {
    sql << u" union all " << u"select /*+ RULE */ "
        << u"owner,table_name,0,NULL,NULL,0,0,NULL,NULL,least(num_rows,2147483647) " << u"from sys.";
    sql.view(u"_tables", u"d ") << u"where " << u"0=0 " << u"and d.owner=" << table.owner << u" and d.table_name="
                                << table.name;
    if (!withSynonyms) {
        return;
    }
    sql << u" union all " << u"select /*+ RULE */ "
        << u"c.owner,c.synonym_name,0,NULL,NULL,0,0,NULL,NULL,least(num_rows,2147483647) " << u"from sys.";
    sql.view(u"_synonyms", u"c, ").view(u"_tables", u"d ")
        << u"where " << u" d.owner = c.table_owner and d.table_name = c.table_name " << u"and c.owner=" << table.owner
        << u" and c.synonym_name=" << table.name;
}

} // namespace

// Chooses between the table list and the three enumerations. For the table types it returns a
// query without columns, on which queryTables sends nothing.
DictionaryQuery tablesQuery(CatalogArguments& arguments, const DictionaryViews& views,
                            const CatalogQuerySettings& settings) {
    switch (arguments.enumMode) {
    case TableEnumeration::Tables:
        return listTables(arguments, views, settings);
    case TableEnumeration::Schemas: {
        // With catalogOptions only owners of catalog entries appear; otherwise every user does,
        // with or without objects.
        std::u16string text =
            settings.catalogOptions
                ? std::u16string(u"select distinct owner from sys.") + (views.dba ? u"dba_catalog" : u"all_catalog")
                : u"select username from sys.all_users where username<>'_NEXT_USER'";
        return {std::move(text), {Column::text(nameWidth)}};
    }
    case TableEnumeration::Catalogs:
        // The union also removes duplicates, so a link name owned by both PUBLIC and the user
        // comes back once.
        return {u"select distinct db_link from sys.all_db_links where owner in('PUBLIC',user) union select '' from "
                u"dual",
                {Column::text(linkWidth)}};
    case TableEnumeration::TableTypes:
        break;
    }
    // The framework reads the types from these flags, so all four are set.
    for (const TableType type : {TableType::Table, TableType::View, TableType::SystemTable, TableType::Synonym}) {
        arguments.typeFlags.add(type);
    }
    return {};
}

DictionaryQuery columnsQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                             const CatalogQuerySettings& settings) {
    DictionaryText sql(views);
    // For a VARCHAR2(10 CHAR) column in a character set of up to 4 bytes per character,
    // char_length is 10 and data_length 40. data_length is selected again as the last column, so
    // the byte length is there in both cases.
    sql << u"select a.owner,a.table_name,a.column_name,data_type,"
        << (settings.countsCharacters() && settings.columnsAsChar ? u"char_length" : u"data_length")
        << u",data_precision,data_scale,nullable,";
    if (settings.catalogOptions) {
        sql << u"comments,data_default,column_id,data_length from sys.";
        sql.view(u"_tab_columns") << u" a,sys.";
        sql.view(u"_col_comments")
            << u" b where a.owner=b.owner and a.table_name=b.table_name and a.column_name=b.column_name ";
    } else {
        sql << u"NULL,NULL,column_id,data_length from sys.";
        // The 1=1 lets each condition below start with "and", whether or not others precede it.
        sql.view(u"_tab_columns") << u" a where 1=1 ";
    }
    if (arguments.schemaName) {
        sql << u"and a.owner like";
        sql.likeLiteral(arguments.schemaPattern.value_or(u""));
    }
    if (arguments.tableName) {
        sql << u"and a.table_name like";
        sql.likeLiteral(arguments.tablePattern.value_or(u""));
    }
    sql.recycleBinFilter(true);
    if (arguments.columnName) {
        sql << u"and a.column_name like";
        sql.likeLiteral(arguments.columnPattern.value_or(u""));
    }
    sql << u"order by 1,2,column_id";
    // Fetched as a 4-byte integer but described as SQL_VARCHAR, so Column::integer() does not fit
    // here.
    constexpr Column precision{OracleType::Integer, 4, SQL_VARCHAR};
    return {sql.take(),
            {Column::text(nameWidth), Column::text(nameWidth), Column::text(nameWidth), Column::text(dataTypeWidth),
             Column::integer(), precision, Column::integer(), Column::fixedText(1), Column::text(remarksWidth),
             Column::text(settings.longsWithLength ? defaultWidth + longLengthPrefix : defaultWidth), Column::integer(),
             Column::integer()}};
}

std::u16string rowidProbeText(const CatalogArguments& arguments) {
    // The text names the user's own table, not a dictionary view, so no view set or link is
    // needed. Schema HR, table EMP and catalog SALES are joined as HR.EMP@SALES, each part through
    // quotedName.
    const DictionaryViews none;
    DictionaryText sql(none);
    sql << u"SELECT ROWID FROM ";
    if (hasText(arguments.schemaName)) {
        sql.quotedName(*arguments.schemaName) << u".";
    }
    sql.quotedName(arguments.tableName.value_or(u""));
    // "%" stands for every catalog, so it names no link.
    if (hasText(arguments.catalogName) && *arguments.catalogName != u"%") {
        sql << u"@";
        sql.quotedName(*arguments.catalogName);
    }
    return sql.take();
}

std::u16string dbaProbeText(std::u16string_view linkSuffix) {
    return std::u16string(u"SELECT 1 from sys.dba_catalog") + std::u16string(linkSuffix);
}

DictionaryQuery primaryKeysQuery(const CatalogArguments& arguments, const DictionaryViews& views) {
    DictionaryText sql(views);
    sql << u"select a.owner,a.table_name,b.column_name,b.position,a.constraint_name from sys.";
    sql.view(u"_constraints") << u" a,sys.";
    // Matching the owner as well as the constraint name is needed, since constraint names are
    // unique only within a schema.
    sql.view(u"_cons_columns") << u" b where a.owner=b.owner and a.constraint_name=b.constraint_name and "
                                  u"a.constraint_type='P'and a.owner=";
    // The names are compared exactly, not as patterns. USER is the server's function for the login
    // user.
    if (arguments.schemaName) {
        sql.literal(*arguments.schemaName);
    } else {
        sql << u"USER ";
    }
    sql << u"and a.table_name=";
    sql.literal(arguments.tableName.value_or(u""));
    return {sql.take(),
            {Column::text(nameWidth), Column::text(nameWidth), Column::text(nameWidth), Column::integer(),
             Column::text(nameWidth)}};
}

Status foreignKeysCatalog(const CatalogArguments& arguments, CatalogArgument& catalog) {
    catalog.reset();
    if (!arguments.pkCatalogName) {
        return Status::Ok;
    }
    const bool primaryTable = hasText(arguments.pkTableName);
    const bool foreignTable = hasText(arguments.fkTableName);
    // The catalogs conflict only if both tables and both catalogs are named, and case does not
    // count: SALES and sales agree, SALES and STOCK fail.
    if (primaryTable && foreignTable && hasText(arguments.pkCatalogName) && hasText(arguments.fkCatalogName) &&
        !strEqualCi(*arguments.pkCatalogName, *arguments.fkCatalogName)) {
        // One query cannot read the dictionaries of two databases.
        return fail(Error::NotImplemented);
    }
    if (primaryTable) {
        catalog = arguments.pkCatalogName;
    } else if (foreignTable) {
        catalog = arguments.fkCatalogName;
    }
    return Status::Ok;
}

DictionaryQuery foreignKeysQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                 const CatalogQuerySettings& settings) {
    // The aliases a and b stand for the primary key and its columns, c and d for the foreign key
    // and its columns.
    constexpr std::u16string_view selected = u"a.owner,a.table_name,b.column_name,c.owner,c.table_name,d.column_name,"
                                             u"b.position,c.delete_rule,c.constraint_name,a.constraint_name from sys.";
    constexpr std::uint8_t noHint = 1;
    constexpr std::uint8_t ruleHint = 2;
    constexpr std::uint8_t mergeHint = 3;
    DictionaryText sql(views);
    switch (settings.foreignKeysHint) {
    case noHint:
        sql << u"select ";
        break;
    case ruleHint:
        sql << u"select /*+ RULE */ ";
        break;
    case mergeHint:
        sql << u"select /*+ MERGE */ ";
        break;
    default:
        // Without a fixed choice the version decides: 109999 still gets the RULE hint, 110000 gets
        // none.
        sql << (settings.serverVersion > 109999 ? u"select " : u"select /*+ RULE */ ");
        break;
    }
    sql << selected;
    sql.view(u"_constraints") << u" a,sys.";
    sql.view(u"_cons_columns") << u" b,sys.";
    sql.view(u"_constraints") << u" c,sys.";
    // Equal positions pair the key columns one to one: a key of two columns gives two rows, where
    // the join without this condition would give four.
    sql.view(u"_cons_columns") << u" d where a.owner=b.owner and a.constraint_name=b.constraint_name and "
                                  u"c.owner=d.owner and c.constraint_name=d.constraint_name and a.constraint_type='P'"
                                  u"and c.constraint_type='R'and a.constraint_name=c.r_constraint_name and "
                                  u"a.owner=c.r_owner and b.position=d.position ";
    // The table argument is dereferenced unchecked, so callers must test it with hasText first.
    const auto restrictTo = [&](std::u16string_view alias, const CatalogArgument& schema,
                                const CatalogArgument& table) {
        sql << u"and " << alias << u".owner=";
        if (schema) {
            sql.literal(*schema);
        } else {
            sql << u"USER ";
        }
        sql << u"and " << alias << u".table_name=";
        sql.literal(*table);
    };
    // Either restriction can stand alone: the primary table by itself finds the keys that refer to
    // it, the foreign table by itself the keys it holds. With both, only the keys between the two
    // remain.
    if (hasText(arguments.pkTableName)) {
        restrictTo(u"a", arguments.pkSchemaName, arguments.pkTableName);
    }
    if (hasText(arguments.fkTableName)) {
        restrictTo(u"c", arguments.fkSchemaName, arguments.fkTableName);
    }
    return {sql.take(),
            {Column::text(nameWidth), Column::text(nameWidth), Column::text(nameWidth), Column::text(nameWidth),
             Column::text(nameWidth), Column::text(nameWidth), Column::integer(), Column::text(nameWidth),
             Column::text(nameWidth), Column::text(nameWidth)}};
}

DictionaryQuery statisticsQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                const CatalogQuerySettings& settings, bool internalCall) {
    // USER must stay unquoted; as a literal it would be compared as plain text.
    const StatisticsTable table{arguments.schemaName ? literalOf(*arguments.schemaName) : u" USER ",
                                literalOf(beforeFirstDot(arguments.tableName.value_or(u"")))};
    const bool onlyUnique = arguments.unique == SQL_INDEX_UNIQUE;
    DictionaryText sql(views);
    sql << u"(";
    addIndexBranch(sql, table, onlyUnique);
    if (settings.includesSynonyms) {
        addSynonymIndexBranch(sql, table, onlyUnique);
    }
    // An internal call gets index rows only.
    if (!internalCall) {
        addTableStatisticsBranches(sql, table, settings.includesSynonyms);
    }
    // The parentheses make the order apply to the whole union. Its columns go by number because
    // the branches name them differently: uniqueness, index owner, index name and column position.
    sql << u") ORDER by 3,4,5,7";
    return {sql.take(),
            {Column::text(nameWidth), Column::text(nameWidth), Column::integer(), Column::text(nameWidth),
             Column::text(nameWidth), Column::integer(), Column::integer(), Column::text(nameWidth),
             Column::text(nameWidth), Column::integer()}};
}

} // namespace vantorel
