#pragma once

#include "support/base/status.h"

#include <atomic>
#include <cstddef>
#include <pthread.h>
#include <type_traits>

namespace vantorel {

[[nodiscard]] inline pthread_t bosGetThreadID() {
    return pthread_self();
}

[[nodiscard]] inline pthread_t UtlThreadGetId() {
    return pthread_self();
}

[[nodiscard]] std::size_t bosGetLogicalProcessorCount();

/// Starts a joinable thread, whose body needs its own `catchOutOfMemory`. Answers 0, or the error number.
[[nodiscard]] int UtlThreadCreate(void* (*body)(void*), void* argument, pthread_t& thread);
/// Posts the error for what `UtlThreadCreate` answered; `Ok` for 0.
Status UtlThreadCreateFail(int code);
[[noreturn]] void UtlThreadExit(void* result);

/// Stores the value and answers the one that it replaced, as one step for all threads.
template <typename Value>
Value atomicThreadExchange(Value& target, std::type_identity_t<Value> value) {
    return std::atomic_ref(target).exchange(value);
}

/// The same for all processes that share the memory.
template <typename Value>
Value atomicTaskExchange(Value& target, std::type_identity_t<Value> value) {
    static_assert(std::atomic_ref<Value>::is_always_lock_free);
    return atomicThreadExchange(target, value);
}

// Services of platforms with cooperative threads. Here threads are started with `UtlThreadCreate` alone.
inline void bosYieldThread(unsigned /*milliseconds*/) {}
inline void boscreth(int /*kind*/, void* /*argument*/) {}

inline Status bosCreateThread() {
    return Status::Failed;
}

} // namespace vantorel
