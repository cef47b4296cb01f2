/*
 * Times work, reduces repeated measurements to medians and prints the results as a Markdown table.
 * medianOf repeats one measure, while medianOfPairs runs two side by side and also compares them
 * round by round. Apart from wall time, it measures the growth of resident memory through
 * /proc/self and the processor time of the calling thread. The measuring functions run the given
 * work on the caller's thread and keep no state between calls.
 */
#include "bench/bench_table.h"

#include "bench/instruction_counts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>

namespace vantorel::bench {

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // There must be at least one value. Of five sorted values this is the third; of an even number
    // it is the upper of the middle two.
    return values[values.size() / 2];
}

double medianOf(const std::function<double()>& measure) {
    std::vector<double> values;
    for (std::size_t round = 0; round < rounds; ++round) {
        values.push_back(measure());
    }
    return median(values);
}

PairedMedians medianOfPairs(const std::function<double()>& first, const std::function<double()>& second) {
    std::vector<double> firsts;
    std::vector<double> seconds;
    std::vector<double> ratios;
    for (std::size_t round = 0; round < rounds; ++round) {
        // Each goes first in every other round, so that neither always runs on what the other left behind.
        if (round % 2 == 0) {
            firsts.push_back(first());
            seconds.push_back(second());
        } else {
            seconds.push_back(second());
            firsts.push_back(first());
        }
        // Whichever ran first, both last entries belong to this round. Ratios are taken before
        // medians, so a slow round that doubles both times, 30 / 20 to 60 / 40, still gives 1.5.
        ratios.push_back(firsts.back() / seconds.back());
    }
    return {median(firsts), median(seconds), median(ratios)};
}

// The pattern must take exactly one double; text beyond 63 characters is cut off.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string verdict(bool met) {
    return met ? "met" : "MISSED";
}

void printTable(const std::string& title, const std::vector<Line>& lines) {
    std::printf("\n%s\n\n| work | measured | against | target | | instructions |\n|---|---|---|---|---|---|\n",
                title.c_str());
    for (const Line& line : lines) {
        std::printf("| %s | %s | %s | %s | %s | %s |\n", line.work.c_str(), line.measured.c_str(), line.against.c_str(),
                    line.target.c_str(), line.verdict.c_str(), line.instructions.c_str());
    }
    double load[3] = {};
    getloadavg(load, 3);
    // The constants count from zero and the text from one, hence the additions of 1 to the first
    // row and round.
    std::printf("\nEach figure is the median of %zu; a ratio to a bare reader or of threads to one is the median of "
                "the ratios of rounds that ran both. Instructions are callgrind's, of one pass over rows %zu to %zu "
                "(rounds %zu to %zu of a repeated work, a load of %zu rows whole) and nothing else; peers run in a JVM "
                "or node, which callgrind "
                "cannot count steadily, and have none. Load average at the end: %.2f %.2f %.2f on %u processors.\n",
                rounds, countedFirstRow + 1, countedFirstRow + countedRows, countedFirstRound + 1,
                countedFirstRound + countedRounds, countedRows, load[0], load[1], load[2],
                std::thread::hardware_concurrency());
    std::fflush(stdout);
}

namespace {

std::size_t statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) {
            // stoul skips the blanks after the field's name and stops at the unit, so "VmRSS:
            // 2048 kB" gives 2048.
            return std::stoul(line.substr(std::strlen(field)));
        }
    }
    return 0;
}

} // namespace

double peakGrowthMebibytes(const std::function<void()>& work) {
    // Memory that was freed but kept by the allocator would take growth without showing it.
    ::malloc_trim(0);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    // Writing 5 to clear_refs has set the peak back to the present resident size, so the VmHWM
    // read after the work does not include earlier peaks.
    const std::size_t before = statusKilobytes("VmRSS:");
    work();
    return static_cast<double>(statusKilobytes("VmHWM:") - before) / 1024.0;
}

double processorMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    // User and system time together, each from seconds and microseconds.
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
           usage.ru_stime.tv_usec / 1e3;
}

} // namespace vantorel::bench
