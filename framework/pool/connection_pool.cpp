/*
 * Keeps the connections of one pool as entries in a deque that grows up to a maximum and reuses
 * emptied entries instead of removing them. Searches and counts walk the entries by their state. A
 * search does not change the state of what it finds, so the caller must do so before it gives up
 * the lock, or the next search may return the same entry.
 */
#include "framework/pool/connection_pool.h"

#include <algorithm>

namespace vantorel {

using enum PoolEntry::State;

void PoolEntry::handOut(const BaseConnection& connection) {
    state = InUse;
    member = &connection;
    lastHandOut = PoolClock::now();
}

void PoolEntry::clear() {
    state = Empty;
    member = nullptr;
    marked = false;
    warnings.clear();
}

BaseConnPool::BaseConnPool(const ConnectionOptions& ofFirstConnection)
    : waitLimit(ofFirstConnection.timeouts.login), options_(ofFirstConnection.pooling) {}

Status BaseConnPool::setKey(const BaseConnPoolKey& key, std::u16string_view completedString) {
    function_ = key.function;
    checksum_ = key.checksum;
    RETURN_IF_FAILED(keyText_.store(key.text));
    return completedString_.store(completedString);
}

bool BaseConnPool::hasKey(const BaseConnPoolKey& key) const {
    ZoMemoryBuffer text;
    // The cheap tests come first, so the stored text is revealed only when they match. The text
    // then decides, as checksums can collide.
    return key.checksum == checksum_ && key.function == function_ && succeeded(keyText_.reveal(text)) &&
           text.text() == key.text;
}

PoolEntry* BaseConnPool::entryOf(const BaseConnection& connection) {
    const std::size_t index = connection.pool.entryIndex;
    // The index alone proves nothing, since the entry may by now belong to another connection.
    return index < entries_.size() && entries_[index].member == &connection ? &entries_[index] : nullptr;
}

template <typename Test>
std::optional<std::size_t> BaseConnPool::findEntry(Test test) {
    const auto index = static_cast<std::size_t>(std::ranges::find_if(entries_, test) - entries_.begin());
    if (index == entries_.size()) {
        // Compares signed with unsigned by value, so a negative maximum counts as reached.
        if (std::cmp_greater_equal(index, options_.maxPoolSize)) {
            return std::nullopt;
        }
        entries_.emplace_back();
    }
    return index;
}

template <typename Test>
std::int32_t BaseConnPool::countEntries(Test test) const {
    return static_cast<std::int32_t>(std::ranges::count_if(entries_, test));
}

std::optional<std::size_t> BaseConnPool::findAvailableEntry() {
    return findEntry(
        [](const PoolEntry& entry) { return entry.state == Empty || (entry.state == Idle && !entry.marked); });
}

std::optional<std::size_t> BaseConnPool::findEmptyEntry() {
    return findEntry([](const PoolEntry& entry) { return entry.state == Empty; });
}

PoolEntry* BaseConnPool::findEntryToClose(PoolClock::time_point now) {
    const std::chrono::seconds idleLimit(options_.loadBalanceTimeout);
    // The minimum and the age limit protect only unmarked entries. With a minimum of 2 and a limit
    // of 30 seconds, a pool of three may lose an entry handed out 31 seconds ago, but a pool of
    // two may not.
    const bool mayShrink = idleLimit.count() > 0 && figures().size > options_.minPoolSize;
    const auto found = std::ranges::find_if(entries_, [&](const PoolEntry& entry) {
        return entry.state == Idle && (entry.marked || (mayShrink && now - entry.lastHandOut > idleLimit));
    });
    return found != entries_.end() ? &*found : nullptr;
}

bool BaseConnPool::isBelowMinimum() const {
    // Reserved entries count here, unlike in `figures`, so connections still being made are not
    // asked for twice.
    return countEntries([](const PoolEntry& entry) { return entry.state != Empty; }) < options_.minPoolSize;
}

void BaseConnPool::markForClosing() {
    for (PoolEntry& entry : entries_) {
        // Also clears the mark on entries that hold no connection yet.
        entry.marked = entry.holdsConnection();
    }
}

PoolFigures BaseConnPool::figures() const {
    return {.size = countEntries(&PoolEntry::holdsConnection),
            .inUse = countEntries([](const PoolEntry& entry) { return entry.state == InUse; }),
            .minimumSize = options_.minPoolSize,
            .maximumSize = options_.maxPoolSize};
}

} // namespace vantorel
