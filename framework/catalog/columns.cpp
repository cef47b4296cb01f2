#include "framework/catalog/columns.h"

#include "framework/catalog/type_cells.h"
#include "framework/convert/data_types.h"
#include "framework/execute/prepare.h"
#include "support/codepage/icu_converter.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

constexpr const TypeColumns& at = columnsColumn;

/// The sizes of a catalog result are SQL_INTEGER values.
std::int64_t limitToInteger(std::int64_t size) {
    return std::min<std::int64_t>(size, std::numeric_limits<SQLINTEGER>::max());
}

bool isPlainName(const CatalogArgument& name) {
    return name && name->find_first_of(u"%_") == std::u16string::npos;
}

std::array<std::u16string, 3> tableKeyOf(const CatalogRow& row) {
    return {std::u16string(row.text(ObjectColumn::Catalog)), std::u16string(row.text(ObjectColumn::Schema)),
            std::u16string(row.text(ObjectColumn::Name))};
}

bool belongsTo(const CatalogRow& row, const std::array<std::u16string, 3>& table) {
    const auto& [catalog, schema, name] = table;
    return row.text(ObjectColumn::Name) == name && row.text(ObjectColumn::Schema) == schema &&
           row.text(ObjectColumn::Catalog) == catalog;
}

/// Whether a failure concerns the whole call, rather than the one object that could not be described.
bool endsTheCall(BaseStatement& statement, const ErrorMark& mark) {
    constexpr Error conditions[] = {Error::LinkFailure, Error::OperationCanceled, Error::Timeout, Error::OutOfMemory};
    const ZoErrorList* const errors = ZoErrorKeeper::currentList();
    return statement.connection().session.dead || (errors != nullptr && errors->outOfMemory()) ||
           std::ranges::any_of(conditions, [&](Error error) { return containsCondition(mark.since(), error); });
}

} // namespace

Status ColumnsWorker::prepare(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table, BaseInStringW column) {
    CatalogArguments& wanted = info();
    RETURN_IF_FAILED(names().prepareCatalogArgument(catalog, NameKind::Catalog, wanted.catalogName));
    RETURN_IF_FAILED(
        names().prepareCatalogArgument(schema, NameKind::Schema, wanted.schemaName, &wanted.schemaPattern));
    RETURN_IF_FAILED(names().prepareCatalogArgument(table, NameKind::Table, wanted.tableName, &wanted.tablePattern));
    RETURN_IF_FAILED(
        names().prepareCatalogArgument(column, NameKind::Column, wanted.columnName, &wanted.columnPattern));
    isEnumeration_ = !connection().driver.skipsCatalogDescribe &&
                     nameEnumerationOf(catalog, schema, table) != TableEnumeration::Tables;
    return planSearchForObjects();
}

Status ColumnsWorker::prepareForTable(const CatalogArguments& arguments) {
    const auto patternFor = [this](const CatalogArgument& name) {
        return name ? CatalogArgument(names().patternFor(*name)) : std::nullopt;
    };
    CatalogArguments& wanted = info();
    wanted.catalogName = arguments.catalogName;
    wanted.schemaName = arguments.schemaName;
    wanted.schemaPattern = patternFor(arguments.schemaName);
    wanted.tableName = arguments.tableName;
    wanted.tablePattern = patternFor(arguments.tableName);
    return planSearchForObjects();
}

/// This comes before the hook, which may change the arguments.
Status ColumnsWorker::planSearchForObjects() {
    if (connection().driver.skipsCatalogDescribe || isEnumeration_) {
        return Status::Ok;
    }
    std::size_t longestSchema = 0;
    RETURN_IF_FAILED(names().getMaximumLength(NameKind::Schema, longestSchema));
    namesOneTable_ = isPlainName(info().tableName) && (longestSchema == 0 || isPlainName(info().schemaName));
    search_ = std::make_unique<TablesWorker>(statement());
    search_->prepareLike(info());
    return search_->start();
}

Status ColumnsWorker::query(bool& /*hasResult*/) {
    RETURN_IF_FAILED(statement().queryColumns());
    if (!isSuspended()) {
        addExtraColumns();
    }
    return Status::Ok;
}

void ColumnsWorker::takeRow(CatalogRow row) {
    if (table_ == nullptr || !belongsTo(row, *table_)) {
        beginTable();
        table_ = &*reported_.insert(tableKeyOf(row)).first;
    }
    if (row.isNull(at.charOctetLength) && isCharacterOrBinaryType(row.smallNumber(at.dataType))) {
        row.setNumber(at.charOctetLength, row.number(at.columnSize));
    }
    row.setNullIfEqual(at.charOctetLength, std::numeric_limits<SQLINTEGER>::min());
    addColumn(std::move(row));
}

/// Puts the columns of the table before in their order, which the stable sort of the tables keeps.
void ColumnsWorker::beginTable() {
    constexpr CatalogSortKey byPosition[] = {{at.ordinalPosition}};
    sortCatalogResult(std::span(info().rows).subspan(tableStart_), byPosition);
    tableStart_ = info().rows.size();
    tableColumns_ = 0;
}

void ColumnsWorker::addColumn(CatalogRow row) {
    ++tableColumns_;
    if (!isEnumeration_ && !passesFilter(row)) {
        return;
    }
    if (row.number(at.ordinalPosition) == 0) {
        row.setNumber(at.ordinalPosition, tableColumns_);
    }
    applyVarcharThresholds(row);
    applyMinLongSizes(row);
    const bool hasLength = isCharacterOrBinaryType(row.smallNumber(at.dataType));
    completeTypeCells(connection(), row, at, row.number(hasLength ? at.charOctetLength : at.columnSize));
    info().rows.push_back(std::move(row));
}

void ColumnsWorker::applyVarcharThresholds(CatalogRow& row) const {
    const DescribeOptions& options = connection().options.describe;
    // A negative size stands for one without a limit.
    const auto size = static_cast<std::uint32_t>(row.number(at.columnSize));
    const SQLSMALLINT type = row.smallNumber(at.dataType);
    if (type == SQL_VARCHAR && options.varcharThreshold >= 0 && size > options.varcharThreshold) {
        row.setNumber(at.dataType, SQL_LONGVARCHAR);
    } else if (type == SQL_WVARCHAR && options.wVarcharThreshold >= 0 && size > options.wVarcharThreshold) {
        row.setNumber(at.dataType, SQL_WLONGVARCHAR);
    }
}

void ColumnsWorker::applyMinLongSizes(CatalogRow& row) const {
    const DescribeOptions& options = connection().options.describe;
    const SQLSMALLINT type = row.smallNumber(at.dataType);
    const bool isWide = type == SQL_WLONGVARCHAR;
    const std::int64_t minimum = isWide ? options.minWLongVarcharSize : options.minLongVarcharSize;
    if ((isWide || type == SQL_LONGVARCHAR) && static_cast<std::uint32_t>(row.number(at.columnSize)) < minimum) {
        const std::size_t characterSize = isWide ? wnMaxCharSize(connection().conversion.wideCodePage) : 1;
        row.setNumber(at.columnSize, minimum);
        row.setNumber(at.charOctetLength, limitToInteger(minimum * static_cast<std::int64_t>(characterSize)));
    }
}

Status ColumnsWorker::finish() {
    if (namesOneTable_ && !reported_.empty()) {
        search_.reset();
    }
    if (search_) {
        RETURN_IF_FAILED(listOtherObjects());
    }
    RETURN_IF_FAILED(describeOtherObjects());
    if (isSuspended()) {
        return Status::Ok;
    }
    beginTable();
    return isEnumeration_ ? Status::Ok : CatalogWorker::finish();
}

Status ColumnsWorker::listOtherObjects() {
    RETURN_IF_FAILED(search_->run());
    if (isSuspended()) {
        return Status::Ok;
    }
    for (CatalogRow& object : search_->info().rows) {
        if (reported_.insert(tableKeyOf(object)).second) {
            otherObjects_.push_back(std::move(object));
        }
    }
    search_.reset();
    return Status::Ok;
}

Status ColumnsWorker::describeOtherObjects() {
    for (; nextObject_ < otherObjects_.size(); ++nextObject_) {
        const CatalogRow& object = otherObjects_[nextObject_];
        if (!queryText_) {
            RETURN_IF_FAILED(buildQuery(object));
        }
        const ErrorMark mark;
        if (failed(describeQuery(object))) {
            if (endsTheCall(statement(), mark)) {
                return Status::Failed;
            }
            statement().resume.abandon();
            mark.removeSince();
        }
        if (isSuspended()) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(releaseHookResult());
        queryText_.reset();
        if (statement().isCancelled()) {
            return fail(Error::OperationCanceled);
        }
    }
    return Status::Ok;
}

Status ColumnsWorker::buildQuery(const CatalogRow& object) {
    InfoValue separator;
    std::uint16_t location = 0;
    RETURN_IF_FAILED(connection().getInfoValue(SQL_CATALOG_NAME_SEPARATOR, separator));
    RETURN_IF_FAILED(connection().getInfoSmallInt(SQL_CATALOG_LOCATION, location));

    const std::u16string_view catalog = object.text(ObjectColumn::Catalog);
    const std::u16string_view schema = object.text(ObjectColumn::Schema);
    std::u16string sql = u"SELECT * FROM ";
    if (!catalog.empty() && location == SQL_CL_START) {
        sql += names().quoteIdentifier(catalog) + separator.text;
    }
    if (!schema.empty()) {
        sql += names().quoteIdentifier(schema) + u'.';
    }
    sql += names().quoteIdentifier(object.text(ObjectColumn::Name));
    if (!catalog.empty() && location == SQL_CL_END) {
        sql += separator.text + names().quoteIdentifier(catalog);
    }

    queryText_ = std::make_unique<BaseSqlStringW>();
    RETURN_IF_FAILED(queryText_->assign(sql));
    PreparedText& prepared = statement().prepared;
    prepared.type = queryText_->getStatementType();
    prepared.objectKind = queryText_->analysis.objectKind;
    prepared.saved = std::move(sql);
    statement().origin = StatementOrigin::Prepared;
    return Status::Ok;
}

Status ColumnsWorker::describeQuery(const CatalogRow& object) {
    BaseStatement& query = statement();
    if (!query.prepared.isFresh) {
        RETURN_IF_FAILED(prepareThroughDriver(query, *queryText_));
        if (isSuspended()) {
            return Status::Ok;
        }
        query.prepared.isFresh = true;
        query.setState(StatementState::Prepared);
    }
    SQLUSMALLINT count = 0;
    RETURN_IF_FAILED(query.getResultColumnCount(count));
    if (isSuspended()) {
        return Status::Ok;
    }
    query.setFixedColumnSizes();
    beginTable();
    for (std::size_t number = 1; number <= count; ++number) {
        addDescribedColumn(object, query.ird().record(number));
    }
    return Status::Ok;
}

void ColumnsWorker::addDescribedColumn(const CatalogRow& object, const BaseIRDRecord& column) {
    CatalogRow row = newRow();
    row.cell(ObjectColumn::Catalog) = object.cell(ObjectColumn::Catalog);
    row.cell(ObjectColumn::Schema) = object.cell(ObjectColumn::Schema);
    row.setText(ObjectColumn::Name, object.text(ObjectColumn::Name));
    row.setText(ObjectColumn::Column, column.baseColumnName.empty() ? column.name : column.baseColumnName);
    row.setNumber(at.dataType, column.type);
    row.setText(at.typeName, column.typeInfoOrEmpty().typeName);
    row.setNumber(at.columnSize, limitToInteger(column.columnSize()));
    if (isCharacterOrBinaryType(column.type) || column.type == SQL_GUID) {
        row.setNumber(at.charOctetLength, limitToInteger(column.length));
    }
    row.setNumber(at.decimalDigits, column.scale);
    row.setNumber(at.nullable, column.nullable);
    addColumn(std::move(row));
}

SQLRETURN BaseStatement::sqlColumns(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table,
                                    BaseInStringW column) {
    return runCatalogFunction<ColumnsWorker>(*this, SQL_API_SQLCOLUMNS, [&](ColumnsWorker& worker) {
        return worker.prepare(catalog, schema, table, column);
    });
}

} // namespace vantorel
