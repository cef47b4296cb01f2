#include "support/os/task_data.h"

#include "support/base/critical_section.h"

#include <new>

namespace vantorel {
namespace {

/// Guards registration and the use counts. Readers need no lock: a record is complete before it is linked, and stays.
constinit ZoCriticalSection ThreadListLock;
constinit std::atomic<ZoThreadInfo*> threadList = nullptr;

} // namespace

std::atomic<std::size_t>& liveEnvironmentCount() {
    static constinit std::atomic<std::size_t> count = 0;
    return count;
}

void ZoThreadInfo::initialize(pthread_t thread) {
    data_ = {};
    threadId_ = thread;
    useCount_ = 1;
}

void ZoThreadInfo::lockedDecrementCount() {
    const CriticalSectionGuard guard(ThreadListLock);
    if (!isDeleted()) {
        --useCount_;
    }
}

ZoThreadInfo* findThreadInfo(pthread_t thread) {
    ZoThreadInfo* record = threadList;
    while (record != nullptr && (record->isDeleted() || pthread_equal(record->threadId_, thread) == 0)) {
        record = record->next_;
    }
    return record;
}

bool zevPerThreadInit() {
    const CriticalSectionGuard guard(ThreadListLock);
    if (ZoThreadInfo* const own = findThreadInfo()) {
        ++own->useCount_;
        return true;
    }
    ZoThreadInfo* record = threadList;
    while (record != nullptr && !record->isDeleted()) {
        record = record->next_;
    }
    if (record == nullptr) {
        record = new (std::nothrow) ZoThreadInfo;
        if (record == nullptr) {
            return false;
        }
        record->next_ = threadList;
        threadList = record;
    }
    record->initialize(pthread_self());
    return true;
}

void zevPerThreadTerm() {
    if (ZoThreadInfo* const own = findThreadInfo()) {
        own->lockedDecrementCount();
    }
}

void** zevGetPerThreadDataAddress(std::size_t slot) {
    ZoThreadInfo* const own = findThreadInfo();
    return own != nullptr ? &own->data_[slot] : nullptr;
}

void* zevGetPerThreadData(std::size_t slot) {
    void** const address = zevGetPerThreadDataAddress(slot);
    return address != nullptr ? *address : nullptr;
}

void zevSetPerThreadData(std::size_t slot, void* value) {
    if (void** const address = zevGetPerThreadDataAddress(slot)) {
        *address = value;
    }
}

} // namespace vantorel
