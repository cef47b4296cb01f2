#pragma once

#include "support/base/array.h"
#include "support/base/status.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace vantorel {

/// Owns a handful of objects, each under a key. They stay at their addresses for as long as the cache lives.
template <typename Key, typename Object>
class KeyedCache {
public:
    Status initialize(std::size_t capacity) { return entries_.setInitialSize(capacity); }

    /// Answers the object, or null when memory is exhausted.
    Object* addAssoc(Key key, std::unique_ptr<Object> object) {
        Object* added = object.get();
        return failed(entries_.add(Entry{std::move(key), std::move(object)})) ? nullptr : added;
    }

    /// Null when there is none.
    template <typename Wanted>
    [[nodiscard]] Object* getHandleForKey(const Wanted& key) const {
        for (const Entry& entry : entries_) {
            if (entry.key == key) {
                return entry.object.get();
            }
        }
        return nullptr;
    }

    template <typename Action>
    void forEach(Action action) {
        for (Entry& entry : entries_) {
            action(*entry.object);
        }
    }

private:
    struct Entry {
        Key key;
        std::unique_ptr<Object> object;
    };

    ZoArray<Entry> entries_;
};

} // namespace vantorel
