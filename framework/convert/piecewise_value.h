#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel {

/// How far the value that is being read in pieces has come. A statement owns one, and resets it before each new value:
/// each bound column, each new column of SQLGetData and each output parameter.
struct PiecewiseValue {
    /// The bytes of the value, or of its converted text, that earlier pieces used. Conversions only read it.
    std::size_t offset = 0;

    /// The bytes that the last piece used. Text, hexadecimal text and binary data set it when they were cut.
    std::optional<std::size_t> consumed;

    /// A text that did not fit is converted once and then served from here. The memory outlives the value.
    std::vector<std::byte> convertedText;
    std::size_t convertedSize = 0;
    std::optional<std::int32_t> convertedCodePage; ///< None while no text is held.

    /// Runs before every value, so the fields are stored whole rather than tested first.
    void reset() {
        offset = 0;
        consumed = std::optional<std::size_t>{};
        convertedCodePage = std::optional<std::int32_t>{};
    }

    /// Moves on after a piece that was cut. `delivered`, the usable capacity of its buffer, counts when no conversion
    /// said otherwise.
    void advance(std::size_t delivered) {
        offset += consumed.value_or(delivered);
        consumed.reset();
    }
};

} // namespace vantorel
