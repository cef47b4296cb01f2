// SQLGetData.

#include "framework/convert/type_rules.h"
#include "framework/descriptor/type_properties.h"
#include "framework/fetch/bookmarks.h"
#include "framework/fetch/column_delivery.h"
#include "framework/fetch/row_diagnostics.h"

#include <algorithm>

namespace vantorel {
namespace {

/// A forward-only cursor's rowset of more than one row, inside which SQLGetData cannot move.
bool readsInsideBlock(const BaseStatement& statement) {
    return statement.cursor.lastRowsetSize > 1 && statement.options.cursorType == SQL_CURSOR_FORWARD_ONLY;
}

Status checkCursorPosition(const BaseStatement& statement) {
    if (!statement.cursor.isOnRowset()) {
        return fail(Error::InvalidCursorState);
    }
    if (readsInsideBlock(statement)) {
        return fail(Error::InvalidCursorPosition);
    }
    return Status::Ok;
}

Status checkColumnNumber(const BaseStatement& statement, const FetchPlan& plan, SQLUSMALLINT column) {
    const bool exists =
        column != 0 ? column <= statement.result.visibleColumnCount() && plan.hasColumn(column)
                    : statement.options.useBookmarks != SQL_UB_OFF && statement.cursorFeatures().hasAnyBookmarks();
    return exists ? Status::Ok : fail(Error::InvalidDescriptorIndex);
}

Status checkColumnOrder(BaseStatement& statement, FetchPlan& plan, SQLUSMALLINT column) {
    std::uint32_t needed = 0;
    if (column <= plan.highestBoundColumn(statement)) {
        needed |= SQL_GD_ANY_COLUMN;
        needed |= statement.ard().record(column).dataPtr != nullptr ? SQL_GD_BOUND : 0;
    }
    if (column < statement.reading.column) {
        needed |= SQL_GD_ANY_ORDER;
    }
    if (needed == 0) [[likely]] {
        return Status::Ok;
    }
    std::uint32_t offered = 0;
    RETURN_IF_FAILED(plan.getDataExtensions(statement, offered));
    return (offered & needed) == needed ? Status::Ok : fail(Error::InvalidDescriptorIndex);
}

Status checkRowStatus(const BaseStatement& statement) {
    const SQLUSMALLINT status = statement.getRowStatus(statement.cursor.rowsetIndex);
    if (status == SQL_ROW_SUCCESS) [[likely]] {
        return Status::Ok;
    }
    switch (status) {
    case SQL_ROW_NOROW:
        return fail(Error::InvalidCursorState);
    case SQL_ROW_DELETED:
    case SQL_ROW_ERROR:
        return fail(Error::InvalidCursorPosition);
    default:
        return Status::Ok;
    }
}

SQLSMALLINT resolveCType(const BaseStatement& statement, const BaseConnection& connection, FetchPlan& plan,
                         SQLUSMALLINT column, SQLSMALLINT cType) {
    if (cType == SQL_ARD_TYPE && column <= statement.ard().count()) [[unlikely]] {
        cType = statement.ard().record(column).conciseType;
    }
    if (cType == SQL_C_DEFAULT) {
        return plan.column(column).defaultCType;
    }
    return connection.isOdbc2() ? odbc3TypeOf(cType) : cType;
}

/// Moves `reading` to the beginning of a column.
void startColumn(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType) {
    beginColumn(statement);
    statement.reading.column = column;
    statement.reading.cType = cType;
}

/// Starts a column afresh unless this call asks for the next piece of the last call's column (`isRepeated`).
Status choosePiece(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, bool isRepeated) {
    ColumnReading& reading = statement.reading;
    if (isRepeated) [[unlikely]] {
        if (reading.cType == cType) {
            return Status::Ok;
        }
        if (reading.piece.offset != 0) {
            return fail(Error::InvalidBufferType);
        }
    }
    startColumn(statement, column, cType);
    return Status::Ok;
}

Status checkConversion(PlannedColumn& planned, SQLUSMALLINT column, SQLSMALLINT cType) {
    if (planned.permittedCType != cType) [[unlikely]] {
        RETURN_IF_FAILED(checkSqlToCConversion(column, planned.sqlType, cType));
        planned.permittedCType = cType;
    }
    return Status::Ok;
}

/// Whether the call asks for a column after the last one in the C type that the column was last asked for: then every
/// check that the call's arguments face has passed for it already, and the value is read from its beginning.
[[gnu::always_inline]] inline bool readsOnInColumns(const BaseStatement& statement, FetchPlan& plan,
                                                    SQLUSMALLINT column, SQLSMALLINT cType) {
    return column > statement.reading.column && plan.hasColumn(column) &&
           column <= statement.result.visibleColumnCount() && plan.column(column).checkedRequest == cType &&
           column > plan.highestBoundColumn(statement);
}

/// `readsOnInColumns`, in a row that an earlier call found readable: then the cursor's checks have passed too.
[[gnu::always_inline]] inline bool readsOnInRow(const BaseStatement& statement, FetchPlan& plan, SQLUSMALLINT column,
                                                SQLSMALLINT cType) {
    return statement.cursor.rowReadable && readsOnInColumns(statement, plan, column, cType);
}

/// Whether the cursor stands on a row that SQLGetData reads without a word: one that `checkCursorPosition` and
/// `checkRowStatus` let through and that the fetch left no warning on.
[[gnu::always_inline]] inline bool rowIsPlainlyReadable(const BaseStatement& statement) {
    return statement.cursor.isOnRowset() && !readsInsideBlock(statement) &&
           statement.getRowStatus(statement.cursor.rowsetIndex) == SQL_ROW_SUCCESS;
}

/// Delivers a piece whose column and C type are settled, and moves `reading` behind it.
[[gnu::always_inline]] inline Status deliverChosenPiece(BaseStatement& statement, FetchPlan& plan, SQLUSMALLINT column,
                                                        SQLSMALLINT cType, BaseOutString& output,
                                                        const BaseErrorList& errors) {
    RETURN_IF_FAILED(plan.needsFullDelivery()
                         ? deliverColumn(statement, column, cType, output, ColumnUse::InPieces)
                         : deliverColumnLean(statement, plan, column, cType, output, ColumnUse::InPieces));

    const std::span<const ErrorPtr> records = errors.records();
    if (!records.empty() && std::any_of(records.begin(), records.end(), announcesFurtherPiece)) [[unlikely]] {
        advanceAfterPiece(statement, column, cType, output);
    } else {
        statement.reading.exhausted = !statement.resume.isSuspended();
    }
    return Status::Ok;
}

/// Notes the driver's delivery of whole values in the C type, for a column whose values may take it.
void askForWholeDelivery(BaseStatement& statement, const FetchPlan& plan, PlannedColumn& planned, SQLUSMALLINT column,
                         SQLSMALLINT cType) {
    const bool mayGoDirect = !plan.needsFullDelivery() && !isStreamedAs(planned, cType);
    planned.wholeDelivery = mayGoDirect ? statement.wholeValueDelivery(column, cType) : BoundColumnDelivery{};
    planned.wholeDeliverySettings = DeliverySettings::of(statement);
}

bool mayDeliverWhole(const FetchPlan& plan, const PlannedColumn& planned) {
    return planned.wholeDelivery && !plan.needsFullDelivery();
}

/// Whether the driver has put the whole value in the buffer, which it does without a diagnostic.
bool deliversWhole(BaseStatement& statement, const FetchPlan& plan, PlannedColumn& planned, SQLUSMALLINT column,
                   const BaseOutString& output) {
    // A driver that had none for the column is not asked again before its C type changes: `getColumnData` serves it
    // as well, only not as directly.
    if (!mayDeliverWhole(plan, planned)) {
        return false;
    }
    if (planned.wholeDeliverySettings != DeliverySettings::of(statement)) [[unlikely]] {
        askForWholeDelivery(statement, plan, planned, column, planned.checkedCType);
        if (!planned.wholeDelivery) {
            return false;
        }
    }
    return planned.wholeDelivery.deliver(planned.wholeDelivery.source, output);
}

/// Reads the next column of a row that `readsOnInRow` accepts.
[[gnu::always_inline]] inline SQLRETURN readOnInRow(BaseStatement& statement, FetchPlan& plan, SQLUSMALLINT column,
                                                    SQLPOINTER value, SQLLEN capacity, SQLLEN* length) {
    PlannedColumn& planned = plan.column(column);
    const SQLSMALLINT cType = planned.checkedCType;
    BaseOutString output(value, capacity, length, nullptr, outputTerminatorWidth(statement.connection(), cType));
    startColumn(statement, column, cType);
    if (deliversWhole(statement, plan, planned, column, output)) [[likely]] {
        statement.reading.exhausted = !statement.resume.isSuspended();
        return SQL_SUCCESS;
    }
    BaseErrorList& errors = statement.errors();
    const DiagnosticRow row(errors, statement.cursor.rowsetIndex);
    const DiagnosticColumn place(errors, column);
    return toSqlReturn(deliverChosenPiece(statement, plan, column, cType, output, errors));
}

/// The common call: one that `readsOnInColumns` accepts in a row that is plainly readable, the first value of a row
/// included, for a value that the driver's delivery puts whole in the buffer as it did when the column was last
/// checked. It posts nothing. False, having changed nothing but maybe the buffer, for any other call, which `getData`
/// then serves.
[[gnu::always_inline]] inline bool readWholeQuietly(BaseStatement& statement, SQLUSMALLINT column,
                                                    SQLSMALLINT requested, SQLPOINTER value, SQLLEN capacity,
                                                    SQLLEN* length) {
    if (statement.fetchPlan == nullptr) [[unlikely]] {
        return false;
    }
    FetchPlan& plan = static_cast<FetchPlan&>(*statement.fetchPlan);
    const bool isFirstInRow = !statement.cursor.rowReadable;
    if (isFirstInRow && (plan.declinesFirstValues || !rowIsPlainlyReadable(statement))) [[unlikely]] {
        return false;
    }
    if (!readsOnInColumns(statement, plan, column, requested)) [[unlikely]] {
        return false;
    }
    PlannedColumn& planned = plan.column(column);
    if (!mayDeliverWhole(plan, planned) || planned.wholeDeliverySettings != DeliverySettings::of(statement))
        [[unlikely]] {
        return false;
    }
    const SQLSMALLINT cType = planned.checkedCType;
    BaseOutString output(value, capacity, length, nullptr, outputTerminatorWidth(statement.connection(), cType));
    if (!planned.wholeDelivery.deliver(planned.wholeDelivery.source, output)) [[unlikely]] {
        plan.declinesFirstValues = plan.declinesFirstValues || isFirstInRow;
        return false;
    }
    statement.cursor.rowReadable = true;
    startColumn(statement, column, cType);
    statement.reading.exhausted = true;
    return true;
}

Status deliverPiece(BaseStatement& statement, FetchPlan& plan, SQLUSMALLINT column, SQLSMALLINT requested,
                    SQLSMALLINT cType, bool isRepeated, BaseOutString& output, const BaseErrorList& errors) {
    RETURN_IF_FAILED(choosePiece(statement, column, cType, isRepeated));
    PlannedColumn& planned = plan.column(column);
    RETURN_IF_FAILED(checkConversion(planned, column, cType));
    if (column != 0 && requested != SQL_ARD_TYPE &&
        (planned.checkedRequest != requested || planned.checkedCType != cType)) {
        planned.checkedRequest = requested;
        planned.checkedCType = cType;
        askForWholeDelivery(statement, plan, planned, column, cType);
    }
    return deliverChosenPiece(statement, plan, column, cType, output, errors);
}

[[gnu::always_inline]] inline SQLRETURN getData(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT requested,
                                                SQLPOINTER value, SQLLEN capacity, SQLLEN* length) {
    if (statement.fetchPlan != nullptr) [[likely]] {
        FetchPlan& plan = static_cast<FetchPlan&>(*statement.fetchPlan);
        if (readsOnInRow(statement, plan, column, requested)) [[likely]] {
            return readOnInRow(statement, plan, column, value, capacity, length);
        }
    }
    if (failed(checkCursorPosition(statement))) {
        return SQL_ERROR;
    }
    FetchPlan& plan = FetchPlan::of(statement);
    if (failed(checkColumnNumber(statement, plan, column))) {
        return SQL_ERROR;
    }
    const BaseConnection& connection = statement.connection();
    const SQLSMALLINT cType = resolveCType(statement, connection, plan, column, requested);
    BaseOutString output(value, capacity, length, nullptr, outputTerminatorWidth(connection, cType));
    if (column == 0 && usesRowNumberBookmarks(statement)) [[unlikely]] {
        return toSqlReturn(deliverRowNumber(statement, cType, output));
    }

    const bool isRepeated = statement.reading.column == column;
    if (!isRepeated && failed(checkColumnOrder(statement, plan, column))) {
        return SQL_ERROR;
    }
    BaseErrorList& errors = statement.errors();
    const DiagnosticRow row(errors, statement.cursor.rowsetIndex);
    if (failed(checkRowStatus(statement))) {
        return SQL_ERROR;
    }
    statement.cursor.rowReadable = true;
    if (isRepeated && statement.reading.exhausted) {
        output.setLength(SQLLEN{0});
        return SQL_NO_DATA;
    }
    const DiagnosticColumn place(errors, column);
    return toSqlReturn(deliverPiece(statement, plan, column, requested, cType, isRepeated, output, errors));
}

} // namespace

SQLRETURN BaseStatement::sqlGetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                                    SQLLEN* lengthOrIndicator) {
    return reissueOnRequest([&] {
        return runApi(
            SQL_API_SQLGETDATA,
            // By value, so that the arguments need no place in memory unless the call takes every step.
            [=, this] { return getData(*this, column, cType, value, bufferLength, lengthOrIndicator); },
            [&] { return readWholeQuietly(*this, column, cType, value, bufferLength, lengthOrIndicator); });
    });
}

} // namespace vantorel
