/*
 * Lends out converters as leases and takes them back when a lease ends, so that a code page in
 * frequent use need not be opened each time. A code page gets its entry when a converter first
 * comes in through `addAssoc`, and entries are never removed, so a ninth code page is opened and
 * closed on every use.
 */
#include "support/codepage/handle_cache.h"

#include "support/codepage/code_pages.h"

#include <utility>

namespace vantorel {

void ConverterReturn::operator()(IcuConverter* converter) const noexcept {
    // Ownership is taken first, so the converter is closed on return unless it is moved on to the
    // cache.
    std::unique_ptr<IcuConverter> owned(converter);
    if (cache != nullptr) {
        cache->addAssoc(std::move(owned));
    }
}

ConverterLease ZoICUHandleCache::getHandleForKey(std::int32_t codePage) {
    Entry* entry = find(codePage);
    // The slots below `pooled` are the filled ones. With 2 pooled, slot 1 is emptied and 1
    // remains.
    std::unique_ptr<IcuConverter> converter = entry != nullptr && entry->pooled > 0
                                                  ? std::move(entry->converters[--entry->pooled])
                                                  : IcuConverter::open(codePage);
    if (!converter) {
        return nullptr;
    }
    // The settings may have changed while the converter lay idle, so they are written at every
    // loan.
    converter->substitution().reportMode = substitutionMode_;
    converter->substitution().substituted = false;
    converter->setEnableFallbackMapping(fallbackMapping_);
    return ConverterLease(converter.release(), ConverterReturn{this});
}

void ZoICUHandleCache::addAssoc(std::unique_ptr<IcuConverter> converter) noexcept {
    Entry* entry = findOrAdd(*converter);
    if (entry != nullptr && entry->pooled < idlePerCodePage) {
        // Resetting before pooling is what lets `getHandleForKey` hand a pooled converter out in
        // its initial state.
        converter->reset();
        entry->converters[entry->pooled++] = std::move(converter);
    }
}

CharSizes ZoICUHandleCache::getCharSizes(std::int32_t codePage) {
    if (isUtf16CodePage(codePage)) {
        return utf16CharSizes;
    }
    if (const Entry* entry = find(codePage)) {
        return entry->sizes;
    }
    auto converter = IcuConverter::tryOpen(codePage);
    if (!converter) {
        return {.minimum = 1, .maximum = 2};
    }
    const CharSizes sizes = converter->sizes();
    // Pooling it also records the sizes, as long as an entry is free, so the next question needs
    // no converter.
    addAssoc(std::move(converter));
    return sizes;
}

// The entries themselves stay, so the sizes are still known and converters out on loan can still
// come back.
void ZoICUHandleCache::clearCache() {
    for (Entry& entry : entries_) {
        entry.converters = {};
        entry.pooled = 0;
    }
}

ZoICUHandleCache::Entry* ZoICUHandleCache::find(std::int32_t codePage) {
    for (Entry& entry : std::span(entries_).first(count_)) {
        if (entry.codePage == codePage) {
            return &entry;
        }
    }
    return nullptr;
}

ZoICUHandleCache::Entry* ZoICUHandleCache::findOrAdd(const IcuConverter& converter) {
    Entry* entry = find(converter.codePage());
    if (entry == nullptr && count_ < capacity) {
        entry = &entries_[count_++];
        entry->codePage = converter.codePage();
        entry->sizes = converter.sizes();
    }
    return entry;
}

} // namespace vantorel
