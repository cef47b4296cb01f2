/*
 * Keeps a prepared statement alive through a parameter array by switching autocommit off where a
 * commit would delete it. `begin` notes whether autocommit has to come back, and `commit` finishes
 * through `end`.
 */
#include "framework/execute/array_transaction.h"

namespace vantorel {

Status autocommitDropsStatements(BaseConnection& connection, bool& drops) {
    // With autocommit off, this value stands and the result is false without a query.
    std::uint32_t behavior = SQL_CB_PRESERVE;
    if (connection.attributes.autocommit) {
        RETURN_IF_FAILED(connection.getInfoNumber(SQL_CURSOR_COMMIT_BEHAVIOR, behavior));
    }
    drops = behavior == SQL_CB_DELETE;
    return Status::Ok;
}

Status ArrayTransaction::begin(BaseConnection& connection) {
    bool isNeeded = false;
    RETURN_IF_FAILED(autocommitDropsStatements(connection, isNeeded));
    if (!isNeeded) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(connection.applyConnectAttr(SQL_ATTR_AUTOCOMMIT, AttributeValue::ofInteger(SQL_AUTOCOMMIT_OFF)));
    // Set only after the switch has worked. Under XA it stays false, so `commit` and `end` do
    // nothing.
    restoresAutocommit_ = connection.session.xa == XaState::None;
    return connection.beginTransactionIfNeeded();
}

Status ArrayTransaction::commit(BaseConnection& connection) {
    if (restoresAutocommit_) {
        const Status committed = connection.endTransaction(TransactionEnd::Commit);
        connection.session.transactionOpen = false;
        RETURN_IF_FAILED(committed);
    }
    return end(connection);
}

Status ArrayTransaction::end(BaseConnection& connection) {
    // Clearing the flag first makes a second `end` harmless.
    if (!std::exchange(restoresAutocommit_, false)) {
        return Status::Ok;
    }
    return connection.applyConnectAttr(SQL_ATTR_AUTOCOMMIT, AttributeValue::ofInteger(SQL_AUTOCOMMIT_ON));
}

} // namespace vantorel
