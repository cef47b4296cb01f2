/*
 * Converts text between code pages with ICU converters that are kept after opening, in one cache
 * by number and in another by name. The conversions that need a converter meet in
 * `convertBetween`, which fetches both sides, picks the form, runs the passed conversion, and
 * reports substitutions before the result. The converters share one substitution record and one
 * fallback setting. `initialize` prepares the two caches and so belongs before the first lookup.
 */
#include "support/codepage/character_converter.h"

#include "support/base/critical_section.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/conversions.h"
#include "support/codepage/transcoder.h"
#include "support/codepage/unicode_forms.h"

#include <algorithm>

namespace vantorel {
namespace {

// Both counts are set whatever the result code is, so a caller can read how far a truncated
// conversion got.
Status conclude(const ZoConvertResult& result, std::size_t& written, std::size_t* consumed) {
    written = result.written;
    if (consumed != nullptr) {
        *consumed = result.consumed;
    }
    return checkWNreturn(result.code);
}

ZoConvertResult copyUtf8(std::span<char> target, std::string_view source) {
    const std::size_t length = source.copy(target.data(), target.size());
    writeTerminator(std::as_writable_bytes(target.subspan(length)), 1);
    // Bytes are copied as they are, so both counts are equal: 10 bytes into room for 8 give
    // `Truncated` with 8 and 8.
    return {length < source.size() ? ZoConvertReturn::Truncated : ZoConvertReturn::Done, length, length};
}

} // namespace

Status CharacterConverter::initialize(std::size_t initialSize) {
    RETURN_IF_FAILED(numberCache_.initialize(initialSize));
    return nameCache_.initialize(initialSize);
}

// Converters that are already cached have to be told as well; those opened later get the stored
// setting from `adopt`.
void CharacterConverter::setEnableFallbackMapping(bool on) {
    fallbackMapping_ = on;
    const auto apply = [on](IcuConverter& converter) { converter.setEnableFallbackMapping(on); };
    numberCache_.forEach(apply);
    nameCache_.forEach(apply);
}

// Has to run on each new converter before it is cached, since `convertBetween` reports only from
// the shared record.
void CharacterConverter::adopt(IcuConverter& converter) {
    converter.shareSubstitution(substitution_);
    converter.setEnableFallbackMapping(fallbackMapping_);
}

IcuConverter* CharacterConverter::getHandle(std::int32_t codePage) {
    // Repeated calls for one page skip the cache. The pointer refers to a converter that
    // `numberCache_` holds.
    if (lastConverter_ == nullptr || lastConverter_->codePage() != codePage) {
        lastConverter_ = numberCache_.getHandleForKey(codePage);
    }
    // A page that could not be opened leaves null here, so the next call tries again.
    if (lastConverter_ == nullptr) {
        if (auto converter = IcuConverter::open(codePage)) {
            adopt(*converter);
            lastConverter_ = numberCache_.addAssoc(codePage, std::move(converter));
        }
    }
    return lastConverter_;
}

IcuConverter* CharacterConverter::getHandle(std::string_view name) {
    if (IcuConverter* cached = nameCache_.getHandleForKey(name)) {
        return cached;
    }
    // Opening needs a terminated name, which a view does not promise; the copy then becomes the
    // cache key.
    std::string key(name);
    auto converter = IcuConverter::open(key.c_str());
    if (!converter) {
        return nullptr;
    }
    adopt(*converter);
    return nameCache_.addAssoc(std::move(key), std::move(converter));
}

std::size_t CharacterConverter::wnMaxCharSize(std::int32_t codePage) {
    const IcuConverter* converter = getHandle(codePage);
    return converter != nullptr ? converter->sizes().maximum : 0;
}

std::size_t CharacterConverter::wnMinCharSize(std::int32_t codePage) {
    const IcuConverter* converter = getHandle(codePage);
    return converter != nullptr ? converter->sizes().minimum : 0;
}

// The map is worked out from the converter and then kept. Null means that there is no converter or
// that building the map failed.
const LeadByteMap* CharacterConverter::getPossibleLeadByteMap(std::int32_t codePage) {
    if (const LeadByteMap* cached = leadByteMaps_.getHandleForKey(codePage)) {
        return cached;
    }
    IcuConverter* converter = getHandle(codePage);
    auto map = converter != nullptr ? generateLeadByteMap(*converter) : nullptr;
    return map ? leadByteMaps_.addAssoc(codePage, std::move(map)) : nullptr;
}

std::optional<bool> CharacterConverter::isPossibleLeadByte(std::int32_t codePage, std::byte byte) {
    // This call also puts the map into `leadByteMaps_`, where the function below looks it up. An
    // empty answer means unknown, which is not the same as false.
    if (getPossibleLeadByteMap(codePage) == nullptr) {
        return std::nullopt;
    }
    return vantorel::isPossibleLeadByte(leadByteMaps_, codePage, byte);
}

// `Key` is a number or a name and thereby selects the cache. The second converter is fetched only
// when the first exists, and the first must keep its address while the second is added. When both
// keys are equal, the conversion gets the same converter twice.
template <typename Key, typename Conversion>
Status CharacterConverter::convertBetween(Key from, Key to, std::size_t& written, std::size_t* consumed,
                                          Conversion conversion) {
    IcuConverter* fromConverter = getHandle(from);
    IcuConverter* toConverter = fromConverter != nullptr ? getHandle(to) : nullptr;
    if (toConverter == nullptr) {
        return Status::Failed;
    }
    // Asking for the consumed count is what selects the streaming form.
    const ConversionForm form = consumed != nullptr ? ConversionForm::Stream : ConversionForm::Counting;
    const ZoConvertResult result = conversion(*fromConverter, *toConverter, form);
    // The truncation comes last, since callers know it by the last warning.
    substitution_.report();
    return conclude(result, written, consumed);
}

Status CharacterConverter::wnAnsiToUTF8(std::span<char> target, std::string_view source, std::size_t& written,
                                        std::size_t& consumed, std::int32_t codePage) {
    // These two pages bypass the converters, so no substitutions are reported for them.
    if (codePage == codePageUtf8) {
        return conclude(copyUtf8(target, source), written, &consumed);
    }
    if (codePage == codePageUtf16Le) {
        return conclude(utf16BytesToUtf8(target, bytesOf(source)), written, &consumed);
    }
    return convertBetween(codePage, codePageUtf8, written, &consumed, [&](auto& from, auto& utf8, auto form) {
        return vantorel::wnAnsiToUTF8(target, source, from, utf8, form);
    });
}

Status CharacterConverter::wnAnsiToUTF8(std::span<char> target, std::string_view source, std::size_t& written,
                                        std::int32_t codePage) {
    // There are no shortcuts here: UTF-8 to UTF-8 goes through converters too.
    return wnCpgToCpg(target, source, written, codePage, codePageUtf8);
}

Status CharacterConverter::wnUTF8ToAnsi(std::span<char> target, std::string_view source, std::size_t& written,
                                        std::size_t& consumed, std::int32_t codePage) {
    return convertBetween(codePageUtf8, codePage, written, &consumed, [&](auto& utf8, auto& to, auto form) {
        // The free function takes the converter of the code page first in both directions, so the
        // two change places here.
        return vantorel::wnUTF8ToAnsi(target, source, to, utf8, form);
    });
}

Status CharacterConverter::wnUTF8ToAnsi(std::span<char> target, std::string_view source, std::size_t& written,
                                        std::int32_t codePage) {
    return wnCpgToCpg(target, source, written, codePageUtf8, codePage);
}

Status CharacterConverter::wnCpgToCpg(std::span<char> target, std::string_view source, std::size_t& written,
                                      std::size_t& consumed, std::int32_t fromPage, std::int32_t toPage) {
    return convertBetween(fromPage, toPage, written, &consumed, [&](auto& from, auto& to, auto form) {
        return vantorel::wnCpgToCpg(target, source, from, to, form);
    });
}

Status CharacterConverter::wnCpgToCpg(std::span<char> target, std::string_view source, std::size_t& written,
                                      std::size_t& consumed, std::string_view fromName, std::string_view toName) {
    // Lookups by name use their own cache, so one page may be open in both caches.
    return convertBetween(fromName, toName, written, &consumed, [&](auto& from, auto& to, auto form) {
        return vantorel::wnCpgToCpg(target, source, from, to, form);
    });
}

Status CharacterConverter::wnCpgToCpg(std::span<char> target, std::string_view source, std::size_t& written,
                                      std::int32_t fromPage, std::int32_t toPage) {
    return convertBetween(fromPage, toPage, written, nullptr, [&](auto& from, auto& to, auto form) {
        return vantorel::wnCpgToCpg(target, source, from, to, form);
    });
}

Status CharacterConverter::wnCpgToCpg2(std::span<char> target, std::string_view source, std::size_t& written,
                                       std::size_t& consumed, std::int32_t fromPage, std::int32_t toPage) {
    return convertBetween(fromPage, toPage, written, &consumed,
                          [&](auto& from, auto& to, auto) { return vantorel::wnCpgToCpg2(target, source, from, to); });
}

Status CharacterConverter::wnUCS2ToAnsi(std::span<char> target, std::u16string_view source, std::size_t& written,
                                        std::size_t& consumed, std::int32_t codePage, Utf16Order order) {
    // UTF-16 needs no converter of its own, so the page is given for both sides and only one is
    // used.
    return convertBetween(codePage, codePage, written, &consumed, [&](auto&, auto& to, auto form) {
        return vantorel::wnUCS2ToAnsi(target, source, to, form, order);
    });
}

Status CharacterConverter::wnUCS2ToAnsi(std::span<char> target, std::u16string_view source, std::size_t& written,
                                        std::int32_t codePage, Utf16Order order) {
    return convertBetween(codePage, codePage, written, nullptr, [&](auto&, auto& to, auto form) {
        return vantorel::wnUCS2ToAnsi(target, source, to, form, order);
    });
}

Status CharacterConverter::wnAnsiToUCS2(std::span<char16_t> target, std::string_view source, std::size_t& written,
                                        std::size_t& consumed, std::int32_t codePage, Utf16Order order) {
    return convertBetween(codePage, codePage, written, &consumed, [&](auto& from, auto&, auto form) {
        return vantorel::wnAnsiToUCS2(target, source, from, form, order);
    });
}

Status CharacterConverter::wnAnsiToUCS2(std::span<char16_t> target, std::string_view source, std::size_t& written,
                                        std::int32_t codePage, Utf16Order order) {
    return convertBetween(codePage, codePage, written, nullptr, [&](auto& from, auto&, auto form) {
        return vantorel::wnAnsiToUCS2(target, source, from, form, order);
    });
}

// Going up answers the count before the step, going down the count after it, so 0 marks both the
// first start and the last end: up, up, down, down give 0, 1, 1, 0. A further step down stays at
// 0.
std::uint16_t countDBLibInits(bool up) {
    // `constinit` makes both ready before dynamic initialisation, so other static constructors can
    // already count.
    static constinit ZoCriticalSection section;
    static constinit std::uint16_t count = 0;
    const CriticalSectionGuard guard(section);
    if (up) {
        return count++;
    }
    return count > 0 ? --count : 0;
}

} // namespace vantorel
