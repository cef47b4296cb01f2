#include "support/os/threads.h"

#include "support/errors/catalog.h"
#include "support/errors/errors.h"
#include "support/os/messages.h"

#include <algorithm>
#include <unistd.h>

namespace vantorel {

std::size_t bosGetLogicalProcessorCount() {
    return static_cast<std::size_t>(std::max(sysconf(_SC_NPROCESSORS_CONF), 1L));
}

int UtlThreadCreate(void* (*body)(void*), void* argument, pthread_t& thread) {
    return pthread_create(&thread, nullptr, body, argument);
}

Status UtlThreadCreateFail(int code) {
    constexpr int unknownReason = -1;
    if (code == 0) {
        return Status::Ok;
    }
    const CatalogText pattern =
        winGetString(code == unknownReason ? OsMessage::ThreadsUnavailable : OsMessage::ThreadStartCode);
    ZoParamStringW reason;
    if (failed(reason.initialize(pattern.view())) || failed(reason.setParam(code))) {
        return fail(SqlState::General, OsMessage::CannotStartThread, DecimalTextW(code).view());
    }
    return fail(SqlState::General, OsMessage::CannotStartThread, reason);
}

void UtlThreadExit(void* result) {
    pthread_exit(result);
}

} // namespace vantorel
