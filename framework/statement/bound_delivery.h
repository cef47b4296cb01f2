#pragma once

namespace vantorel {

class BaseOutString;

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

} // namespace vantorel
