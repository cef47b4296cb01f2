#pragma once

#include "support/codepage/icu_converter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vantorel {

class ZoICUHandleCache;

/// Gives a converter back to its cache, or closes it when it has none.
struct ConverterReturn {
    ZoICUHandleCache* cache = nullptr;

    void operator()(IcuConverter* converter) const noexcept;
};

/// The exclusive use of a converter. It must end before its cache does.
using ConverterLease = std::unique_ptr<IcuConverter, ConverterReturn>;

/// A pool of idle converters for each of the first few code pages that its owner uses. It serves one thread at a time.
class ZoICUHandleCache {
public:
    static constexpr std::size_t capacity = 8;
    static constexpr std::size_t idlePerCodePage = 3;

    ZoICUHandleCache() = default;
    ZoICUHandleCache(const ZoICUHandleCache&) = delete;
    ZoICUHandleCache& operator=(const ZoICUHandleCache&) = delete;

    /// Both settings apply to the converters that are taken from now on.
    void setSubstitutionMode(ReportCodePageErrors mode) { substitutionMode_ = mode; }
    void setEnableFallbackMapping(bool on) { fallbackMapping_ = on; }
    [[nodiscard]] ReportCodePageErrors substitutionMode() const { return substitutionMode_; }

    /// A converter in its initial state and with no substitution noted; null after a diagnostic.
    [[nodiscard]] ConverterLease getHandleForKey(std::int32_t codePage);

    /// Keeps the converter for a later use, or closes it when there is no place for it.
    void addAssoc(std::unique_ptr<IcuConverter> converter) noexcept;

    /// For a code page without a converter it answers 1 and 2, and posts nothing.
    [[nodiscard]] CharSizes getCharSizes(std::int32_t codePage);

    /// Closes the idle converters.
    void clearCache();

private:
    struct Entry {
        std::int32_t codePage = 0;
        CharSizes sizes;
        std::size_t pooled = 0;
        std::array<std::unique_ptr<IcuConverter>, idlePerCodePage> converters;
    };

    Entry* find(std::int32_t codePage);
    Entry* findOrAdd(const IcuConverter& converter);

    std::array<Entry, capacity> entries_;
    std::size_t count_ = 0;
    ReportCodePageErrors substitutionMode_ = ReportCodePageErrors::Ignore;
    bool fallbackMapping_ = false;
};

} // namespace vantorel
