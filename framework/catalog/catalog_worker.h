#pragma once

#include "framework/catalog/name_rules.h"

#include <functional>
#include <memory>

namespace vantorel {

/// Makes the rows of one catalog function: it calls the driver's hook, reads, filters and orders. Each function adds
/// what is its own by overriding the steps. The worker holds all the state of a call that is suspended; one that needs
/// the rows of another function owns that function's worker.
class CatalogWorker {
public:
    CatalogWorker(BaseStatement& statement, CatalogKind kind);
    virtual ~CatalogWorker() = default;
    CatalogWorker(const CatalogWorker&) = delete;
    CatalogWorker& operator=(const CatalogWorker&) = delete;

    /// The first step, before any argument is prepared.
    Status start() { return names_.load(); }
    BaseCatalogInfoW& info() const { return *info_; }
    const NameRules& names() const { return names_; }

    /// The catalog, schema and table of a function that takes no patterns for them. The table is required.
    Status prepareTable(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table);

    /// Completes the rows, unless it leaves the statement suspended: it is then called again.
    Status run();
    /// Makes the complete rows the statement's result.
    void openCatalogResult();

protected:
    /// A column of the driver's own behind the standard ones.
    struct ExtraColumn {
        SQLUSMALLINT hookColumn;
        std::u16string name;
        SQLSMALLINT type;
        SQLSMALLINT nullable;
        SQLLEN size;
        SQLSMALLINT scale;
        bool isUnsigned;
    };

    /// Calls the hook, and clears `hasResult` when that has left nothing to fetch.
    virtual Status query(bool& hasResult) = 0;
    virtual bool readsColumn(SQLUSMALLINT /*column*/) const { return true; }
    /// Takes each row of the hook.
    virtual void takeRow(CatalogRow row);
    /// Runs when the hook's result is released, and may be suspended. The base version sorts.
    virtual Status finish();

    BaseStatement& statement() const { return statement_; }
    BaseConnection& connection() const { return statement_.connection(); }
    bool isSuspended() const { return statement_.resume.isSuspended(); }

    CatalogRow newRow() const { return CatalogRow(layout_.columns.size() + extraColumns_.size()); }
    bool passesFilter(const CatalogRow& row) const;
    /// Lets the driver add columns of the result that its hook has just left.
    void addExtraColumns();
    /// Has the driver let go of its result.
    Status releaseHookResult();

private:
    enum class Step { Query, Fetch, Finish };

    void becomeCurrent();
    Status runQuery();
    Status fetchRows();
    Status readRow(CatalogRow& row);
    void describeCatalogResult();

    BaseStatement& statement_;
    const CatalogLayout& layout_;
    std::shared_ptr<BaseCatalogInfoW> info_;
    NameRules names_;
    std::vector<ExtraColumn> extraColumns_;
    Step step_ = Step::Query;
};

/// Makes a worker and prepares its arguments.
using CatalogWorkerFactory = std::function<Status(std::unique_ptr<CatalogWorker>&)>;

/// The work of a catalog function, or its continuation after a suspension. After a failure the statement is reset, but
/// for an open cursor that the function was refused for.
Status runCatalogCall(BaseStatement& statement, const CatalogWorkerFactory& makeWorker);

/// A whole ODBC function. `prepare` gives a new worker its arguments.
template <typename Worker, typename Prepare>
SQLRETURN runCatalogFunction(BaseStatement& statement, SQLUSMALLINT function, Prepare prepare) {
    return statement.runApi(function, [&] {
        return runCatalogCall(statement, [&](std::unique_ptr<CatalogWorker>& worker) {
            worker = std::make_unique<Worker>(statement);
            RETURN_IF_FAILED(worker->start());
            return prepare(static_cast<Worker&>(*worker));
        });
    });
}

} // namespace vantorel
