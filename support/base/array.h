#pragma once

#include "support/base/memory.h"
#include "support/base/status.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vantorel {

/// A growable array that reports exhausted memory instead of throwing; a failed operation leaves it unchanged.
/// The element type says who owns what: `ZoArray<Row>` holds values, `ZoArray<std::unique_ptr<Row>>` owns objects
/// and `ZoArray<Row*>` only refers to them. Growth moves the elements. Indexes are the caller's responsibility.
template <typename Element>
class ZoArray {
public:
    ZoArray() = default;
    ZoArray(ZoArray&&) noexcept = default;
    ZoArray& operator=(ZoArray&&) noexcept = default;

    std::size_t getCount() const { return slots_.size(); }
    std::size_t getCapacity() const { return slots_.capacity(); }
    bool empty() const { return slots_.empty(); }

    Element& at(std::size_t index) { return slots_[index]; }
    const Element& at(std::size_t index) const { return slots_[index]; }
    Element& operator[](std::size_t index) { return slots_[index]; }
    const Element& operator[](std::size_t index) const { return slots_[index]; }
    Element& back() { return slots_.back(); }
    const Element& back() const { return slots_.back(); }

    Element* data() { return slots_.data(); }
    const Element* data() const { return slots_.data(); }
    std::size_t size() const { return slots_.size(); }
    Element* begin() { return data(); }
    Element* end() { return data() + size(); }
    const Element* begin() const { return data(); }
    const Element* end() const { return data() + size(); }

    /// Makes room for `capacity` elements in all, so that adding up to that many cannot fail.
    Status setInitialSize(std::size_t capacity) {
        try {
            if (capacity <= slots_.max_size()) {
                slots_.reserve(capacity);
                return Status::Ok;
            }
        } catch (const std::bad_alloc&) {
        }
        return failOutOfMemory();
    }

    /// Raises the capacity by `slots`, or doubles it when that is 0.
    Status increaseSize(std::size_t slots = 0) {
        const std::size_t step = slots != 0 ? slots : std::max<std::size_t>(getCapacity(), 1);
        return step > slots_.max_size() ? failOutOfMemory() : setInitialSize(getCapacity() + step);
    }

    /// Cuts the array, or fills it up with value-initialised elements.
    Status setCount(std::size_t count) {
        if (count > getCapacity()) {
            RETURN_IF_FAILED(setInitialSize(std::max(count, 2 * getCount())));
        }
        slots_.resize(count);
        return Status::Ok;
    }

    /// An element that cannot be added is destroyed.
    Status add(Element element) {
        RETURN_IF_FAILED(makeRoomForOne());
        slots_.push_back(std::move(element));
        return Status::Ok;
    }

    /// `index` may be the count.
    Status addAtIndex(Element element, std::size_t index) {
        RETURN_IF_FAILED(makeRoomForOne());
        slots_.insert(position(index), std::move(element));
        return Status::Ok;
    }

    /// Takes an element out and hands it to the caller.
    Element removeAtIndex(std::size_t index) {
        Element element = std::move(slots_[index]);
        slots_.erase(position(index));
        return element;
    }

    /// The element's destructor runs once the array is in order again, so it may look at the array.
    void deleteAtIndex(std::size_t index) { removeAtIndex(index); }

    /// Destroys the elements and keeps the room.
    void deleteContents() { slots_.clear(); }

    /// Cuts the array to `count` elements and gives back the spare room, as far as that is possible.
    void shrink(std::size_t count) {
        slots_.erase(position(count), slots_.end());
        slots_.shrink_to_fit();
    }

    /// Whether an element equals the value; for an owning array, whether it owns the object at that address.
    template <typename Value>
    bool doesExist(const Value& value) const {
        return std::any_of(begin(), end(), [&](const Element& element) {
            if constexpr (requires { element.get() == value; }) {
                return element.get() == value;
            } else {
                return element == value;
            }
        });
    }

private:
    static constexpr std::size_t firstCapacity = 4;

    auto position(std::size_t index) { return slots_.begin() + static_cast<std::ptrdiff_t>(index); }

    Status makeRoomForOne() {
        return getCount() < getCapacity() ? Status::Ok : increaseSize(std::max(getCapacity(), firstCapacity));
    }

    std::vector<Element> slots_;
};

template <typename Object>
using ZoOwningArray = ZoArray<std::unique_ptr<Object>>;

using ZoArrayPVoid = ZoArray<RamBlock<std::byte>>;
using ZoArrayU32 = ZoArray<std::uint32_t>;
using ZoArrayS32 = ZoArray<std::int32_t>;
using ZoArrayZOSIZE_T = ZoArray<std::size_t>;
using ZoArrayZOSSIZE_T = ZoArray<std::ptrdiff_t>;

} // namespace vantorel
