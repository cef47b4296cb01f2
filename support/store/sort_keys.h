#pragma once

#include "support/base/status.h"

#include <array>
#include <cstddef>

namespace vantorel {

enum class SortKeyKind {
    Bytes,    ///< as unsigned values
    Text,     ///< by the locale's collation
    Function, ///< by the key's `compareFn`
    Object,   ///< the record starts with a pointer to a `ZoObject`, whose `compare` decides
};

struct SortKey {
    SortKeyKind kind = SortKeyKind::Bytes;
    std::size_t offset = 0;
    std::size_t length = 0;
    bool descending = false;
    int (*compareFn)(void* context, const void* first, const void* second) = nullptr; ///< is given the two fields
    void* context = nullptr;
};

/// The order of a sort's records. Each key decides between the records that are equal in those before it.
class SortKeys {
public:
    static constexpr std::size_t maxKeys = 64;

    Status add(const SortKey& key);
    std::size_t count() const { return count_; }

    /// -1, 0 or 1 by the keys from `startKey` on.
    int compare(const std::byte* first, const std::byte* second, std::size_t startKey = 0) const;

    /// In how many of the first `limit` keys the records agree before they differ. A function key counts as bytes.
    std::size_t compareLeadingKeys(const std::byte* first, const std::byte* second, std::size_t limit) const;

private:
    std::array<SortKey, maxKeys> keys_;
    std::size_t count_ = 0;
};

} // namespace vantorel
