/*
 * Reads what a thread has used from Linux: the calling thread mostly through system calls, another
 * one through its folder under /proc. The figures are totals since the thread began, so the use
 * over a stretch of work is a later reading less an earlier one. A file that cannot be read leaves
 * its figures at zero and raises no error.
 */
#include "bench/thread_use.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace vantorel::bench {

namespace {

constexpr double nanosecondsPerMillisecond = 1e6;

/// The scheduler's own account of a thread: nanoseconds on a processor, nanoseconds queued for one, time slices.
/// Without it (a kernel built without) the queued time reads as nothing.
void readSchedulerAccount(const std::string& folder, ThreadUse& use) {
    std::ifstream account(folder + "/schedstat");
    double running = 0;
    double queued = 0;
    // Both numbers must parse before either is stored, so a missing file changes nothing in `use`.
    if (account >> running >> queued) {
        use.processorMilliseconds = running / nanosecondsPerMillisecond;
        use.queuedMilliseconds = queued / nanosecondsPerMillisecond;
    }
}

/// The kernel's part, in ticks, is the fifteenth field; those after the command's name, in parentheses, begin with the
/// third.
void readKernelTime(const std::string& folder, ThreadUse& use) {
    std::ifstream statistics(folder + "/stat");
    std::string line;
    std::getline(statistics, line);
    // The name may itself hold spaces and parentheses, so the last one is sought: in `7 (a) b) S`
    // the first would cut the name short.
    const std::size_t afterName = line.rfind(')');
    if (afterName == std::string::npos) {
        return;
    }
    std::istringstream fields(line.substr(afterName + 1));
    constexpr int firstField = 3;
    constexpr int kernelTicksField = 15;
    std::string skipped;
    // Skips twelve fields, the third to the fourteenth.
    for (int field = firstField; field < kernelTicksField; ++field) {
        fields >> skipped;
    }
    double ticks = 0;
    if (fields >> ticks) {
        // At 100 ticks a second, 25 ticks are 250 ms.
        use.kernelMilliseconds = ticks * 1000 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
}

void readSwitches(const std::string& folder, ThreadUse& use) {
    std::ifstream status(folder + "/status");
    std::string field;
    while (status >> field) {
        if (field == "voluntary_ctxt_switches:") {
            status >> use.voluntarySwitches;
        } else if (field == "nonvoluntary_ctxt_switches:") {
            status >> use.involuntarySwitches;
        }
    }
}

} // namespace

ThreadUse& ThreadUse::operator+=(const ThreadUse& other) {
    processorMilliseconds += other.processorMilliseconds;
    kernelMilliseconds += other.kernelMilliseconds;
    queuedMilliseconds += other.queuedMilliseconds;
    voluntarySwitches += other.voluntarySwitches;
    involuntarySwitches += other.involuntarySwitches;
    return *this;
}

// Filled by position, so the order must stay that of the struct's members.
ThreadUse ThreadUse::operator-(const ThreadUse& other) const {
    return {processorMilliseconds - other.processorMilliseconds, kernelMilliseconds - other.kernelMilliseconds,
            queuedMilliseconds - other.queuedMilliseconds, voluntarySwitches - other.voluntarySwitches,
            involuntarySwitches - other.involuntarySwitches};
}

ThreadUse threadUse() {
    ThreadUse use;
    // Comes before the clock, whose processor time then replaces the scheduler's; the queued time
    // is what is kept of this reading.
    readSchedulerAccount("/proc/thread-self", use);
    timespec processor{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &processor);
    use.processorMilliseconds = processor.tv_sec * 1e3 + processor.tv_nsec / nanosecondsPerMillisecond;
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    use.kernelMilliseconds = usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
    use.voluntarySwitches = usage.ru_nvcsw;
    use.involuntarySwitches = usage.ru_nivcsw;
    return use;
}

// The calls used for the calling thread tell of the caller, so here the figures come from files.
// Processor time then hangs on the scheduler's account and stays zero without it.
ThreadUse threadUse(pid_t thread) {
    const std::string folder = "/proc/self/task/" + std::to_string(thread);
    ThreadUse use;
    readSchedulerAccount(folder, use);
    readKernelTime(folder, use);
    readSwitches(folder, use);
    return use;
}

// The kernel's number for the thread, which names its folder under /proc/self/task; pthread_self()
// gives another kind of value.
pid_t currentThread() {
    return gettid();
}

} // namespace vantorel::bench
