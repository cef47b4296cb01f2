#pragma once

// Bringing the value of one column of the current row into a buffer, going on where `reading` stands.
// C types are concise ODBC 3 types, with SQL_C_DEFAULT and SQL_ARD_TYPE resolved.

#include "framework/fetch/fetch_plan.h"

namespace vantorel {

enum class ColumnUse {
    /// No further piece will be asked for.
    Bound,
    InPieces,
};

/// Forgets how far the last value was read.
[[gnu::always_inline]] inline void beginColumn(BaseStatement& statement) {
    // The converter goes first, so that a caller's own stores into `reading` after this replace those of the reset.
    if (statement.pendingConverter) [[unlikely]] {
        statement.pendingConverter.reset();
    }
    statement.reading.reset();
}

/// Serves every kind of result, and heeds SQL_ATTR_MAX_LENGTH and the connection's workarounds.
Status deliverColumn(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output,
                     ColumnUse use);

/// For the framework's own readers: the value from its beginning.
Status readColumn(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output);

inline bool isStreamedAs(const PlannedColumn& column, SQLSMALLINT cType) {
    return column.streams && (isTextCType(cType) || cType == SQL_C_BINARY);
}

/// Moves the next piece through the converter of the driver's `getLongData`. `lossWarning` reports a value of which
/// the driver has dropped the end.
Status streamColumn(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, const BaseOutString& output,
                    ColumnUse use, Error lossWarning);

/// For a result whose plan needs no full delivery.
inline Status deliverColumnLean(BaseStatement& statement, FetchPlan& plan, SQLUSMALLINT column, SQLSMALLINT cType,
                                BaseOutString& output, ColumnUse use) {
    if (isStreamedAs(plan.column(column), cType) && statement.canStreamColumn(column)) {
        return streamColumn(statement, column, cType, output, use, Error::General);
    }
    return statement.getColumnData(column, cType, output);
}

/// Whether a record says that the buffer was too small, so that the value has a further piece.
bool announcesFurtherPiece(const ErrorPtr& record);

/// Moves `reading` behind a piece that was cut.
void advanceAfterPiece(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, const BaseOutString& output);

} // namespace vantorel
