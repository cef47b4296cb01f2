#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::bench {

/// callgrind counts a window of a pass's rows: those from `countedFirstRow` on, `countedRows` of them. The rows before
/// it hold the connection, the first execution and the first replies, which are no row's work; the rest is run without
/// instrumentation, so that a count costs seconds rather than the minutes of the whole pass under callgrind.
constexpr std::size_t countedFirstRow = 100000;
constexpr std::size_t countedRows = 100000;

/// Set in a pass that is counted, which this program runs under callgrind with instrumentation off at the start.
inline bool countingRows = false;

void startCountedRows();
void stopCountedRows();

/// Opens the window of a counted pass when `done` reaches `first`, and closes it `count` later.
inline void countWindow(std::size_t done, std::size_t first, std::size_t count) {
    if (countingRows) [[unlikely]] {
        if (done == first) {
            startCountedRows();
        } else if (done == first + count) {
            stopCountedRows();
        }
    }
}

/// Called by a reader with the rows read so far, at least at every multiple of a rowset.
inline void atRowCount(std::size_t rows) {
    countWindow(rows, countedFirstRow, countedRows);
}

/// The same for rounds of a work that is done again and again, with the rounds done so far: the window is of rounds.
constexpr std::size_t countedFirstRound = 200;
constexpr std::size_t countedRounds = 1000;
inline void atRoundCount(std::size_t done) {
    countWindow(done, countedFirstRound, countedRounds);
}

/// The instructions that callgrind counted in a window, those of the functions picked out among them, or why there are
/// none.
struct InstructionCount {
    double total = 0;
    double picked = 0;
    std::string missing;

    bool counted() const { return missing.empty(); }
};

/// Picks functions by the file of the object that holds them and their name as callgrind gives it.
using FunctionPick = std::function<bool(std::string_view object, std::string_view function)>;

/// The way into a value: the exported SQLGetData of the driver whose library's name holds `library`, the framework's
/// statement's sqlGetData and the driver's getColumnData.
FunctionPick wayIntoAValue(const std::string& library);

/// Runs this program again under callgrind with the arguments, which must make it a counted pass (one that sets
/// countingRows), and reads what the window counted. The counts are of the whole process, the benchmark's own server
/// thread included, which sends recorded bytes and does little else.
InstructionCount countInstructions(const std::vector<std::string>& arguments, const FunctionPick& pick = {});

/// The text of the instructions column of a SQLGetData line, from the counted pass that the arguments make: the
/// instructions a value, and those of the way into a value (wayIntoAValue) of the driver named `library`.
std::string valueInstructions(const std::string& library, const std::vector<std::string>& arguments);

/// "1,234 a row" and the like: the count divided by `units`, with its unit.
std::string perUnit(double instructions, double units, const char* unit);

/// The text of an instructions column: the driver's count a unit, and beside it that of what it is compared with and
/// the ratio of the two, or why a count is missing.
std::string instructionsBeside(const InstructionCount& driver, const InstructionCount& against, double units,
                               const char* unit, const std::string& againstName);

} // namespace vantorel::bench
