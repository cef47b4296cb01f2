// The dictionary queries of SQLProcedures and SQLProcedureColumns. Stand-alone procedures and functions are objects of
// the dictionary; the members of packages are known only by their arguments, and are reported as PACKAGE.MEMBER.

#include "oracle/catalog/catalog_queries.h"

namespace vantorel {
namespace {

using Column = DictionaryColumn;

constexpr std::uint32_t nameWidth = 30;
constexpr std::uint32_t qualifiedNameWidth = 65;
constexpr std::uint32_t overloadWidth = 40;
constexpr std::uint32_t procedureNameWidth = 62;
constexpr std::uint32_t typeNameWidth = 40;
constexpr std::uint32_t columnOverloadWidth = 16;

/// The owner and the name that the procedure queries restrict their rows to.
struct ProcedureFilter {
    /// None for no restriction; `currentUser` compares with the session's user instead.
    CatalogArgument owner;
    bool currentUser = false;
    CatalogArgument name;

    /// `ownerLike` and `nameLike` are the conditions' beginnings, up to the pattern.
    void addTo(DictionaryText& sql, std::u16string_view ownerLike, std::u16string_view nameLike) const {
        if (currentUser) {
            sql << ownerLike << u" USER ";
            sql.escapeClause();
        } else if (owner) {
            sql << ownerLike;
            sql.likeLiteral(*owner);
        }
        if (name) {
            sql << nameLike;
            sql.likeLiteral(*name);
        }
    }
};

// SQLProcedures.

void addStandAloneBranches(DictionaryText& sql, const ProcedureFilter& filter, std::u16string_view type,
                           bool withSynonyms) {
    sql << u"select a.owner, a.object_name" << type << u" from sys.";
    sql.view(u"_objects") << u" a" << u" where" << u" a.object_type IN ('FUNCTION','PROCEDURE')"
                          << u" and a.status = 'VALID'";
    filter.addTo(sql, u" and a.owner like", u" and a.object_name like");
    if (!withSynonyms) {
        return;
    }
    sql << u" union all " << u"select c.owner, c.synonym_name" << type << u" from sys.";
    sql.view(u"_objects") << u" a" << u", sys.";
    sql.view(u"_synonyms") << u" c" << u" where" << u" c.table_owner = a.owner and"
                           << u" c.table_name = a.object_name and" << u" a.object_type IN ('FUNCTION','PROCEDURE')"
                           << u" and a.status = 'VALID'";
    filter.addTo(sql, u" and c.owner like", u" and c.synonym_name like");
}

void addPackageBranch(DictionaryText& sql, const ProcedureFilter& filter, bool byOverload) {
    sql << u" union all " << u"select distinct " << u"b.owner, CONCAT(b.package_name, '.' || b.object_name)"
        << (byOverload ? u", min(b.position), b.overload" : u", min(b.position), max(b.overload)") << u" from sys."
        << u"all_arguments";
    sql.link() << u" b" << u" where" << u" b.package_name IS NOT NULL";
    filter.addTo(sql, u" and b.owner like", u" and b.package_name like");
    sql << u" group by "
        << (byOverload ? u"b.owner, CONCAT(b.package_name, '.' || b.object_name), b.overload"
                       : u"b.owner, CONCAT(b.package_name, '.' || b.object_name)");
}

void addPackageSynonymBranches(DictionaryText& sql, const ProcedureFilter& filter) {
    sql << u" union all " << u"select distinct " << u"c.owner, CONCAT(c.synonym_name, '.' || b.object_name)"
        << u", min(b.position), max(b.overload)" << u" from sys." << u"all_arguments";
    sql.link() << u" b" << u", sys.";
    sql.view(u"_synonyms") << u" c" << u" where" << u" c.table_owner = b.owner and"
                           << u" c.table_name = b.package_name and" << u" b.package_name IS NOT NULL";
    filter.addTo(sql, u" and c.owner like", u" and c.synonym_name like");
    sql << u" group by " << u"c.owner, CONCAT(c.synonym_name, '.' || b.object_name)";

    sql << u" union all " << u"select distinct " << u"c.owner, c.synonym_name" << u", min(b.position), max(b.overload)"
        << u" from sys." << u"all_arguments";
    sql.link() << u" b" << u", sys.";
    sql.view(u"_synonyms") << u" c" << u" where" << u" c.owner = b.owner and" << u" c.table_owner=b.package_name"
                           << u" and c.table_name=b.object_name";
    filter.addTo(sql, u" and c.owner like", u" and c.synonym_name like");
    sql << u" group by " << u"c.owner, c.synonym_name";
}

// SQLProcedureColumns.

constexpr std::u16string_view argumentColumns =
    u"decode(a.position,0,'RETURN_VALUE',decode(a.argument_name,NULL,'UNKNOWN',a.argument_name)),"
    u"decode(a.position,0,5,decode(a.in_out,'IN',1,'IN/OUT',2,'OUT',4)),"
    u"decode(a.data_type,'UNDEFINED',a.type_name,a.data_type),a.data_precision,a.data_length,"
    u"a.data_scale,a.radix,a.position,a.overload ";

/// The argument list, read through the same link as the objects that it is joined with.
void addArgumentsView(DictionaryText& sql) {
    sql << argumentColumns << u"FROM ALL_ARGUMENTS";
    sql.link() << u" a,";
}

} // namespace

DictionaryQuery proceduresQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                const CatalogQuerySettings& settings) {
    ProcedureFilter filter;
    if (arguments.schemaName) {
        if (!arguments.schemaName->empty()) {
            filter.owner = arguments.schemaName;
        }
    } else {
        filter.currentUser = settings.useCurrentSchema;
    }
    if (arguments.procedureName && !arguments.procedureName->empty()) {
        filter.name = std::u16string(beforeFirstDot(*arguments.procedureName));
    }
    const std::u16string_view type =
        settings.displayOverloaded ? u", INSTR(a.object_type, 'PROC'), NULL" : u", INSTR(a.object_type, 'PROC'), '1'";
    DictionaryText sql(views);
    addStandAloneBranches(sql, filter, type, settings.includesSynonyms);
    addPackageBranch(sql, filter, settings.displayOverloaded);
    if (settings.includesSynonyms) {
        addPackageSynonymBranches(sql, filter);
    }
    return {
        sql.take(),
        {Column::text(nameWidth), Column::text(qualifiedNameWidth), Column::integer(), Column::text(overloadWidth)}};
}

DictionaryQuery procedureColumnsQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                      const CatalogQuerySettings& settings) {
    ProcedureFilter filter;
    filter.owner = arguments.schemaName;
    if (arguments.procedureName) {
        filter.name = std::u16string(beforeFirstDot(*arguments.procedureName));
    }
    DictionaryText sql(views);
    sql << u"(" << u"select " << u"a.owner,"
        << u"decode (b.object_type,'PACKAGE',concat(concat(b.object_name, '.'),a.object_name),b.object_name),";
    addArgumentsView(sql);
    sql.view(u"_OBJECTS", u"b ")
        << u"WHERE (b.object_type IN ('PROCEDURE','FUNCTION','PACKAGE')) AND a.data_type IS NOT NULL "
        << u"AND b.object_id=a.object_id AND a.data_level=0 ";
    filter.addTo(sql, u"AND a.owner like ", u"AND b.OBJECT_NAME like ");
    if (settings.includesSynonyms) {
        sql << u" union all " << u"select " << u"c.owner,"
            << u"decode(b.object_type,'PACKAGE',CONCAT(CONCAT(c.synonym_name,'.'),a.object_name),c.synonym_name),";
        addArgumentsView(sql);
        sql.view(u"_OBJECTS", u"b, ").view(u"_synonyms", u"c ")
            << u"WHERE (c.table_owner=b.owner AND c.table_name=b.object_name) "
            << u"AND b.object_type IN ('PROCEDURE','FUNCTION','PACKAGE') AND a.data_type IS NOT NULL "
            << u"AND b.object_id=a.object_id AND a.data_level=0 ";
        filter.addTo(sql, u"AND c.owner like ", u"AND c.synonym_NAME like ");
        sql << u" union all " << u"select " << u"c.owner," << u"c.synonym_name,";
        addArgumentsView(sql);
        sql.view(u"_synonyms", u"c ") << u"WHERE (c.table_owner=a.package_name AND c.table_name=a.object_name) "
                                      << u"AND a.data_level=0 ";
        filter.addTo(sql, u"AND c.owner like ", u"AND c.synonym_NAME like ");
    }
    sql << u") order by 1,2,11,10";
    return {sql.take(),
            {Column::text(nameWidth), Column::text(procedureNameWidth), Column::text(nameWidth), Column::integer(),
             Column::text(typeNameWidth), Column::integer(), Column::integer(), Column::integer(), Column::integer(),
             Column::integer(), Column::text(columnOverloadWidth)}};
}

} // namespace vantorel
