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
[[gnu::always_inline]] inline void startColumn(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType) {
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
    return column > statement.reading.column && plan.hasColumn(column) && statement.result.showsColumn(column) &&
           plan.column(column).checkedRequest == cType && column > plan.highestBoundColumn(statement);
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

/// Reads a column that `readsOnInColumns` accepts in a row that is readable: one that an earlier call found so, or one
/// that `rowIsPlainlyReadable`. `offersWhole` is false where the driver's whole delivery is known to decline.
[[gnu::always_inline]] inline SQLRETURN readOnInRow(BaseStatement& statement, FetchPlan& plan, SQLUSMALLINT column,
                                                    SQLPOINTER value, SQLLEN capacity, SQLLEN* length,
                                                    bool offersWhole) {
    PlannedColumn& planned = plan.column(column);
    const SQLSMALLINT cType = planned.checkedCType;
    BaseOutString output(value, capacity, length, nullptr, outputTerminatorWidth(statement.connection(), cType));
    startColumn(statement, column, cType);
    if (offersWhole && deliversWhole(statement, plan, planned, column, output)) [[likely]] {
        statement.reading.exhausted = !statement.resume.isSuspended();
        return SQL_SUCCESS;
    }
    BaseErrorList& errors = statement.errors();
    const DiagnosticRow row(errors, statement.cursor.rowsetIndex);
    const DiagnosticColumn place(errors, column);
    return toSqlReturn(deliverChosenPiece(statement, plan, column, cType, output, errors));
}

/// After the driver has declined to deliver a value whole: when it was the first of its row, the first values of later
/// rows are not offered to it. The row and the plan are read anew, as the driver's call came between.
[[gnu::cold]] void noteDeclinedValue(BaseStatement& statement) {
    if (!statement.cursor.rowReadable && statement.fetchPlan != nullptr) {
        static_cast<FetchPlan&>(*statement.fetchPlan).declinesFirstValues = true;
    }
}

/// The common call: one that `readsOnInColumns` accepts in a row that is plainly readable, the first value of a row
/// included, for a value that the driver's delivery puts whole in the buffer as it did when the column was last
/// checked. It posts nothing. False, having changed nothing but maybe the buffer, for any other call, which `getData`
/// then serves.
[[gnu::always_inline]] inline bool readWholeQuietly(BaseStatement& statement, const BaseConnection& connection,
                                                    SQLUSMALLINT column, SQLSMALLINT requested, SQLPOINTER value,
                                                    SQLLEN capacity, SQLLEN* length) {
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
    if (!mayDeliverWhole(plan, planned) || planned.wholeDeliverySettings != DeliverySettings::of(statement, connection))
        [[unlikely]] {
        return false;
    }
    const SQLSMALLINT cType = planned.checkedCType;
    BaseOutString output(value, capacity, length, nullptr, outputTerminatorWidth(connection, cType));
    if (!planned.wholeDelivery.deliver(planned.wholeDelivery.source, output)) [[unlikely]] {
        noteDeclinedValue(statement);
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
        if (readsOnInColumns(statement, plan, column, requested)) [[likely]] {
            if (statement.cursor.rowReadable) [[likely]] {
                return readOnInRow(statement, plan, column, value, capacity, length, true);
            }
            // The first value of a row that the checks of the cursor and of the row would let through without a word,
            // as they did for the row before: a driver that reads a row's values only when the first is asked for
            // comes here for each row.
            if (rowIsPlainlyReadable(statement)) {
                statement.cursor.rowReadable = true;
                return readOnInRow(statement, plan, column, value, capacity, length, !plan.declinesFirstValues);
            }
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

// Its frame holds no array, and the delivery that it calls writes only into the application's buffer: the stack
// protector's check is left to the functions that the rarer calls go on to, which have one.
[[gnu::no_stack_protector]] SQLRETURN BaseStatement::sqlGetData(SQLUSMALLINT column, SQLSMALLINT cType,
                                                                SQLPOINTER value, SQLLEN bufferLength,
                                                                SQLLEN* lengthOrIndicator) {
    return reissueOnRequest([&] {
        return runApi(
            SQL_API_SQLGETDATA,
            [](BaseStatement& statement, SQLUSMALLINT number, SQLSMALLINT type, SQLPOINTER buffer, SQLLEN capacity,
               SQLLEN* length) { return getData(statement, number, type, buffer, capacity, length); },
            [this](const BaseConnection& entered, SQLUSMALLINT number, SQLSMALLINT type, SQLPOINTER buffer,
                   SQLLEN capacity,
                   SQLLEN* length) { return readWholeQuietly(*this, entered, number, type, buffer, capacity, length); },
            column, cType, value, bufferLength, lengthOrIndicator);
    });
}

} // namespace vantorel
