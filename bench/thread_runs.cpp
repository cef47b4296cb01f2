/*
 * Times the same work on one thread and on several started together, and tells how many more rows
 * are read and what a row costs a thread. runOnThreads yields one run's elapsed times and thread
 * use; threadsLine collects runs round by round from the two readers it is given. costsOf boils a
 * set of runs down to medians, report prints them, and gainOf compares the rounds pairwise. This
 * rests on at least one run in each set, and on each thread of a run reading the same number of
 * rows, `rowsEach`.
 */
#include "bench/thread_runs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <latch>
#include <thread>

namespace vantorel::bench {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

/// What the runs of one reader on so many threads spent on a row, each figure the median over the runs.
struct RowCosts {
    double milliseconds = 0;
    /// Microseconds a row, of the reading threads: on a processor, and the part of that in the kernel; ready but
    /// queued for a processor; neither, which is waiting on the socket (or on anything else that puts a thread to
    /// sleep).
    double processor = 0;
    double kernel = 0;
    double queued = 0;
    double asleep = 0;
    /// Microseconds a row of the server's processor time.
    double server = 0;
    /// A reading thread's switches in a run.
    double voluntarySwitches = 0;
    double involuntarySwitches = 0;
};

// Expects at least one thread, as the sum is divided by their number.
double averageOfThreads(const ThreadsRun& run, const std::function<double(std::size_t thread)>& figure) {
    double sum = 0;
    for (std::size_t thread = 0; thread < run.threads.size(); ++thread) {
        sum += figure(thread);
    }
    return sum / static_cast<double>(run.threads.size());
}

// Each figure gets its own median, so the figures may stem from different runs and need not add up
// to the elapsed time.
RowCosts costsOf(const std::vector<ThreadsRun>& runs, std::size_t rowsEach) {
    const auto medianOver = [&](const std::function<double(const ThreadsRun&)>& figure) {
        std::vector<double> values;
        for (const ThreadsRun& run : runs) {
            values.push_back(figure(run));
        }
        return median(values);
    };
    // Run times are in milliseconds, the costs in microseconds: 520 ms over 1,000,000 rows is 520
    // * 0.001 = 0.52 us a row.
    const double microsecondsPerRow = 1000 / static_cast<double>(rowsEach);
    const auto perRow = [&](double ThreadUse::*field) {
        return medianOver([&](const ThreadsRun& run) {
            return averageOfThreads(run, [&](std::size_t thread) { return run.threads[thread].*field; }) *
                   microsecondsPerRow;
        });
    };
    // Not scaled by the rows: these stay counts for a whole run.
    const auto switches = [&](long ThreadUse::*field) {
        return medianOver([&](const ThreadsRun& run) {
            return averageOfThreads(
                run, [&](std::size_t thread) { return static_cast<double>(run.threads[thread].*field); });
        });
    };
    RowCosts costs;
    costs.milliseconds = medianOver([](const ThreadsRun& run) { return run.milliseconds; });
    costs.processor = perRow(&ThreadUse::processorMilliseconds);
    costs.kernel = perRow(&ThreadUse::kernelMilliseconds);
    costs.queued = perRow(&ThreadUse::queuedMilliseconds);
    // What remains of the elapsed time: 800 ms until done, less 500 on a processor and 100 queued,
    // leaves 200 asleep. The kernel's part is not taken off, being within the processor time
    // already. Elapsed time counts from the common start, so a thread's delay in waking up lands
    // here.
    costs.asleep = medianOver([&](const ThreadsRun& run) {
        return averageOfThreads(run,
                                [&](std::size_t thread) {
                                    const ThreadUse& use = run.threads[thread];
                                    return run.threadMilliseconds[thread] - use.processorMilliseconds -
                                           use.queuedMilliseconds;
                                }) *
               microsecondsPerRow;
    });
    // The server worked for all the threads together, so its time is spread over the rows of all:
    // 2000 ms for four threads of 1,000,000 rows each is 0.5 us a row.
    costs.server = medianOver([&](const ThreadsRun& run) {
        return run.server.processorMilliseconds * microsecondsPerRow / static_cast<double>(run.threads.size());
    });
    costs.voluntarySwitches = switches(&ThreadUse::voluntarySwitches);
    costs.involuntarySwitches = switches(&ThreadUse::involuntarySwitches);
    return costs;
}

void report(const std::string& what, const std::vector<ThreadsRun>& runs, std::size_t rowsEach) {
    const RowCosts costs = costsOf(runs, rowsEach);
    std::fprintf(stderr,
                 "bench: %s: %.0f ms; a row: %.3f us on a processor (%.3f in the kernel), %.3f us queued for one, "
                 "%.3f us asleep, the server %.3f us; a thread's switches: %.0f voluntary, %.0f involuntary\n",
                 what.c_str(), costs.milliseconds, costs.processor, costs.kernel, costs.queued, costs.asleep,
                 costs.server, costs.voluntarySwitches, costs.involuntarySwitches);
    std::vector<const ThreadsRun*> byTime;
    for (const ThreadsRun& run : runs) {
        byTime.push_back(&run);
    }
    std::sort(byTime.begin(), byTime.end(),
              [](const ThreadsRun* a, const ThreadsRun* b) { return a->milliseconds < b->milliseconds; });
    // For an even number of runs this is the later of the two middle ones: the third of four.
    const ThreadsRun& middle = *byTime[byTime.size() / 2];
    std::string threads;
    for (std::size_t thread = 0; thread < middle.threads.size(); ++thread) {
        threads += format(" %.0f", middle.threadMilliseconds[thread]) +
                   format("/%.0f", middle.threads[thread].processorMilliseconds);
    }
    std::fprintf(stderr, "bench:   the median run's threads, ms until done/on a processor:%s; the server's %.0f ms\n",
                 threads.c_str(), middle.server.processorMilliseconds);
}

/// "0.52 to 0.60 us (+15%)"
std::string growth(double one, double several) {
    return format("%.3f", one) + format(" to %.3f us", several) + format(" (%+.0f%%)", (several / one - 1) * 100);
}

/// The rows that so many threads read in the time of one, each round's own ratio, the median of them.
double gainOf(const std::vector<ThreadsRun>& one, const std::vector<ThreadsRun>& several, std::size_t threads) {
    // Rounds are paired by index, so `several` needs at least as many runs as `one`. Four threads
    // that take 1250 ms where one took 1000 read 4 * 1000 / 1250 = 3.2 times the rows.
    std::vector<double> gains;
    for (std::size_t round = 0; round < one.size(); ++round) {
        gains.push_back(static_cast<double>(threads) * one[round].milliseconds / several[round].milliseconds);
    }
    return median(gains);
}

} // namespace

ThreadsRun runOnThreads(std::size_t threadCount, const std::function<void(std::size_t)>& work,
                        const std::function<ThreadUse()>& server) {
    ThreadsRun run;
    // Sized before a thread starts: each then writes its own elements alone and nothing moves
    // them, so no lock is needed.
    run.threadMilliseconds.resize(threadCount);
    run.threads.resize(threadCount);
    // The extra count is this thread's own, which holds the others back until the server's use and
    // the start time are taken.
    std::latch start(static_cast<std::ptrdiff_t>(threadCount) + 1);
    Clock::time_point startTime;
    std::vector<std::thread> threads;
    for (std::size_t thread = 0; thread < threadCount; ++thread) {
        // The number is captured by value because the loop goes on changing it; the rest is by
        // reference and outlives the threads, which are joined below. `work` must not throw, since
        // an exception leaving a thread ends the program.
        threads.emplace_back([&, thread] {
            start.arrive_and_wait();
            // Taken after the latch, so that waiting there is not counted, and on this thread, as
            // threadUse() tells of its caller.
            const ThreadUse before = threadUse();
            work(thread);
            // Taken ahead of the closing threadUse(), whose own reading would otherwise count as
            // time of the work.
            const Clock::time_point end = Clock::now();
            run.threads[thread] = threadUse() - before;
            run.threadMilliseconds[thread] = millisecondsBetween(startTime, end);
        });
    }
    const ThreadUse serverBefore = server ? server() : ThreadUse{};
    // Set before the threads are let go, which is what lets them read it.
    startTime = Clock::now();
    start.arrive_and_wait();
    for (std::thread& thread : threads) {
        thread.join();
    }
    run.milliseconds = millisecondsBetween(startTime, Clock::now());
    if (server) {
        run.server = server() - serverBefore;
    }
    return run;
}

Line threadsLine(const std::string& driver, const std::string& bareReaders, const ThreadsReader& driverReader,
                 const ThreadsReader& bareReader, std::size_t threads, std::size_t rowsEach) {
    std::vector<ThreadsRun> one;
    std::vector<ThreadsRun> several;
    std::vector<ThreadsRun> bareOne;
    std::vector<ThreadsRun> bareSeveral;
    for (std::size_t round = 0; round < rounds; ++round) {
        one.push_back(driverReader(1));
        several.push_back(driverReader(threads));
        bareOne.push_back(bareReader(1));
        bareSeveral.push_back(bareReader(threads));
    }
    const std::string onThreads = format(" on %.0f threads", static_cast<double>(threads));
    report(driver + " on one thread", one, rowsEach);
    report(driver + onThreads, several, rowsEach);
    report(bareReaders + " on one thread", bareOne, rowsEach);
    report(bareReaders + onThreads, bareSeveral, rowsEach);
    const RowCosts driverOne = costsOf(one, rowsEach);
    const RowCosts driverSeveral = costsOf(several, rowsEach);
    const double gain = gainOf(one, several, threads);
    // The verdict rests on the driver's gain alone; that of the bare readers is shown for
    // comparison and decides nothing.
    return {"four connections on four threads, rowsets",
            format("%.2fx the rows of one", gain) + format(" (%.0f ms for four)", driverSeveral.milliseconds),
            format("one: %.0f ms; ", driverOne.milliseconds) + "four " + bareReaders +
                format(": %.2fx the rows of one", gainOf(bareOne, bareSeveral, threads)) +
                "; processor time a row, one thread to four: driver " +
                growth(driverOne.processor, driverSeveral.processor) + ", " + bareReaders + " " +
                growth(costsOf(bareOne, rowsEach).processor, costsOf(bareSeveral, rowsEach).processor),
            ">= 3x the rows of one", verdict(gain >= 3)};
}

} // namespace vantorel::bench
