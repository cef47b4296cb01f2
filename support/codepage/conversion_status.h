#pragma once

#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <unicode/utypes.h>

namespace vantorel {

/// The outcome of the conversion functions that post no diagnostics.
enum class [[nodiscard]] ZoConvertReturn : std::int32_t{
    Done = 0,
    Truncated = 1,
    IllegalCharacter = 2, ///< the conversion stopped there
    Failed = 4,
    BadTable = 5,
    NoConverter = 6,
};

/// A truncation is no failure.
[[nodiscard]] constexpr bool failed(ZoConvertReturn result) {
    return result != ZoConvertReturn::Done && result != ZoConvertReturn::Truncated;
}

/// Lengths count elements: bytes of 8-bit text, code units of UTF-16 text.
struct [[nodiscard]] ZoConvertResult {
    ZoConvertReturn code = ZoConvertReturn::Done;
    /// Without the terminator. Some functions give the length of the whole text here when they had to cut it.
    std::size_t written = 0;
    /// How much of the source the output stands for.
    std::size_t consumed = 0;
};

/// The byte order of UTF-16 text, relative to the machine's.
enum class Utf16Order : bool { Native, Swapped };

ZoConvertReturn mapICUreturn(UErrorCode code);

/// The length when the conversion left usable output, else 0.
std::size_t setConversionReturnLength(ZoConvertReturn result, std::size_t length);

/// These post what a result means: a warning for a truncation, and an error for whatever stopped the conversion.
Status checkICUreturn(UErrorCode code);
Status checkWNreturn(ZoConvertReturn result);

} // namespace vantorel
