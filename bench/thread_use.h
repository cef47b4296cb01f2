#pragma once

#include <string>
#include <sys/types.h>

namespace vantorel::bench {

/// What a thread has used since it began: processor time (and the part of it in the kernel, as the scheduler's ticks
/// divide it), time it was ready to run but waited for a processor, and how often it gave up its processor itself (to
/// wait on a socket or a lock) or had it taken away.
struct ThreadUse {
    double processorMilliseconds = 0;
    double kernelMilliseconds = 0;
    double queuedMilliseconds = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;

    ThreadUse& operator+=(const ThreadUse& other);
    ThreadUse operator-(const ThreadUse& other) const;
};

/// Of the calling thread.
ThreadUse threadUse();

/// Of another thread of this process, while it runs.
ThreadUse threadUse(pid_t thread);

/// The calling thread's identity, as `threadUse` takes it.
pid_t currentThread();

} // namespace vantorel::bench
