#pragma once

#include <cstdint>

namespace vantorel {

enum class ParamsMessage : std::int32_t {
    DescriptionChanged = 6000,
    InvalidLength = 6001,
    NotBound = 6012,
    /// Appended to another message.
    WhileSendingParameter = 6044,
    ZeroColumnSize = 6053,
    InvalidTimestampSize = 6054,
    InconsistentTimestampSize = 6055,
    NegativeScale = 6056,
    /// Appended to another message.
    InParameter = 6073,
    DefaultNotSupported = 6074,
    ArrayWithoutBufferLength = 6075,
    ColumnSizeLowered = 6076,
    LongerThanLongDataLimit = 6077,
};

} // namespace vantorel
