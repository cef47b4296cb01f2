#pragma once

#include "tds/tokens/token_stream.h"

#include <cstdint>

namespace vantorel {

constexpr bool isToken(std::uint8_t byte, TdsToken token) {
    return byte == static_cast<std::uint8_t>(token);
}

/// DONE, DONEPROC or DONEINPROC.
constexpr bool isDoneToken(std::uint8_t byte) {
    return byte >= static_cast<std::uint8_t>(TdsToken::Done);
}

/// ROW or NBCROW: a row of the main result.
constexpr bool isResultRowToken(std::uint8_t byte) {
    return isToken(byte, TdsToken::Row) || isToken(byte, TdsToken::NbcRow);
}

} // namespace vantorel
