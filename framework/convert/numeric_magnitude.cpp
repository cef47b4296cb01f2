/*
 * Converts unsigned 128-bit magnitudes to decimal digits and back. Both directions work on four
 * 32-bit limbs in groups of nine digits, dividing groups out from the low end or multiplying them
 * in from the high end, and use plain 64-bit arithmetic where the number is small enough.
 */
#include "framework/convert/numeric_magnitude.h"

#include "framework/convert/conversion_errors.h"
#include "framework/convert/digit_fields.h"

#include <array>
#include <charconv>

namespace vantorel {
namespace {

/// 128 bits, the lowest first. A 32-bit machine has no wider integer than the product of two of them.
using Limbs = std::array<std::uint32_t, SQL_MAX_NUMERIC_LEN / sizeof(std::uint32_t)>;

constexpr unsigned limbBits = 32;
// The most digits whose power of ten still fits in a limb.
constexpr std::size_t groupDigits = 9;
constexpr std::uint32_t groupBase = 1'000'000'000;
/// Nineteen digits always fit in 64 bits.
constexpr std::size_t digitsThatFit64Bits = 19;

// Divides the number by 10^9 in place, from the highest limb down, and returns the remainder. The
// remainder stays below the divisor, so each partial quotient fits in 32 bits.
std::uint32_t takeLowestGroup(Limbs& limbs) {
    std::uint64_t remainder = 0;
    for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
        const std::uint64_t dividend = remainder << limbBits | *limb;
        *limb = static_cast<std::uint32_t>(dividend / groupBase);
        remainder = dividend % groupBase;
    }
    return static_cast<std::uint32_t>(remainder);
}

/// False when the result needs more than 128 bits.
bool multiplyAndAdd(Limbs& limbs, std::uint32_t factor, std::uint32_t addend) {
    // The carry stays below 2^32 between limbs, so adding it to a 32-bit product cannot overflow
    // 64 bits.
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs) {
        carry += std::uint64_t{limb} * factor;
        limb = static_cast<std::uint32_t>(carry);
        carry >>= limbBits;
    }
    return carry == 0;
}

} // namespace

// Writes a zero character after the last digit, for which `digits` needs room; the returned count
// leaves it out. A zero magnitude gives "0".
std::size_t numericToDigits(ByteView magnitude, char* digits) {
    Limbs limbs{};
    copyBytes(limbs.data(), magnitude.first(std::min(magnitude.size(), sizeof limbs)));

    std::array<std::uint32_t, maxNumericDigits / groupDigits> lowGroups;
    std::size_t groupCount = 0;
    // Stops once the rest fits in 64 bits. For 10^20 one group of nine zeros is split off and
    // 10^11 remains.
    while ((limbs[2] | limbs[3]) != 0) {
        lowGroups[groupCount++] = takeLowestGroup(limbs);
    }
    char* end = std::to_chars(digits, digits + maxNumericDigits, loadUnaligned<std::uint64_t>(limbs.data())).ptr;
    // The groups were collected lowest first, so they are written in reverse.
    for (; groupCount > 0; end += groupDigits) {
        formatDigitField<groupDigits>(end, lowGroups[--groupCount]);
    }
    *end = '\0';
    return static_cast<std::size_t>(end - digits);
}

void numericToDigitRecord(ByteView magnitude, int scale, bool negative, DecimalDigitRecord& record) {
    record.digitCount = static_cast<std::uint16_t>(numericToDigits(magnitude, record.digits));
    // The exponent is the count of digits before the point: 12345 at scale 2 gives 3.
    record.exponent = static_cast<std::int16_t>(std::clamp(record.digitCount - scale, INT16_MIN, INT16_MAX));
    record.negative = negative;
    record.exponentForm = 0;
}

// Expects nothing but digits and does not check them. Appended zeros scale the number up: "12"
// with two of them is 1200.
Status digitsToNumeric(std::string_view digits, std::span<std::byte, SQL_MAX_NUMERIC_LEN> magnitude,
                       std::size_t appendedZeros) {
    Limbs limbs{};
    const std::size_t count = digits.size() + appendedZeros;
    if (count <= digitsThatFit64Bits) {
        // Most numbers fit one 64-bit word, which needs no long multiplication.
        std::uint64_t value = 0;
        for (const char digit : digits) {
            value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        }
        for (std::size_t zero = 0; zero < appendedZeros; ++zero) {
            value *= 10;
        }
        limbs[0] = static_cast<std::uint32_t>(value);
        limbs[1] = static_cast<std::uint32_t>(value >> limbBits);
        storeUnaligned(magnitude.data(), limbs);
        return Status::Ok;
    }
    for (std::size_t position = 0; position < count;) {
        std::uint32_t factor = 1;
        std::uint32_t group = 0;
        // Gathers up to nine digits with their power of ten. Twenty digits make groups of 9, 9 and
        // 2, the last with factor 100.
        for (; position < count && factor < groupBase; ++position) {
            factor *= 10;
            group = group * 10 + static_cast<std::uint32_t>(position < digits.size() ? digits[position] - '0' : 0);
        }
        // Failing here leaves `magnitude` untouched, as it is written only at the end.
        if (!multiplyAndAdd(limbs, factor, group)) {
            return failValueDoesNotFit();
        }
    }
    storeUnaligned(magnitude.data(), limbs);
    return Status::Ok;
}

} // namespace vantorel
