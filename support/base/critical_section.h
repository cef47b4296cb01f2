#pragma once

#include <atomic>
#include <mutex>
#include <pthread.h>

namespace vantorel {

enum class ZoCriticalSectionRecursion { Recursive, NonRecursive };

/// The mutex of every global and per-object lock; hold it with `CriticalSectionGuard` or `std::unique_lock`.
/// It is initialised at compile time and has nothing to destroy, so a static one works at any point of loading and
/// unloading.
///
/// A non-recursive section is a word that takes one atomic instruction to take and one to give back while nobody
/// waits for it, since one is taken at each entry into the API; a thread that has to wait sleeps on the word.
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
        recursive_ = kind == ZoCriticalSectionRecursion::Recursive;
        if (recursive_) {
            mutex_ = recursive;
        }
        disabled_ = disabled;
    }

    void lock() {
        if (disabled_) {
            return;
        }
        if (recursive_) [[unlikely]] {
            pthread_mutex_lock(&mutex_);
            return;
        }
        State expected = State::Free;
        if (!state_.compare_exchange_strong(expected, State::Taken, std::memory_order_acquire)) [[unlikely]] {
            waitAndTake();
        }
    }

    [[nodiscard]] bool try_lock() {
        if (disabled_) {
            return true;
        }
        if (recursive_) {
            return pthread_mutex_trylock(&mutex_) == 0;
        }
        State expected = State::Free;
        return state_.compare_exchange_strong(expected, State::Taken, std::memory_order_acquire);
    }

    void unlock() {
        if (disabled_) {
            return;
        }
        if (recursive_) [[unlikely]] {
            pthread_mutex_unlock(&mutex_);
            return;
        }
        if (state_.exchange(State::Free, std::memory_order_release) == State::Awaited) [[unlikely]] {
            state_.notify_one();
        }
    }

private:
    /// `Awaited` once a thread may sleep on the word; the holder that gives it back then wakes one.
    enum class State : int { Free, Taken, Awaited };

    [[gnu::noinline]] void waitAndTake() {
        // The taker marks the word awaited, as it cannot know whether others sleep already.
        while (state_.exchange(State::Awaited, std::memory_order_acquire) != State::Free) {
            state_.wait(State::Awaited, std::memory_order_relaxed);
        }
    }

    std::atomic<State> state_ = State::Free;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    bool recursive_ = false;
    bool disabled_ = false;
};

using CriticalSectionGuard = std::lock_guard<ZoCriticalSection>;

/// The static sections stay enabled on this platform.
inline void zoDisableStaticCriticalSections() {}

} // namespace vantorel
