#pragma once

#include "support/base/array.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace vantorel {

/// The order of numbers, and of objects by their `int compare(const Other&) const`, looking through pointers.
struct NaturalOrder {
    template <typename First, typename Second>
    int operator()(const First& first, const Second& second) const {
        if constexpr (requires { *first; }) {
            return (*this)(*first, second);
        } else if constexpr (requires { *second; }) {
            return (*this)(first, *second);
        } else if constexpr (std::is_arithmetic_v<First>) {
            return std::cmp_greater(first, second) - std::cmp_less(first, second);
        } else {
            return first.compare(second);
        }
    }
};

/// Where a search of a sorted array ended: at an equal element, or else where the key would be inserted.
struct SortedPosition {
    std::size_t index = 0;
    bool found = false;
};

/// An array that `add` keeps in ascending order, equal elements in the order of their arrival. The operations that
/// it inherits do not keep the order by themselves. A key is anything that `Order` compares with an element.
template <typename Element, typename Order = NaturalOrder>
class ZoSortedArray : public ZoArray<Element> {
public:
    ZoSortedArray() = default;
    explicit ZoSortedArray(Order order) : order_(std::move(order)) {}

    /// While this is set, `add` appends without comparing; `realResort` brings the order back.
    void setArrivalOrder(bool arrivalOrder) { arrivalOrder_ = arrivalOrder; }
    bool isInArrivalOrder() const { return arrivalOrder_; }

    Status add(Element element) {
        const std::size_t index = arrivalOrder_ ? this->getCount() : indexBehind(element, 0);
        return this->addAtIndex(std::move(element), index);
    }

    /// Of several equal elements it finds the first.
    template <typename Key>
    SortedPosition findIndexOf(const Key& key) const {
        const Element* place = std::partition_point(this->begin(), this->end(),
                                                    [&](const Element& element) { return order_(key, element) > 0; });
        return {indexOf(place), place != this->end() && order_(key, *place) == 0};
    }

    /// The last element that equals the key, given one that does.
    template <typename Key>
    std::size_t findIndexOfLastKey(const Key& key, std::size_t index) const {
        return indexBehind(key, index + 1) - 1;
    }

    /// A search that does not rely on the order. The index is the count when nothing is found.
    template <typename Key>
    SortedPosition seqFindIndexOf(const Key& key) const {
        const Element* place =
            std::find_if(this->begin(), this->end(), [&](const Element& element) { return order_(element, key) == 0; });
        return {indexOf(place), place != this->end()};
    }

    /// Sorts the elements; equal ones keep their order. Short memory only makes it slower.
    void realResort() {
        std::stable_sort(this->begin(), this->end(),
                         [this](const Element& first, const Element& second) { return order_(first, second) < 0; });
    }

    /// Keeps the first of each run of equal elements and destroys the others.
    void deleteDuplicates() {
        const Element* newEnd =
            std::unique(this->begin(), this->end(),
                        [this](const Element& first, const Element& second) { return order_(first, second) == 0; });
        this->shrink(indexOf(newEnd));
    }

    /// The same for an array that only refers to its objects, which live on.
    void removeDuplicates() requires std::is_trivially_destructible_v<Element> { deleteDuplicates(); }

private:
    std::size_t indexOf(const Element* place) const { return static_cast<std::size_t>(place - this->begin()); }

    template <typename Key>
    std::size_t indexBehind(const Key& key, std::size_t start) const {
        return indexOf(std::partition_point(this->begin() + start, this->end(),
                                            [&](const Element& element) { return order_(key, element) >= 0; }));
    }

    [[no_unique_address]] Order order_;
    bool arrivalOrder_ = false;
};

using ZoSortedArrayZOSIZE_T = ZoSortedArray<std::size_t>;

} // namespace vantorel
