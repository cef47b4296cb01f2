// SQLPrimaryKeys and SQLForeignKeys.

#include "framework/catalog/catalog_worker.h"

namespace vantorel {
namespace {

class PrimaryKeysWorker final : public CatalogWorker {
public:
    explicit PrimaryKeysWorker(BaseStatement& statement) : CatalogWorker(statement, CatalogKind::PrimaryKeys) {}

private:
    Status query(bool& /*hasResult*/) override { return statement().queryPrimaryKeys(); }
};

class ForeignKeysWorker final : public CatalogWorker {
public:
    explicit ForeignKeysWorker(BaseStatement& statement) : CatalogWorker(statement, CatalogKind::ForeignKeys) {}

private:
    /// What a driver may report in the place of NULL.
    static constexpr std::int64_t unknownRule = -1;

    Status query(bool& /*hasResult*/) override { return statement().queryForeignKeys(); }

    void takeRow(CatalogRow row) override {
        for (const SQLUSMALLINT column : {ForeignKeysColumn::UpdateRule, ForeignKeysColumn::DeleteRule}) {
            row.setNullIfEqual(column, unknownRule);
            // ODBC 3 has renamed the rule.
            if (row.number(column) == SQL_RESTRICT || row.number(column) == SQL_NO_ACTION) {
                row.setNumber(column, connection().isOdbc2() ? SQL_RESTRICT : SQL_NO_ACTION);
            }
        }
        row.setNullIfEqual(ForeignKeysColumn::Deferrability, unknownRule);
        CatalogWorker::takeRow(std::move(row));
    }
};

} // namespace

SQLRETURN BaseStatement::sqlPrimaryKeys(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table) {
    return runCatalogFunction<PrimaryKeysWorker>(*this, SQL_API_SQLPRIMARYKEYS, [&](CatalogWorker& worker) {
        return worker.prepareTable(catalog, schema, table);
    });
}

SQLRETURN BaseStatement::sqlForeignKeys(BaseInStringW primaryCatalog, BaseInStringW primarySchema,
                                        BaseInStringW primaryTable, BaseInStringW foreignCatalog,
                                        BaseInStringW foreignSchema, BaseInStringW foreignTable) {
    return runCatalogFunction<ForeignKeysWorker>(*this, SQL_API_SQLFOREIGNKEYS, [&](CatalogWorker& worker) {
        const NameRules& names = worker.names();
        CatalogArguments& wanted = worker.info();
        RETURN_IF_FAILED(names.prepareCatalogArgument(primaryCatalog, NameKind::Catalog, wanted.pkCatalogName));
        RETURN_IF_FAILED(names.prepareCatalogArgument(primarySchema, NameKind::Schema, wanted.pkSchemaName));
        RETURN_IF_FAILED(names.prepareCatalogArgument(primaryTable, NameKind::Table, wanted.pkTableName));
        RETURN_IF_FAILED(names.prepareCatalogArgument(foreignCatalog, NameKind::Catalog, wanted.fkCatalogName));
        RETURN_IF_FAILED(names.prepareCatalogArgument(foreignSchema, NameKind::Schema, wanted.fkSchemaName));
        return names.prepareCatalogArgument(foreignTable, NameKind::Table, wanted.fkTableName);
    });
}

} // namespace vantorel
