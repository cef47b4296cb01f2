#include "framework/fetch/native_row_change.h"

#include "framework/convert/data_types.h"
#include "framework/fetch/changed_columns.h"
#include "framework/params/bound_value.h"
#include "support/base/scope_exit.h"

#include <algorithm>
#include <vector>

namespace vantorel {
namespace {

void awaitData(BaseStatement& statement, const ChangedColumn& column) {
    statement.rowOperation.pendingColumn = column.number;
    BaseIRDRecord& record = statement.ird().record(column.number);
    if (isLongType(record.type)) {
        const auto usual = static_cast<SQLLEN>(statement.connection().options.defaultLongDataBuffLen);
        record.longDataLimit = column.length == SQL_DATA_AT_EXEC ? std::min(record.length, usual)
                                                                 : SQL_LEN_DATA_AT_EXEC_OFFSET - column.length;
    }
}

Status sendBoundValue(BaseStatement& statement, const ChangedColumn& column) {
    if (column.length == SQL_NULL_DATA) {
        return statement.sendRowColumn(column.number, column.cType, std::nullopt);
    }
    SQLLEN length = column.length;
    RETURN_IF_FAILED(
        resolveInputLength(statement.connection(), column.number, column.cType, column.element.data, length));
    return statement.sendRowColumn(column.number, column.cType,
                                   bytesOf(column.element.data, static_cast<std::size_t>(length)));
}

Status sendColumns(BaseStatement& statement, std::size_t position, bool& needsData) {
    std::vector<ChangedColumn> columns;
    RETURN_IF_FAILED(findChangedColumns(statement, position, columns));
    if (columns.empty()) {
        return fail(Error::DerivedTableMismatch);
    }
    for (const ChangedColumn& column : columns) {
        if (column.number <= statement.rowOperation.pendingColumn) {
            continue;
        }
        needsData = isDataAtExecution(column.length);
        if (needsData) {
            awaitData(statement, column);
            break;
        }
        RETURN_IF_FAILED(sendBoundValue(statement, column));
    }
    return Status::Ok;
}

} // namespace

Status changeRowNatively(BaseStatement& statement, std::size_t position, bool& needsData) {
    RowOperation& operation = statement.rowOperation;
    const bool adds = operation.operation == SQL_ADD;
    if (!operation.nativeChangePending) {
        RETURN_IF_FAILED(adds ? statement.beginRowInsert() : statement.beginRowUpdate());
        operation.nativeChangePending = true;
        operation.pendingColumn = 0;
    }
    ScopeExit abort([&] {
        operation.nativeChangePending = false;
        statement.abortRowChange();
    });
    RETURN_IF_FAILED(sendColumns(statement, position, needsData));
    abort.dismiss();
    if (needsData) {
        return Status::Ok;
    }
    operation.nativeChangePending = false;
    return adds ? statement.finishRowInsert() : statement.finishRowUpdate();
}

Status BaseStatement::sendRowColumn(SQLUSMALLINT column, SQLSMALLINT cType, std::optional<ByteView> value) {
    if (!value) {
        return setRowColumnValue(column, std::nullopt);
    }
    // No byte grows beyond two hexadecimal digits of UTF-16, and no value of a fixed size beyond a digit record.
    std::vector<std::byte> room(value->size() * 2 * sizeof(char16_t) + sizeof(DecimalDigitRecord));
    ValueSource converted;
    RETURN_IF_FAILED(convertColumnValueToSql(column, cType, *value, room, converted));
    return setRowColumnValue(column, converted);
}

} // namespace vantorel
