#pragma once

// The one step that stores a value which came whole into its element, shared by the value reader and by the row
// reader's pass over values that lie in the packet at hand. It reads nothing off the reply: what follows the value
// is the caller's.

#include "oracle/cursor/row_plan.h"
#include "oracle/values/date_time.h"
#include "oracle/values/number_codec.h"
#include "support/base/bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vantorel {

/// What became of a whole value: stored, or refused (the row gets NULL and the call fails once its reply is read).
enum class WholeValueOutcome : std::uint8_t {
    Stored,
    /// Stored as far as the element holds it: the row's indicator is the whole length.
    StoredCut,
    /// The bytes are not of the type's form: the server's fault.
    Malformed,
    /// A NUMBER that is no NUMBER, does not fit its element, or lies outside a 32-bit integer.
    NumberOutOfRange,
};

/// The indicator of a value cut to its element: its whole length, or this when it is longer.
inline constexpr std::size_t cutIndicatorLimit = std::numeric_limits<std::int16_t>::max();

[[nodiscard]] constexpr std::int16_t cutIndicatorOf(std::size_t wholeLength) {
    return static_cast<std::int16_t>(std::min(wholeLength, cutIndicatorLimit));
}

/// The type's length prefix in front of a value in its element.
inline void storeValuePrefix(std::byte* element, std::size_t prefix, std::size_t length) {
    switch (prefix) {
    case sizeof(std::uint8_t):
        element[0] = static_cast<std::byte>(length);
        break;
    case sizeof(std::uint16_t): {
        const auto value = static_cast<std::uint16_t>(length);
        std::memcpy(element, &value, sizeof value);
        break;
    }
    case sizeof(std::uint32_t): {
        const auto value = static_cast<std::uint32_t>(length);
        std::memcpy(element, &value, sizeof value);
        break;
    }
    default:
        break;
    }
}

/// The element of a NULL value: a length prefix of `prefix` bytes says 0.
inline void storeNullPrefix(std::size_t prefix, std::byte* element, std::size_t capacity) {
    if (prefix != 0 && element != nullptr && capacity >= prefix) {
        storeValuePrefix(element, prefix, 0);
    }
}

/// Writes a TIMESTAMP WITH TIME ZONE as text into an element of `capacity` bytes, cut to it; out of line, as it is
/// rare.
[[nodiscard]] WholeValueOutcome storeZonedText(ByteView bytes, std::byte* element, std::size_t capacity,
                                               std::size_t& length);
/// A NUMBER as a signed 32-bit integer or a double, into an element of `capacity` bytes.
[[nodiscard]] WholeValueOutcome storeNumberAsInteger(ByteView number, std::byte* element, std::size_t capacity,
                                                     std::size_t& length);
[[nodiscard]] WholeValueOutcome storeNumberAsDouble(ByteView number, std::byte* element, std::size_t capacity,
                                                    std::size_t& length);

/// A BINARY_FLOAT or BINARY_DOUBLE into an element of `capacity` bytes.
[[nodiscard]] inline WholeValueOutcome storeBinaryValue(OracleType type, ByteView bytes, std::byte* element,
                                                        std::size_t capacity, std::size_t& length) {
    const bool isFloat = type == OracleType::BinaryFloat || type == OracleType::NativeFloat;
    const std::size_t expected = isFloat ? binaryFloatSize : binaryDoubleSize;
    if (bytes.size() != expected || element == nullptr || capacity < expected) {
        return WholeValueOutcome::Malformed;
    }
    if (isFloat) {
        float value = 0;
        ignoreOutcome(decodeBinaryFloat(bytes, value));
        std::memcpy(element, &value, sizeof value);
    } else {
        double value = 0;
        ignoreOutcome(decodeBinaryDouble(bytes, value));
        std::memcpy(element, &value, sizeof value);
    }
    length = expected;
    return WholeValueOutcome::Stored;
}

/// A DATE or TIMESTAMP form into the element's room, cut to it, its rest zeroed. A TIMESTAMP without fraction gets a
/// zero fraction; a value shorter than its form is the server's fault.
[[nodiscard]] inline WholeValueOutcome storeTimestampValue(OracleType type, ByteView bytes, std::byte* room,
                                                           std::size_t roomSize, std::size_t& length) {
    const std::size_t stored = std::min(bytes.size(), roomSize);
    if (stored != 0) {
        std::memcpy(room, bytes.data(), stored);
    }
    if (stored < roomSize) {
        std::memset(room + stored, 0, roomSize - stored);
    }
    const std::size_t shortest = type == OracleType::TimestampTz ? oracleZonedTimestampSize : oracleDateSize;
    if (bytes.size() < shortest) {
        return WholeValueOutcome::Malformed;
    }
    length = stored;
    return WholeValueOutcome::Stored;
}

/// Stores `bytes`, a value of `type` in `form`, into an element of `capacity` bytes that is there, whose `roomSize`
/// bytes behind the type's length prefix of `prefix` bytes (none when the capacity does not exceed the prefix) may
/// hold the value; `length` receives the length to report for it.
[[gnu::always_inline]] inline WholeValueOutcome storeWholeValueIn(WholeValueForm form, OracleType type,
                                                                  std::size_t prefix, ByteView bytes,
                                                                  std::byte* element, std::size_t capacity,
                                                                  std::size_t roomSize, std::size_t& length) {
    length = 0;
    std::byte* const room = element + prefix;
    switch (form) {
    case WholeValueForm::Bytes: {
        length = std::min(bytes.size(), roomSize);
        if (length != 0) {
            std::memcpy(room, bytes.data(), length);
        }
        if (prefix != 0 && capacity >= prefix) {
            storeValuePrefix(element, prefix, length);
        }
        return length == bytes.size() ? WholeValueOutcome::Stored : WholeValueOutcome::StoredCut;
    }
    case WholeValueForm::Number:
        // Checked before it is stored: a value that does not fit the element, or is no NUMBER, leaves the row NULL.
        if (bytes.size() > roomSize || !oraNumberIsValid(bytes)) {
            return WholeValueOutcome::NumberOutOfRange;
        }
        std::memcpy(room, bytes.data(), bytes.size());
        if (prefix != 0) {
            storeValuePrefix(element, prefix, bytes.size());
        }
        length = bytes.size();
        return WholeValueOutcome::Stored;
    // The forms stored out of line report their length through a slot of their own, so that the caller's stays in
    // its register on the common forms.
    case WholeValueForm::Integer: {
        std::size_t stored = 0;
        const WholeValueOutcome outcome = storeNumberAsInteger(bytes, element, capacity, stored);
        length = stored;
        return outcome;
    }
    case WholeValueForm::Double: {
        std::size_t stored = 0;
        const WholeValueOutcome outcome = storeNumberAsDouble(bytes, element, capacity, stored);
        length = stored;
        return outcome;
    }
    case WholeValueForm::Binary:
        return storeBinaryValue(type, bytes, element, capacity, length);
    case WholeValueForm::Timestamp:
        return storeTimestampValue(type, bytes, room, roomSize, length);
    case WholeValueForm::ZonedText: {
        std::size_t stored = 0;
        const WholeValueOutcome outcome = storeZonedText(bytes, element, capacity, stored);
        length = stored;
        return outcome;
    }
    case WholeValueForm::None:
        break;
    }
    return WholeValueOutcome::Malformed;
}

/// The room behind the length prefix of an element of `capacity` bytes.
[[nodiscard]] constexpr std::size_t valueRoomOf(std::size_t prefix, std::size_t capacity) {
    return capacity > prefix ? capacity - prefix : 0;
}

/// Stores `bytes`, a value of `type` in `form`, into the element of `capacity` bytes (none when `element` is null)
/// behind the type's length prefix of `prefix` bytes; `length` receives the length to report for it.
[[gnu::always_inline]] inline WholeValueOutcome storeWholeValue(WholeValueForm form, OracleType type,
                                                                std::size_t prefix, ByteView bytes, std::byte* element,
                                                                std::size_t capacity, std::size_t& length) {
    if (element == nullptr) {
        // Nothing is stored, but a value is still judged by its form.
        std::byte none[1];
        return storeWholeValueIn(form, type, 0, bytes, none, 0, 0, length);
    }
    return storeWholeValueIn(form, type, prefix, bytes, element, capacity, valueRoomOf(prefix, capacity), length);
}

} // namespace vantorel
