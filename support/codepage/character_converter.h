#pragma once

#include "support/base/status.h"
#include "support/codepage/conversion_status.h"
#include "support/codepage/icu_converter.h"
#include "support/codepage/keyed_cache.h"
#include "support/codepage/lead_bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

using ZoIntHandleCache = KeyedCache<std::int32_t, IcuConverter>;
using ZoStrHandleCache = KeyedCache<std::string, IcuConverter>;

/// Converts text between code pages and posts the diagnostics. It opens each converter once, keeps it for its own
/// lifetime, and serves one thread at a time.
///
/// The conversions with `consumed` are the stream forms of conversions.h, the others the counting forms. A truncation
/// and a substitution are warnings; whatever stops a conversion is an error.
class CharacterConverter {
public:
    CharacterConverter() = default;
    CharacterConverter(const CharacterConverter&) = delete;
    CharacterConverter& operator=(const CharacterConverter&) = delete;

    /// Reserves room for so many converters. The object works without it too.
    Status initialize(std::size_t initialSize);

    void setReportMode(ReportCodePageErrors mode) { substitution_.reportMode = mode; }
    void setEnableFallbackMapping(bool on);

    /// The record that all the object's converters share.
    [[nodiscard]] ICUSubstitutionErrorInfo& substitution() { return substitution_; }

    /// The converter stays the object's. Null after a diagnostic.
    [[nodiscard]] IcuConverter* getHandle(std::int32_t codePage);
    [[nodiscard]] IcuConverter* getHandle(std::string_view name);

    /// 0 after a diagnostic.
    std::size_t wnMaxCharSize(std::int32_t codePage);
    std::size_t wnMinCharSize(std::int32_t codePage);

    /// Null, or nothing, after a diagnostic.
    const LeadByteMap* getPossibleLeadByteMap(std::int32_t codePage);
    std::optional<bool> isPossibleLeadByte(std::int32_t codePage, std::byte byte);

    /// In this form, text that is UTF-8 already is copied and cut at the byte.
    Status wnAnsiToUTF8(std::span<char> target, std::string_view source, std::size_t& written, std::size_t& consumed,
                        std::int32_t codePage);
    Status wnAnsiToUTF8(std::span<char> target, std::string_view source, std::size_t& written, std::int32_t codePage);

    Status wnUTF8ToAnsi(std::span<char> target, std::string_view source, std::size_t& written, std::size_t& consumed,
                        std::int32_t codePage);
    Status wnUTF8ToAnsi(std::span<char> target, std::string_view source, std::size_t& written, std::int32_t codePage);

    Status wnCpgToCpg(std::span<char> target, std::string_view source, std::size_t& written, std::size_t& consumed,
                      std::int32_t fromPage, std::int32_t toPage);
    Status wnCpgToCpg(std::span<char> target, std::string_view source, std::size_t& written, std::size_t& consumed,
                      std::string_view fromName, std::string_view toName);
    Status wnCpgToCpg(std::span<char> target, std::string_view source, std::size_t& written, std::int32_t fromPage,
                      std::int32_t toPage);
    /// For secrets.
    Status wnCpgToCpg2(std::span<char> target, std::string_view source, std::size_t& written, std::size_t& consumed,
                       std::int32_t fromPage, std::int32_t toPage);

    Status wnUCS2ToAnsi(std::span<char> target, std::u16string_view source, std::size_t& written, std::size_t& consumed,
                        std::int32_t codePage, Utf16Order order = Utf16Order::Native);
    Status wnUCS2ToAnsi(std::span<char> target, std::u16string_view source, std::size_t& written, std::int32_t codePage,
                        Utf16Order order = Utf16Order::Native);

    Status wnAnsiToUCS2(std::span<char16_t> target, std::string_view source, std::size_t& written,
                        std::size_t& consumed, std::int32_t codePage, Utf16Order order = Utf16Order::Native);
    Status wnAnsiToUCS2(std::span<char16_t> target, std::string_view source, std::size_t& written,
                        std::int32_t codePage, Utf16Order order = Utf16Order::Native);

private:
    void adopt(IcuConverter& converter);

    template <typename Key, typename Conversion>
    Status convertBetween(Key from, Key to, std::size_t& written, std::size_t* consumed, Conversion conversion);

    ICUSubstitutionErrorInfo substitution_;
    bool fallbackMapping_ = false;
    ZoIntHandleCache numberCache_;
    ZoStrHandleCache nameCache_;
    ZoPCU8Cache leadByteMaps_;
    IcuConverter* lastConverter_ = nullptr;
};

/// Counts the library's users. Going up it answers the count before, going down the count after, so 0 marks the first
/// initialisation and the last termination.
std::uint16_t countDBLibInits(bool up);

} // namespace vantorel
