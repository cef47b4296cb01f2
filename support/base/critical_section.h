#pragma once

#include <mutex>
#include <pthread.h>

namespace vantorel {

enum class ZoCriticalSectionRecursion { Recursive, NonRecursive };

/// The mutex of every global and per-object lock; hold it with `CriticalSectionGuard` or `std::unique_lock`.
/// It is initialised at compile time and has nothing to destroy, so a static one works at any point of loading and
/// unloading.
class ZoCriticalSection {
public:
    constexpr ZoCriticalSection() = default;

    /// A disabled section never locks.
    constexpr explicit ZoCriticalSection(ZoCriticalSectionRecursion kind, bool disabled = false) {
        init(kind, disabled);
    }

    ZoCriticalSection(const ZoCriticalSection&) = delete;
    ZoCriticalSection& operator=(const ZoCriticalSection&) = delete;

    /// Chooses the kind anew. Nobody may hold the section or wait for it.
    constexpr void init(ZoCriticalSectionRecursion kind, bool disabled = false) {
        constexpr pthread_mutex_t recursive = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
        constexpr pthread_mutex_t plain = PTHREAD_MUTEX_INITIALIZER;
        mutex_ = kind == ZoCriticalSectionRecursion::Recursive ? recursive : plain;
        disabled_ = disabled;
    }

    void lock() {
        if (!disabled_) {
            pthread_mutex_lock(&mutex_);
        }
    }

    [[nodiscard]] bool try_lock() { return disabled_ || pthread_mutex_trylock(&mutex_) == 0; }

    void unlock() {
        if (!disabled_) {
            pthread_mutex_unlock(&mutex_);
        }
    }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    bool disabled_ = false;
};

using CriticalSectionGuard = std::lock_guard<ZoCriticalSection>;

/// The static sections stay enabled on this platform.
inline void zoDisableStaticCriticalSections() {}

} // namespace vantorel
