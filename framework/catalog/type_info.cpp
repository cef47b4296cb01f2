// SQLGetTypeInfo.

#include "framework/catalog/catalog_worker.h"
#include "framework/catalog/type_cells.h"
#include "framework/convert/data_types.h"
#include "framework/descriptor/type_properties.h"

#include <algorithm>
#include <cfloat>

namespace vantorel {
namespace {

using Column = TypeInfoColumn;

/// The numbers below it belong to drivers.
constexpr SQLSMALLINT lowestOdbcType = -99;
/// A driver that gives its scales as they are reports this one for none.
constexpr SQLSMALLINT noScale = INT16_MIN;

// Asked only when no row was found, to tell a type that the data source lacks from a code that is
// no type. The range runs from -10 to 12, without 0 for all types and without 11, the ODBC 2
// timestamp, which sqlGetTypeInfo() has translated by then. Types outside the range count if they
// have an interval or datetime code.
bool isKnownType(const BaseConnection& connection, SQLSMALLINT type) {
    if (sqlTypeProperties(type).family == TypeFamily::Graphic) {
        return connection.driver.supportsGraphicTypes;
    }
    return (type >= SQL_WLONGVARCHAR && type <= SQL_VARCHAR && type != SQL_ALL_TYPES && type != SQL_TIMESTAMP) ||
           intervalCodeForType(type) != 0;
}

bool isNumberType(SQLSMALLINT type) {
    const TypeFamily family = sqlTypeProperties(type).family;
    return family == TypeFamily::Integer || family == TypeFamily::Decimal || family == TypeFamily::Floating;
}

bool isEscapePrefix(std::u16string_view prefix) {
    return prefix.starts_with(u"{ts '") || prefix.starts_with(u"{t '") || prefix.starts_with(u"{d '");
}

// Gives NULL where a scale has no meaning. A time type has one only if its maximum is not 0:
// limits 0 and 0 both become NULL, while 0 and 6 stay as they are.
std::optional<SQLSMALLINT> scaleForType(SQLSMALLINT type, SQLSMALLINT scale, SQLSMALLINT maximumScale) {
    switch (sqlTypeProperties(type).family) {
    case TypeFamily::Bit:
    case TypeFamily::Integer:
        return 0;
    case TypeFamily::Decimal:
    case TypeFamily::Timestamp:
    case TypeFamily::Interval:
        return scale;
    case TypeFamily::Time:
        return maximumScale != 0 ? std::optional(scale) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// Takes its rows from the driver's static table if there is one, and otherwise from a query. Both
// kinds go through takeRow(), so the corrections for type, scale and radix are made in one place.
class TypeInfoWorker final : public CatalogWorker {
public:
    explicit TypeInfoWorker(BaseStatement& statement) : CatalogWorker(statement, CatalogKind::TypeInfo) {}

private:
    Status query(bool& hasResult) override {
        const std::span<const TypeTableRow> table = connection().driver.typeTable;
        if (table.empty()) {
            return statement().queryTypeInfo(info().requestedType);
        }
        for (const TypeTableRow& type : table) {
            // takeRow() makes the same test, which the rows of a query need; here it saves
            // building a row only to discard it.
            if (isRequested(type.sqlType)) {
                takeRow(rowForType(type));
            }
        }
        // The sort keeps the order among the rows of one type, which is how closely they match it.
        if (connection().has(Workaround2::ReverseTypeInfoOrder)) {
            std::reverse(info().rows.begin(), info().rows.end());
        }
        // The rows are already in info(), so there is no driver result to read.
        hasResult = false;
        return Status::Ok;
    }

    bool isRequested(SQLSMALLINT type) const {
        return info().requestedType == SQL_ALL_TYPES || info().requestedType == type;
    }

    bool reportsBinaryPrecision() const { return connection().options.describe.reportBinaryPrecision; }

    // A resource number of 0 stands for no text and gives NULL.
    CatalogCell resourceCell(MessageId resource) const {
        return resource.number() != 0 ? CatalogCell(std::u16string(connection().getResourceStringW(resource).view()))
                                      : CatalogCell();
    }

    CatalogRow rowForType(const TypeTableRow& type) const {
        const auto textCell = [](const char16_t* text) { return text != nullptr ? CatalogCell(text) : CatalogCell(); };
        CatalogRow row = newRow();
        row.cell(Column::TypeName) = textCell(type.typeName);
        row.setNumber(Column::DataType, type.sqlType);
        row.setNumber(Column::ColumnSize, type.columnSize);
        row.cell(Column::LiteralPrefix) = textCell(type.literalPrefix);
        row.cell(Column::LiteralSuffix) = textCell(type.literalSuffix);
        // Has to follow the setting of both cells, since it looks at the prefix and replaces the
        // pair. A prefix of {ts ' is reduced to the brace alone, and the suffix to the closing
        // brace.
        if (connection().has(Workaround2::BareEscapeLiteralPrefix) && isEscapePrefix(row.text(Column::LiteralPrefix))) {
            row.setText(Column::LiteralPrefix, u"{");
            row.setText(Column::LiteralSuffix, u"}");
        }
        row.cell(Column::CreateParams) = resourceCell(type.createParams);
        row.setNumber(Column::Nullable, type.nullable);
        row.setNumber(Column::CaseSensitive, type.caseSensitive);
        row.setNumber(Column::Searchable, type.searchable);
        row.setNumber(Column::Unsigned, type.isUnsigned);
        row.setNumber(Column::FixedPrecScale, type.fixedPrecisionScale);
        row.setNumber(Column::AutoUnique, type.autoUnique);
        row.cell(Column::LocalTypeName) = resourceCell(type.localTypeName);
        row.setNumber(Column::MinimumScale, type.minimumScale);
        row.setNumber(Column::MaximumScale, type.maximumScale);
        // May yield the marker for a type without a radix, which takeRow() turns into NULL.
        row.setNumber(Column::Radix, numPrecRadixForType(type.sqlType, std::nullopt, reportsBinaryPrecision()));
        row.setNumber(Column::IntervalPrecision, type.intervalPrecision);
        return row;
    }

    void completeScales(CatalogRow& row, SQLSMALLINT type) const {
        // Read before the loop, which overwrites this cell in its second round. Both limits of a
        // time type are thus judged by the same maximum.
        const SQLSMALLINT maximum = row.smallNumber(Column::MaximumScale);
        for (const SQLUSMALLINT column : {Column::MinimumScale, Column::MaximumScale}) {
            // Such a driver's scales pass unchanged, except that its marker for none becomes NULL.
            if (connection().driver.reportsRawScale) {
                row.setNullIfEqual(column, noScale);
            } else {
                row.setNumber(column, scaleForType(type, row.smallNumber(column), maximum));
            }
        }
    }

    void takeRow(CatalogRow row) override {
        // The ODBC 3 code, kept because the cell may receive the ODBC 2 code below. The request,
        // too, is held as an ODBC 3 code, so the two can be compared directly.
        const SQLSMALLINT type = row.smallNumber(Column::DataType);
        if (!isRequested(type)) {
            return;
        }
        row.setNumber(Column::DataType, servedTypeOf(connection(), type));
        // The size is then counted in bits of the mantissa: 24 for SQL_REAL and 53 for the other
        // floating types, where float and double have the usual IEEE formats.
        if (reportsBinaryPrecision() && sqlTypeProperties(type).family == TypeFamily::Floating) {
            row.setNumber(Column::ColumnSize, type == SQL_REAL ? FLT_MANT_DIG : DBL_MANT_DIG);
        }
        row.setNullIfEqual(Column::ColumnSize, 0);
        // Sign and automatic numbering have a meaning only for numbers; other types get NULL,
        // whatever the driver reported.
        if (!isNumberType(type)) {
            row.setNull(Column::Unsigned);
            row.setNull(Column::AutoUnique);
        }
        completeScales(row, type);
        row.setNumber(Column::SqlDataType, verboseTypeOf(type));
        row.setNumber(Column::DatetimeSub, datetimeSubcodeOf(type));
        row.setNullIfEqual(Column::Radix, notApplicableInCatalog);
        // Only interval types keep their precision.
        if (intervalCodeOfSqlType(type) == 0) {
            row.setNull(Column::IntervalPrecision);
        }
        info().rows.push_back(std::move(row));
    }

    // An empty result is a valid answer for a known type. For any other type it becomes an error,
    // chosen by number: below -99, as with an unknown -150, the code lies in the drivers' range
    // and is reported as not implemented; from -99 up it is an invalid type.
    Status finish() override {
        const SQLSMALLINT type = info().requestedType;
        if (info().rows.empty() && !isKnownType(connection(), type)) {
            return fail(type < lowestOdbcType ? Error::NotImplemented : Error::InvalidSqlType);
        }
        return CatalogWorker::finish();
    }
};

} // namespace

SQLRETURN BaseStatement::sqlGetTypeInfo(SQLSMALLINT type) {
    return runCatalogFunction<TypeInfoWorker>(*this, SQL_API_SQLGETTYPEINFO, [&](CatalogWorker& worker) {
        // An ODBC 2 application asks with its own codes, such as 11 for a timestamp, while rows
        // are matched by ODBC 3 codes, here 93. takeRow() translates back in the rows that are
        // returned.
        worker.info().requestedType = connection().isOdbc2() ? odbc3TypeOf(type) : type;
        return Status::Ok;
    });
}

} // namespace vantorel
