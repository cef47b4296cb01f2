#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantorel::bench {

/// The values of the benchmark's row number `n` (from 1), which every recording's server is given: an integer, a
/// 64-bit integer, a double, a decimal of scale 4, a timestamp with microseconds, 20 single-byte characters and 20
/// characters of national text, one of them outside ASCII.
struct BenchRow {
    explicit BenchRow(std::uint64_t n)
        : integer(static_cast<std::int32_t>(n)), bigInteger(static_cast<std::int64_t>(n) * 1000003),
          real(static_cast<double>(n) / 7) {
        char text[64];
        std::snprintf(text, sizeof text, "%llu.%04llu", static_cast<unsigned long long>(n / 3),
                      static_cast<unsigned long long>(n % 3 * 3333));
        decimal = text;
        const std::uint64_t seconds = n * 37 % 86400;
        std::snprintf(text, sizeof text, "2020-01-%02llu %02llu:%02llu:%02llu.%06llu",
                      static_cast<unsigned long long>(1 + n * 37 / 86400 % 28),
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60),
                      static_cast<unsigned long long>(n % 1000000));
        timestamp = text;
        const std::string digits = std::to_string(n);
        narrow = std::string(20 - digits.size(), 'x') + digits;
        wide = std::string(19 - digits.size(), 'y') + "\xC3\xA9" + digits;
    }

    std::int32_t integer;
    std::int64_t bigInteger;
    double real;
    /// "333.3333"
    std::string decimal;
    /// "2020-01-05 10:17:40.100000"
    std::string timestamp;
    std::string narrow;
    /// In UTF-8.
    std::string wide;
};

} // namespace vantorel::bench
