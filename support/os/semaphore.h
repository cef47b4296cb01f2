#pragma once

#include "support/base/array.h"
#include "support/base/status.h"

#include <cstdint>
#include <memory>
#include <semaphore.h>

namespace vantorel {

/// A process-shared POSIX semaphore that serves as a lock; hold it with `std::lock_guard`. Any thread may unlock it.
class ZoSemaphore {
public:
    ZoSemaphore();
    ZoSemaphore(const ZoSemaphore&) = delete;
    ZoSemaphore& operator=(const ZoSemaphore&) = delete;
    ~ZoSemaphore();

    /// A signal does not end the wait.
    void lock();
    void unlock();

private:
    sem_t semaphore_;
};

/// The place of a semaphore that is made on first use, and again after it was destroyed.
struct ZoSemaphoreSlot {
    std::unique_ptr<ZoSemaphore> semaphore;
    /// No semaphore is wanted: entering and leaving do nothing.
    bool disabled = false;
};

/// The first call on a slot must not race with another.
Status zoSemaphoreEnter(ZoSemaphoreSlot& slot);
void zoSemaphoreExit(ZoSemaphoreSlot& slot);

using SemArray = ZoOwningArray<ZoSemaphore>;

/// Owns System V semaphore sets, which it removes from the system in the end, and the semaphores handed out.
class ZoSemaphoreInfo {
public:
    struct Set {
        std::uint16_t capacity;
        std::uint16_t used;
        int identifier;
    };

    ZoSemaphoreInfo() = default;
    ~ZoSemaphoreInfo();

    [[nodiscard]] ZoArray<Set>& sets() { return sets_; }
    [[nodiscard]] SemArray& semaphores() { return semaphores_; }

    /// Whether a set has room for another semaphore.
    [[nodiscard]] bool availableSemaphore() const;
    /// A POSIX semaphore needs no place in a set.
    void allocateSemaphore(ZoSemaphore& /*semaphore*/) {}
    /// Hands a semaphore back to the caller; null when it is not held here.
    std::unique_ptr<ZoSemaphore> remove(const ZoSemaphore& semaphore);

private:
    ZoArray<Set> sets_;
    SemArray semaphores_;
};

} // namespace vantorel
