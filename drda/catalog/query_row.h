#pragma once

// The current row of a catalog query, read by its columns q0, q1, ... as the server described them.

#include "drda/statement/result_set.h"
#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

class NRQStatement;

/// The text without its trailing blanks, tabs, line ends and zeros.
std::u16string_view nrqTrimEnd(std::u16string_view text);

/// The k-th word of a blank-separated list (the key columns of a Linux, UNIX or Windows reference), from 1.
std::optional<std::u16string> nrqListedWord(std::u16string_view list, std::size_t k);
/// The k-th name of a COLNAMES list ("+A-B+C"), counted from 1; a "," ends a name too.
std::optional<std::u16string> nrqListedColumn(std::u16string_view list, std::size_t k);
/// "A" or "D" for the k-th sign of a COLNAMES list.
std::optional<std::u16string> nrqListedOrder(std::u16string_view list, std::size_t k);

/// Borrows the statement and its result set, whose current row must have been decoded whole.
class NrqQueryRow {
public:
    NrqQueryRow(NRQStatement& statement, const DrdaResultSetRequest& results)
        : statement_(statement), results_(results) {}

    /// None for a column that the result lacks.
    const DrdaDescriptor* column(std::size_t q) const { return results_.columns.at(q); }
    bool isNull(std::size_t q) const { return column(q) == nullptr || column(q)->isNull; }
    std::uint16_t ccsid(std::size_t q) const { return column(q) != nullptr ? column(q)->ccsid : 0; }
    bool isEbcdic(std::size_t q) const;

    /// The value's bytes; graphic lengths count characters.
    ByteView bytes(std::size_t q) const;
    /// An integer column's value; none for NULL and for a column of another type.
    std::optional<std::int64_t> integer(std::size_t q) const;
    std::int64_t intOf(std::size_t q) const { return integer(q).value_or(0); }
    /// The first byte, the letter of an EBCDIC column translated.
    std::optional<char16_t> letter(std::size_t q) const;
    std::optional<std::uint8_t> firstByte(std::size_t q) const;

    /// The text of the column in UTF-16 (an integer's digits), trailing white space removed unless `untrimmed`;
    /// none for NULL.
    Status text(std::size_t q, std::optional<std::u16string>& text, bool untrimmed = false) const;
    /// The trimmed text in UTF-8, as the type tables take a type name; empty for NULL.
    Status utf8Text(std::size_t q, std::string& text) const;

private:
    NRQStatement& statement_;
    const DrdaResultSetRequest& results_;
};

} // namespace vantorel
