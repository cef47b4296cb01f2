// The branch verbs on an XA connection that the common frame of the xa functions has found: each is one JAVA_XA
// call whose result the verb maps to an XA code, and recovery reads the server's pending branches.

#include "oracle/xa/xa_connection.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantorel {
namespace {

// Results of the JAVA_XA functions with a meaning of their own.
constexpr std::int32_t branchReadOnly = 24767;
constexpr std::int32_t noSuchBranch = 24756;
constexpr std::int32_t heuristicallyCommitted = 24764;
constexpr std::int32_t heuristicallyRolledBack = 24765;
constexpr std::int32_t heuristicallyMixed = 24766;
constexpr std::int32_t serviceUnavailable = 24762;

/// Oracle errors that say that the server is not available: starting up, shutting down or gone.
constexpr std::array<std::int32_t, 8> serverNotAvailable = {1014, 1033, 1034, 1035, 1071, 1089, 1090, 1092};

constexpr char recoveryQuery[] = "select FORMATID, GLOBALID, BRANCHID from DBA_PENDING_TRANSACTIONS";

/// The server is not there to finish the branch.
bool meansServerUnavailable(std::int32_t code) {
    constexpr std::int32_t firstNetworkError = 469;
    constexpr std::int32_t lastNetworkError = 490;
    return code == serviceUnavailable ||
           std::find(serverNotAvailable.begin(), serverNotAvailable.end(), code) != serverNotAvailable.end() ||
           (code >= firstNetworkError && code <= lastNetworkError);
}

/// The result of a commit or a rollback.
XaCode completionCode(std::int32_t code) {
    switch (code) {
    case 0:
        return XaCode::Ok;
    case noSuchBranch:
        return XaCode::NoSuchBranch;
    case heuristicallyCommitted:
        return XaCode::HeuristicCommit;
    case heuristicallyRolledBack:
        return XaCode::HeuristicRollback;
    case heuristicallyMixed:
        return XaCode::HeuristicMixed;
    default:
        return meansServerUnavailable(code) ? XaCode::ResourceManagerFailed : XaCode::ResourceManagerError;
    }
}

bool namesOwnSessionOnDemand(EnlistMode mode) {
    return mode == EnlistMode::Deferred || mode == EnlistMode::DeferredStarting || mode == EnlistMode::Enlisted;
}

} // namespace

bool TTCXaServer::runCall(const char* callText, const XID& xid, std::initializer_list<std::int32_t> extra,
                          std::int32_t& serverCode, XaCode& failure) {
    std::vector<XaBind> binds(4 + extra.size());
    std::size_t position = 4;
    for (const std::int32_t value : extra) {
        binds[position++].number = value;
    }
    const std::int32_t status = executeXaStmt(callText, xid, binds);
    if (status != 0) {
        failure = mapCallFailure(status);
        if (status != -2) {
            ignoreOutcome(closeXaStmt());
        }
        return false;
    }
    serverCode = binds[0].indicator == -1 ? 0 : binds[0].number;
    lastServerCode = serverCode;
    trace("executeXaStmt", "response from server: ORA-%05d", static_cast<int>(serverCode));
    ignoreOutcome(closeXaStmt());
    return true;
}

XaCode TTCXaServer::start(const XID& xid, long flags) {
    constexpr const char* function = "xa_start";
    if (enlistMode == EnlistMode::LeftActive) {
        trace(function, "unEnlistInXa called with an active transaction");
    }
    if (enlistMode == EnlistMode::Deferred) {
        savedXid = xid;
        tmFlags = flags;
        startDelayed = true;
        trace(function, "Delaying xa_start");
        return XaCode::Ok;
    }
    trace(function, "Issuing xa_start");
    if (xaState != XaBranchState::NoExist && xaState != XaBranchState::Idle) {
        trace(function, "State error, current state: %s", xaStateName(xaState));
        trace(function, "State must be 'XA_NOEXIST' or 'XA_IDLE' for xa_start");
        return XaCode::ProtocolError;
    }
    if (TTCServer* session = xaServer; session != nullptr) {
        trace(function, "server handle: %p", static_cast<void*>(session));
        ignoreOutcome(session->setAutoCommit(0));
    } else {
        trace(function, "Error: Cannot find server handle");
    }
    savedXid = xid;
    std::int32_t serverCode = 0;
    XaCode result = XaCode::Ok;
    if (!runCall("xa_start_new(:2,:3,:4,:5,:6)", xid,
                 {static_cast<std::int32_t>(sessionTimeout), static_cast<std::int32_t>(flags)}, serverCode, result)) {
        return result;
    }
    if (serverCode != 0) {
        // A delayed start that the server refused is still owed: the end issues it on a session of its own.
        return XaCode::ResourceManagerError;
    }
    startDelayed = false;
    xaState = XaBranchState::Active;
    return XaCode::Ok;
}

XaCode TTCXaServer::end(const XID& xid, long flags) {
    constexpr const char* function = "xa_end";
    if (enlistMode == EnlistMode::LeftActive) {
        trace(function, "unenlisted with active transaction");
        enlistMode = EnlistMode::Deferred;
        return XaCode::ResourceManagerFailed;
    }
    if (enlistMode == EnlistMode::Deferred) {
        if (createConnection() != XaCode::Ok) {
            return XaCode::ResourceManagerFailed;
        }
        if (startDelayed) {
            enlistMode = EnlistMode::DeferredStarting;
            trace(function, "Force issue of xa_start");
            const XID delayed = savedXid;
            const XaCode started = start(delayed, tmFlags);
            enlistMode = EnlistMode::Deferred;
            if (started != XaCode::Ok) {
                return restoreAutoCommitAfterEnd(started);
            }
        }
    }
    return restoreAutoCommitAfterEnd(endBranch(xid, flags));
}

XaCode TTCXaServer::endBranch(const XID& xid, long flags) {
    constexpr const char* function = "xa_end";
    XaCode result = XaCode::Ok;
    switch (xaState) {
    case XaBranchState::Active: {
        std::int32_t serverCode = 0;
        if (!runCall("xa_end_new(:2,:3,:4,:5)", xid, {static_cast<std::int32_t>(flags)}, serverCode, result)) {
            break;
        }
        result = serverCode == 0 ? XaCode::Ok : XaCode::ResourceManagerError;
        if (result == XaCode::Ok) {
            xaState = XaBranchState::Idle;
        }
        break;
    }
    case XaBranchState::NoExist:
    case XaBranchState::Idle:
    case XaBranchState::RollbackOnly:
        break;
    case XaBranchState::Prepared:
    case XaBranchState::HeuristicallyCompleted:
        trace(function, "State error, current state: %s", xaStateName(xaState));
        result = XaCode::ProtocolError;
        break;
    }
    return result;
}

XaCode TTCXaServer::restoreAutoCommitAfterEnd(XaCode result) {
    constexpr const char* function = "xa_end";
    // Whatever the end's result, the session commits statement by statement again; a session found dead is left.
    TTCServer* session = xaServer;
    if (session == nullptr) {
        trace(function, "Error: Cannot find server handle");
    } else if (result != XaCode::ResourceManagerFailed) {
        trace(function, "server handle: %p", static_cast<void*>(session));
        ignoreOutcome(session->setAutoCommit(1));
    }
    return result;
}

XaCode TTCXaServer::prepare(const XID& xid) {
    constexpr const char* function = "xa_prepare";
    if (namesOwnSessionOnDemand(enlistMode) && createConnection() != XaCode::Ok) {
        return XaCode::ResourceManagerFailed;
    }
    std::int32_t serverCode = 0;
    XaCode result = XaCode::Ok;
    if (runCall("xa_prepare_new(:2,:3,:4)", xid, {}, serverCode, result)) {
        result = serverCode == 0 ? XaCode::Ok : serverCode == branchReadOnly ? XaCode::ReadOnly : XaCode::NoSuchBranch;
    }
    if (result == XaCode::ResourceManagerError) {
        xaState = XaBranchState::Idle;
    } else if (result == XaCode::Ok) {
        xaState = XaBranchState::Prepared;
    } else if (result != XaCode::ResourceManagerFailed) {
        xaState = XaBranchState::NoExist;
    }
    trace(function, "current xa state: %s", xaStateName(xaState));
    return result;
}

XaCode TTCXaServer::commit(const XID& xid, long flags) {
    const bool stateAccepted = xaState == XaBranchState::Idle || xaState == XaBranchState::Prepared ||
                               xaState == XaBranchState::HeuristicallyCompleted;
    if (namesOwnSessionOnDemand(enlistMode) && createConnection() != XaCode::Ok) {
        return XaCode::ResourceManagerFailed;
    }
    const std::int32_t onePhase = (flags & xaOnePhase) != 0 ? 1 : 0;
    std::int32_t serverCode = 0;
    XaCode result = XaCode::Ok;
    if (runCall("xa_commit_new(:2,:3,:4,:5)", xid, {onePhase}, serverCode, result)) {
        result = completionCode(serverCode);
    }
    if (stateAccepted) {
        if (isHeuristic(result)) {
            xaState = XaBranchState::HeuristicallyCompleted;
        } else if (result == XaCode::Retry) {
            xaState = XaBranchState::Prepared;
        } else if (result != XaCode::ResourceManagerFailed) {
            xaState = XaBranchState::NoExist;
        }
    }
    return result;
}

XaCode TTCXaServer::rollback(const XID& xid) {
    constexpr const char* function = "xa_rollback";
    const bool stateAccepted =
        xaState == XaBranchState::Idle || xaState == XaBranchState::Prepared || xaState == XaBranchState::RollbackOnly;
    if (!stateAccepted) {
        trace(function, "State error, current state: %s", xaStateName(xaState));
    }
    if (namesOwnSessionOnDemand(enlistMode) && createConnection() != XaCode::Ok) {
        return XaCode::ResourceManagerFailed;
    }
    std::int32_t serverCode = 0;
    XaCode result = XaCode::Ok;
    if (runCall("xa_rollback_new(:2,:3,:4)", xid, {}, serverCode, result)) {
        result = completionCode(serverCode);
    }
    if (stateAccepted) {
        if (isHeuristic(result)) {
            xaState = XaBranchState::HeuristicallyCompleted;
        } else if (result != XaCode::ResourceManagerFailed) {
            xaState = XaBranchState::NoExist;
        }
    }
    return result;
}

XaCode TTCXaServer::forget(const XID& xid) {
    if (namesOwnSessionOnDemand(enlistMode) && createConnection() != XaCode::Ok) {
        return XaCode::ResourceManagerFailed;
    }
    std::int32_t serverCode = 0;
    XaCode result = XaCode::Ok;
    if (!runCall("xa_forget_new(:2,:3,:4)", xid, {}, serverCode, result)) {
        return result;
    }
    if (serverCode != 0) {
        return XaCode::ResourceManagerError;
    }
    if (xaState == XaBranchState::HeuristicallyCompleted) {
        xaState = XaBranchState::NoExist;
    }
    return XaCode::Ok;
}

XaCode TTCXaServer::recover(XID* xids, long count, long flags) {
    constexpr const char* function = "xa_recover";
    if (namesOwnSessionOnDemand(enlistMode) && createConnection() != XaCode::Ok) {
        return XaCode::ResourceManagerFailed;
    }
    const bool startScan = (flags & xaStartRecoveryScan) != 0;
    if (!startScan && recoverPosition == -1) {
        trace(function, "Invalid flags: Start recovery scan expected");
        return XaCode::InvalidArguments;
    }
    if (startScan) {
        recoveredXids.clear();
        recoverPosition = -1;
        std::vector<XaBind> noBinds;
        const XID none{};
        const std::int32_t status = executeXaStmt(recoveryQuery, none, noBinds);
        if (status != 0) {
            const XaCode failure = mapCallFailure(status);
            if (status != -2) {
                ignoreOutcome(closeXaStmt());
            }
            return failure;
        }
        long found = 0;
        const std::int32_t fetched = fetchXid(found);
        ignoreOutcome(closeXaStmt());
        if (fetched != 0 && fetched != statusValue(TTCStatus::NoData)) {
            recoveredXids.clear();
            return mapCallFailure(fetched);
        }
        recoverPosition = 0;
    }

    const auto available = static_cast<long>(recoveredXids.size()) - recoverPosition;
    const long copied = std::clamp(std::min(count, available), 0L, count);
    for (long index = 0; index < copied; ++index) {
        const Xido& from = recoveredXids[static_cast<std::size_t>(recoverPosition + index)];
        XID& to = xids[index];
        to.formatID = from.formatID;
        to.gtrid_length = from.gtrid_length;
        to.bqual_length = from.bqual_length;
        std::memcpy(to.data, from.data.data(), static_cast<std::size_t>(from.gtrid_length + from.bqual_length));
    }
    trace(function, "recovered xids (%d):", static_cast<int>(recoverPosition + copied));
    for (long index = 0; index < copied; ++index) {
        ignoreOutcome(tracer.traceXid(function, &xids[index]));
    }
    if ((flags & xaEndRecoveryScan) != 0) {
        trace(function, "Deleting XIDs due to TMENDRSCAN flag");
        recoveredXids.clear();
        recoverPosition = -1;
    } else {
        recoverPosition += copied;
    }
    return static_cast<XaCode>(copied);
}

} // namespace vantorel
