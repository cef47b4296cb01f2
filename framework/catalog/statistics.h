#pragma once

#include "framework/catalog/catalog_worker.h"

namespace vantorel {

/// SQLStatistics.
class StatisticsWorker final : public CatalogWorker {
public:
    explicit StatisticsWorker(BaseStatement& statement) : CatalogWorker(statement, CatalogKind::Statistics) {}

    /// For the unique indexes of the table that another function's arguments name.
    void prepareForUniqueIndexes(const CatalogArguments& arguments);

private:
    Status query(bool& hasResult) override;
    void takeRow(CatalogRow row) override;
    Status finish() override;

    bool isInternalCall_ = false;
};

} // namespace vantorel
