#include "bench/client_threads.h"

#include <sys/socket.h>

namespace vantorel::bench {

ClientThreads::ClientThreads(Service serve) : serve_(std::move(serve)), listener_(listenOnLoopback(port_)) {
    acceptor_ = std::thread([this] { acceptClients(); });
}

ClientThreads::~ClientThreads() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    acceptor_.join();
    const std::lock_guard lock(mutex_);
    for (std::thread& client : clients_) {
        client.join();
    }
}

void ClientThreads::acceptClients() {
    for (;;) {
        Descriptor client = acceptClient(listener_);
        if (client.get() < 0) {
            return;
        }
        const std::lock_guard lock(mutex_);
        clients_.emplace_back([this, fd = client.release()] { serve_(Descriptor(fd)); });
    }
}

} // namespace vantorel::bench
