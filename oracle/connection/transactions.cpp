// Commit and rollback, autocommit, the isolation level, and the attributes that talk to the server.

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr std::uint8_t commitFunction = 14;
constexpr std::uint8_t rollbackFunction = 15;
constexpr std::int32_t transactionStillOpen = 1453;

} // namespace

void Or8Connection::addPendingLoadStatement(PendingLoadStatement& statement) {
    if (std::find(pendingLoadStatements.begin(), pendingLoadStatements.end(), &statement) ==
        pendingLoadStatements.end()) {
        pendingLoadStatements.push_back(&statement);
    }
}

void Or8Connection::removePendingLoadStatement(PendingLoadStatement& statement) {
    std::erase(pendingLoadStatements, &statement);
}

Status Or8Connection::endPendingLoads(bool commit) {
    // The statements' loads end first, then those whose statement has gone, the latest first in each list. A failing
    // one stays in its list with those not reached.
    while (!pendingLoadStatements.empty()) {
        PendingLoadStatement& statement = *pendingLoadStatements.back();
        const TTCStatus ended = commit ? statement.finishLoad() : statement.abortLoad();
        statement.clearLoadStarted();
        if (checkTtcResult(ended) != 0) {
            return Status::Failed;
        }
        pendingLoadStatements.pop_back();
    }
    while (!pendingLoadCursors.empty()) {
        PendingDirectPathLoad& load = *pendingLoadCursors.back();
        if (checkTtcResult(commit ? load.finish() : load.abort()) != 0) {
            return Status::Failed;
        }
        ignoreOutcome(freeTtcCursor(load.cursor()));
        pendingLoadCursors.pop_back();
    }
    return Status::Ok;
}

Status Or8Connection::endTransaction(TransactionEnd end) {
    const bool commit = end == TransactionEnd::Commit;
    RETURN_IF_FAILED(endPendingLoads(commit));
    if (!session_) {
        return fail(Error::ConnectionNotOpen);
    }
    if (checkTtcResult(session_->endTransaction(commit ? commitFunction : rollbackFunction)) != 0) {
        return Status::Failed;
    }
    atTransactionStart = true;
    return Status::Ok;
}

Status Or8Connection::setIsolationLevel(SQLUINTEGER level) {
    if (level == isolationLevel_) {
        return Status::Ok;
    }
    const std::u16string_view text = level == SQL_TXN_READ_COMMITTED
                                         ? u"ALTER SESSION SET ISOLATION_LEVEL = READ COMMITTED"
                                         : u"ALTER SESSION SET ISOLATION_LEVEL =   SERIALIZABLE";
    const ErrorMark mark;
    Status outcome = runInternalSql(text);
    if (failed(outcome) && attributes.autocommit && ora.queryAutoCommitOption == 0) {
        const auto records = mark.since();
        const bool stillOpen = !records.empty() && records.back()->nativeError() == transactionStillOpen;
        if (stillOpen && checkTtcResult(session_->endTransaction(commitFunction)) == 0) {
            mark.removeSince();
            outcome = runInternalSql(text);
        }
    }
    RETURN_IF_FAILED(outcome);
    isolationLevel_ = level;
    return Status::Ok;
}

Status Or8Connection::changeEdition(std::u16string_view name) {
    if (connData.serverVersion <= 111999) {
        return fail(Error::NotImplemented);
    }
    RETURN_IF_FAILED(runInternalSql(u"ALTER SESSION SET EDITION = " + editionIdentifier(name)));
    currentEdition = name;
    return Status::Ok;
}

Status Or8Connection::setDriverConnectAttr(SQLINTEGER attribute, const AttributeValue& value) {
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
        // Inside an XA branch the mode takes effect when the connection leaves it.
        (xaEnlisted ? savedAutoCommitOption : autoCommitOption) =
            value.integer32() != SQL_AUTOCOMMIT_OFF ? commitOnExecute : 0;
        return BaseConnection::setDriverConnectAttr(attribute, value);
    case SQL_ATTR_TXN_ISOLATION:
        if (session.connected) {
            RETURN_IF_FAILED(setIsolationLevel(value.integer32()));
        }
        return BaseConnection::setDriverConnectAttr(attribute, value);
    default:
        break;
    }
    const std::u16string text(value.text());
    switch (static_cast<OracleAttribute>(attribute)) {
    case OracleAttribute::CurrentEdition:
        return changeEdition(text);
    case OracleAttribute::ClientInfo:
        RETURN_IF_FAILED(sendClientInfo(text));
        ora.clientInfo = text;
        return Status::Ok;
    case OracleAttribute::Action:
        RETURN_IF_FAILED(sendAction(text));
        ora.action = text;
        return Status::Ok;
    case OracleAttribute::ClientId:
        RETURN_IF_FAILED(sendClientId(text));
        ora.clientId = text;
        return Status::Ok;
    case OracleAttribute::Module:
        RETURN_IF_FAILED(sendModule(text, ora.action));
        ora.module = text;
        return Status::Ok;
    case OracleAttribute::ApplicationName:
    case OracleAttribute::ClientHostName:
    case OracleAttribute::ClientUser:
    case OracleAttribute::ProgramId:
        return fail(Error::InvalidAttribute);
    case OracleAttribute::DatabaseTimeZoneMinutes: {
        const auto minutes = static_cast<std::int32_t>(value.integer32());
        timeZones.databaseHours = static_cast<std::int8_t>(minutes / 60);
        timeZones.databaseMinutes = static_cast<std::int8_t>(minutes % 60);
        return Status::Ok;
    }
    default:
        return BaseConnection::setDriverConnectAttr(attribute, value);
    }
}

} // namespace vantorel
