// SQLSpecialColumns. For a driver that leaves it to the framework, the best row identifier is a unique index.

#include "framework/catalog/columns.h"
#include "framework/catalog/statistics.h"
#include "framework/catalog/type_cells.h"

#include <algorithm>

namespace vantorel {
namespace {

using RowRun = std::span<const CatalogRow>;

/// The leading rows of SQLStatistics that belong to one index.
RowRun firstIndexOf(RowRun rows) {
    constexpr CatalogSortKey index[] = {{StatisticsColumn::IndexQualifier}, {StatisticsColumn::IndexName}};
    // The run ends at the first row whose qualifier or name differs from the front row, so rows
    // for U1, U1, U2 give a run of two. An index whose rows are not next to each other would be
    // cut into several runs. Nonempty input gives at least one row, which lets the caller's loop
    // advance.
    const auto end = std::find_if(rows.begin(), rows.end(), [&](const CatalogRow& row) {
        return compareCatalogRows(row, rows.front(), index) != 0;
    });
    return {rows.begin(), end};
}

// Passes on the rows of a driver that answers, and otherwise derives them with two nested workers:
// one reads the unique indexes, then one reads the columns of the table. Both are members because
// a suspended call has to find them again when it goes on.
class SpecialColumnsWorker final : public CatalogWorker {
public:
    explicit SpecialColumnsWorker(BaseStatement& statement) : CatalogWorker(statement, CatalogKind::SpecialColumns) {}

private:
    using Column = SpecialColumnsColumn;

    // `notHandled` starts as true under the workaround, and then the driver is not asked at all.
    Status query(bool& hasResult) override {
        bool notHandled = connection().has(Workaround::GenericSpecialColumns);
        if (!notHandled) {
            RETURN_IF_FAILED(statement().querySpecialColumns(notHandled));
        }
        hasResult = !notHandled;
        // In these cases `indexes_` stays null, which makes finish() take the ordinary path. No
        // index stands in for SQL_ROWVER, so without an answer from the driver that request gets
        // no rows.
        if (isSuspended() || hasResult || info().identifierType == SQL_ROWVER) {
            return Status::Ok;
        }
        indexes_ = std::make_unique<StatisticsWorker>(statement());
        indexes_->prepareForUniqueIndexes(info());
        return indexes_->start();
    }

    // Works on the driver's rows only: findBestRowIdentifier() writes to info().rows directly. The
    // lowest value of each integer type marks a number that the driver does not have, and becomes
    // NULL.
    void takeRow(CatalogRow row) override {
        row.setNumber(Column::DataType, servedTypeOf(connection(), row.smallNumber(Column::DataType)));
        row.setNullIfEqual(Column::ColumnSize, INT32_MIN);
        row.setNullIfEqual(Column::BufferLength, INT32_MIN);
        row.setNullIfEqual(Column::DecimalDigits, INT16_MIN);
        CatalogWorker::takeRow(std::move(row));
    }

    Status finish() override { return indexes_ ? findBestRowIdentifier() : CatalogWorker::finish(); }

    // May be entered again after a suspension. `columns_` tells the stage: while it is null, the
    // index rows are still being read; once it is set, they are complete and filtered, and only
    // the reading of columns goes on.
    Status findBestRowIdentifier() {
        std::vector<CatalogRow>& indexRows = indexes_->info().rows;
        if (!columns_) {
            RETURN_IF_FAILED(indexes_->run());
            if (isSuspended()) {
                return Status::Ok;
            }
            // The row for the table itself has had its index name cleared by
            // StatisticsWorker::takeRow(). It must go, or it would be taken for an index. If
            // nothing else is left, the result stays empty and the columns are not read.
            std::erase_if(indexRows, [](const CatalogRow& row) { return row.isNull(StatisticsColumn::IndexName); });
            if (indexRows.empty()) {
                return Status::Ok;
            }
            columns_ = std::make_unique<ColumnsWorker>(statement());
            RETURN_IF_FAILED(columns_->start());
            RETURN_IF_FAILED(columns_->prepareForTable(info()));
        }
        RETURN_IF_FAILED(columns_->run());
        // Indexes are tried in the order of their rows, and the first usable one ends the loop.
        // With A on a nullable column, B on a NOT NULL one and SQL_NO_NULLS requested, A yields
        // nothing and B supplies the rows. After a suspension the column rows may be incomplete,
        // so nothing is tried yet.
        for (RowRun rest = indexRows; !isSuspended() && !rest.empty() && info().rows.empty();) {
            const RowRun index = firstIndexOf(rest);
            info().rows = describeIdentifier(index);
            rest = rest.subspan(index.size());
        }
        return Status::Ok;
    }

    /// Nothing unless every part of the index is a column that may serve: the others alone would not be unique.
    std::vector<CatalogRow> describeIdentifier(RowRun index) const {
        const std::vector<CatalogRow>& columns = columns_->info().rows;
        std::vector<CatalogRow> identifier;
        for (const CatalogRow& part : index) {
            const auto column = std::find_if(columns.begin(), columns.end(), [&](const CatalogRow& candidate) {
                return candidate.cell(ObjectColumn::Column) == part.cell(StatisticsColumn::Column);
            });
            // Unless the application accepts nullable columns, a column must be known to refuse
            // NULL; unknown nullability rejects the index too. Parts already collected are dropped
            // with it.
            if (column == columns.end() ||
                (info().nullable != SQL_NULLABLE && column->number(columnsColumn.nullable) != SQL_NO_NULLS)) {
                return {};
            }
            identifier.push_back(rowForColumn(*column));
        }
        return identifier;
    }

    CatalogRow rowForColumn(const CatalogRow& column) const {
        CatalogRow row = newRow();
        // A session is the longest scope that ODBC defines, so it meets whatever minimum the
        // application asked for.
        row.setNumber(Column::Scope, SQL_SCOPE_SESSION);
        row.cell(Column::Column) = column.cell(ObjectColumn::Column);
        row.cell(Column::DataType) = column.cell(columnsColumn.dataType);
        row.cell(Column::TypeName) = column.cell(columnsColumn.typeName);
        row.cell(Column::ColumnSize) = column.cell(columnsColumn.columnSize);
        row.cell(Column::BufferLength) = column.cell(columnsColumn.bufferLength);
        row.cell(Column::DecimalDigits) = column.cell(columnsColumn.decimalDigits);
        row.setNumber(Column::Pseudo, SQL_PC_NOT_PSEUDO);
        return row;
    }

    // Null unless query() has chosen to derive the identifier.
    std::unique_ptr<StatisticsWorker> indexes_;
    std::unique_ptr<ColumnsWorker> columns_;
};

} // namespace

SQLRETURN BaseStatement::sqlSpecialColumns(SQLUSMALLINT identifierType, BaseInStringW catalog, BaseInStringW schema,
                                           BaseInStringW table, SQLUSMALLINT scope, SQLUSMALLINT nullable) {
    return runCatalogFunction<SpecialColumnsWorker>(*this, SQL_API_SQLSPECIALCOLUMNS, [&](CatalogWorker& worker) {
        // These go into info() because query() and describeIdentifier() read them there after this
        // call has returned.
        worker.info().identifierType = identifierType;
        worker.info().scope = scope;
        worker.info().nullable = nullable;
        return worker.prepareTable(catalog, schema, table);
    });
}

} // namespace vantorel
