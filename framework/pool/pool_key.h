#pragma once

#include "framework/connection/pool_control.h"
#include "support/text/string.h"

#include <cstdint>
#include <string_view>

namespace vantorel {

/// What a connect must have in common with those of a pool. It refers to a text that holds the password.
struct BaseConnPoolKey {
    /// The pools of the two functions are kept apart, since only one of them has a completed string to give back.
    enum class Function { Connect, DriverConnect };

    BaseConnPoolKey(Function connectFunction, std::u16string_view connectionString);

    Function function;
    std::u16string_view text;
    /// Different texts may have the same.
    std::uint32_t checksum;
};

/// Writes the arguments of SQLConnect as a connection string.
Status makePoolKeyFromConnect(const PooledLogon& logon, ZoStringWEx& text);

} // namespace vantorel
