#pragma once

#include "framework/diag/odbc.h"

#include <cstdint>

namespace vantorel {

/// The lower half is what the driver does itself, the upper half what it lacks and the framework does in its place.
enum class CursorFeature : std::uint32_t {
    Update = 0x1,
    Delete = 0x2,
    Refresh = 0x4,
    Position = 0x8,
    Add = 0x10,
    LockNoChange = 0x20,
    Bookmarks = 0x40,
    LockExclusive = 0x80,
    LockUnlock = 0x100,
    RowCount = 0x200,
    EmulatedUpdate = 0x10000,
    EmulatedDelete = 0x20000,
    EmulatedRefresh = 0x40000,
    EmulatedPosition = 0x80000,
    EmulatedAdd = 0x100000,
    EmulatedLockNoChange = 0x200000,
    /// Row numbers serve as bookmarks.
    EmulatedBookmarks = 0x400000,
    /// The framework keeps the rows of the static cursor.
    EmulatedCursor = 0x800000,
};

/// What one cursor type can do.
struct CursorFeatures {
    std::uint32_t bits = 0;

    constexpr bool any() const { return bits != 0; }
    /// Whether it has at least one of them.
    template <typename... Features>
    constexpr bool has(Features... features) const {
        return (bits & (static_cast<std::uint32_t>(features) | ...)) != 0;
    }
    constexpr void add(CursorFeature feature) { bits |= static_cast<std::uint32_t>(feature); }
    constexpr bool hasAnyBookmarks() const { return has(CursorFeature::Bookmarks, CursorFeature::EmulatedBookmarks); }
};

/// Computed at each connect from the driver's information values.
struct CursorCapabilities {
    CursorFeatures forwardOnly;
    CursorFeatures keysetDriven;
    CursorFeatures dynamic;
    CursorFeatures staticCursor;

    /// An unknown type can do nothing.
    constexpr CursorFeatures of(SQLULEN cursorType) const {
        switch (cursorType) {
        case SQL_CURSOR_FORWARD_ONLY:
            return forwardOnly;
        case SQL_CURSOR_KEYSET_DRIVEN:
            return keysetDriven;
        case SQL_CURSOR_DYNAMIC:
            return dynamic;
        case SQL_CURSOR_STATIC:
            return staticCursor;
        default:
            return {};
        }
    }

    /// What at least one of the scrollable types can do.
    constexpr CursorFeatures scrollable() const { return {keysetDriven.bits | dynamic.bits | staticCursor.bits}; }
};

} // namespace vantorel
