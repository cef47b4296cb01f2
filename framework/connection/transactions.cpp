/*
 * Begins and ends transactions and records in `session.transactionOpen` whether one is open. The
 * flag changes only after the driver's step has succeeded, so a failed commit leaves it set. An
 * explicit end also tells the statements what becomes of their cursors, while the implicit commit
 * only leaves a warning.
 */
#include "framework/connection/connection.h"
#include "framework/connection/messages.h"

namespace vantorel {

SQLRETURN BaseConnection::sqlEndTran(SQLSMALLINT completion) {
    return runApi(SQL_API_SQLTRANSACT, [&] {
        if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
            return fail(Error::InvalidTransactionOperation);
        }
        return endTransactionIfOpen(static_cast<TransactionEnd>(completion));
    });
}

Status BaseConnection::openTransaction() {
    RETURN_IF_FAILED(beginTransaction());
    session.transactionOpen = true;
    return Status::Ok;
}

Status BaseConnection::endTransactionIfOpen(TransactionEnd end) {
    // With autocommit on or nothing open, the call succeeds without reaching the server.
    if (attributes.autocommit || !session.transactionOpen) {
        return Status::Ok;
    }
    std::uint32_t answer = SQL_CB_PRESERVE;
    // Asked before the end, so that a failure here leaves the transaction untouched.
    RETURN_IF_FAILED(getInfoNumber(
        end == TransactionEnd::Commit ? SQL_CURSOR_COMMIT_BEHAVIOR : SQL_CURSOR_ROLLBACK_BEHAVIOR, answer));
    RETURN_IF_FAILED(endTransaction(end));
    // Cleared before the statements are told, since the transaction is over even if one of them
    // fails.
    session.transactionOpen = false;

    const auto behavior = static_cast<CursorBehavior>(answer);
    if (behavior == CursorBehavior::Preserve) {
        return Status::Ok;
    }
    return forEachStatement(
        [behavior](ConnectionStatement& statement) { return statement.onTransactionEnd(behavior); });
}

Status BaseConnection::commitImplicitly() {
    if (session.transactionOpen) {
        RETURN_IF_FAILED(endTransaction(TransactionEnd::Commit));
        session.transactionOpen = false;
        warn(Error::GeneralWarning, ConnectionMessage::TransactionCommitted);
    }
    return Status::Ok;
}

Status BaseConnection::endTransaction(TransactionEnd) {
    return fail(Error::General);
}

Status BaseConnection::enlistInXa() {
    return fail(Error::NotImplemented);
}

Status BaseConnection::unEnlistInXa() {
    return fail(Error::NotImplemented);
}

Status BaseConnection::lockConnection() {
    // The flag must not change between lock and unlock, or the two would not pair.
    if (driver.usesConnectionLock) {
        xaLock_.lock();
    }
    return Status::Ok;
}

Status BaseConnection::unlockConnection() {
    if (driver.usesConnectionLock) {
        xaLock_.unlock();
    }
    return Status::Ok;
}

} // namespace vantorel
