#pragma once

#include "framework/pool/connection_pool.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace vantorel {

class BaseConnPoolManager;

/// The claim to one entry of a pool. Unless it has been passed on to a connection, its end empties the entry.
class PoolLease {
public:
    PoolLease() = default;
    PoolLease(const PoolLease&) = delete;
    PoolLease& operator=(const PoolLease&) = delete;
    ~PoolLease();

    explicit operator bool() const { return manager_ != nullptr; }
    /// From now on the connection holds the entry.
    void passTo(BaseConnection& connection);

private:
    friend class BaseConnPoolManager;

    BaseConnPoolManager* manager_ = nullptr;
    std::size_t poolIndex_ = 0;
    std::size_t entryIndex_ = 0;
};

/// An idle connection on its way to a handle.
struct TakenConnection {
    ConnectionPtr connection;
    bool needsReset = false;
    ZoMemoryBuffer completedString;
    ZoErrorList warnings;
};

/// The pools of the process, and the thread that closes the connections that they no longer want. Any thread may call
/// it. Its lock is never held while a connection talks to its server.
class BaseConnPoolManager {
public:
    /// Null before the first pooled connect and after a shutdown.
    static std::shared_ptr<BaseConnPoolManager> running();
    /// The running manager, or a new one; null after a failure.
    static std::shared_ptr<BaseConnPoolManager> start();
    /// Ends the thread and closes the idle connections. Those in use are closed by their own SQLDisconnect.
    static void shutdown();

    /// Waits for an entry of the key's pool, until the deadline that the first of a connect's calls sets from the
    /// pool's wait limit. An idle one comes with its connection; for an empty one the caller makes the connection.
    /// There is no lease while the key has no pool.
    Status takeConnection(const BaseConnPoolKey& key, PoolLease& lease, TakenConnection& taken,
                          std::optional<PoolClock::time_point>& deadline);

    /// Puts a new connection that its handle goes on using into the pool of its key, which is made when there is none.
    /// Without a lease it stays outside a pool that others have filled meanwhile.
    Status addConnection(const BaseConnPoolKey& key, PoolLease& lease, BaseConnection& connection,
                         std::u16string_view completedString);
    /// False once the pool of this member has its minimum size.
    bool reserveBelowMinimum(const BaseConnection& member, PoolLease& lease);

    /// Lets a connection that has left its handle wait in its entry. One that is no longer wanted is closed.
    void giveBack(ConnectionPtr connection);
    /// Closes a connection that has left its handle, and empties its entry.
    void discard(ConnectionPtr connection);
    void forget(const BaseConnection& connection);
    bool wantsBack(const BaseConnection& connection);

    // A connection that is no member is passed over.
    PoolFigures figuresOf(const BaseConnection& member);
    void setWaitLimit(const BaseConnection& member, std::chrono::seconds limit);
    void markPoolForClosing(const BaseConnection& member);

    void markAllForClosing();

private:
    friend class PoolLease;
    using Lock = std::unique_lock<std::mutex>;

    static void* runMaintenance(void* manager);
    static void stopAtExit();
    void maintain();
    void stopMaintenance();
    bool closeOneConnection(Lock& lock);

    std::optional<std::size_t> findPool(const BaseConnPoolKey& key) const;
    BaseConnPool* poolOf(const BaseConnection& connection) const;
    PoolEntry* entryOf(const BaseConnection& connection) const;
    void claim(PoolLease& lease, std::size_t poolIndex, std::size_t entryIndex);
    void release(const PoolLease& lease);
    void empty(PoolEntry& entry);

    /// The driver manager frees its environment at the last disconnect; idle connections belong to this one.
    DummyEnv environment_;
    std::mutex mutex_;
    std::condition_variable entryFreed_;
    std::condition_variable maintenanceWanted_;
    /// A pool keeps its place until the shutdown.
    std::vector<std::unique_ptr<BaseConnPool>> pools_;
    bool stopping_ = false;
    pthread_t thread_{};
    pid_t process_ = 0;
};

/// Null unless all calls into the driver are serialised.
ZoCriticalSection* lockSharedWithOtherHandles(const BaseConnection& connection);

} // namespace vantorel
