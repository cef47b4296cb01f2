#pragma once

#include "framework/catalog/catalog_worker.h"

namespace vantorel {

/// SQLTables.
class TablesWorker final : public CatalogWorker {
public:
    explicit TablesWorker(BaseStatement& statement) : CatalogWorker(statement, CatalogKind::Tables) {}

    Status prepare(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table, BaseInStringW types);
    /// For the objects of every type that another function's arguments select.
    void prepareLike(const CatalogArguments& arguments);

private:
    Status query(bool& hasResult) override;
    bool readsColumn(SQLUSMALLINT column) const override;
    void takeRow(CatalogRow row) override;
    Status finish() override;

    Status beginEnumeration(TableEnumeration mode, NameKind listed);
    bool isWantedType(std::u16string_view type) const;
    void addTypeRows();

    /// As the application gave it.
    CatalogArgument typeList_;
};

/// The special forms of arguments that list the catalogs or the schemas.
TableEnumeration nameEnumerationOf(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table);

} // namespace vantorel
