#include "support/errors/errors.h"
#include "support/tls/ssl_ss.h"

namespace vantorel {

std::unique_ptr<ZoSock> ZoSock::createSocket(ZoProtocolType type) {
    return catchOutOfMemory(nullptr, [type]() -> std::unique_ptr<ZoSock> {
        switch (type) {
        case ZoProtocolType::TcpIp:
            return std::make_unique<ZoTCPIP>();
        case ZoProtocolType::Tls:
            return std::make_unique<ZoSSLSock>();
        case ZoProtocolType::TlsInPackets:
            return std::make_unique<ZoSSLSS>();
        }
        return nullptr;
    });
}

} // namespace vantorel
