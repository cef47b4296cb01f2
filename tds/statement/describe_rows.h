#pragma once

// Reading the rows of a result that the driver asks for itself to describe a statement.

#include "tds/statement/statement.h"

#include <algorithm>
#include <array>
#include <string>

namespace vantorel {

/// The longest name of the server's.
inline constexpr std::size_t longestServerName = 128;

/// Reads the columns in ascending order, which a reply that is read in place requires.
class DescribedRowReader {
public:
    explicit DescribedRowReader(SswpStatement& statement) : statement_(statement) {}

    /// NULL reads 0.
    [[nodiscard]] Status number(SQLUSMALLINT column, std::int32_t& value) {
        SQLINTEGER read = 0;
        SQLLEN length = 0;
        BaseOutString output(&read, sizeof read, &length);
        RETURN_IF_FAILED(statement_.getColumnData(column, SQL_C_SLONG, output));
        value = length == SQL_NULL_DATA ? 0 : read;
        return Status::Ok;
    }

    [[nodiscard]] Status flag(SQLUSMALLINT column, bool& value) {
        std::int32_t read = 0;
        RETURN_IF_FAILED(number(column, read));
        value = read != 0;
        return Status::Ok;
    }

    /// NULL reads empty; a longer text is cut to a name's length.
    [[nodiscard]] Status text(SQLUSMALLINT column, std::u16string& value) {
        std::array<char16_t, longestServerName + 1> read{};
        SQLLEN length = 0;
        BaseOutString output(read.data(), sizeof read, &length, nullptr, sizeof(char16_t));
        RETURN_IF_FAILED(statement_.getColumnData(column, SQL_C_WCHAR, output));
        const std::size_t characters =
            length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length) / sizeof(char16_t), longestServerName)
                       : 0;
        value.assign(read.data(), characters);
        return Status::Ok;
    }

private:
    SswpStatement& statement_;
};

} // namespace vantorel
