#include "support/net/sock.h"

#include <utility>

namespace vantorel {

ZoSock::ZoSock(ZoProtocolType protocol, ZoSock&& other)
    : protocol_(protocol), ioTimeout_(other.ioTimeout_), postErrors_(other.postErrors()),
      connected_(other.connected_.exchange(false)), log_(std::move(other.log_)) {}

} // namespace vantorel
