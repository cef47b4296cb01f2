#pragma once

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vantorel::bench {

/// The application's buffers for one rowset of the benchmark's rows (int, bigint, float, decimal(18,4) as text,
/// datetime2(6), varchar(20), nvarchar(20)), bound by column.
struct RowBuffers {
    static constexpr std::size_t rows = 1000;
    static constexpr std::size_t columns = 7;
    static constexpr std::size_t decimalText = 24;
    static constexpr std::size_t characters = 21;

    SQLINTEGER integer[rows];
    SQLBIGINT bigInteger[rows];
    double real[rows];
    char decimal[rows][decimalText];
    SQL_TIMESTAMP_STRUCT timestamp[rows];
    char narrow[rows][characters];
    SQLWCHAR wide[rows][characters];
    SQLLEN indicator[columns][rows];
};

// Two digests stand here. rowDigest samples each value of a row, cheaply: every measured run takes it, the driver's
// and the bare readers' and the peers' rounds, so that what is timed stays the same small work for each. everyValue
// depends on every value that the SQLGetData line reads; one more run of the driver outside the measure takes it, and
// so does each peer that the line is measured against, in one more round of its own, over the values that it read.

/// A sum over the values of one row that the readers must agree on, so that no reader can skip its work. A peer that
/// reads a timestamp's fraction only to a coarser step (in nanoseconds) is compared with digests taken to that step.
inline unsigned long long rowDigest(const RowBuffers& buffers, std::size_t row, std::uint32_t fractionStep = 1) {
    return static_cast<unsigned long long>(buffers.integer[row]) +
           static_cast<unsigned long long>(buffers.bigInteger[row]) +
           static_cast<unsigned long long>(buffers.real[row]) +
           static_cast<unsigned char>(buffers.decimal[row][buffers.indicator[3][row] - 1]) +
           buffers.timestamp[row].fraction / fractionStep * fractionStep +
           static_cast<unsigned char>(buffers.narrow[row][19]) + buffers.wide[row][19];
}

/// The sum of a text's code units, each weighted by its place (the first once, the second twice, ...), so that no
/// character can be read wrong, left out, added or moved without the sum changing. `length` is the indicator, cut to
/// what the buffer of `capacity` units holds before its terminator.
template <typename Unit>
inline std::uint64_t textDigest(const Unit* text, SQLLEN length, std::size_t capacity) {
    const std::size_t units = length <= 0 ? 0 : std::min(static_cast<std::size_t>(length), capacity - 1);
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < units; ++at) {
        sum += (at + 1) * static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<Unit>>(text[at]));
    }
    return sum;
}

/// The digest of a decimal's text, which does not count a zero before the point that has no digit before it: "0.5"
/// and ".5" are the same value, and the driver writes the second where other readers write the first.
inline std::uint64_t decimalDigest(const char* text, SQLLEN length, std::size_t capacity) {
    const std::size_t sign = length > 0 && text[0] == '-' ? 1 : 0;
    if (length < static_cast<SQLLEN>(sign + 2) || text[sign] != '0' || text[sign + 1] != '.') {
        return textDigest(text, length, capacity);
    }
    char without[RowBuffers::decimalText];
    const std::size_t kept = std::min(static_cast<std::size_t>(length), capacity - 1) - 1;
    std::memcpy(without, text, sign);
    std::memcpy(without + sign, text + sign + 1, kept - sign);
    return textDigest(without, static_cast<SQLLEN>(kept), sizeof without);
}

/// The digest of every value of row number `number` (from 1), which is in `slot`, taken alike by the SQLGetData line
/// and each of its peers. With arithmetic that wraps at 2^64, the row's number times the sum of: the integer and the
/// bigint (sign-extended), the double's 64 bits, the weighted sum of the decimal text's characters (decimalDigest), the
/// timestamp as the number YYYYMMDDhhmmss, its fraction in nanoseconds, and the weighted sums of the UTF-16 code units
/// of the two texts. The row's number keeps a value from passing for the same value in another row. The fraction is cut
/// to `fractionStep` as in rowDigest.
inline std::uint64_t everyValue(const RowBuffers& buffers, std::size_t slot, std::uint64_t number,
                                std::uint32_t fractionStep = 1) {
    std::uint64_t realBits = 0;
    static_assert(sizeof realBits == sizeof buffers.real[slot]);
    std::memcpy(&realBits, &buffers.real[slot], sizeof realBits);
    const SQL_TIMESTAMP_STRUCT& stamp = buffers.timestamp[slot];
    const std::uint64_t clock = stamp.year * 10000000000ULL + stamp.month * 100000000ULL + stamp.day * 1000000ULL +
                                stamp.hour * 10000ULL + stamp.minute * 100ULL + stamp.second;
    const std::uint64_t sum =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(buffers.integer[slot])) +
        static_cast<std::uint64_t>(buffers.bigInteger[slot]) + realBits +
        decimalDigest(buffers.decimal[slot], buffers.indicator[3][slot], RowBuffers::decimalText) + clock +
        stamp.fraction / fractionStep * fractionStep +
        textDigest(buffers.narrow[slot], buffers.indicator[5][slot], RowBuffers::characters) +
        textDigest(buffers.wide[slot], buffers.indicator[6][slot] / static_cast<SQLLEN>(sizeof(SQLWCHAR)),
                   RowBuffers::characters);
    return number * sum;
}

} // namespace vantorel::bench
