/*
 * Turns C values into parameter values by hand where their bits already say enough: integers by a
 * plain copy, special doubles by their exponent and fraction bits, hexadecimal text by pairing
 * digits. The integer and double functions keep no state and answer nothing when they do not
 * apply, so that the caller can fall back on a conversion. The two hexadecimal decoders share a
 * carry of up to three bytes between calls, so pieces must come in order, the last one marked, and
 * a value begun after an abandoned one needs start() first.
 */
#include "drda/params/parameter_values.h"

#include "drda/types/type_tables.h"
#include "support/errors/errors.h"
#include "support/text/hex.h"

#include <bit>
#include <cstring>
#include <string>

namespace vantorel {
namespace {

template <typename Value>
std::int64_t load(const void* value) {
    Value number{};
    // The copy makes no demand on the alignment of the application's buffer, and a signed type is
    // sign-extended on return.
    std::memcpy(&number, value, sizeof number);
    return number;
}

/// The small C integers as the signed value they hold; nothing for any other C type.
std::optional<std::int64_t> smallCInteger(SQLSMALLINT cType, const void* value) {
    switch (cType) {
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        return load<std::int8_t>(value);
    case SQL_C_BIT:
        // Read as unsigned: a byte of 0xFF gives 255 here, while as a tinyint it gives -1.
        return load<std::uint8_t>(value);
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        return load<std::int16_t>(value);
    default:
        return std::nullopt;
    }
}

constexpr std::uint64_t exponentBits = 0x7FF0000000000000ULL;
constexpr std::uint64_t fractionBits = 0x000FFFFFFFFFFFFFULL;
constexpr std::uint64_t signBit = 0x8000000000000000ULL;
constexpr std::byte decfloatNan{0x7C};
constexpr std::byte decfloatNegativeInfinity{0xF8};
constexpr std::byte decfloatInfinity{0x78};

constexpr std::size_t wideDigitPair = 4;

} // namespace

std::optional<std::int64_t> directIntegerValue(std::uint8_t drdaType, SQLSMALLINT cType, const void* value,
                                               bool bigintCapable) {
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> small = smallCInteger(cType, value);
    switch (fdocaPlainCode(drdaType)) {
    case fdocaCode(FdocaType::SmallInt):
        // A C long is not taken here even when its value would fit, so its range check stays with
        // the conversion.
        return small;
    case fdocaCode(FdocaType::Integer):
        if (cType == SQL_C_LONG || cType == SQL_C_SLONG) {
            return load<std::int32_t>(value);
        }
        return small;
    case fdocaCode(FdocaType::Integer8):
        if (!bigintCapable) {
            return std::nullopt;
        }
        if (cType == SQL_C_SBIGINT) {
            return load<std::int64_t>(value);
        }
        if (cType == SQL_C_LONG || cType == SQL_C_SLONG) {
            return load<std::int32_t>(value);
        }
        return small;
    default:
        return std::nullopt;
    }
}

std::optional<std::array<std::byte, 16>> decfloatOfSpecialDouble(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // An exponent of all ones marks an infinity or a NaN; 1.0 has the exponent 0x3FF and leaves
    // here.
    if ((bits & exponentBits) != exponentBits) {
        return std::nullopt;
    }
    std::array<std::byte, 16> decfloat{};
    if ((bits & fractionBits) != 0) {
        decfloat[0] = decfloatNan;
    } else {
        decfloat[0] = (bits & signBit) != 0 ? decfloatNegativeInfinity : decfloatInfinity;
    }
    return decfloat;
}

Status NrqHexPieces::decode(ByteView piece, bool last, std::vector<std::byte>& bytes) {
    std::string digits;
    RETURN_IF_FAILED(catchOutOfMemory([&] {
        // The extra byte is for the '0' that may be appended below, outside the guard against
        // running out of memory.
        digits.reserve(carryCount_ + piece.size() + 1);
        digits.append(reinterpret_cast<const char*>(carry_.data()), carryCount_);
        digits.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }));
    carryCount_ = 0;
    // "ABC" followed by "D" gives AB, then CD, because the C waits in the carry. If "ABC" is the
    // last piece, it becomes "ABC0" and gives AB C0.
    if (digits.size() % 2 != 0) {
        if (last) {
            digits.push_back('0');
        } else {
            carry_[0] = static_cast<std::byte>(digits.back());
            carryCount_ = 1;
            digits.pop_back();
        }
    }
    RETURN_IF_FAILED(catchOutOfMemory([&] { bytes.resize(digits.size() / 2); }));
    return dehexify(bytes, digits);
}

Status NrqHexPieces::decodeWide(ByteView piece, bool last, std::vector<std::byte>& bytes) {
    std::vector<std::byte> units;
    RETURN_IF_FAILED(catchOutOfMemory([&] {
        units.reserve(carryCount_ + piece.size() + wideDigitPair);
        units.insert(units.end(), carry_.begin(), carry_.begin() + carryCount_);
        units.insert(units.end(), piece.begin(), piece.end());
    }));
    carryCount_ = 0;
    // Two UTF-16 digits, four bytes, make one byte of the value. A piece of six bytes therefore
    // decodes one pair and carries two bytes over.
    const std::size_t rest = units.size() % wideDigitPair;
    if (rest != 0 && !last) {
        std::memcpy(carry_.data(), units.data() + units.size() - rest, rest);
        carryCount_ = static_cast<std::uint8_t>(rest);
        units.resize(units.size() - rest);
    } else if (rest != 0) {
        // The last pair is completed so that it reads as UTF-16LE with a '0' digit: a missing low byte is the
        // character, a missing high byte is 0.
        while (units.size() % wideDigitPair != 0) {
            // A rest of 41 00 gets 30 and then 00, which reads as "A0"; a rest of 41 alone first
            // gets its missing 00 and then the same two bytes.
            units.push_back(units.back() == std::byte{0} ? std::byte{'0'} : std::byte{0});
        }
    }
    std::u16string digits;
    RETURN_IF_FAILED(catchOutOfMemory([&] { digits.resize(units.size() / 2); }));
    for (std::size_t index = 0; index < digits.size(); ++index) {
        digits[index] = static_cast<char16_t>(loadLittleEndian<std::uint16_t>(units.data() + 2 * index));
    }
    RETURN_IF_FAILED(catchOutOfMemory([&] { bytes.resize(digits.size() / 2); }));
    return wideDehexify(bytes, digits);
}

} // namespace vantorel
