// SQLNumResultCols, SQLDescribeCol and SQLColAttribute.

#include "framework/convert/data_types.h"
#include "framework/descriptor/field_reader.h"
#include "framework/descriptor/type_properties.h"
#include "framework/statement/statement.h"
#include "support/base/scope_exit.h"

#include <algorithm>
#include <cstdlib>

namespace vantorel {
namespace {

/// The descriptor fields that are column attributes as well.
constexpr SQLSMALLINT sharedFields[] = {
    SQL_DESC_AUTO_UNIQUE_VALUE,
    SQL_DESC_BASE_COLUMN_NAME,
    SQL_DESC_BASE_TABLE_NAME,
    SQL_DESC_CASE_SENSITIVE,
    SQL_DESC_CATALOG_NAME,
    SQL_DESC_FIXED_PREC_SCALE,
    SQL_DESC_LABEL,
    SQL_DESC_LITERAL_PREFIX,
    SQL_DESC_LITERAL_SUFFIX,
    SQL_DESC_LOCAL_TYPE_NAME,
    SQL_DESC_NAME,
    SQL_DESC_NULLABLE,
    SQL_DESC_NUM_PREC_RADIX,
    SQL_DESC_PRECISION,
    SQL_DESC_SCHEMA_NAME,
    SQL_DESC_SEARCHABLE,
    SQL_DESC_TABLE_NAME,
    SQL_DESC_TYPE,
    SQL_DESC_TYPE_NAME,
    SQL_DESC_UNNAMED,
    SQL_DESC_UNSIGNED,
    columnKeyAttribute,
};

void fixColumnSize(BaseIRDRecord& column, const BaseConnection& connection) {
    const IntegerSign sign = column.flags.isUnsigned ? IntegerSign::Unsigned : IntegerSign::Signed;
    const SQLULEN fixedSize =
        connection.getTypeColumnSize(column.type, 0, sign, connection.options.describe.reportBinaryPrecision);
    if (fixedSize != 0 && column.type != sqlVariant) {
        column.precision = static_cast<SQLSMALLINT>(fixedSize);
        column.scale = 0;
        return;
    }
    const bool isUnsupported =
        sqlTypeProperties(column.type).family == TypeFamily::Graphic && !connection.driver.supportsGraphicTypes;
    if (!column.hasType() || (isCharacterOrBinaryType(column.type) && !isUnsupported)) {
        column.scale = 0;
    }
}

SQLSMALLINT typeForApplication(const BaseConnection& connection, SQLSMALLINT type) {
    return connection.isOdbc2() ? odbc2TypeOf(type) : type;
}

/// A timestamp that stops at the hours or the minutes has a negative scale, which is the framework's own affair.
SQLSMALLINT decimalDigitsOf(const BaseIRDRecord& column) {
    return column.type == SQL_TYPE_TIMESTAMP && column.scale < 0 ? SQLSMALLINT{0} : column.scale;
}

struct TypeAndSize {
    SQLSMALLINT type;
    SQLLEN size;
};

/// Character columns beyond a threshold are described as long ones, and those as no shorter than a minimum.
TypeAndSize describeWithThresholds(const BaseIRDRecord& column, const DescribeOptions& options) {
    const SQLLEN size = column.columnSize();
    TypeAndSize described{column.type, size > 0 ? size : column.precision};
    const auto promote = [&](SQLSMALLINT type, std::int64_t threshold, SQLSMALLINT longType, std::int32_t minimum) {
        if (described.type == type && threshold >= 0 && described.size > threshold) {
            described.type = longType;
        }
        if (described.type == longType) {
            described.size = std::max<SQLLEN>(described.size, minimum);
        }
    };
    promote(SQL_VARCHAR, options.varcharThreshold, SQL_LONGVARCHAR, options.minLongVarcharSize);
    promote(SQL_WVARCHAR, options.wVarcharThreshold, SQL_WLONGVARCHAR, options.minWLongVarcharSize);
    return described;
}

/// Applies LongDataDescriptorLimit to a size. `twoEach` says that the size counts two for each element of the value.
SQLLEN limitLongSize(const BaseIRDRecord& column, SQLLEN size, bool twoEach) {
    const std::optional<std::int32_t> limit = column.owner().connection().options.describe.longDataDescriptorLimit;
    if (!limit || !isLongType(column.type) || (twoEach ? size / 2 : size) <= std::abs(*limit)) {
        return size;
    }
    return std::max<SQLLEN>(*limit, 0) * (twoEach ? 2 : 1);
}

SQLLEN transferLength(const BaseIRDRecord& column) {
    if (isCharacterOrBinaryType(column.type)) {
        return column.octetLength;
    }
    const bool lacksSign = sqlTypeProperties(column.type).family == TypeFamily::Decimal &&
                           (column.flags.isUnsigned || column.flags.noSignPosition);
    return bufferLengthForType(column.type, column.precision, column.scale, 0) - (lacksSign ? 1 : 0);
}

/// The attributes that differ from the descriptor field of the same number, or have none.
std::optional<SQLLEN> ownAttribute(BaseIRDRecord& column, SQLUSMALLINT field) {
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        return typeForApplication(column.owner().connection(), column.type);
    case SQL_COLUMN_LENGTH:
        return transferLength(column);
    case SQL_COLUMN_PRECISION:
        return column.columnSize();
    case SQL_COLUMN_SCALE:
    case SQL_DESC_SCALE:
        return decimalDigitsOf(column);
    case SQL_DESC_DISPLAY_SIZE:
        return limitLongSize(column, displaySizeForRecord(column), column.type == SQL_LONGVARBINARY);
    case SQL_DESC_LENGTH:
        return limitLongSize(column, reportedLengthForRecord(column), false);
    case SQL_DESC_OCTET_LENGTH:
        return limitLongSize(column, column.octetLength, column.type == SQL_WLONGVARCHAR);
    case SQL_DESC_UPDATABLE:
        if (column.isUnnamed()) {
            column.updatable = SQL_ATTR_READONLY;
        }
        return column.updatable;
    case columnDriverValueAttribute:
        return column.driverValue;
    default:
        return std::nullopt;
    }
}

std::optional<FieldValue> columnAttribute(BaseIRDRecord& column, std::size_t number, SQLUSMALLINT field) {
    if (const std::optional<SQLLEN> value = ownAttribute(column, field)) {
        return *value;
    }
    const auto id = static_cast<SQLSMALLINT>(field);
    if (std::ranges::find(sharedFields, id) == std::end(sharedFields)) {
        return std::nullopt;
    }
    return findDescriptorField(id)->read(column, number);
}

/// A descriptor function, or a call on another statement, has no way to take a suspended describe up again.
Status describeOutsideCall(BaseStatement& statement) {
    if (statement.resume.isSuspended()) {
        return fail(Error::FunctionSequence);
    }
    const bool wasAsynchronous = std::exchange(statement.options.asyncEnable, false);
    const ScopeExit restore([&] { statement.options.asyncEnable = wasAsynchronous; });
    return statement.describeResultSet();
}

/// Has the result described, and runs the work unless the call is suspended on the way.
template <typename Work>
Status withResultColumns(BaseStatement& statement, Work work) {
    SQLUSMALLINT visible = 0;
    RETURN_IF_FAILED(statement.getResultColumnCount(visible));
    if (statement.resume.isSuspended()) {
        return Status::Ok;
    }
    return statement.result.columnCount != 0 ? work(visible) : fail(Error::NotCursorSpecification);
}

} // namespace

Status BaseStatement::getResultColumnCount(SQLUSMALLINT& count) {
    if (!result.described) {
        RETURN_IF_FAILED(runningFunction() != noFunction ? describeResultSet() : describeOutsideCall(*this));
        if (resume.isSuspended()) {
            return Status::Ok;
        }
        setFixedColumnSizes();
    }
    count = result.visibleColumnCount();
    return Status::Ok;
}

void BaseStatement::setFixedColumnSizes() {
    for (std::size_t column = 1; column <= result.columnCount; ++column) {
        fixColumnSize(ird_->record(column), connection());
    }
}

void BaseStatement::forgetResultDescription() {
    fetchPlan.reset();
    ird_->setDescCount(0);
    result.columnCount = 0;
    result.described = false;
}

SQLRETURN BaseStatement::sqlNumResultCols(SQLSMALLINT* count) {
    return runApi(SQL_API_SQLNUMRESULTCOLS, [&] {
        SQLUSMALLINT visible = 0;
        RETURN_IF_FAILED(getResultColumnCount(visible));
        if (!resume.isSuspended()) {
            storeIfWanted(count, visible);
        }
        return Status::Ok;
    });
}

SQLRETURN BaseStatement::sqlDescribeCol(SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                        SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                                        SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    const auto describe = [&](SQLUSMALLINT visible) {
        if (column > visible) {
            return fail(Error::InvalidDescriptorIndex);
        }
        const BaseIRDRecord& record = ird_->record(column);
        BaseOutString::ofCharacters(name, bufferLength, nameLength)
            .setTextW(record.isUnnamed() ? substituteColumnName(connection(), column) : record.name);
        const TypeAndSize described = describeWithThresholds(record, connection().options.describe);
        storeIfWanted(type, typeForApplication(connection(), described.type));
        storeIfWanted(size, described.size);
        storeIfWanted(decimalDigits, decimalDigitsOf(record));
        storeIfWanted(nullable, record.nullable);
        return Status::Ok;
    };
    return runApi(SQL_API_SQLDESCRIBECOL, [&] { return withResultColumns(*this, describe); });
}

SQLRETURN BaseStatement::sqlColAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                         SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
    const auto answer = [&](SQLUSMALLINT visible) {
        if (field == SQL_DESC_COUNT) {
            storeIfWanted(number, visible);
            return Status::Ok;
        }
        if (column > visible) {
            return fail(Error::InvalidDescriptorIndex);
        }
        // ODBC 2 left the numbers from 1000 up to the drivers.
        const SQLUSMALLINT id = field == SQL_DESC_TYPE && connection().isOdbc2() ? columnKeyAttribute : field;
        auto output = BaseOutString::withShortLength(text, bufferLength, textLength, sizeof(char16_t));
        const std::optional<FieldValue> value = columnAttribute(ird_->record(column), column, id);
        if (!value) {
            return getDriverColumnAttr(column, id, output, number);
        }
        if (const auto* name = std::get_if<std::u16string>(&*value)) {
            output.setTextBytesW(*name);
        } else {
            storeIfWanted(number, std::get<SQLLEN>(*value));
        }
        return Status::Ok;
    };
    return runApi(SQL_API_SQLCOLATTRIBUTE, [&] { return withResultColumns(*this, answer); });
}

} // namespace vantorel
