#pragma once

#include <cstddef>

namespace vantorel {

class BaseOutString;
struct PlannedBinding;

/// A driver's own way of delivering the values of one bound column in one C type, chosen when the bindings are
/// checked. `deliver` writes a whole value with its length, or gives false for a value that it leaves to
/// `getColumnData`, having reported no length; it may have written into the buffer, which that call writes anew. It
/// posts no diagnostic. `source` is the driver's, and is passed back to it.
struct BoundColumnDelivery {
    using Function = bool (*)(const void* source, const BaseOutString& output);

    Function deliver = nullptr;
    const void* source = nullptr;

    explicit operator bool() const { return deliver != nullptr; }
};

/// A driver's own way of delivering all the bound columns of a row in one call, for bindings that each have their
/// `BoundColumnDelivery`. `deliver` goes through the bindings in order and does for each what its own delivery would
/// do; it stops at the first one that its own delivery would leave to `getColumnData`, and gives how many it
/// delivered, the rest being delivered as without it. It posts no diagnostic. `source` is the driver's.
struct BoundRowDelivery {
    using Function = std::size_t (*)(void* source, const PlannedBinding* bindings, std::size_t count);

    Function deliver = nullptr;
    void* source = nullptr;

    explicit operator bool() const { return deliver != nullptr; }
};

} // namespace vantorel
