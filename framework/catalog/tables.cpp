/*
 * Produces the rows of SQLTables, including its special forms that list only catalogs, schemas or
 * table types. Preparation chooses one of these modes, stores it in info().enumMode, and fills
 * patterns and type flags only for a search for tables. The mode then decides which columns are
 * read and whether rows are filtered. At the end, rows with equal sort keys are reduced to one.
 * Another catalog function can prepare the worker from its own arguments instead, to find objects
 * of every type.
 */
#include "framework/catalog/tables.h"

#include "support/parse/scanner.h"

#include <algorithm>

namespace vantorel {
namespace {

struct NamedTableType {
    std::u16string_view name;
    TableType type;
};

// Serves to parse the application's list, to recognize the type in a driver's row, and to name the
// rows when types are listed, which are added in this order.
constexpr NamedTableType tableTypes[] = {
    {u"TABLE", TableType::Table},
    {u"VIEW", TableType::View},
    {u"SYSTEM TABLE", TableType::SystemTable},
    {u"ALIAS", TableType::Alias},
    {u"SYNONYM", TableType::Synonym},
    {u"GLOBAL TEMPORARY", TableType::GlobalTemporary},
    {u"LOCAL TEMPORARY", TableType::LocalTemporary},
};

std::optional<TableType> findTableType(std::u16string_view name) {
    const auto* const found = std::ranges::find(tableTypes, name, &NamedTableType::name);
    return found != std::end(tableTypes) ? std::optional(found->type) : std::nullopt;
}

// An empty list selects every known type. Items may be quoted or bare, and must match a known name
// exactly, including case: 'TABLE',VIEW,FOO gives Table and View. FOO sets no flag; the driver
// still sees it, since query() hands over the original text.
TableTypes parseTypeList(std::u16string_view list) {
    TableTypes types;
    if (list.empty()) {
        for (const NamedTableType& known : tableTypes) {
            types.add(known.type);
        }
    }
    for (ZoScannerW scanner(list); !scanner.atEnd(); scanner.getToken()) {
        std::u16string_view item = scanner.getDelimitedToken(u',').view();
        // A lone quote is both front and back of its item; the check of the size leaves it as it
        // is.
        if (item.size() >= 2 && item.front() == u'\'' && item.back() == u'\'') {
            item = item.substr(1, item.size() - 2);
        }
        if (const std::optional<TableType> type = findTableType(item)) {
            types.add(*type);
        }
    }
    return types;
}

} // namespace

// The type list plays no part here. TablesWorker::prepare() tests the form that lists table types
// itself, after these two.
TableEnumeration nameEnumerationOf(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table) {
    if (isAllPattern(catalog) && isEmptyArgument(schema) && isEmptyArgument(table)) {
        return TableEnumeration::Catalogs;
    }
    const bool listsSchemas = isEmptyArgument(catalog) && isAllPattern(schema) && isEmptyArgument(table);
    return listsSchemas ? TableEnumeration::Schemas : TableEnumeration::Tables;
}

Status TablesWorker::beginEnumeration(TableEnumeration mode, NameKind listed) {
    std::size_t maximum = 0;
    // A maximum length of 0 means that the data source has no names of this kind, so there is
    // nothing to list and the call fails.
    RETURN_IF_FAILED(names().getMaximumLength(listed, maximum));
    info().enumMode = mode;
    return maximum != 0 ? Status::Ok : fail(Error::NotImplemented);
}

// The arguments are checked before their text is used. The type list is stored before the first
// branch because query() passes it to the driver in every mode. The enumerations return early,
// leaving names, patterns and type flags untouched.
Status TablesWorker::prepare(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table, BaseInStringW types) {
    for (const BaseInStringW& argument : {catalog, schema, table, types}) {
        RETURN_IF_FAILED(argument.check());
    }
    if (!types.isNull()) {
        typeList_ = types.str();
    }
    if (const TableEnumeration mode = nameEnumerationOf(catalog, schema, table); mode != TableEnumeration::Tables) {
        return beginEnumeration(mode, mode == TableEnumeration::Catalogs ? NameKind::Catalog : NameKind::Schema);
    }
    CatalogArguments& wanted = info();
    if (isEmptyArgument(catalog) && isEmptyArgument(schema) && isEmptyArgument(table) && isAllPattern(types)) {
        wanted.enumMode = TableEnumeration::TableTypes;
        return Status::Ok;
    }
    wanted.typeFlags = parseTypeList(types.view());
    RETURN_IF_FAILED(
        names().prepareCatalogArgument(catalog, NameKind::Catalog, wanted.catalogName, &wanted.catalogPattern));
    RETURN_IF_FAILED(
        names().prepareCatalogArgument(schema, NameKind::Schema, wanted.schemaName, &wanted.schemaPattern));
    return names().prepareCatalogArgument(table, NameKind::Table, wanted.tableName, &wanted.tablePattern);
}

void TablesWorker::prepareLike(const CatalogArguments& arguments) {
    CatalogArguments& wanted = info();
    // A catalog of "%" sets neither name nor pattern. Any other catalog serves as both, while
    // schema and table bring patterns of their own.
    if (arguments.catalogName != u"%") {
        wanted.catalogName = wanted.catalogPattern = arguments.catalogName;
    }
    wanted.schemaName = arguments.schemaName;
    wanted.schemaPattern = arguments.schemaPattern;
    wanted.tableName = arguments.tableName;
    wanted.tablePattern = arguments.tablePattern;
    // With this flag isWantedType() accepts every row. `typeList_` stays unset, so the driver gets
    // no list either.
    wanted.typeFlags.add(TableType::Any);
}

Status TablesWorker::query(bool& hasResult) {
    RETURN_IF_FAILED(statement().queryTables(typeList_ ? BaseInStringW(ZoSubStringW(*typeList_)) : BaseInStringW()));
    // prepare() sets no type flags in this mode, so the rows come from the flags found in info()
    // after the driver's query. If there are none, `hasResult` becomes true and the driver's own
    // result is read.
    if (!isSuspended() && info().enumMode == TableEnumeration::TableTypes) {
        addTypeRows();
        hasResult = info().rows.empty();
    }
    return Status::Ok;
}

void TablesWorker::addTypeRows() {
    for (const NamedTableType& known : tableTypes) {
        if (info().typeFlags.has(known.type)) {
            info().rows.emplace_back(newRow()).setText(TablesColumn::Type, known.name);
        }
    }
}

// An enumeration takes a single column from the driver's result; the others are not read, whatever
// the driver puts there.
bool TablesWorker::readsColumn(SQLUSMALLINT column) const {
    switch (info().enumMode) {
    case TableEnumeration::Catalogs:
        return column == ObjectColumn::Catalog;
    case TableEnumeration::Schemas:
        return column == ObjectColumn::Schema;
    case TableEnumeration::TableTypes:
        return column == TablesColumn::Type;
    case TableEnumeration::Tables:
        break;
    }
    return true;
}

/// A type of the server's own is left to the driver, which was given the list.
bool TablesWorker::isWantedType(std::u16string_view type) const {
    const std::optional<TableType> known = findTableType(type);
    return !known || info().typeFlags.has(TableType::Any) || info().typeFlags.has(*known);
}

void TablesWorker::takeRow(CatalogRow row) {
    // In an enumeration the arguments only chose the mode and are no patterns, so every row is
    // kept.
    if (info().enumMode != TableEnumeration::Tables ||
        (passesFilter(row) && isWantedType(row.text(TablesColumn::Type)))) {
        info().rows.push_back(std::move(row));
    }
}

Status TablesWorker::finish() {
    // Must come first: std::unique removes only neighbours, so equal rows have to be brought
    // together before it runs. Rows count as equal when their sort keys are, whatever their other
    // cells hold, and the first one stays.
    RETURN_IF_FAILED(CatalogWorker::finish());
    const auto isDuplicate = [order = layoutOf(CatalogKind::Tables).order](const auto& first, const auto& second) {
        return compareCatalogRows(first, second, order) == 0;
    };
    std::vector<CatalogRow>& rows = info().rows;
    rows.erase(std::unique(rows.begin(), rows.end(), isDuplicate), rows.end());
    return Status::Ok;
}

SQLRETURN BaseStatement::sqlTables(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table,
                                   BaseInStringW types) {
    return runCatalogFunction<TablesWorker>(
        *this, SQL_API_SQLTABLES, [&](TablesWorker& worker) { return worker.prepare(catalog, schema, table, types); });
}

} // namespace vantorel
