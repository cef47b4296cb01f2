// SQLColumnPrivileges and SQLTablePrivileges.

#include "framework/catalog/catalog_worker.h"

namespace vantorel {
namespace {

// DELETE is missing because it applies to whole rows and can't be granted on a column.
constexpr std::u16string_view columnPrivileges[] = {u"SELECT", u"INSERT", u"UPDATE", u"REFERENCES"};
constexpr std::u16string_view tablePrivileges[] = {u"SELECT", u"INSERT", u"UPDATE", u"REFERENCES", u"DELETE"};

/// ODBC knows no privilege ALL: it becomes a row for each that it stands for.
void addGrant(std::vector<CatalogRow>& rows, CatalogRow grant, SQLUSMALLINT privilegeColumn,
              std::span<const std::u16string_view> all) {
    // Any other privilege goes through as a single row.
    if (grant.text(privilegeColumn) != u"ALL") {
        rows.push_back(std::move(grant));
        return;
    }
    // ALL becomes four rows for a column and five for a table. Each starts as a copy of the grant,
    // so they differ in the privilege alone.
    for (const std::u16string_view privilege : all) {
        rows.emplace_back(grant).setText(privilegeColumn, privilege);
    }
}

// Filters each row, sets the grantor for an owner's own grant and then expands ALL.
class ColumnPrivilegesWorker final : public CatalogWorker {
public:
    explicit ColumnPrivilegesWorker(BaseStatement& statement)
        : CatalogWorker(statement, CatalogKind::ColumnPrivileges) {}

private:
    Status query(bool& /*hasResult*/) override { return statement().queryColumnPrivileges(); }

    void takeRow(CatalogRow row) override {
        if (!passesFilter(row)) {
            return;
        }
        // A grantee with the same name as the schema is taken for the owner. The NULL test comes
        // first, so that a missing schema never counts as a match.
        const bool isOwnersGrant = !row.isNull(ObjectColumn::Schema) &&
                                   row.cell(ObjectColumn::Schema) == row.cell(ColumnPrivilegesColumn::Grantee);
        if (isOwnersGrant) {
            // ODBC names _SYSTEM as the grantor of the owner's privileges. This has to happen
            // before addGrant(), which copies the cell into every row it makes.
            row.setText(ColumnPrivilegesColumn::Grantor, u"_SYSTEM");
        }
        addGrant(info().rows, std::move(row), ColumnPrivilegesColumn::Privilege, columnPrivileges);
    }
};

// Works like the worker for columns, but leaves the grantor as the driver reports it.
class TablePrivilegesWorker final : public CatalogWorker {
public:
    explicit TablePrivilegesWorker(BaseStatement& statement) : CatalogWorker(statement, CatalogKind::TablePrivileges) {}

private:
    Status query(bool& /*hasResult*/) override { return statement().queryTablePrivileges(); }

    void takeRow(CatalogRow row) override {
        if (passesFilter(row)) {
            addGrant(info().rows, std::move(row), TablePrivilegesColumn::Privilege, tablePrivileges);
        }
    }
};

} // namespace

SQLRETURN BaseStatement::sqlColumnPrivileges(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table,
                                             BaseInStringW column) {
    // Only the column name is given a place for a pattern here. Its pattern is what takeRow()
    // later filters by.
    return runCatalogFunction<ColumnPrivilegesWorker>(*this, SQL_API_SQLCOLUMNPRIVILEGES, [&](CatalogWorker& worker) {
        CatalogArguments& wanted = worker.info();
        RETURN_IF_FAILED(worker.prepareTable(catalog, schema, table));
        return worker.names().prepareCatalogArgument(column, NameKind::Column, wanted.columnName,
                                                     &wanted.columnPattern);
    });
}

SQLRETURN BaseStatement::sqlTablePrivileges(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table) {
    // Schema and table are prepared as patterns and the catalog as a plain name. The first
    // argument that fails ends the preparation, before the later ones are looked at.
    return runCatalogFunction<TablePrivilegesWorker>(*this, SQL_API_SQLTABLEPRIVILEGES, [&](CatalogWorker& worker) {
        const NameRules& names = worker.names();
        CatalogArguments& wanted = worker.info();
        RETURN_IF_FAILED(names.prepareCatalogArgument(catalog, NameKind::Catalog, wanted.catalogName));
        RETURN_IF_FAILED(
            names.prepareCatalogArgument(schema, NameKind::Schema, wanted.schemaName, &wanted.schemaPattern));
        return names.prepareCatalogArgument(table, NameKind::Table, wanted.tableName, &wanted.tablePattern);
    });
}

} // namespace vantorel
