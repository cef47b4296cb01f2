#pragma once

// SQLCancel interrupts a statement's running request from another thread, over a second connection of its own: the
// executing thread's socket, buffers and converter are never touched, and what both threads see is atomic.

#include <atomic>
#include <cstdint>

namespace vantorel {

class DrdaCommunication;

class NrqCancel {
public:
    /// Sends the interrupt for the request that runs on `session`, on the calling thread. Its diagnostics go to a
    /// private list: nothing reaches the application; `sent` tells how it went. A positive `timeoutSeconds` bounds
    /// the exchange.
    void interrupt(DrdaCommunication& session, std::uint32_t timeoutSeconds);
    /// The last interrupt was delivered and answered.
    bool sent() const { return sent_.load(std::memory_order_acquire); }

    /// The query time-out struck and the engine cancels the statement.
    void markTimedOut() { timedOut_.store(true, std::memory_order_release); }
    bool timedOut() const { return timedOut_.load(std::memory_order_acquire); }
    void clearTimedOut() { timedOut_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> sent_{false};
    std::atomic<bool> timedOut_{false};
};

} // namespace vantorel
