/*
 * Passes failures from the packet layer and the reply readers on to the connection's error
 * handler. Callers of record get a reference even without a handler, so they can fill in details
 * unconditionally.
 */
#include "oracle/ttc/session.h"

namespace vantorel {

TTCError& TTCSession::record(std::int32_t status, std::int32_t nativeError) {
    if (errorHandler_ == nullptr) {
        return TTCErrorHandler::missingHandlerRecord();
    }
    return errorHandler_->record(status, nativeError);
}

void TTCSession::recordFailure(const TnsFailure& failure) {
    TTCError& error = record(failure.status, failure.nativeError);
    // A message named by the failure replaces the one looked up from its status; 0 keeps the
    // latter.
    if (failure.message != 0) {
        error.messageNumber = failure.message;
    }
    if (!failure.text.empty()) {
        ignoreOutcome(error.setText(failure.text));
    }
    if (failure.connectFailure) {
        error.connectFailure = true;
    }
}

void TTCSession::markLatestAsConnectFailure() {
    if (errorHandler_ != nullptr && errorHandler_->getLatestError() != nullptr) {
        errorHandler_->getLatestError()->connectFailure = true;
    }
}

} // namespace vantorel
