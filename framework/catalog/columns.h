#pragma once

#include "framework/catalog/tables.h"

#include <array>
#include <set>

namespace vantorel {

/// SQLColumns. Behind the columns that the driver reports come those of the objects that only SQLTables knows, such as
/// synonyms; they are found by describing a query on each.
class ColumnsWorker final : public CatalogWorker {
public:
    explicit ColumnsWorker(BaseStatement& statement) : CatalogWorker(statement, CatalogKind::Columns) {}

    Status prepare(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table, BaseInStringW column);
    /// For all columns of the one table that another function's arguments name.
    Status prepareForTable(const CatalogArguments& arguments);

private:
    /// The catalog, the schema and the name.
    using TableKey = std::array<std::u16string, 3>;

    Status query(bool& hasResult) override;
    void takeRow(CatalogRow row) override;
    Status finish() override;

    Status planSearchForObjects();
    void beginTable();
    void addColumn(CatalogRow row);
    void applyVarcharThresholds(CatalogRow& row) const;
    void applyMinLongSizes(CatalogRow& row) const;

    Status listOtherObjects();
    Status describeOtherObjects();
    Status buildQuery(const CatalogRow& object);
    Status describeQuery(const CatalogRow& object);
    void addDescribedColumn(const CatalogRow& object, const BaseIRDRecord& column);

    /// The arguments have one of the forms with which SQLTables lists names. The hook's rows are then served as they
    /// are.
    bool isEnumeration_ = false;
    /// The arguments can select one table at most.
    bool namesOneTable_ = false;

    std::set<TableKey> reported_;
    /// The table whose columns are arriving, the place of its first row, and its columns so far, also those filtered
    /// out.
    const TableKey* table_ = nullptr;
    std::size_t tableStart_ = 0;
    std::int64_t tableColumns_ = 0;

    /// Null once it has run, and when it need not.
    std::unique_ptr<TablesWorker> search_;
    std::vector<CatalogRow> otherObjects_;
    std::size_t nextObject_ = 0;
    /// The query that is being described.
    std::unique_ptr<BaseSqlStringW> queryText_;
};

} // namespace vantorel
