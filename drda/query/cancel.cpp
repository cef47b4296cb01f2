#include "drda/query/cancel.h"

#include "drda/session/communication.h"
#include "drda/session/login_request.h"
#include "support/errors/errors.h"

namespace vantorel {

void NrqCancel::interrupt(DrdaCommunication& session, std::uint32_t timeoutSeconds) {
    sent_.store(false, std::memory_order_release);
    if (!session.profile.interruptSupported) {
        return;
    }
    // The running call reports how it ended; nothing of the cancel's own reaches the application.
    const PrivateErrorList ignored;
    const bool delivered = catchOutOfMemory(Status::Failed, [&] {
                               return interruptRunningRequest(session, timeoutSeconds);
                           }) == Status::Ok;
    sent_.store(delivered, std::memory_order_release);
}

} // namespace vantorel
