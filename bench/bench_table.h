#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vantorel::bench {

/// Each figure of a table is the median of so many runs.
constexpr std::size_t rounds = 5;

/// At most this many times the time of the bare reader for the rowsets of bound columns.
constexpr double rowsetsOverBare = 1.5;
/// SQLFetch with SQLGetData for each value takes at most the time of the fastest peer divided by this.
constexpr double leadOverPeers = 1.5;

/// One line of a driver's table.
struct Line {
    std::string work;
    std::string measured;
    std::string against;
    std::string target;
    std::string verdict;
    /// callgrind's count of the instructions of the work and of what it is compared with.
    std::string instructions;
};

double millisecondsOf(const std::function<void()>& work);

double median(std::vector<double> values);
double medianOf(const std::function<double()>& measure);

/// Two measures taken in turn, round after round, so that a machine whose speed drifts from second to second slows
/// both alike: the median of each, and the median of the rounds' own ratios of the first to the second.
struct PairedMedians {
    double first = 0;
    double second = 0;
    double ratio = 0;
};
PairedMedians medianOfPairs(const std::function<double()>& first, const std::function<double()>& second);

std::string format(const char* pattern, double value);
std::string verdict(bool met);

/// The table under its title, with the load of the machine at its end.
void printTable(const std::string& title, const std::vector<Line>& lines);

/// How far the peak of resident memory rises above what is resident now while the work runs.
double peakGrowthMebibytes(const std::function<void()>& work);

/// Of the calling thread alone, so that the benchmark's server does not count.
double processorMilliseconds();

} // namespace vantorel::bench
