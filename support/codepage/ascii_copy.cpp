/*
 * Passes runs of ASCII characters between two encodings without running a converter. An encoding
 * that has no converter is UTF-16, in native or swapped byte order. `countAscii` measures the run,
 * eight bytes at a time where both encodings agree on the whole of ASCII, and then by single
 * characters. `moveAscii` relies on that count and checks nothing itself, so the target must have
 * room for it.
 */
#include "support/codepage/ascii_copy.h"

#include "support/codepage/unicode_forms.h"

#include <algorithm>
#include <cstdint>

namespace vantorel {
namespace {

// Each mask covers the bits that are zero in an ASCII character: the top bit of a byte, or the
// upper nine bits of a unit.
constexpr std::uint64_t nonAsciiInBytes = 0x8080808080808080;
constexpr std::uint64_t nonAsciiInUnits = 0xFF80FF80FF80FF80;

bool agreesOnAll(const TextEncoding& encoding) {
    return encoding.converter == nullptr || encoding.converter->ascii().isComplete();
}

bool agreesOn(const TextEncoding& encoding, char16_t value) {
    return encoding.converter != nullptr ? encoding.converter->ascii().covers(value) : value < AsciiAgreement::size;
}

/// Where the one significant byte of an ASCII character is.
std::size_t valueOffset(const TextEncoding& encoding) {
    // A native unit has it first, which holds on little-endian platforms.
    return encoding.converter == nullptr && encoding.order == Utf16Order::Swapped ? 1 : 0;
}

char16_t elementAt(ByteView source, std::size_t index, const TextEncoding& encoding) {
    if (encoding.converter != nullptr) {
        return std::to_integer<char16_t>(source[index]);
    }
    const auto unit = loadUnaligned<char16_t>(&source[index * sizeof(char16_t)]);
    return encoding.order == Utf16Order::Swapped ? reverseBytes(unit) : unit;
}

/// The bytes of the leading whole words that hold only ASCII.
std::size_t asciiWordBytes(ByteView source, const TextEncoding& encoding) {
    // Turning the mask around, to 0x80FF80FF80FF80FF, spares swapping the words of the source.
    const std::uint64_t unitMask = valueOffset(encoding) == 0 ? nonAsciiInUnits : reverseBytes(nonAsciiInUnits);
    const std::uint64_t mask = encoding.converter != nullptr ? nonAsciiInBytes : unitMask;
    std::size_t length = 0;
    while (source.size() - length >= sizeof mask && (loadUnaligned<std::uint64_t>(&source[length]) & mask) == 0) {
        length += sizeof mask;
    }
    return length;
}

void widen(const std::byte* source, std::byte* target, std::size_t count, std::size_t offset) {
    const std::size_t shift = offset * 8;
    for (std::size_t index = 0; index < count; ++index) {
        // An "A", 0x41, stays 0x0041 at offset 0 and becomes 0x4100 at offset 1.
        const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(source[index]) << shift);
        storeUnaligned(target + index * sizeof unit, unit);
    }
}

void narrow(const std::byte* source, std::byte* target, std::size_t count, std::size_t offset) {
    for (std::size_t index = 0; index < count; ++index) {
        target[index] = source[index * sizeof(char16_t) + offset];
    }
}

} // namespace

std::size_t countAscii(ByteView source, std::size_t limit, const TextEncoding& from, const TextEncoding& to) {
    const std::size_t width = asciiWidth(from);
    limit = std::min(limit, source.size() / width);
    std::size_t count = 0;
    if (agreesOnAll(from) && agreesOnAll(to)) {
        count = asciiWordBytes(source.first(limit * width), from) / width;
    }
    // Goes on behind the whole words: of 20 ASCII bytes, 16 pass above and 4 here. It also finds
    // the exact end within a word that failed.
    for (; count < limit; ++count) {
        const char16_t value = elementAt(source, count, from);
        if (!agreesOn(from, value) || !agreesOn(to, value)) {
            break;
        }
    }
    return count;
}

void moveAscii(ByteView& source, ByteSpan& target, std::size_t count, const TextEncoding& from,
               const TextEncoding& to) {
    const std::size_t sourceBytes = count * asciiWidth(from);
    const std::size_t targetBytes = count * asciiWidth(to);
    // Five characters from 8-bit to UTF-16 take 5 and 10 bytes, so they are widened. Equal sizes
    // need a swap only when the byte orders differ.
    if (sourceBytes < targetBytes) {
        widen(source.data(), target.data(), count, valueOffset(to));
    } else if (sourceBytes > targetBytes) {
        narrow(source.data(), target.data(), count, valueOffset(from));
    } else if (valueOffset(from) != valueOffset(to)) {
        wnUCS2Swap(target.data(), source.data(), count);
    } else {
        copyBytes(target.data(), source.first(sourceBytes));
    }
    source = source.subspan(sourceBytes);
    target = target.subspan(targetBytes);
}

} // namespace vantorel
