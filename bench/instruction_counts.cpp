#include "bench/instruction_counts.h"

#include "bench/bench_table.h"
#include "bench/peer_program.h"
#include "bench/row_buffers.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VANTOREL_BENCH_CALLGRIND 1
#endif

namespace vantorel::bench {

void startCountedRows() {
#ifdef VANTOREL_BENCH_CALLGRIND
    CALLGRIND_START_INSTRUMENTATION;
#endif
}

void stopCountedRows() {
#ifdef VANTOREL_BENCH_CALLGRIND
    CALLGRIND_STOP_INSTRUMENTATION;
#endif
}

namespace {

/// Reads the self cost of each function from a callgrind output file: names are given once with their number, then by
/// the number alone; the cost line after a "calls=" line is the call's inclusive cost, which is the callee's.
class CallgrindFile {
public:
    explicit CallgrindFile(const std::filesystem::path& file) : in_(file) {}

    bool read(const FunctionPick& pick, InstructionCount& count) {
        if (!in_) {
            return false;
        }
        std::string line;
        bool callCost = false;
        bool picked = false;
        while (std::getline(in_, line)) {
            if (line.starts_with("positions:")) {
                positions_ = 0;
                std::istringstream words(line.substr(10));
                for (std::string word; words >> word;) {
                    ++positions_;
                }
            } else if (line.starts_with("ob=")) {
                object_ = name(objects_, line.substr(3));
            } else if (line.starts_with("cob=")) {
                static_cast<void>(name(objects_, line.substr(4)));
            } else if (line.starts_with("fn=")) {
                const std::string& function = name(functions_, line.substr(3));
                picked = pick && pick(object_, function);
            } else if (line.starts_with("cfn=")) {
                static_cast<void>(name(functions_, line.substr(4)));
            } else if (line.starts_with("calls=")) {
                callCost = true;
            } else if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                                         line[0] == '-' || line[0] == '*')) {
                if (callCost) {
                    callCost = false;
                    continue;
                }
                const double instructions = firstEvent(line);
                count.total += instructions;
                if (picked) {
                    count.picked += instructions;
                }
            }
        }
        return true;
    }

private:
    /// "(7) name" names number 7; "(7)" refers to it.
    static const std::string& name(std::map<std::string, std::string>& names, const std::string& text) {
        if (!text.starts_with('(')) {
            return names[text] = text;
        }
        const std::size_t close = text.find(')');
        const std::string number = text.substr(0, close + 1);
        if (close + 1 < text.size()) {
            names[number] = text.substr(close + 2);
        }
        return names[number];
    }

    double firstEvent(const std::string& line) const {
        std::istringstream words(line);
        std::string word;
        for (std::size_t i = 0; i < positions_ && words >> word;) {
            ++i;
        }
        double instructions = 0;
        return words >> instructions ? instructions : 0;
    }

    std::ifstream in_;
    std::size_t positions_ = 1;
    std::map<std::string, std::string> objects_;
    std::map<std::string, std::string> functions_;
    std::string object_;
};

std::string grouped(double value) {
    std::string digits = format("%.0f", value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

} // namespace

InstructionCount countInstructions(const std::vector<std::string>& arguments, const FunctionPick& pick) {
    InstructionCount count;
#ifndef VANTOREL_BENCH_CALLGRIND
    count.missing = "built without valgrind's headers";
    return count;
#endif
    if (std::system("command -v valgrind > /dev/null 2>&1") != 0) {
        count.missing = "valgrind is not installed";
        return count;
    }
    // This very program, even when a build has replaced its file since it started.
    const std::string program = "/proc/" + std::to_string(::getpid()) + "/exe";
    const std::filesystem::path folder = std::filesystem::path(VANTOREL_BENCH_REPLIES) / "callgrind";
    std::filesystem::create_directories(folder);
    std::string name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    name = name.substr(0, name.find(' '));
    std::string words;
    for (const std::string& argument : arguments) {
        name += "-" + argument;
        words += " " + shellWord(argument);
    }
    // Kept, for callgrind_annotate.
    const std::filesystem::path out = folder / (name + ".out");
    const std::filesystem::path log = folder / (name + ".log");
    std::filesystem::remove(out);
    const std::string command = "valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=" + shellWord(out) +
                                " " + shellWord(program) + words + " > " + shellWord(log) + " 2>&1";
    if (std::system(command.c_str()) != 0 || !CallgrindFile(out).read(pick, count) || count.total == 0) {
        count = {};
        count.missing = "callgrind failed: " + log.string();
    }
    return count;
}

FunctionPick wayIntoAValue(const std::string& library) {
    return [library](std::string_view object, std::string_view function) {
        const std::string file = std::filesystem::path(object).filename().string();
        return (function == "SQLGetData" && file.find(library) != std::string::npos) ||
               function.find("::sqlGetData(") != std::string_view::npos ||
               function.find("::getColumnData(") != std::string_view::npos;
    };
}

std::string valueInstructions(const std::string& library, const std::vector<std::string>& arguments) {
    const InstructionCount count = countInstructions(arguments, wayIntoAValue(library));
    if (!count.counted()) {
        return "not counted (" + count.missing + ")";
    }
    // Every row of the benchmark holds a value of each of its columns.
    const double values = countedRows * static_cast<double>(RowBuffers::columns);
    return perUnit(count.total, values, "a value") + ", the way into a value " + perUnit(count.picked, values, "");
}

std::string perUnit(double instructions, double units, const char* unit) {
    return grouped(instructions / units) + (*unit != '\0' ? " " + std::string(unit) : "");
}

std::string instructionsBeside(const InstructionCount& driver, const InstructionCount& against, double units,
                               const char* unit, const std::string& againstName) {
    if (!driver.counted()) {
        return "not counted (" + driver.missing + ")";
    }
    std::string text = perUnit(driver.total, units, unit);
    if (againstName.empty()) {
        return text;
    }
    if (!against.counted()) {
        return text + "; " + againstName + " not counted (" + against.missing + ")";
    }
    return text + "; " + againstName + " " + perUnit(against.total, units, unit) +
           format(" (%.2fx)", driver.total / against.total);
}

} // namespace vantorel::bench
