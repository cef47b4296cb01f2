#include "drda/query/cancel.h"

#include "drda/connection/buffer_setup.h"
#include "drda/session/communication.h"
#include "drda/session/login_request.h"
#include "drda/session/socket.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"
#include "support/codepage/character_converter.h"
#include "support/errors/errors.h"

namespace vantorel {
namespace {

/// The interrupt's reply is a few short objects: its store keeps nothing of long values.
constexpr std::int64_t noLongDataCache = 0;

/// The second connection: its own socket, buffers and converter, readied as every connection's are, so that nothing
/// of the executing thread's is touched.
Status sendInterrupt(DrdaCommunication& running, std::uint32_t timeoutSeconds) {
    DrdaSocket socket(running.owner != nullptr ? running.owner->baseConnection() : nullptr);
    CharacterConverter converter;
    DrdaNetReadBuffer reader;
    DrdaNetWriteBuffer writer;
    prepareDrdaBuffers(running, socket, reader, writer, &converter, noLongDataCache);
    DrdaCommunication cancel(socket, reader, writer, running.owner);
    return interruptRunningRequest(running, cancel, socket, timeoutSeconds);
}

} // namespace

void NrqCancel::interrupt(DrdaCommunication& session, std::uint32_t timeoutSeconds) {
    sent_.store(false, std::memory_order_release);
    if (!session.profile.interruptSupported) {
        return;
    }
    // The running call reports how it ended; nothing of the cancel's own reaches the application.
    const PrivateErrorList ignored;
    const bool delivered =
        catchOutOfMemory(Status::Failed, [&] { return sendInterrupt(session, timeoutSeconds); }) == Status::Ok;
    sent_.store(delivered, std::memory_order_release);
}

} // namespace vantorel
