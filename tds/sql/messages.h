#pragma once

#include <cstdint>

namespace vantorel {

enum class SswpSqlMessage : std::int32_t {
    UnquotedTimeLiteral = 6079,
};

} // namespace vantorel
