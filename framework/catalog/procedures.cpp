/*
 * Answers SQLProcedures and SQLProcedureColumns through catalog workers. Both prepare the name
 * arguments in the same way and let a query of the statement supply the rows. Rows of procedure
 * columns are then filtered, numbered and completed one at a time as they arrive, because the
 * numbering continues from the last row that was stored.
 */
#include "framework/catalog/procedures.h"

#include "framework/catalog/type_cells.h"
#include "framework/convert/data_types.h"

namespace vantorel {
namespace {

constexpr const TypeColumns& at = procedureColumnsColumn;

// The catalog is a plain name, while schema and procedure can be patterns.
Status prepareProcedure(CatalogWorker& worker, BaseInStringW catalog, BaseInStringW schema, BaseInStringW procedure) {
    const NameRules& names = worker.names();
    CatalogArguments& wanted = worker.info();
    RETURN_IF_FAILED(names.prepareCatalogArgument(catalog, NameKind::Catalog, wanted.catalogName));
    RETURN_IF_FAILED(names.prepareCatalogArgument(schema, NameKind::Schema, wanted.schemaName, &wanted.schemaPattern));
    return names.prepareCatalogArgument(procedure, NameKind::Procedure, wanted.procedureName, &wanted.procedurePattern);
}

// Character and binary types have a length in bytes, except for the graphic family; the variant
// type is added by hand.
bool hasOctetLength(SQLSMALLINT type) {
    return type == sqlVariant ||
           (isCharacterOrBinaryType(type) && sqlTypeProperties(type).family != TypeFamily::Graphic);
}

// Supplies the query alone and leaves the handling of the rows to the base class.
class ProceduresWorker final : public CatalogWorker {
public:
    explicit ProceduresWorker(BaseStatement& statement) : CatalogWorker(statement, CatalogKind::Procedures) {}

private:
    Status query(bool& /*hasResult*/) override { return statement().queryProcedures(); }
};

} // namespace

Status ProcedureColumnsWorker::prepare(BaseInStringW catalog, BaseInStringW schema, BaseInStringW procedure,
                                       BaseInStringW column) {
    RETURN_IF_FAILED(prepareProcedure(*this, catalog, schema, procedure));
    return names().prepareCatalogArgument(column, NameKind::Column, info().columnName, &info().columnPattern);
}

Status ProcedureColumnsWorker::query(bool& /*hasResult*/) {
    return statement().queryProcedureColumns();
}

void ProcedureColumnsWorker::numberParameter(CatalogRow& row) {
    // The count starts again when the catalog, schema or name differs from the last stored row.
    if (!info().rows.empty() && compareCatalogRows(info().rows.back(), row, objectOrder) != 0) {
        position_ = 0;
    }
    // The return value is always 0 and doesn't advance the count, so the first parameter after it
    // is 1.
    if (row.number(procedureColumnType) == SQL_RETURN_VALUE) {
        row.setNumber(at.ordinalPosition, 0);
        return;
    }
    ++position_;
    // A position that the driver reports is kept. Three parameters reported with 0 become 1, 2 and
    // 3.
    if (row.number(at.ordinalPosition) == 0) {
        row.setNumber(at.ordinalPosition, position_);
    }
}

void ProcedureColumnsWorker::takeRow(CatalogRow row) {
    if (!passesFilter(row)) {
        return;
    }
    // This has to come before the row is stored, since it compares the row with the last one in
    // the list.
    numberParameter(row);
    completeTypeCells(connection(), row, at, row.number(at.columnSize));
    if (hasOctetLength(row.smallNumber(at.dataType))) {
        row.setNumber(at.charOctetLength, row.number(at.bufferLength));
    }
    info().rows.push_back(std::move(row));
}

SQLRETURN BaseStatement::sqlProcedures(BaseInStringW catalog, BaseInStringW schema, BaseInStringW procedure) {
    return runCatalogFunction<ProceduresWorker>(*this, SQL_API_SQLPROCEDURES, [&](CatalogWorker& worker) {
        return prepareProcedure(worker, catalog, schema, procedure);
    });
}

SQLRETURN BaseStatement::sqlProcedureColumns(BaseInStringW catalog, BaseInStringW schema, BaseInStringW procedure,
                                             BaseInStringW column) {
    return runCatalogFunction<ProcedureColumnsWorker>(
        *this, SQL_API_SQLPROCEDURECOLUMNS,
        [&](ProcedureColumnsWorker& worker) { return worker.prepare(catalog, schema, procedure, column); });
}

} // namespace vantorel
