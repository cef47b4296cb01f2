/*
 * Hands connections from handles that are done with them to new connects, and closes the idle ones
 * that their pools give up. A connect calls takeConnection, which may leave it with an idle
 * connection or with a lease on an empty entry; addConnection turns that lease into membership,
 * and giveBack or discard ends the use. One mutex guards the pools and their entries, with two
 * condition variables for the connects that wait and for the maintenance thread. A separate lock
 * guards only the pointer to the running manager.
 */
#include "framework/pool/pool_manager.h"

#include "framework/connect/disconnect.h"
#include "support/base/never_destroyed.h"
#include "support/os/threads.h"

#include <cstdlib>
#include <unistd.h>

namespace vantorel {
namespace {

constexpr std::chrono::seconds maintenancePeriod{10};

constinit ZoCriticalSection instanceLock;

std::shared_ptr<BaseConnPoolManager>& instance() {
    static NeverDestroyed<std::shared_ptr<BaseConnPoolManager>> manager;
    return manager.get();
}

/// No call of the application's covers this, so it takes the one lock that the connection may share with others.
void closeAndDelete(ConnectionPtr connection) {
    const ApiLock lock(lockSharedWithOtherHandles(*connection));
    connection->pool.isPooled = false;
    closeConnection(*connection);
    // The deletion belongs under the lock too; left to the end of the parameter, it would come
    // after the unlock.
    connection.reset();
}

} // namespace

ZoCriticalSection* lockSharedWithOtherHandles(const BaseConnection& connection) {
    return connection.threadCapability() == ThreadCapability::PerDriver ? connection.apiLock() : nullptr;
}

using enum PoolEntry::State;

PoolLease::~PoolLease() {
    if (manager_ != nullptr) {
        manager_->release(*this);
    }
}

void PoolLease::passTo(BaseConnection& connection) {
    connection.pool.isPooled = true;
    connection.pool.poolIndex = poolIndex_;
    connection.pool.entryIndex = entryIndex_;
    // Without a manager the destructor releases nothing; otherwise the end of the lease would
    // empty an entry that is in use.
    manager_ = nullptr;
}

// The copied pointer keeps the manager alive for its caller even if shutdown drops the shared one
// meanwhile.
std::shared_ptr<BaseConnPoolManager> BaseConnPoolManager::running() {
    const CriticalSectionGuard guard(instanceLock);
    return instance();
}

std::shared_ptr<BaseConnPoolManager> BaseConnPoolManager::start() {
    const CriticalSectionGuard guard(instanceLock);
    if (!instance()) {
        auto manager = std::make_shared<BaseConnPoolManager>();
        manager->process_ = getpid();
        // The manager becomes visible only once its thread has been created. After a failure the
        // pointer stays null, and the next call tries again.
        if (succeeded(UtlThreadCreateFail(UtlThreadCreate(runMaintenance, manager.get(), manager->thread_)))) {
            instance() = std::move(manager);
            [[maybe_unused]] static const int registered = std::atexit(stopAtExit);
        }
    }
    return instance();
}

void BaseConnPoolManager::shutdown() {
    std::shared_ptr<BaseConnPoolManager> manager;
    {
        const CriticalSectionGuard guard(instanceLock);
        manager.swap(instance());
    }
    if (manager) {
        manager->stopMaintenance();
        manager->markAllForClosing();
        Lock lock(manager->mutex_);
        while (manager->closeOneConnection(lock)) {
        }
    }
}

/// The thread must not run into the libraries' teardown. The idle connections end with their sockets.
void BaseConnPoolManager::stopAtExit() {
    if (const auto manager = running()) {
        manager->stopMaintenance();
    }
}

void BaseConnPoolManager::stopMaintenance() {
    if (process_ != getpid()) {
        return; // the child of a fork has no such thread
    }
    {
        const Lock lock(mutex_);
        // Setting the flag under the mutex keeps the thread from missing it between its test in
        // maintain and its wait. The exchange lets only the first caller go on, as a thread may be
        // joined only once.
        if (std::exchange(stopping_, true)) {
            return;
        }
    }
    maintenanceWanted_.notify_one();
    entryFreed_.notify_all();
    // The mutex must be free here, because the thread needs it to leave its wait.
    pthread_join(thread_, nullptr);
}

/// Should memory run out outside the barrier of a disconnect, the thread ends rather than the process; the idle
/// connections then wait for their next user or the shutdown.
void* BaseConnPoolManager::runMaintenance(void* manager) {
    ignoreOutcome(catchOutOfMemory([manager] { static_cast<BaseConnPoolManager*>(manager)->maintain(); }));
    return nullptr;
}

void BaseConnPoolManager::maintain() {
    Lock lock(mutex_);
    while (!stopping_) {
        // After a close it looks again at once, so that several connections due together go
        // without a pause. With nothing due it waits up to 10 seconds, giving up the mutex, unless
        // a notification comes first.
        if (!closeOneConnection(lock)) {
            maintenanceWanted_.wait_for(lock, maintenancePeriod);
        }
    }
}

/// The entry stays taken until the session has ended, so that the server never sees more than the pool's maximum.
bool BaseConnPoolManager::closeOneConnection(Lock& lock) {
    const PoolClock::time_point now = PoolClock::now();
    for (const auto& pool : pools_) {
        if (PoolEntry* const entry = pool->findEntryToClose(now)) {
            entry->state = Closing;
            entry->member = nullptr;
            ConnectionPtr connection = std::move(entry->idle);
            lock.unlock();
            closeAndDelete(std::move(connection));
            lock.lock();
            empty(*entry);
            // Other threads may have added a pool while the mutex was free, which can invalidate
            // the loop's iterators, so the search ends here and the caller starts a new one.
            return true;
        }
    }
    return false;
}

Status BaseConnPoolManager::takeConnection(const BaseConnPoolKey& key, PoolLease& lease, TakenConnection& taken,
                                           std::optional<PoolClock::time_point>& deadline) {
    Lock lock(mutex_);
    const std::optional<std::size_t> poolIndex = findPool(key);
    if (!poolIndex) {
        return Status::Ok;
    }
    BaseConnPool& pool = *pools_[*poolIndex];
    std::optional<std::size_t> index;
    const auto isSettled = [&] { return stopping_ || (index = pool.findAvailableEntry()).has_value(); };
    // The deadline is set once and reused by later calls of the same connect. With a limit of 15
    // seconds, a retry after 5 seconds has 10 left; a limit of 0 sets no deadline, and the wait
    // goes on until an entry is found or the manager stops.
    if (!deadline && pool.waitLimit.count() != 0) {
        deadline = PoolClock::now() + pool.waitLimit;
    }
    if (!deadline) {
        entryFreed_.wait(lock, isSettled);
    } else if (!entryFreed_.wait_until(lock, *deadline, isSettled)) {
        return fail(Error::Timeout);
    }
    if (!index) {
        return Status::Ok;
    }
    PoolEntry& entry = pool.entry(*index);
    if (entry.state == Idle) {
        // The string is revealed before the connection moves out, so that a failure here leaves it
        // idle in its entry for another connect.
        RETURN_IF_FAILED(pool.completedString().reveal(taken.completedString));
        taken.warnings.copyErrorsFromList(entry.warnings);
        taken.needsReset = pool.resetsOnTake();
        taken.connection = std::move(entry.idle);
        entry.handOut(*taken.connection);
    }
    claim(lease, *poolIndex, *index);
    return Status::Ok;
}

Status BaseConnPoolManager::addConnection(const BaseConnPoolKey& key, PoolLease& lease, BaseConnection& connection,
                                          std::u16string_view completedString) {
    const Lock lock(mutex_);
    if (!lease) {
        // Several threads may have made the first connect of a key at once.
        const std::size_t poolIndex = findPool(key).value_or(pools_.size());
        if (poolIndex == pools_.size()) {
            auto pool = std::make_unique<BaseConnPool>(connection.options);
            RETURN_IF_FAILED(pool->setKey(key, completedString));
            pools_.push_back(std::move(pool));
        }
        const std::optional<std::size_t> entryIndex = pools_[poolIndex]->findEmptyEntry();
        // passTo is not reached, so the connection does not become a member and its disconnect
        // closes it.
        if (!entryIndex) {
            return Status::Ok;
        }
        claim(lease, poolIndex, *entryIndex);
    }
    PoolEntry& entry = pools_[lease.poolIndex_]->entry(lease.entryIndex_);
    entry.handOut(connection);
    entry.warnings.copyErrorsFromList(connection.errors());
    lease.passTo(connection);
    return Status::Ok;
}

// Search and claim happen under one lock, so that no other thread can take the found entry in
// between. The result is false also when no entry is empty, which ends the caller's loop.
bool BaseConnPoolManager::reserveBelowMinimum(const BaseConnection& member, PoolLease& lease) {
    const Lock lock(mutex_);
    BaseConnPool* const pool = poolOf(member);
    if (pool == nullptr || stopping_ || !pool->isBelowMinimum()) {
        return false;
    }
    const std::optional<std::size_t> index = pool->findEmptyEntry();
    if (index) {
        claim(lease, member.pool.poolIndex, *index);
    }
    return index.has_value();
}

void BaseConnPoolManager::giveBack(ConnectionPtr connection) {
    Lock lock(mutex_);
    PoolEntry* const entry = entryOf(*connection);
    if (entry == nullptr || entry->marked || stopping_) {
        // discard locks the same mutex, which is not recursive.
        lock.unlock();
        discard(std::move(connection));
        return;
    }
    connection->setEnvironment(environment_);
    entry->idle = std::move(connection);
    entry->state = Idle;
    entryFreed_.notify_all();
}

void BaseConnPoolManager::discard(ConnectionPtr connection) {
    // Declared outside the block, the lease ends after closeAndDelete and only then empties the
    // entry; until that point the place still counts as taken.
    PoolLease lease;
    {
        const Lock lock(mutex_);
        if (PoolEntry* const entry = entryOf(*connection)) {
            entry->member = nullptr;
            claim(lease, connection->pool.poolIndex, connection->pool.entryIndex);
        }
    }
    closeAndDelete(std::move(connection));
}

void BaseConnPoolManager::forget(const BaseConnection& connection) {
    const Lock lock(mutex_);
    if (PoolEntry* const entry = entryOf(connection)) {
        empty(*entry);
    }
}

PoolFigures BaseConnPoolManager::figuresOf(const BaseConnection& member) {
    const Lock lock(mutex_);
    const BaseConnPool* const pool = poolOf(member);
    return pool != nullptr ? pool->figures() : PoolFigures{};
}

bool BaseConnPoolManager::wantsBack(const BaseConnection& connection) {
    const Lock lock(mutex_);
    const PoolEntry* const entry = entryOf(connection);
    return entry != nullptr && !entry->marked;
}

void BaseConnPoolManager::setWaitLimit(const BaseConnection& member, std::chrono::seconds limit) {
    const Lock lock(mutex_);
    if (BaseConnPool* const pool = poolOf(member)) {
        pool->waitLimit = limit;
    }
}

void BaseConnPoolManager::markPoolForClosing(const BaseConnection& member) {
    const Lock lock(mutex_);
    if (BaseConnPool* const pool = poolOf(member)) {
        pool->markForClosing();
        maintenanceWanted_.notify_one();
    }
}

void BaseConnPoolManager::markAllForClosing() {
    const Lock lock(mutex_);
    for (const auto& pool : pools_) {
        pool->markForClosing();
    }
    maintenanceWanted_.notify_one();
}

std::optional<std::size_t> BaseConnPoolManager::findPool(const BaseConnPoolKey& key) const {
    for (std::size_t index = 0; index < pools_.size(); ++index) {
        if (pools_[index]->hasKey(key)) {
            return index;
        }
    }
    return std::nullopt;
}

/// The indexes of a connection may be those of a manager that has been shut down since.
PoolEntry* BaseConnPoolManager::entryOf(const BaseConnection& connection) const {
    const std::size_t index = connection.pool.poolIndex;
    return index < pools_.size() ? pools_[index]->entryOf(connection) : nullptr;
}

BaseConnPool* BaseConnPoolManager::poolOf(const BaseConnection& connection) const {
    return entryOf(connection) != nullptr ? pools_[connection.pool.poolIndex].get() : nullptr;
}

// The caller holds the mutex. Only an empty entry is set to Reserved, which keeps other connects
// from finding it; one in another state keeps that state.
void BaseConnPoolManager::claim(PoolLease& lease, std::size_t poolIndex, std::size_t entryIndex) {
    PoolEntry& entry = pools_[poolIndex]->entry(entryIndex);
    if (entry.state == Empty) {
        entry.state = Reserved;
    }
    lease.manager_ = this;
    lease.poolIndex_ = poolIndex;
    lease.entryIndex_ = entryIndex;
}

// It locks the mutex itself, so a lease that still holds an entry must not end in a thread that
// has it locked.
void BaseConnPoolManager::release(const PoolLease& lease) {
    const Lock lock(mutex_);
    empty(pools_[lease.poolIndex_]->entry(lease.entryIndex_));
}

void BaseConnPoolManager::empty(PoolEntry& entry) {
    entry.clear();
    // All waiters are woken because they share one condition variable whatever their pool; a
    // single wake-up could reach a connect that waits for another pool and be lost.
    entryFreed_.notify_all();
}

} // namespace vantorel
