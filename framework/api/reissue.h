#pragma once

// When an exported function calls its operation a second time.

#include "framework/connection/connection.h"

namespace vantorel {

/// Whether the failed call found a connection dead that was fresh from its pool, and has a replacement now. This holds
/// once for a connection. The lost server may still have carried out what reached it, so the call is repeated only
/// when `isRepeatable` says that it changes nothing there; otherwise it keeps its failure, which tells of the new
/// connection.
bool takePooledFailover(BaseConnection& used, const BaseErrorList& errors, bool isRepeatable);

/// Also calls once more after such a failover. `used` is the connection that the handle has before the call;
/// `isRepeatable()` is asked after a failed call whether it may be made again.
template <typename Call, typename Repeatable>
SQLRETURN reissueAfterFailover(BaseConnection& used, const BaseErrorList& errors, const Call& call,
                               const Repeatable& isRepeatable) {
    bool isFirstCall = true;
    return reissueOnRequest([&] {
        const SQLRETURN result = call();
        const bool repeats = std::exchange(isFirstCall, false) && result == SQL_ERROR &&
                             takePooledFailover(used, errors, isRepeatable());
        return repeats ? sqlReissueCall : result;
    });
}

/// For a call that sends nothing of the application's to the server but its settings.
template <typename Call>
SQLRETURN reissueAfterFailover(BaseConnection& used, const BaseErrorList& errors, const Call& call) {
    return reissueAfterFailover(used, errors, call, [] { return true; });
}

} // namespace vantorel
