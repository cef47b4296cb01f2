#pragma once

#include "bench/bench_table.h"
#include "bench/thread_use.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vantorel::bench {

/// One run of work on threads at once, from their common start.
struct ThreadsRun {
    /// Until the last thread ended.
    double milliseconds = 0;
    /// Of each thread: until its own work ended, and what it used in that time.
    std::vector<double> threadMilliseconds;
    std::vector<ThreadUse> threads;
    /// What the server's threads used together over the run.
    ThreadUse server;
};

/// Runs the work on so many threads at once, each told its number; `server`, when there is one, tells what the
/// server's threads have used so far.
ThreadsRun runOnThreads(std::size_t threads, const std::function<void(std::size_t)>& work,
                        const std::function<ThreadUse()>& server = {});

/// Reads the rows once on each of so many threads at once.
using ThreadsReader = std::function<ThreadsRun(std::size_t threads)>;

/// The line of the driver's connections on `threads` threads against one, beside as many bare readers against one,
/// with what a row cost a reading thread in processor time in each; the detail goes to the error stream. A round runs
/// the four in turn, so that a machine whose speed drifts from second to second slows one thread and several alike;
/// each ratio is the median of the rounds' own.
Line threadsLine(const std::string& driver, const std::string& bareReaders, const ThreadsReader& driverReader,
                 const ThreadsReader& bareReader, std::size_t threads, std::size_t rowsEach);

} // namespace vantorel::bench
