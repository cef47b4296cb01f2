#include "bench/client_threads.h"

#include <sys/socket.h>

namespace vantorel::bench {

ClientThreads::ClientThreads(Service serve) : serve_(std::move(serve)), listener_(listenOnLoopback(port_)) {
    acceptor_ = std::thread([this] { acceptClients(); });
}

ClientThreads::~ClientThreads() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    acceptor_.join();
    // No lock: nothing adds to the threads once the acceptor has gone, and each takes the lock as it ends.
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
        Served& served = served_.emplace_back();
        clients_.emplace_back([this, &served, fd = client.release()] { serveOne(Descriptor(fd), served); });
    }
}

void ClientThreads::serveOne(Descriptor client, Served& served) {
    {
        const std::lock_guard lock(mutex_);
        served.thread = currentThread();
    }
    serve_(std::move(client));
    // Under the lock, so that a thread that is not marked ended is one that still runs.
    const std::lock_guard lock(mutex_);
    served.use = threadUse();
    served.ended = true;
}

ThreadUse ClientThreads::served() const {
    const std::lock_guard lock(mutex_);
    ThreadUse total;
    for (const Served& served : served_) {
        // One that has not yet begun has used nothing to speak of.
        if (served.ended) {
            total += served.use;
        } else if (served.thread != 0) {
            total += threadUse(served.thread);
        }
    }
    return total;
}

} // namespace vantorel::bench
