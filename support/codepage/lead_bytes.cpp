/*
 * Finds where whole characters end, either from a cached table of lead bytes or by running the
 * text through a converter and asking what it still holds. The table is itself built the second
 * way, one byte value at a time. `getPossibleLeadByteMap` must have succeeded for a code page
 * before the functions that only read the cache can answer for it.
 */
#include "support/codepage/lead_bytes.h"

#include "support/base/memory.h"
#include "support/text/stepping.h"

#include <algorithm>

namespace vantorel {

std::unique_ptr<LeadByteMap> generateLeadByteMap(IcuConverter& converter) {
    auto map = ramMake<LeadByteMap>();
    for (std::size_t value = 0; map && value < map->size(); ++value) {
        // A byte with no whole character in it is a lead byte. In a Shift-JIS page 0x81 alone
        // gives 0 and is marked, while "A" gives 1 and is not.
        const auto byte = static_cast<std::byte>(value);
        (*map)[value] = getCountOfBytes(converter, {&byte, 1}) == 0;
    }
    return map;
}

const LeadByteMap* getPossibleLeadByteMap(ZoPCU8Cache& maps, ZoICUHandleCache& pool, std::int32_t codePage) {
    if (const LeadByteMap* cached = maps.getHandleForKey(codePage)) {
        return cached;
    }
    // The lease ends with this function, and the converter goes back to the pool.
    const ConverterLease converter = pool.getHandleForKey(codePage);
    auto map = converter ? generateLeadByteMap(*converter) : nullptr;
    return map ? maps.addAssoc(codePage, std::move(map)) : nullptr;
}

std::optional<bool> isPossibleLeadByte(const ZoPCU8Cache& maps, std::int32_t codePage, std::byte byte) {
    const LeadByteMap* map = maps.getHandleForKey(codePage);
    return map != nullptr ? std::optional((*map)[std::to_integer<std::size_t>(byte)]) : std::nullopt;
}

std::optional<TextCounts> getCounts(const ZoPCU8Cache& maps, std::int32_t codePage, ByteView text) {
    const LeadByteMap* map = maps.getHandleForKey(codePage);
    // Empty text needs no map, because the loop below never runs.
    if (map == nullptr && !text.empty()) {
        return std::nullopt;
    }
    TextCounts counts;
    for (std::size_t index = 0; index < text.size(); ++counts.characters) {
        index += (*map)[std::to_integer<std::size_t>(text[index])] ? 2 : 1;
        // For the bytes 41 81, with 81 a lead byte, `index` goes to 1 and then to 3. The second
        // step passes the end, so `bytes` stays 1 while `characters` becomes 2.
        if (index <= text.size()) {
            counts.bytes = index;
        }
    }
    return counts;
}

std::optional<std::size_t> getCountOfChars(const ZoPCU8Cache& maps, std::int32_t codePage, ByteView text) {
    const std::optional<TextCounts> counts = getCounts(maps, codePage, text);
    return counts ? std::optional(counts->characters) : std::nullopt;
}

std::optional<std::size_t> getCountOfBytes(const ZoPCU8Cache& maps, std::int32_t codePage, ByteView text) {
    const std::optional<TextCounts> counts = getCounts(maps, codePage, text);
    return counts ? std::optional(counts->bytes) : std::nullopt;
}

std::size_t getCountOfBytes(IcuConverter& converter, ByteView text) {
    if (converter.sizes().maximum == 1) {
        return text.size();
    }
    // The first reset keeps earlier text out of the count, and the second drops the incomplete
    // bytes so that they do not join the next text. The from-Unicode direction keeps its state.
    ucnv_resetToUnicode(converter.handle());
    const std::size_t tail = readIncompleteTail(converter, text);
    ucnv_resetToUnicode(converter.handle());
    return text.size() - std::min(tail, text.size());
}

std::size_t getCountOfUTF8Bytes(ByteView text) {
    return zoWholeLength(charsOf(text), zoCPType::Utf8);
}

std::size_t readIncompleteTail(IcuConverter& converter, ByteView bytes) {
    constexpr std::size_t stepBytes = 1024;
    std::array<UChar, stepBytes> scratch;
    std::string_view rest = charsOf(bytes);
    UErrorCode error = U_ZERO_ERROR;
    // After an overflow the converter still holds finished output, so the loop goes round again
    // even with no source left. The decoded units are thrown away.
    while (error == U_BUFFER_OVERFLOW_ERROR || (U_SUCCESS(error) && !rest.empty())) {
        const char* read = rest.data();
        UChar* write = scratch.data();
        // ICU does nothing when it is called with a failure code, so the overflow must be cleared
        // first.
        error = U_ZERO_ERROR;
        ucnv_toUnicode(converter.handle(), &write, write + scratch.size(), &read,
                       read + std::min(rest.size(), stepBytes), nullptr, false, &error);
        rest.remove_prefix(static_cast<std::size_t>(read - rest.data()));
    }
    // After any other failure ICU answers -1 here, which becomes 0.
    return static_cast<std::size_t>(std::max(ucnv_toUCountPending(converter.handle(), &error), 0));
}

} // namespace vantorel
