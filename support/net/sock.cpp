#include "support/net/sock.h"

#include <utility>

namespace vantorel {

ZoSock::ZoSock(ZoProtocolType protocol, ZoSock&& other)
    : protocol_(protocol), ioTimeout_(other.ioTimeout_), postErrors_(other.postErrors()),
      connected_(other.connected_.exchange(false)), log_(std::move(other.log_)) {}

ZoNetStatus ZoSock::readPipeWith(ByteSpan buffer, std::size_t& received, PipeReadOptions options) {
    const bool outer = std::exchange(secretRead_, options.secret);
    const ZoNetStatus status = readPipe(buffer, received, options.wait);
    secretRead_ = outer;
    return status;
}

void ZoSock::logReceived(ByteView data, std::size_t requested) {
    if (secretRead_) {
        log_.logSummary(PacketLogKind::Reading, data.size(), requested);
    } else {
        log_.logDataStream(data, PacketLogKind::Reading, requested);
    }
}

} // namespace vantorel
