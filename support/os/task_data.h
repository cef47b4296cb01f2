#pragma once

// What the library keeps for the process and for each thread. Process-wide objects are typed statics of the rooms that
// own them, and posting errors needs no registration.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace vantorel {

/// The process-wide data needs no setting up.
constexpr bool zevPerTaskInit() {
    return true;
}

constexpr bool zevIsTaskInit() {
    return true;
}

/// The number of ODBC environment handles that are alive; the framework keeps it.
[[nodiscard]] std::atomic<std::size_t>& liveEnvironmentCount();

/// Drops the cached profile files unless an environment is alive. Defined with the profile files.
void zevPerTaskTerm();

/// The record of a registered thread. It keeps its address while the library is loaded, and goes to another thread
/// once its last registration has ended.
class ZoThreadInfo {
public:
    static constexpr std::size_t slotCount = 8;

    [[nodiscard]] bool isDeleted() const { return useCount_ == 0; }
    /// Ends one registration, from any thread.
    void lockedDecrementCount();

private:
    friend bool zevPerThreadInit();
    friend ZoThreadInfo* findThreadInfo(pthread_t thread);
    friend void** zevGetPerThreadDataAddress(std::size_t slot);

    void initialize(pthread_t thread);

    ZoThreadInfo* next_ = nullptr;
    std::atomic<pthread_t> threadId_{};
    std::array<void*, slotCount> data_{};
    std::atomic<std::uint32_t> useCount_ = 0;
};

/// Registers the calling thread once more; false, with nothing posted, when memory runs out.
[[nodiscard]] bool zevPerThreadInit();
void zevPerThreadTerm();

/// Null for a thread that is not registered. It takes no lock.
[[nodiscard]] ZoThreadInfo* findThreadInfo(pthread_t thread = pthread_self());

/// The calling thread's slots, which start out null. A thread that is not registered has none.
[[nodiscard]] void** zevGetPerThreadDataAddress(std::size_t slot);
[[nodiscard]] void* zevGetPerThreadData(std::size_t slot);
void zevSetPerThreadData(std::size_t slot, void* value);

} // namespace vantorel
