#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>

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

/// A sum over the values of one row that the readers must agree on, so that no reader can skip its work.
inline unsigned long long rowDigest(const RowBuffers& buffers, std::size_t row) {
    return static_cast<unsigned long long>(buffers.integer[row]) +
           static_cast<unsigned long long>(buffers.bigInteger[row]) +
           static_cast<unsigned long long>(buffers.real[row]) +
           static_cast<unsigned char>(buffers.decimal[row][buffers.indicator[3][row] - 1]) +
           buffers.timestamp[row].fraction + static_cast<unsigned char>(buffers.narrow[row][19]) +
           buffers.wide[row][19];
}

} // namespace vantorel::bench
