#include "support/os/semaphore.h"

#include <algorithm>
#include <cerrno>
#include <sys/sem.h>

namespace vantorel {

ZoSemaphore::ZoSemaphore() {
    constexpr int processShared = 1;
    sem_init(&semaphore_, processShared, 1);
}

ZoSemaphore::~ZoSemaphore() {
    sem_destroy(&semaphore_);
}

void ZoSemaphore::lock() {
    while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
    }
}

void ZoSemaphore::unlock() {
    sem_post(&semaphore_);
}

Status zoSemaphoreEnter(ZoSemaphoreSlot& slot) {
    if (slot.disabled) {
        return Status::Ok;
    }
    if (!slot.semaphore) {
        slot.semaphore = ramMake<ZoSemaphore>();
        if (!slot.semaphore) {
            return Status::Failed;
        }
    }
    slot.semaphore->lock();
    return Status::Ok;
}

void zoSemaphoreExit(ZoSemaphoreSlot& slot) {
    if (!slot.disabled && slot.semaphore) {
        slot.semaphore->unlock();
    }
}

ZoSemaphoreInfo::~ZoSemaphoreInfo() {
    for (const Set& set : sets_) {
        semctl(set.identifier, 0, IPC_RMID);
    }
}

bool ZoSemaphoreInfo::availableSemaphore() const {
    return std::any_of(sets_.begin(), sets_.end(), [](const Set& set) { return set.used < set.capacity; });
}

std::unique_ptr<ZoSemaphore> ZoSemaphoreInfo::remove(const ZoSemaphore& semaphore) {
    for (std::size_t index = 0; index < semaphores_.size(); ++index) {
        if (semaphores_[index].get() == &semaphore) {
            return semaphores_.removeAtIndex(index);
        }
    }
    return nullptr;
}

} // namespace vantorel
