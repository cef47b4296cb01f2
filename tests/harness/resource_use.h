#pragma once

// What the test's own process holds: its open descriptors and its memory, to show that repeated work gives back what
// it takes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vantorel::test {

inline std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

/// Under the address sanitizer, whose quarantine makes the resident size meaningless, the bytes in use on the heap;
/// otherwise the resident size.
inline std::size_t memoryInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

/// How many rounds a long run makes, and how much its memory may grow after the warm-up: under the address sanitizer
/// and under an emulator each round takes about ten times as long, and fewer rounds still show a leak of a few bytes
/// a round there.
struct LongRunSize {
#if defined(__SANITIZE_ADDRESS__)
    static constexpr int rounds = 1000;
    static constexpr std::size_t allowedGrowth = 16 * 1024;
#elif defined(VANTOREL_EMULATED_TESTS)
    static constexpr int rounds = 2000;
    static constexpr std::size_t allowedGrowth = 2 * 1024 * 1024;
#else
    static constexpr int rounds = 10000;
    // The heap may settle a little further after the warm-up; a leak of 200 bytes a round would exceed this.
    static constexpr std::size_t allowedGrowth = 2 * 1024 * 1024;
#endif
    static constexpr int warmUpRounds = 200;
};

/// Runs the round the warm-up's number of times, then the long run's, and expects the descriptors where they were
/// and the memory within its allowance. A round that fails fatally ends the run.
inline void expectRoundsGiveBack(const std::function<void()>& round) {
    const auto rounds = [&round](int count) {
        for (int number = 0; number < count && !::testing::Test::HasFatalFailure(); ++number) {
            round();
        }
    };
    rounds(LongRunSize::warmUpRounds);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::size_t descriptorsBefore = openDescriptors();
    const std::size_t memoryBefore = memoryInUse();

    rounds(LongRunSize::rounds);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::size_t descriptorsAfter = openDescriptors();
    const std::size_t memoryAfter = memoryInUse();

    std::printf("after %d rounds: memory %zu -> %zu bytes, descriptors %zu -> %zu\n", LongRunSize::rounds, memoryBefore,
                memoryAfter, descriptorsBefore, descriptorsAfter);
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_LE(memoryAfter, memoryBefore + LongRunSize::allowedGrowth);
}

} // namespace vantorel::test
