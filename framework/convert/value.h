#pragma once

#include "support/base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <sqlext.h>
#include <type_traits>

namespace vantorel {

/// How the bytes of a value are laid out when it passes between a driver and the conversions.
enum class ValueKind : std::int32_t {
    Bytes = 0,
    Text = 1,
    Bit = 2, ///< One byte, 0 or 1.
    Int8 = 3,
    UInt8 = 4,
    Int16 = 5,
    UInt16 = 6,
    Int32 = 7,
    UInt32 = 8,
    Int64 = 9,
    UInt64 = 10,
    PackedDecimal = 11, ///< Two digits a byte, the sign (0xC or 0xD) in the last half-byte.
    DigitRecord = 12,   ///< `DecimalDigitRecord`
    Real = 13,
    Double = 14,
    Date = 15,      ///< `SQL_DATE_STRUCT`
    Time = 16,      ///< `SQL_TIME_STRUCT`
    Timestamp = 17, ///< `SQL_TIMESTAMP_STRUCT`
    Guid = 20,      ///< `SQLGUID`
    TimeWithFraction = 25,
};

struct TimeWithFraction {
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint32_t fraction; ///< In nanoseconds.
};

/// The number 0.d1d2... x 10^exponent. Only the digits in use are ever read or written, so leave a record
/// uninitialised. As a source it may have leading and trailing zeros; as a result it has none, and zero is the digit
/// 0 with the exponent 1.
struct DecimalDigitRecord {
    static constexpr std::size_t maxDigits = 1000;

    std::int16_t exponent;
    std::uint16_t digitCount;
    std::uint16_t negative;
    /// 1 when the number came from a floating-point value or from text with an exponent.
    std::uint16_t exponentForm;
    char digits[maxDigits];
};

constexpr bool isIntegerKind(ValueKind kind) {
    return kind >= ValueKind::Int8 && kind <= ValueKind::UInt64;
}

constexpr bool isNumberKind(ValueKind kind) {
    return kind >= ValueKind::Bit && kind <= ValueKind::Double;
}

constexpr bool isDateTimeKind(ValueKind kind) {
    return (kind >= ValueKind::Date && kind <= ValueKind::Timestamp) || kind == ValueKind::TimeWithFraction;
}

/// The bytes of every value of the kind; 0 for bytes, text and packed decimal, whose values differ in size.
constexpr std::size_t fixedSizeOfKind(ValueKind kind) {
    switch (kind) {
    case ValueKind::Bit:
    case ValueKind::Int8:
    case ValueKind::UInt8:
        return sizeof(std::int8_t);
    case ValueKind::Int16:
    case ValueKind::UInt16:
        return sizeof(std::int16_t);
    case ValueKind::Int32:
    case ValueKind::UInt32:
    case ValueKind::Real:
        return sizeof(std::int32_t);
    case ValueKind::Int64:
    case ValueKind::UInt64:
    case ValueKind::Double:
        return sizeof(std::int64_t);
    case ValueKind::DigitRecord:
        return sizeof(DecimalDigitRecord);
    case ValueKind::Date:
        return sizeof(SQL_DATE_STRUCT);
    case ValueKind::Time:
        return sizeof(SQL_TIME_STRUCT);
    case ValueKind::Timestamp:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case ValueKind::Guid:
        return sizeof(SQLGUID);
    case ValueKind::TimeWithFraction:
        return sizeof(TimeWithFraction);
    default:
        return 0;
    }
}

constexpr std::size_t packedDecimalSize(std::size_t precision) {
    return precision / 2 + 1;
}

/// The kind of a C++ type. The type `std::uint8_t` is a number; a bit has to be named as such.
template <typename Value>
constexpr ValueKind valueKindOf() {
    if constexpr (std::is_integral_v<Value>) {
        constexpr int doublings = std::countr_zero(sizeof(Value));
        return static_cast<ValueKind>(static_cast<int>(ValueKind::Int8) + 2 * doublings + std::is_unsigned_v<Value>);
    } else if constexpr (std::is_same_v<Value, float>) {
        return ValueKind::Real;
    } else if constexpr (std::is_same_v<Value, double>) {
        return ValueKind::Double;
    } else if constexpr (std::is_same_v<Value, DecimalDigitRecord>) {
        return ValueKind::DigitRecord;
    } else if constexpr (std::is_same_v<Value, SQL_DATE_STRUCT>) {
        return ValueKind::Date;
    } else if constexpr (std::is_same_v<Value, SQL_TIME_STRUCT>) {
        return ValueKind::Time;
    } else if constexpr (std::is_same_v<Value, SQL_TIMESTAMP_STRUCT>) {
        return ValueKind::Timestamp;
    } else if constexpr (std::is_same_v<Value, TimeWithFraction>) {
        return ValueKind::TimeWithFraction;
    } else {
        static_assert(std::is_same_v<Value, SQLGUID>, "the type is no value kind");
        return ValueKind::Guid;
    }
}

/// A borrowed value to convert. Its address needs no alignment.
struct ValueSource {
    ValueKind kind = ValueKind::Bytes;
    const void* data = nullptr;
    /// In bytes. Not read for a kind of fixed size.
    std::size_t size = 0;
    /// Of text. Negative for a code page that is not based on ASCII.
    std::int32_t codePage = 0;

    template <typename Value>
    static ValueSource of(const Value& value) {
        return {valueKindOf<Value>(), &value, sizeof value};
    }

    static ValueSource text(ByteView text, std::int32_t codePage) {
        return {ValueKind::Text, text.data(), text.size(), codePage};
    }

    static ValueSource binary(ByteView bytes) { return {ValueKind::Bytes, bytes.data(), bytes.size()}; }

    ByteView bytes() const {
        const std::size_t fixedSize = kind == ValueKind::DigitRecord ? 0 : fixedSizeOfKind(kind);
        return bytesOf(data, fixedSize != 0 ? fixedSize : size);
    }
};

/// Where a converted value goes, and in which form. Its address needs no alignment, and nothing is ever written
/// beyond its capacity.
struct ValueTarget {
    ValueKind kind = ValueKind::Bytes;
    void* data = nullptr;
    /// In bytes.
    std::size_t capacity = 0;
    /// Of text. Negative for a code page that is not based on ASCII.
    std::int32_t codePage = 0;

    template <typename Value>
    static ValueTarget of(Value& value) {
        return {valueKindOf<Value>(), &value, sizeof value};
    }

    static ValueTarget text(ByteSpan room, std::int32_t codePage) {
        return {ValueKind::Text, room.data(), room.size(), codePage};
    }

    static ValueTarget binary(ByteSpan room) { return {ValueKind::Bytes, room.data(), room.size()}; }

    ByteSpan room() const { return writableBytesOf(data, capacity); }
};

/// The SQL side of a conversion: a column or a parameter as its implementation descriptor record has it.
struct SqlDescription {
    SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
    /// The length of a character or binary type (`isCharacterOrBinaryType`; 0 sets no limit), else the precision.
    std::size_t size = 0;
    std::int16_t scale = 0;
    bool isUnsigned = false;
    /// Of the column or parameter. Only the message that refuses a pair of types uses it.
    std::uint16_t number = 0;
};

} // namespace vantorel
