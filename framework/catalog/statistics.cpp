/*
 * Produces the rows of SQLStatistics, both for the application and for another worker that needs
 * only the unique indexes of a table. The driver's rows pass one by one through takeRow(), which
 * cleans and filters them. When all are in, finish() puts the row that describes the table itself
 * where the data source would sort NULL.
 */
#include "framework/catalog/statistics.h"

#include <algorithm>

namespace vantorel {
namespace {

using Column = StatisticsColumn;

/// What a driver may report in the place of NULL.
constexpr std::int64_t unknownCount = -1;

// Cleared in the row for the table, which describes no index. Cardinality and pages are left out
// because they apply to the table as well.
constexpr SQLUSMALLINT indexColumns[] = {Column::NonUnique,       Column::IndexQualifier, Column::IndexName,
                                         Column::OrdinalPosition, Column::Column,         Column::AscOrDesc,
                                         Column::FilterCondition};

bool describesIndex(const CatalogRow& row) {
    return row.number(Column::Type) != SQL_TABLE_STAT;
}

} // namespace

// Takes the place of the usual preparation of arguments: the names are copied as they stand in
// `arguments`. The flag set here is handed to the driver's query.
void StatisticsWorker::prepareForUniqueIndexes(const CatalogArguments& arguments) {
    info().catalogName = arguments.catalogName;
    info().schemaName = arguments.schemaName;
    info().tableName = arguments.tableName;
    info().unique = SQL_INDEX_UNIQUE;
    isInternalCall_ = true;
}

Status StatisticsWorker::query(bool& /*hasResult*/) {
    return statement().queryStatistics(isInternalCall_);
}

void StatisticsWorker::takeRow(CatalogRow row) {
    if (!describesIndex(row)) {
        for (const SQLUSMALLINT column : indexColumns) {
            row.setNull(column);
        }
    }
    // This test has to follow the clearing above. Otherwise a table row in which the driver had
    // set NonUnique would be dropped with the nonunique indexes.
    if (info().unique == SQL_INDEX_UNIQUE && row.number(Column::NonUnique) == SQL_TRUE) {
        return;
    }
    row.setNullIfEqual(Column::Cardinality, unknownCount);
    row.setNullIfEqual(Column::Pages, unknownCount);
    info().rows.push_back(std::move(row));
}

Status StatisticsWorker::finish() {
    RETURN_IF_FAILED(CatalogWorker::finish());
    // The row of the table itself has NULL in the first key, so it stands where the data source sorts NULL.
    std::uint16_t nullCollation = 0;
    RETURN_IF_FAILED(connection().getInfoSmallInt(SQL_NULL_COLLATION, nullCollation));
    // Moves the table row behind the indexes; stability keeps the order of the index rows. For
    // example, table, A, B becomes A, B, table.
    if (nullCollation == SQL_NC_HIGH || nullCollation == SQL_NC_END) {
        std::stable_partition(info().rows.begin(), info().rows.end(), describesIndex);
    }
    return Status::Ok;
}

SQLRETURN BaseStatement::sqlStatistics(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table,
                                       SQLUSMALLINT unique, SQLUSMALLINT /*accuracy*/) {
    return runCatalogFunction<StatisticsWorker>(*this, SQL_API_SQLSTATISTICS, [&](CatalogWorker& worker) {
        worker.info().unique = unique;
        return worker.prepareTable(catalog, schema, table);
    });
}

} // namespace vantorel
