#pragma once

#include "support/base/bytes.h"
#include "support/codepage/transcoder.h"

#include <cstddef>

namespace vantorel {

/// The characters at the start of the source, at most `limit`, that are ASCII in both encodings. The source starts
/// between two characters.
std::size_t countAscii(ByteView source, std::size_t limit, const TextEncoding& from, const TextEncoding& to);

/// Moves characters that `countAscii` has counted and that fit, and drops them from the front of both spans.
void moveAscii(ByteView& source, ByteSpan& target, std::size_t count, const TextEncoding& from, const TextEncoding& to);

/// The bytes that an ASCII character has in an encoding that agrees on it.
inline std::size_t asciiWidth(const TextEncoding& encoding) {
    return encoding.converter != nullptr ? sizeof(char) : sizeof(char16_t);
}

} // namespace vantorel
