// The dictionary queries of SQLColumnPrivileges and SQLTablePrivileges. No view holds every privilege that ODBC
// reports, so besides the grants the queries derive rows: an object's owner holds ALL on it with grant option, and
// where the DBA views can be read, so do the holders of the ANY TABLE system privileges and of the role DBA. The
// framework turns a row of ALL into the single privileges.

#include "oracle/catalog/catalog_queries.h"

#include "support/text/compare.h"

#include <array>

namespace vantorel {
namespace {

using Column = DictionaryColumn;

// Builds one SQL text per catalog function as a chain of SELECT branches joined by UNION, and
// returns it with the widths of its result columns. With the DBA views, branches for the current
// user, the system privileges and the role DBA come first; the branches for the owners and for the
// recorded grants are added in either case. The helpers append the same filters to every branch
// but the last, which spells out its own because its view may name the owner column differently.
// All branches must select the same columns in the same order.
constexpr std::uint32_t nameWidth = 30;
constexpr std::uint32_t granteeWidth = 40;
constexpr std::uint32_t grantableWidth = 3;

/// Each privilege that a system privilege or a role grants, with the condition on the privilege's name.
struct DerivedPrivilege {
    std::u16string_view privilege;
    // The text carries its own closing quote, because the queries write privilege = ' just before
    // it. The entry for DELETE thus ends up as privilege = 'DELETE ANY TABLE'. An entry added
    // without that quote would leave the literal open and break the whole statement.
    std::u16string_view test;
};

constexpr std::array<DerivedPrivilege, 5> derivedPrivileges{{
    {u"SELECT", u"EXP_FULL_DATABASE'"},
    {u"DELETE", u"DELETE ANY TABLE'"},
    {u"INSERT", u"INSERT ANY TABLE'"},
    {u"SELECT", u"SELECT ANY TABLE'"},
    {u"UPDATE", u"UPDATE ANY TABLE'"},
}};

/// The conditions that each branch of the column-privilege query ends with.
void addColumnConditions(DictionaryText& sql, const CatalogArguments& arguments, std::u16string_view owner) {
    // Table and owner are compared exactly and only the column is a pattern. The owner comes in as
    // a finished SQL literal, so it is appended as it is, unlike the table name, which is turned
    // into one here.
    sql << u" and table_name =";
    sql.literal(arguments.tableName.value_or(u""));
    sql << u" and owner =" << owner;
    if (arguments.columnName) {
        sql << u" and column_name like";
        sql.likeLiteral(arguments.columnPattern.value_or(u""));
    }
}

/// The conditions that each branch of the table-privilege query ends with.
void addTableConditions(DictionaryText& sql, const CatalogArguments& arguments) {
    // Each condition below starts with its own "and", so the caller must have opened a where
    // clause before calling this.
    sql.recycleBinFilter(false);
    if (arguments.tableName) {
        sql << u" and table_name like";
        sql.likeLiteral(arguments.tablePattern.value_or(u""));
    }
    if (arguments.schemaName) {
        sql << u" and owner like";
        sql.likeLiteral(arguments.schemaPattern.value_or(u""));
    }
}

} // namespace

DictionaryQuery columnPrivilegesQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                      const CatalogQuerySettings& settings) {
    const std::u16string user = literalOf(settings.userName);
    // Without a schema argument the query is confined to the current user's own tables. Both
    // strings are already quoted literals from here on and must not be quoted again.
    const std::u16string owner = arguments.schemaName ? literalOf(*arguments.schemaName) : user;
    DictionaryText sql(views);
    if (views.dba) {
        // The branch reports the current user as grantee, so it is added only where the owner
        // filter selects that user's own tables.
        if (!arguments.schemaName || *arguments.schemaName == settings.userName) {
            sql << u"select owner,table_name,column_name,'SYS'," << user << u",'ALL','YES' from sys.dba_tab_columns";
            sql.link() << u" where owner not in('SYS','SYSTEM')";
            addColumnConditions(sql, arguments, owner);
            // UNION, unlike UNION ALL, drops equal rows. For a table of user SCOTT this branch and
            // the owner branch below both give SYS, SCOTT, ALL, YES, and the result holds that row
            // once.
            sql << u" UNION ";
        }
        for (const DerivedPrivilege& derived : derivedPrivileges) {
            sql << u"select owner,table_name,column_name,'SYS',grantee,'" << derived.privilege
                << u"',admin_option from sys.dba_tab_columns";
            // The link belongs to the table reference, so it is written straight after each view's
            // name and before the aliases a and b. Both views of the join need it, or the two
            // would be read from different databases.
            sql.link() << u" a, sys.dba_sys_privs";
            sql.link() << u" b where owner not in('SYS','SYSTEM') and owner = grantee and privilege = '"
                       << derived.test;
            addColumnConditions(sql, arguments, owner);
            sql << u" UNION ";
        }
        if (!settings.ignoreDbaPrivileges) {
            sql << u"select owner,table_name,column_name,'SYS',grantee,'ALL','YES' from sys.dba_tab_columns";
            sql.link() << u" a, sys.dba_role_privs";
            sql.link() << u" b where owner not in('SYS','SYSTEM') and granted_role = 'DBA'";
            addColumnConditions(sql, arguments, owner);
            sql << u" UNION ";
        }
    }
    // The owner's row reads the same dictionary as the grants, through the link too.
    sql << u"select owner,table_name,column_name,'SYS',owner,'ALL','YES' from sys.";
    sql.view(u"_tab_columns") << u" where owner not in('SYS','SYSTEM')";
    addColumnConditions(sql, arguments, owner);
    sql << u" UNION ";
    // The DBA view of the grants calls the owner column owner, the ALL view calls it table_schema.
    // The select list and the filter below must switch together.
    sql << u"select " << (views.dba ? u"owner" : u"table_schema")
        << u",table_name,column_name,grantor,grantee,privilege,grantable from sys.";
    sql.view(u"_col_privs") << u" where " << u"table_name =";
    sql.literal(arguments.tableName.value_or(u""));
    sql << (views.dba ? u" and owner =" : u" and table_schema =") << owner;
    if (arguments.columnName) {
        sql << u" and column_name like";
        sql.likeLiteral(arguments.columnPattern.value_or(u""));
    }
    // The widths follow the select list by position: four names, then grantee, privilege and the
    // YES or NO of the grant option. A column added to the branches needs an entry here.
    return {sql.take(),
            {Column::text(nameWidth), Column::text(nameWidth), Column::text(nameWidth), Column::text(nameWidth),
             Column::text(granteeWidth), Column::text(granteeWidth), Column::text(grantableWidth)}};
}

DictionaryQuery tablePrivilegesQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                     const CatalogQuerySettings& settings) {
    const std::u16string user = literalOf(settings.userName);
    DictionaryText sql(views);
    if (views.dba) {
        // Here the schema is a pattern, so the user's name is matched against it instead of being
        // compared, and the branch is left out when it does not match.
        if (!arguments.schemaName || strLike(settings.userName, arguments.schemaPattern.value_or(u""))) {
            sql << u"select owner,table_name,'SYS'," << user << u",'ALL','YES' from sys.dba_catalog";
            sql.link() << u" where owner not in('SYS','SYSTEM')";
            addTableConditions(sql, arguments);
            sql << u" UNION ";
        }
        for (const DerivedPrivilege& derived : derivedPrivileges) {
            sql << u"select owner,table_name,'SYS',grantee,'" << derived.privilege
                << u"',admin_option from sys.dba_catalog";
            sql.link() << u" a, sys.dba_sys_privs";
            sql.link() << u" b where owner not in('SYS','SYSTEM') and owner = grantee and privilege = '"
                       << derived.test;
            addTableConditions(sql, arguments);
            sql << u" UNION ";
        }
        if (!settings.ignoreDbaPrivileges) {
            sql << u"select owner,table_name,'SYS',grantee,'ALL','YES' from sys.dba_catalog";
            sql.link() << u" a, sys.dba_role_privs";
            sql.link() << u" b where owner not in('SYS','SYSTEM') and granted_role = 'DBA'";
            addTableConditions(sql, arguments);
            sql << u" UNION ";
        }
    }
    sql << u"select owner,table_name,'SYS',owner,'ALL','YES' from sys.";
    sql.view(u"_catalog") << u" where owner not in('SYS','SYSTEM')";
    addTableConditions(sql, arguments);
    sql << u" UNION ";
    sql << u"select " << (views.dba ? u"owner" : u"table_schema")
        << u",table_name,grantor,grantee,privilege,grantable from sys.";
    sql.view(u"_tab_privs");
    // This branch has no fixed condition to start its where clause, so the keyword is written only
    // when a filter follows. With the recycle bin hidden and a table given, the text is where
    // table_name not like 'BIN$%' and table_name like the pattern; with neither filter nor
    // argument, there is no where at all.
    const bool restricted = arguments.schemaName || arguments.tableName;
    if (views.hideRecycleBin) {
        sql << u" where table_name not like 'BIN$%' ";
        if (restricted) {
            sql << u" and ";
        }
    } else if (restricted) {
        sql << u" where ";
    }
    if (arguments.tableName) {
        sql << u"table_name like ";
        sql.likeLiteral(arguments.tablePattern.value_or(u""));
    }
    if (arguments.schemaName) {
        if (views.dba) {
            // The leading "and" depends on the table condition alone, since the joint with the
            // recycle bin condition has been written above.
            sql << (arguments.tableName ? u" and owner like" : u" owner like ");
        } else {
            sql << (arguments.tableName ? u" and table_schema like " : u" table_schema like ");
        }
        sql.likeLiteral(arguments.schemaPattern.value_or(u""));
    }
    return {sql.take(),
            {Column::text(nameWidth), Column::text(nameWidth), Column::text(nameWidth), Column::text(nameWidth),
             Column::text(granteeWidth), Column::text(grantableWidth)}};
}

} // namespace vantorel
