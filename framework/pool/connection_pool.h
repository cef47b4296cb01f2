#pragma once

#include "framework/connection/connection.h"
#include "framework/pool/pool_key.h"

#include <chrono>
#include <deque>
#include <optional>

namespace vantorel {

using PoolClock = std::chrono::steady_clock;

/// The place of one connection in a pool.
struct PoolEntry {
    enum class State {
        Empty,
        /// Somebody is making the connection for it.
        Reserved,
        InUse,
        Idle,
        Closing,
    };

    bool holdsConnection() const { return state != State::Empty && state != State::Reserved; }
    void handOut(const BaseConnection& connection);
    void clear();

    State state = State::Empty;
    /// Owned by a handle while it is in use, so this only tells which one it is.
    const BaseConnection* member = nullptr;
    ConnectionPtr idle;
    /// It is closed as soon as nobody uses it.
    bool marked = false;
    PoolClock::time_point lastHandOut;
    /// What the connect warned of; each later user hears it too.
    ZoErrorList warnings;
};

/// The connections that were made with one key. Every call is made under the lock of the pool manager.
class BaseConnPool {
public:
    explicit BaseConnPool(const ConnectionOptions& ofFirstConnection);

    Status setKey(const BaseConnPoolKey& key, std::u16string_view completedString);
    /// A key that cannot be compared for want of memory is another one.
    bool hasKey(const BaseConnPoolKey& key) const;
    /// What SQLDriverConnect gave back to the first connect.
    const StoredSecret& completedString() const { return completedString_; }

    PoolEntry& entry(std::size_t index) { return entries_[index]; }
    /// Null unless the connection is the one in its entry.
    PoolEntry* entryOf(const BaseConnection& connection);

    /// The first entry that is empty or can be handed out.
    std::optional<std::size_t> findAvailableEntry();
    std::optional<std::size_t> findEmptyEntry();
    /// An idle entry that is marked, or too old in a pool above its minimum.
    PoolEntry* findEntryToClose(PoolClock::time_point now);
    bool isBelowMinimum() const;
    void markForClosing();

    PoolFigures figures() const;
    bool resetsOnTake() const { return options_.connectionReset; }

    /// How long a connect waits for an entry; 0 sets no limit.
    std::chrono::seconds waitLimit;

private:
    template <typename Test>
    std::optional<std::size_t> findEntry(Test test);
    template <typename Test>
    std::int32_t countEntries(Test test) const;

    PoolingOptions options_;
    BaseConnPoolKey::Function function_ = BaseConnPoolKey::Function::Connect;
    std::uint32_t checksum_ = 0;
    StoredSecret keyText_;
    StoredSecret completedString_;
    /// Grows towards the maximum size as entries are needed.
    std::deque<PoolEntry> entries_;
};

} // namespace vantorel
