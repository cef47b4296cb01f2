#pragma once

#include "bench/socket_io.h"
#include "bench/thread_use.h"

#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::bench {

/// The listening half of the benchmark's servers: on a free loopback port, each client that comes is served on a
/// thread of its own until it goes; when this is destroyed no more are taken, and it waits for those it has.
/// Constructed last of its owner's members, so that nothing the service uses is missing when the first client comes.
class ClientThreads {
public:
    using Service = std::function<void(Descriptor client)>;

    explicit ClientThreads(Service serve);
    ~ClientThreads();
    ClientThreads(const ClientThreads&) = delete;
    ClientThreads& operator=(const ClientThreads&) = delete;

    int port() const { return port_; }

    /// What all the threads that served a client used so far, those that have ended included.
    ThreadUse served() const;

private:
    /// What a thread of the service leaves behind; those that still run are read as they run.
    struct Served {
        pid_t thread = 0;
        bool ended = false;
        ThreadUse use;
    };

    void acceptClients();
    void serveOne(Descriptor client, Served& served);

    Service serve_;
    // Before the listener, which sets it.
    int port_ = 0;
    Descriptor listener_;
    mutable std::mutex mutex_;
    std::list<Served> served_;
    std::vector<std::thread> clients_;
    std::thread acceptor_;
};

} // namespace vantorel::bench
