/*
 * Serves a finished catalog result to its reader: it steps through the gathered rows and converts
 * single cells. `getCatalogColumnData` takes the producer from the statement, `getColumnValue`
 * picks the cell of the current row, and `CellConverter` wraps its value for the statement's own
 * column conversion. Row positions count from 1, and 0 stands before the first row, so a row must
 * be moved to before a value can be read.
 */
#include "framework/catalog/catalog_info.h"

#include "framework/catalog/result_layouts.h"
#include "framework/fetch/fetch_plan.h"
#include "support/codepage/code_pages.h"

#include <utility>

namespace vantorel {
namespace {

/// The C type with which the framework's own readers ask for UTF-16, whatever the application's wide encoding is.
constexpr SQLSMALLINT cTypeUtf16 = 0x7FFF;

// The first column counts as a catalog only where the layout starts with one, and SQLForeignKeys
// has a second catalog further on. Hiding catalogs also hides the index qualifier, whereas the
// other workaround hides the index qualifier alone.
bool isHiddenByWorkaround(const BaseConnection& connection, CatalogKind kind, SQLUSMALLINT column) {
    const bool isIndexQualifier = kind == CatalogKind::Statistics && column == StatisticsColumn::IndexQualifier;
    const bool namesCatalog = (column == ObjectColumn::Catalog && layoutOf(kind).startsWithCatalog()) ||
                              (kind == CatalogKind::ForeignKeys && column == ForeignKeysColumn::ForeignCatalog);
    return ((namesCatalog || isIndexQualifier) && connection.has(Workaround::HideCatalogs)) ||
           (isIndexQualifier && connection.has(Workaround::NullIndexQualifier));
}

/// Some applications give ASC_OR_DESC the two bytes that it needs in an 8-bit encoding, although they get UTF-16.
bool wantsNarrowSortOrder(const BaseConnection& connection, SQLSMALLINT cType, const BaseOutString& output) {
    // A buffer of exactly two bytes has room for the UTF-16 terminator alone, so the letter would
    // be lost. Any other size gets the normal conversion.
    return connection.has(Workaround2::ShortAscOrDesc) && isTextCType(cType) &&
           codePageOfCType(connection, cType) == codePageUtf16Le && output.bytes().size() == sizeof(char16_t);
}

struct CellConverter {
    Status operator()(std::monostate) const {
        return output.setNull(terminatorSizeOfCType(statement.connection(), cType));
    }
    Status operator()(std::int64_t number) const {
        // As binary data a number has the size of its column's type.
        const SQLSMALLINT type = statement.ird().record(column).type;
        // A number outside the range of its type, such as 300 or -1 for SQL_TINYINT, falls through
        // to the 64-bit form at the end instead of being cut.
        if (type == SQL_TINYINT && std::in_range<std::uint8_t>(number)) {
            return convert(ValueSource::of(static_cast<std::uint8_t>(number)));
        }
        if (type == SQL_SMALLINT && std::in_range<SQLSMALLINT>(number)) {
            return convert(ValueSource::of(static_cast<SQLSMALLINT>(number)));
        }
        if (type == SQL_INTEGER && std::in_range<SQLINTEGER>(number)) {
            return convert(ValueSource::of(static_cast<SQLINTEGER>(number)));
        }
        return convert(ValueSource::of(number));
    }
    Status operator()(const std::u16string& text) const {
        return convert(ValueSource::text(bytesOf(text.data(), text.size() * sizeof(char16_t)), codePageUtf16Le));
    }
    Status operator()(float number) const { return convert(ValueSource::of(number)); }
    Status operator()(double number) const { return convert(ValueSource::of(number)); }
    Status operator()(const std::vector<std::byte>& bytes) const { return convert(ValueSource::binary(bytes)); }

    Status convert(const ValueSource& value) const { return statement.convertColumnToC(column, cType, output, value); }

    BaseStatement& statement;
    SQLUSMALLINT column;
    SQLSMALLINT cType;
    const BaseOutString& output;
};

} // namespace

bool BaseCatalogInfoW::nextRow() {
    return moveToRow(currentRow_ + 1) == SQL_ROW_SUCCESS;
}

// Row 0 is accepted and goes back before the first row. A row past the end leaves the position
// alone: on row 3 of 3, `nextRow` asks for row 4, fails, and row 3 stays current.
SQLUSMALLINT BaseCatalogInfoW::moveToRow(std::size_t row) {
    if (row > rows.size()) {
        return SQL_ROW_NOROW;
    }
    currentRow_ = row;
    return SQL_ROW_SUCCESS;
}

Status BaseCatalogInfoW::getColumnValue(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType,
                                        const BaseOutString& output) const {
    if (currentRow_ == 0) {
        return fail(Error::InvalidCursorState);
    }
    const CatalogRow& row = rows[currentRow_ - 1];
    const CellConverter converter{statement, column, cType, output};
    // This test must come before any access to the cell, because the row subtracts 1 from the
    // column number without checking it. Column 0 and columns past the end read as NULL.
    if (column == 0 || column > row.columnCount() || isHiddenByWorkaround(statement.connection(), kind, column)) {
        return converter(std::monostate());
    }
    if (kind == CatalogKind::Statistics && column == StatisticsColumn::AscOrDesc && row.text(column).size() == 1 &&
        wantsNarrowSortOrder(statement.connection(), cType, output)) {
        const auto letter = static_cast<char>(row.text(column).front());
        output.setText({&letter, 1}, 1);
        return Status::Ok;
    }
    return std::visit(converter, row.cell(column));
}

Status BaseStatement::getCatalogColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) {
    // The framework's private C type is turned into SQL_C_WCHAR here. The scope object lives until
    // the conversion has returned, so the wide encoding is UTF-16 for just this one value.
    if (cType == cTypeUtf16) {
        const Utf16Scope utf16(*this);
        return catalogInfoOf(*this).getColumnValue(*this, column, SQL_C_WCHAR, output);
    }
    return catalogInfoOf(*this).getColumnValue(*this, column, cType, output);
}

} // namespace vantorel
