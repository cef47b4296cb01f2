// The JAVA_XA calls on the XA connection's session, the recovery query, and what their statuses and the server's
// errors mean to a transaction manager.

#include "oracle/xa/xa_connection.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace vantorel {
namespace {

// The prefix and suffix turn a call text into a PL/SQL block whose function result lands in :1, so
// "f(:2)" is sent as "begin :1:=JAVA_XA.f(:2); END;".
constexpr std::u16string_view callPrefix = u"begin :1:=JAVA_XA.";
constexpr std::u16string_view callSuffix = u"; END;";
// Measured with the 18-unit prefix but before the 6-unit suffix, so a block with binds can reach
// 508 units.
constexpr std::size_t longestCallText = 502;
constexpr std::size_t longestErrorText = 255;
constexpr auto blockedCallPause = std::chrono::milliseconds(10);
/// A length prefix and one byte more than the longest id, so that a longer one shows by its length rather than
/// arriving cut.
constexpr std::size_t recoveredIdBufferSize = 2 + xaMaxIdLength + 1;

/// The statement could not be made: nothing was sent and there is nothing to close.
constexpr std::int32_t noStatement = -2;
constexpr std::int32_t wouldBlock = statusValue(TTCStatus::WouldBlock);
constexpr std::int32_t timedOut = statusValue(TTCStatus::TimedOut);

// Oracle error numbers with a meaning of their own here.
constexpr std::int32_t notLoggedOn = 1012;
constexpr std::int32_t sessionKilled = 28;
constexpr std::int32_t sessionRemoved = 30006;
constexpr std::int32_t serviceUnavailable = 24762;
constexpr std::int32_t xaTimedOut = 24794;

// Takes TTC statuses and Oracle error numbers alike, because pickXaFailureCode merges both kinds
// into one integer.
bool isConnectionLoss(std::int32_t status) {
    switch (status) {
    case statusValue(TTCStatus::ConnectionLost):
    case statusValue(TTCStatus::NotConnected):
    case notLoggedOn:
    case sessionKilled:
    case sessionRemoved:
    case serviceUnavailable:
        return true;
    default:
        return false;
    }
}

/// The more telling of two failures: a lost connection, then a time-out of the branch, then one of the line, then
/// whichever is set.
std::int32_t pickXaFailureCode(std::int32_t first, std::int32_t second) {
    if (isConnectionLoss(first)) {
        return first;
    }
    if (isConnectionLoss(second)) {
        return second;
    }
    if (first == xaTimedOut || second == xaTimedOut) {
        return xaTimedOut;
    }
    if (first == timedOut || second == timedOut) {
        return timedOut;
    }
    // Zero means no failure, so (0, 942) gives 942. Between two ordinary failures the first
    // argument wins, which makes the argument order matter to the callers.
    return first != 0 ? first : second;
}

} // namespace

// Expects the merged code that executeXaStmt returns. A status that matches none of the special
// cases, noStatement included, becomes ResourceManagerError, which leaves the connection itself in
// good standing with the transaction manager.
XaCode TTCXaServer::mapCallFailure(std::int32_t status) const {
    if (isConnectionLoss(status) || status == xaTimedOut) {
        return XaCode::ResourceManagerFailed;
    }
    // A line time-out counts as a failed resource manager in the deferred modes (Deferred and
    // above), but as an error of the one call when the connection runs in an own-session mode.
    if (status == timedOut) {
        return isDeferred(enlistMode) ? XaCode::ResourceManagerFailed : XaCode::ResourceManagerError;
    }
    return XaCode::ResourceManagerError;
}

// Empties the error handler from the newest record to the oldest and folds the codes into one.
// Newest first, 942 then 1400 gives 942, while 942 then 1012 gives 1012, since a lost connection
// outranks the rest. Returns 0 when there is no handler or no record.
std::int32_t TTCXaServer::oracleError() {
    constexpr const char* function = "oracleError";
    std::int32_t result = 0;
    TTCServer* session = xaServer;
    TTCErrorHandler* handler = session != nullptr ? session->errorHandler() : errorHandler.get();
    if (handler == nullptr) {
        return result;
    }
    for (TTCError* error = handler->getLatestError(); error != nullptr; error = handler->getLatestError()) {
        // The server's own number is preferred; a record without one contributes its TTC status
        // instead.
        const std::int32_t code = error->nativeError != 0 ? error->nativeError : error->status;
        result = pickXaFailureCode(result, code);
        trace(function, "Error Message: %s (%d)",
              asciiForTrace(std::u16string_view(error->getText()).substr(0, longestErrorText)).c_str(), result);
        // Dropping the record is what moves the loop on to the next older one. It also means that
        // a second call finds nothing, so the result has to be kept by the caller.
        handler->dropLatestError();
    }
    trace(function, "rc: %d", result);
    return result;
}

std::int32_t TTCXaServer::processStdErrors(TTCStatus status) {
    constexpr const char* function = "processStdErrors";
    const std::int32_t value = statusValue(status);
    trace(function, "result: %d", value);
    switch (status) {
    case TTCStatus::Ok:
    // These statuses go back unchanged and leave the handler's records in place, so a caller still
    // has to test for a value other than 0.
    case TTCStatus::ReadFailed:
    case TTCStatus::ServerResultMissing:
    case TTCStatus::NoData:
        return value;
    case TTCStatus::WouldBlock:
        // The pause sits here so that the retry loops in executeXaStmt do not spin while the line
        // is busy.
        std::this_thread::sleep_for(blockedCallPause);
        return value;
    default:
        break;
    }
    // The status goes first, so it wins over an ordinary server error, which then shows in the
    // trace alone. A lost connection or a time-out among the server's errors still replaces it: a
    // plain Error with 1012 pending gives 1012.
    const std::int32_t result = pickXaFailureCode(value, oracleError());
    trace(function, "rc: %d", result);
    return result;
}

// Builds the statement, sets its text, binds and executes, stopping at the first failure. Binds
// are either empty, for a plain query, or hold at least four entries: the result, the format id,
// the global id and the branch id, in that order. Apart from the case of noStatement, currentStmt
// stays set on return, so that fetchXid can read from it and closeXaStmt can close it.
std::int32_t TTCXaServer::executeXaStmt(const char* callText, const XID& xid, std::vector<XaBind>& binds) {
    constexpr const char* function = "executeXaStmt";
    trace(function, "proc: %s", callText);
    // The atomic pointer is read once, so that the null check and the new statement see the same
    // value even if the lender takes the session back in between.
    TTCServer* session = xaServer;
    if (session == nullptr) {
        // A lent session has gone back, or none was opened: nothing can be sent.
        trace(function, "Error: Cannot find server handle");
        return statusValue(TTCStatus::NotConnected);
    }
    currentStmt = std::make_unique<TTCStmt>(*session, nullptr);
    if (failed(currentStmt->attachBuffers())) {
        currentStmt.reset();
        trace(function, "rc: %d", noStatement);
        return noStatement;
    }

    std::u16string text;
    const std::string_view call(callText);
    if (!binds.empty()) {
        text = callPrefix;
    }
    // The call texts are ASCII.
    text.append(call.begin(), call.end());
    if (text.size() > longestCallText) {
        return statusValue(TTCStatus::Error);
    }
    if (!binds.empty()) {
        text += callSuffix;
    }
    // Starting from wouldBlock makes the loop run at least once; the same text is then set again
    // until the status is a different one.
    std::int32_t status = wouldBlock;
    while (status == wouldBlock) {
        status = processStdErrors(currentStmt->setSqlText(text, false));
    }
    if (status != 0) {
        trace(function, "Error preparing stmt");
        return status;
    }

    if (!binds.empty()) {
        currentStmt->isPlsql = true;
        // An indicator of -1 marks :1 as null on the way in, since the function's result has no
        // value yet.
        binds[0].indicator = -1;
        binds[1].number = static_cast<std::int32_t>(xid.formatID);
        const auto globalLength = static_cast<std::size_t>(xid.gtrid_length);
        const auto branchLength = static_cast<std::size_t>(xid.bqual_length);
        const auto* data = reinterpret_cast<const std::byte*>(xid.data);
        // The two ids lie back to back in the XID: with lengths 4 and 2, bytes 0 to 3 go to :3 and
        // bytes 4 and 5 to :4. Both lengths must be non-negative and together fit into the data
        // array.
        binds[2].raw.assign(data, data + globalLength);
        binds[3].raw.assign(data + globalLength, data + globalLength + branchLength);
        for (std::size_t index = 0; index < binds.size(); ++index) {
            XaBind& bind = binds[index];
            // Indexes 2 and 3 are the ids, bound as raw bytes; the other entries are 32-bit
            // integers.
            const bool raw = index == 2 || index == 3;
            std::byte* value = raw ? bind.raw.data() : reinterpret_cast<std::byte*>(&bind.number);
            const auto length = static_cast<std::uint32_t>(raw ? bind.raw.size() : sizeof bind.number);
            bind.length = static_cast<std::uint16_t>(length);
            // Positions count from 1, so index 0 is :1. The statement is given the addresses of
            // the value, indicator and length, so the vector must not grow or shrink before the
            // call has run.
            const TTCStatus bound = currentStmt->bindParameter(bind.entry, static_cast<std::uint32_t>(index + 1), value,
                                                               length, raw ? OracleType::Raw : OracleType::Integer,
                                                               &bind.indicator, &bind.length, nullptr, nullptr);
            if (failed(bound)) {
                trace(function, "Error binding");
                return statusValue(bound);
            }
        }
        // The entry is known once the bind has been made. With this direction the function's
        // result arrives in binds[0].number, where the caller reads it.
        binds[0].entry->direction = TTCBind::directionOutput;
    }

    status = wouldBlock;
    while (status == wouldBlock) {
        status = processStdErrors(currentStmt->executeMode1(1, ExecuteMode::Execute));
    }
    // An execute that finds no rows is no failure; for the recovery query, fetchXid then meets the
    // end of data itself.
    if (status == statusValue(TTCStatus::NoData)) {
        status = 0;
    }
    if (status != 0) {
        trace(function, "Error executing stmt");
        return status;
    }
    trace(function, "rc: %d", 0);
    return 0;
}

int TTCXaServer::closeXaStmt() {
    if (!currentStmt) {
        return 0;
    }
    if (xaServer == nullptr) {
        // The session went with the connection that lent it; the statement has nothing left to close.
        currentStmt.reset();
        return 0;
    }
    // The cursor is released only after the result set has closed. If either step fails, the
    // statement is kept and a later call tries again.
    if (failed(currentStmt->closeResultSet()) || failed(currentStmt->releaseCursor())) {
        return -1;
    }
    currentStmt.reset();
    return 0;
}

// Needs the recovery query already executed in currentStmt, with the format id, global id and
// branch id as columns 1 to 3. Rows are appended to recoveredXids without clearing it, so count is
// the total held and not the number of rows just read.
std::int32_t TTCXaServer::fetchXid(long& count) {
    constexpr const char* function = "fetchXid";
    trace(function, "totalCount: %ld", static_cast<long>(recoveredXids.size()));
    std::int32_t formatId = 0;
    std::array<std::byte, recoveredIdBufferSize> globalId{};
    std::array<std::byte, recoveredIdBufferSize> branchId{};
    std::array<std::int16_t, 3> indicators{};
    std::array<std::uint16_t, 3> lengths{};
    std::array<TTCDefine*, 3> defines{};
    const std::uint16_t charset = static_cast<std::uint16_t>(xaServer.load()->clientCharsetId);
    const bool defined =
        !failed(currentStmt->defineColumn(defines[0], 1, reinterpret_cast<std::byte*>(&formatId), sizeof formatId,
                                          OracleType::Integer, charset, 1, &indicators[0], &lengths[0], nullptr,
                                          nullptr, {})) &&
        !failed(currentStmt->defineColumn(defines[1], 2, globalId.data(), recoveredIdBufferSize, OracleType::VarRaw,
                                          charset, 1, &indicators[1], &lengths[1], nullptr, nullptr, {})) &&
        !failed(currentStmt->defineColumn(defines[2], 3, branchId.data(), recoveredIdBufferSize, OracleType::VarRaw,
                                          charset, 1, &indicators[2], &lengths[2], nullptr, nullptr, {}));
    if (!defined) {
        trace(function, "Error defining by position");
        return -1;
    }
    constexpr std::size_t prefix = valuePrefixSize(OracleType::VarRaw);
    std::int32_t result = 0;
    while (true) {
        // Cleared before each fetch, so that a length from the previous row cannot pass for one of
        // this row.
        lengths.fill(0);
        const TTCStatus status = currentStmt->fetchMode1(1);
        if (status == TTCStatus::NoData) {
            trace(function, "TTC_NO_DATA");
            break;
        }
        if (status != TTCStatus::Ok) {
            result = processStdErrors(status);
            result = result == 0 ? -1 : result;
            break;
        }
        // A null column counts as an empty id, whatever its length field says.
        const std::size_t globalLength = indicators[1] == -1 ? 0 : lengths[1];
        const std::size_t branchLength = indicators[2] == -1 ? 0 : lengths[2];
        // The server's lengths are checked before any byte is copied: no identifier is longer than 64 bytes.
        if (globalLength > xaMaxIdLength || branchLength > xaMaxIdLength) {
            trace(function, "recovered xid too long: %d, %d", static_cast<int>(globalLength),
                  static_cast<int>(branchLength));
            // The rows stored before the overlong one stay in recoveredXids and are included in
            // count.
            result = xaCodeValue(XaCode::ResourceManagerError);
            break;
        }
        Xido& recovered = recoveredXids.emplace_back();
        recovered.formatID = formatId;
        recovered.gtrid_length = static_cast<long>(globalLength);
        recovered.bqual_length = static_cast<long>(branchLength);
        // The bytes after the VarRaw length prefix are copied, the branch id directly behind the
        // global one. With lengths 20 and 8 they fill bytes 0 to 19 and 20 to 27, the layout that
        // executeXaStmt splits again.
        std::memcpy(recovered.data.data(), globalId.data() + prefix, globalLength);
        std::memcpy(recovered.data.data() + globalLength, branchId.data() + prefix, branchLength);
    }
    count = static_cast<long>(recoveredXids.size());
    trace(function, "rc = %d", result);
    return result;
}

} // namespace vantorel
