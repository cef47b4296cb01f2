/*
 * Runs a catalog function from its arguments to an open result. `runCatalogCall` makes a worker,
 * or takes up a suspended one, and `run` leads it through query, fetch and finish: the hook's rows
 * are read through the statement, filtered, gathered in the shared catalog info and sorted. One
 * statement carries first the hook's result and then the catalog result, so the first is released
 * before the second is described and opened.
 */
#include "framework/catalog/catalog_worker.h"

#include "framework/catalog/hook_cells.h"
#include "framework/convert/data_types.h"
#include "support/codepage/code_pages.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

constexpr SQLLEN longQualifierSize = 1024;

SQLSMALLINT wideTypeOf(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR:
        return SQL_WCHAR;
    case SQL_VARCHAR:
        return SQL_WVARCHAR;
    case SQL_LONGVARCHAR:
        return SQL_WLONGVARCHAR;
    default:
        return type;
    }
}

/// A standard column as the options of the connection have it.
CatalogColumn adaptColumn(CatalogColumn column, const BaseConnection& connection) {
    // A session value of 0 means that the option is not set, and the standard size or type stays.
    if (column.name == u"REMARKS") {
        const SessionState& session = connection.session;
        column.size = session.remarksColumnSize != 0 ? static_cast<SQLLEN>(session.remarksColumnSize) : column.size;
        column.type = session.remarksDataType != 0 ? session.remarksDataType : column.type;
    }
    // This comes after the REMARKS options, so a type chosen by the session is widened as well.
    if (connection.driver.describesCatalogAsWide && !connection.attributes.ansiApplication) {
        column.type = wideTypeOf(column.type);
    }
    return column;
}

BaseIRDRecord& addResultColumn(BaseStatement& statement, const CatalogColumn& column) {
    const auto number = static_cast<SQLUSMALLINT>(statement.result.columnCount + 1);
    statement.ird().setDescCount(number);
    statement.result.columnCount = number;
    BaseIRDRecord& record = statement.ird().record(number);
    record.name = record.baseColumnName = column.name;
    record.setType(column.type);
    record.nullable = column.nullable;
    record.length = column.size;
    // The precision has only 16 bits: a size of 40000 is given as 32767 here, while `length` keeps
    // it whole.
    record.precision = static_cast<SQLSMALLINT>(std::min<SQLLEN>(column.size, std::numeric_limits<SQLSMALLINT>::max()));
    record.octetLength = isCharacterOrBinaryType(column.type) ? column.size : 0;
    record.codePage = isCharacterType(column.type) ? codePageUtf16Le : 0;
    return record;
}

// An open cursor is an error unless the workaround lets the call close it. Any other used
// statement is reset, so the hook starts on a clean one.
Status beginCatalogCall(BaseStatement& statement) {
    if (statement.state() == StatementState::CursorOpen && !statement.connection().has(Workaround2::CloseOpenCursor)) {
        return fail(Error::InvalidCursorState);
    }
    return statement.state() != StatementState::Allocated ? statement.resetForReuse() : Status::Ok;
}

} // namespace

CatalogWorker::CatalogWorker(BaseStatement& statement, CatalogKind kind)
    : statement_(statement), layout_(layoutOf(kind)), info_(std::make_shared<BaseCatalogInfoW>(kind)),
      names_(statement) {}

Status CatalogWorker::prepareTable(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table) {
    if (table.isNull()) {
        return fail(Error::InvalidNullPointer);
    }
    RETURN_IF_FAILED(names_.prepareCatalogArgument(catalog, NameKind::Catalog, info_->catalogName));
    RETURN_IF_FAILED(names_.prepareCatalogArgument(schema, NameKind::Schema, info_->schemaName));
    return names_.prepareCatalogArgument(table, NameKind::Table, info_->tableName);
}

// The statement shares ownership of the info, so the rows outlive the worker, which is gone once
// the call has completed.
void CatalogWorker::becomeCurrent() {
    statement_.origin = StatementOrigin::Catalog;
    statement_.catalogInfo = info_;
}

// The steps are tested one after another rather than in a switch, so one call goes as far as it
// can. A step that is suspended leaves `step_` as it is, and the next call enters the same step
// again.
Status CatalogWorker::run() {
    const BaseStatement::Utf16Scope utf16(statement_);
    if (step_ == Step::Query) {
        RETURN_IF_FAILED(runQuery());
    }
    if (step_ == Step::Fetch) {
        RETURN_IF_FAILED(fetchRows());
    }
    return step_ == Step::Finish ? finish() : Status::Ok;
}

Status CatalogWorker::runQuery() {
    becomeCurrent();
    bool hasResult = true;
    RETURN_IF_FAILED(query(hasResult));
    if (isSuspended()) {
        return Status::Ok;
    }
    // Without a result there is nothing to fetch, but the statement is still reset, and the rows
    // go straight to sorting.
    if (!hasResult) {
        step_ = Step::Finish;
        return releaseHookResult();
    }
    // A hook that has tried one query after another may have reset the statement on the way.
    becomeCurrent();
    statement_.setResultState();
    step_ = Step::Fetch;
    return Status::Ok;
}

Status CatalogWorker::fetchRows() {
    for (;;) {
        bool atEnd = false;
        RETURN_IF_FAILED(statement_.fetchRow(atEnd));
        // Suspension is tested before `atEnd`, which says nothing until the fetch has completed.
        // Rows taken so far stay in the info, and the resumed call goes on fetching.
        if (isSuspended()) {
            return Status::Ok;
        }
        if (atEnd) {
            step_ = Step::Finish;
            return releaseHookResult();
        }
        CatalogRow row = newRow();
        RETURN_IF_FAILED(readRow(row));
        takeRow(std::move(row));
    }
}

Status CatalogWorker::readRow(CatalogRow& row) {
    SQLUSMALLINT number = 0;
    for (const CatalogColumn& column : layout_.columns) {
        // The number rises for skipped columns too, so it stays the column's place in the ODBC
        // result. Cells that are skipped remain as `newRow` made them.
        ++number;
        if (column.source == CellSource::Framework || !readsColumn(number)) {
            continue;
        }
        RETURN_IF_FAILED(readCatalogColumn(statement_, number, column.type, row.cell(number)));
        if (column.source == CellSource::HookNeverNull && row.isNull(number)) {
            row.cell(number) = isCharacterType(column.type) ? CatalogCell(u"") : CatalogCell(std::int64_t{0});
        }
    }
    for (const ExtraColumn& column : extraColumns_) {
        // An extra column is read by its number in the hook's result but stored right behind the
        // standard ones: after 18 of those, the first extra goes into cell 19. The row must have
        // been made with room for them.
        RETURN_IF_FAILED(readCatalogColumn(statement_, column.hookColumn, column.type, row.cell(++number)));
    }
    return Status::Ok;
}

// The patterns are read from the info for each row, so changes that a hook has made to them count.
// A layout without filters lets every row pass.
bool CatalogWorker::passesFilter(const CatalogRow& row) const {
    return std::all_of(layout_.filters.begin(), layout_.filters.end(), [&](const CatalogFilter& filter) {
        return names_.matchPattern(row.cell(filter.column), info().*filter.pattern, filter.kind);
    });
}

void CatalogWorker::takeRow(CatalogRow row) {
    if (passesFilter(row)) {
        info_->rows.push_back(std::move(row));
    }
}

Status CatalogWorker::finish() {
    sortCatalogResult(info_->rows, layout_.order);
    return Status::Ok;
}

// Reads the description of the hook's own result, so it must run before that result is released.
// The first number past its last column ends the list, and later numbers are not looked at.
void CatalogWorker::addExtraColumns() {
    for (const SQLUSMALLINT number : statement_.getCatalogExtraColumns(layout_.kind)) {
        if (number > statement_.ird().count()) {
            return;
        }
        const BaseIRDRecord& record = statement_.ird().record(number);
        const SQLLEN size = record.columnSize() > 0 ? record.columnSize() : record.precision;
        extraColumns_.push_back(
            {number, record.name, record.type, record.nullable, size, record.scale, record.flags.isUnsigned});
    }
}

Status CatalogWorker::releaseHookResult() {
    return statement_.resetForReuse();
}

// The columns must be added in the order in which `readRow` fills the cells, standard before
// extra, since values are later found by number alone.
void CatalogWorker::describeCatalogResult() {
    statement_.forgetResultDescription();
    for (const CatalogColumn& standard : layout_.columns) {
        CatalogColumn column = adaptColumn(standard, connection());
        const bool isCatalog = &standard == layout_.columns.data() && layout_.startsWithCatalog();
        if (isCatalog && connection().options.catalog.useLongQualifiers) {
            column.size = longQualifierSize;
        }
        addResultColumn(statement_, column);
    }
    for (const ExtraColumn& extra : extraColumns_) {
        BaseIRDRecord& record =
            addResultColumn(statement_, {extra.name, extra.type, extra.nullable, extra.size, CellSource::Hook});
        record.scale = extra.scale;
        record.flags.isUnsigned = extra.isUnsigned;
    }
    statement_.result.described = true;
    statement_.setFixedColumnSizes();
}

void CatalogWorker::openCatalogResult() {
    describeCatalogResult();
    // Releasing the hook's result has reset the statement, so it is tied to the catalog info anew.
    becomeCurrent();
    statement_.setResultState();
    statement_.makeDefaultCursorName();
    // The driver has let go of its result, so it must not be asked to count.
    const SQLULEN limit = statement_.options.maxRows;
    const SQLULEN rows = info_->rows.size();
    // A limit of 0 means no limit. With 250 rows and a limit of 100, the count is 100.
    statement_.cursor.resultRowCount = static_cast<SQLLEN>(limit != 0 ? std::min(rows, limit) : rows);
}

Status runCatalogCall(BaseStatement& statement, const CatalogWorkerFactory& makeWorker) {
    // A worker found here belongs to a suspended call. The statement must not be reset then, as
    // that would throw away the work it is to continue.
    std::unique_ptr<CatalogWorker> worker = statement.resume.pop<std::unique_ptr<CatalogWorker>>().value_or(nullptr);
    if (!worker) {
        RETURN_IF_FAILED(beginCatalogCall(statement));
    }
    const Status status = catchOutOfMemory([&] {
        if (!worker) {
            RETURN_IF_FAILED(makeWorker(worker));
        }
        RETURN_IF_FAILED(worker->run());
        if (statement.resume.isSuspended()) {
            // The worker goes back to the statement with its step and rows, for the next call to
            // pop.
            statement.resume.push(std::move(worker));
        } else {
            worker->openCatalogResult();
        }
        return Status::Ok;
    });
    if (failed(status)) {
        // Suspended work is dropped before the reset, so a later call starts afresh. The outcome
        // of the reset is ignored to let the caller see the first failure.
        statement.resume.abandon();
        ignoreOutcome(statement.resetForReuse());
    }
    return status;
}

} // namespace vantorel
