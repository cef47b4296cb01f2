#pragma once

#include "framework/catalog/catalog_worker.h"

namespace vantorel {

/// SQLProcedureColumns.
class ProcedureColumnsWorker final : public CatalogWorker {
public:
    explicit ProcedureColumnsWorker(BaseStatement& statement)
        : CatalogWorker(statement, CatalogKind::ProcedureColumns) {}

    Status prepare(BaseInStringW catalog, BaseInStringW schema, BaseInStringW procedure, BaseInStringW column);
    /// Leaves the rows as the driver reports them, which alone tells procedures of one name apart.
    void keepDriverOrder() { sorts_ = false; }

private:
    Status query(bool& hasResult) override;
    void takeRow(CatalogRow row) override;
    Status finish() override { return sorts_ ? CatalogWorker::finish() : Status::Ok; }

    void numberParameter(CatalogRow& row);

    std::int64_t position_ = 0;
    bool sorts_ = true;
};

} // namespace vantorel
