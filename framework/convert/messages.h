/*
 * Gives conversion messages explicit numbers, so that adding an entry does not shift the others.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class ConvertMessage : std::int32_t {
    ColumnTypeNotConvertible = 6010,
    ParameterTypeNotConvertible = 6011,
    WrongBinarySize = 6050,
    ValueDoesNotFit = 6071,
    NoRoomForTerminator = 6086,
};

} // namespace vantorel
