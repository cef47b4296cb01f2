/*
 * Gives the message numbers of the SQL layer a type of their own.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class NrqSqlMessage : std::int32_t {
    UnknownConvertType = 6045,
};

} // namespace vantorel
