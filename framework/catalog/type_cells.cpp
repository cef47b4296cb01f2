/*
 * Works out the cells of a catalog row that depend on its data type, such as size, buffer length,
 * radix and the datetime subcode. The caller says where these columns stand, so one routine serves
 * results with different layouts. The row is changed in place: the driver's values are the input
 * and are overwritten.
 */
#include "framework/catalog/type_cells.h"

#include "framework/descriptor/type_properties.h"

namespace vantorel {
namespace {

// Unknown nullability gives the empty text, not NULL.
std::u16string_view isNullableText(SQLSMALLINT nullable) {
    if (nullable == SQL_NO_NULLS) {
        return u"NO";
    }
    return nullable == SQL_NULLABLE ? u"YES" : u"";
}

} // namespace

SQLSMALLINT servedTypeOf(const BaseConnection& connection, SQLSMALLINT type) {
    return connection.isOdbc2() ? odbc2TypeOf(type) : type;
}

std::optional<SQLSMALLINT> datetimeSubcodeOf(SQLSMALLINT type) {
    const SQLSMALLINT code = intervalCodeForType(type);
    return code != 0 ? std::optional(code) : std::nullopt;
}

void completeTypeCells(const BaseConnection& connection, CatalogRow& row, const TypeColumns& at,
                       std::int64_t transferSize) {
    // Kept apart from the row because the cell is overwritten below, while the later steps still
    // need the ODBC 3 code. For an ODBC 2 application, 93 becomes 11 there.
    const SQLSMALLINT type = row.smallNumber(at.dataType);
    const SQLSMALLINT digits = row.smallNumber(at.decimalDigits);
    const bool binaryPrecision = connection.options.describe.reportBinaryPrecision;

    // A size of 0 means that the type does not fix one, and the driver's value stays.
    if (const SQLULEN fixedSize = connection.getTypeColumnSize(type, 0, IntegerSign::Unknown, binaryPrecision)) {
        row.setNumber(at.columnSize, static_cast<std::int64_t>(fixedSize));
    }
    row.setNumber(at.bufferLength, bufferLengthForType(type, static_cast<SQLLEN>(transferSize), digits,
                                                       static_cast<SQLLEN>(row.number(at.bufferLength))));
    row.setNumber(at.decimalDigits, decimalDigitsForType(type, digits));
    row.setNullIfEqual(at.decimalDigits, notApplicableInCatalog);
    row.setNumber(at.radix, numPrecRadixForType(type, row.smallNumber(at.radix), binaryPrecision));
    row.setNullIfEqual(at.radix, notApplicableInCatalog);
    row.setNumber(at.dataType, servedTypeOf(connection, type));
    row.setNumber(at.sqlDataType, verboseTypeOf(type));
    row.setNumber(at.datetimeSub, datetimeSubcodeOf(type));
    // A text that the driver has supplied takes precedence over the one derived from its number.
    if (row.isNull(at.isNullable)) {
        row.setText(at.isNullable, isNullableText(row.smallNumber(at.nullable)));
    }
}

} // namespace vantorel
