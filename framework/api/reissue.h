#pragma once

// When an exported function calls its operation a second time.

#include "framework/connection/connection.h"

namespace vantorel {

/// Calls once more when the operation asks for it. A second such request is a failure.
template <typename Call>
SQLRETURN reissueOnRequest(const Call& call) {
    SQLRETURN result = call();
    if (result == sqlReissueCall) [[unlikely]] {
        result = call();
    }
    return result == sqlReissueCall ? SQLRETURN{SQL_ERROR} : result;
}

/// Whether the failed call found a connection dead that was fresh from its pool, and has a replacement now. Nothing of
/// the application's has reached the lost one, so the call can be repeated. This holds once for a connection.
bool takePooledFailover(BaseConnection& used, const BaseErrorList& errors);

/// Also calls once more after such a failover. `used` is the connection that the handle has before the call.
template <typename Call>
SQLRETURN reissueAfterFailover(BaseConnection& used, const BaseErrorList& errors, const Call& call) {
    bool isFirstCall = true;
    return reissueOnRequest([&] {
        const SQLRETURN result = call();
        const bool repeats =
            std::exchange(isFirstCall, false) && result == SQL_ERROR && takePooledFailover(used, errors);
        return repeats ? sqlReissueCall : result;
    });
}

} // namespace vantorel
