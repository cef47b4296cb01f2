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

/// The commands of a DONE token at which the statement's walk of a reply decides something.
enum class DoneCommand : std::uint16_t {
    Select = 193,
    FirstDataChange = 194,
    Insert = 195,
    Delete = 196,
    Update = 197,
    ProcedureStatus = 246,
    ProcedureEnd = 247,
    Declare = 350,
};

constexpr bool isCommand(std::uint16_t command, DoneCommand named) {
    return command == static_cast<std::uint16_t>(named);
}

constexpr bool isCommandBetween(std::uint16_t command, DoneCommand first, DoneCommand last) {
    return command >= static_cast<std::uint16_t>(first) && command <= static_cast<std::uint16_t>(last);
}

} // namespace vantorel
