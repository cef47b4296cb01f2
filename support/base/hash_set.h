#pragma once

#include "support/base/array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace vantorel {

/// A hash table with open addressing that holds its elements by value. `Rules` has `doHash(key)` and
/// `areEqual(stored, key)` for the elements and for whatever else serves as a key.
template <typename Element, typename Rules>
class ZoSet {
public:
    explicit ZoSet(Rules rules = {}) : rules_(std::move(rules)) {}

    /// Makes room for so many elements. A set also grows by itself.
    Status initialize(std::size_t expected) { return resize(expected); }

    /// Rebuilds the table for so many elements, or for those that it holds. A failure changes nothing.
    Status resize(std::size_t expected) {
        ZoArray<Slot> other;
        RETURN_IF_FAILED(other.setCount(tableSizeFor(std::max(expected, count_))));
        std::swap(table_, other);
        for (Slot& slot : other) {
            if (slot) {
                table_[findIndexOf(*slot)] = std::move(slot);
            }
        }
        return Status::Ok;
    }

    /// Destroys the elements and the table.
    void reset() {
        table_.shrink(0);
        count_ = maxCount_ = 0;
    }

    /// Destroys the elements and keeps the table.
    void deleteContents() {
        for (Slot& slot : table_) {
            slot.reset();
        }
        count_ = 0;
    }

    std::size_t getCount() const { return count_; }
    std::size_t getMaxCount() const { return maxCount_; }

    /// The number of elements that it holds before it grows.
    std::size_t getCapacity() const {
        return static_cast<std::size_t>(std::uint64_t{table_.getCount()} * loadPercent / wholePercent);
    }

    Rules& rules() { return rules_; }

    /// The element takes the place of an equal one. One that cannot be added is destroyed, and the set unchanged.
    Status add(Element element) {
        if (Element* stored = find(element)) {
            *stored = std::move(element);
            return Status::Ok;
        }
        if (count_ >= getCapacity()) {
            RETURN_IF_FAILED(resize(2 * count_ + 1));
        }
        table_[findIndexOf(element)] = std::move(element);
        maxCount_ = std::max(maxCount_, ++count_);
        return Status::Ok;
    }

    /// The element that equals the key, or null. It stays in its place until the next `add`.
    template <typename Key>
    const Element* find(const Key& key) const {
        if (table_.empty()) {
            return nullptr;
        }
        const Slot& slot = table_[findIndexOf(key)];
        return slot ? &*slot : nullptr;
    }

    template <typename Key>
    Element* find(const Key& key) {
        return const_cast<Element*>(std::as_const(*this).find(key));
    }

private:
    using Slot = std::optional<Element>;

    static constexpr std::uint64_t wholePercent = 100;
    static constexpr std::uint64_t loadPercent = 75;
    static constexpr std::uint32_t goldenRatio = 0x9E3779B9;

    static std::size_t tableSizeFor(std::size_t expected) {
        const std::uint64_t size = std::min<std::uint64_t>(expected, UINT32_MAX) * wholePercent / loadPercent + 1;
        return static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX));
    }

    std::size_t startIndex(std::uint32_t hash) const { return (hash * goldenRatio) % table_.getCount(); }

    /// The slot of the equal element, or the empty one where it belongs. The load limit keeps a slot empty.
    template <typename Key>
    std::size_t findIndexOf(const Key& key) const {
        std::size_t index = startIndex(rules_.doHash(key));
        while (table_[index] && !rules_.areEqual(*table_[index], key)) {
            index = (index == 0 ? table_.getCount() : index) - 1;
        }
        return index;
    }

    [[no_unique_address]] Rules rules_;
    ZoArray<Slot> table_;
    std::size_t count_ = 0;
    std::size_t maxCount_ = 0;
};

} // namespace vantorel
