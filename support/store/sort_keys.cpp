/*
 * Decides the order of two records by going through the keys until one tells them apart. `compare`
 * gives the order itself, while `compareLeadingKeys` counts the keys that agree, which serves to
 * find groups. Both take the result for a single field from `compareFields`.
 */
#include "support/store/sort_keys.h"

#include "support/base/bytes.h"
#include "support/base/object.h"
#include "support/errors/errors.h"
#include "support/store/messages.h"
#include "support/text/compare.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

int compareFields(const SortKey& key, SortKeyKind kind, const std::byte* first, const std::byte* second) {
    switch (kind) {
    case SortKeyKind::Object:
        return loadUnaligned<const ZoObject*>(first)->compare(*loadUnaligned<const ZoObject*>(second));
    case SortKeyKind::Text:
        return strCompareIntl(charsOf({first + key.offset, key.length}), charsOf({second + key.offset, key.length}));
    case SortKeyKind::Function:
        return key.compareFn(key.context, first + key.offset, second + key.offset);
    case SortKeyKind::Bytes:
        break;
    }
    // An integer stored low byte first does not sort by value here: 256 is 00 01 and comes before
    // 1, which is 01 00.
    return std::memcmp(first + key.offset, second + key.offset, key.length);
}

} // namespace

Status SortKeys::add(const SortKey& key) {
    if (count_ == maxKeys) {
        return fail(StoreMessage::TooManySortKeys);
    }
    keys_[count_++] = key;
    return Status::Ok;
}

int SortKeys::compare(const std::byte* first, const std::byte* second, std::size_t startKey) const {
    for (std::size_t index = startKey; index < count_; ++index) {
        const SortKey& key = keys_[index];
        if (const int order = compareFields(key, key.kind, first, second); order != 0) {
            // Reduces any result to its sign and turns it round for a descending key: there -7
            // becomes 1, and 7 becomes -1.
            return (order < 0) != key.descending ? -1 : 1;
        }
    }
    return 0;
}

std::size_t SortKeys::compareLeadingKeys(const std::byte* first, const std::byte* second, std::size_t limit) const {
    limit = std::min(limit, count_);
    for (std::size_t index = 0; index < limit; ++index) {
        const SortKey& key = keys_[index];
        // Fields that `compareFn` calls equal still count as different here when their bytes
        // differ.
        if (compareFields(key, key.kind == SortKeyKind::Function ? SortKeyKind::Bytes : key.kind, first, second) != 0) {
            return index;
        }
    }
    return limit;
}

} // namespace vantorel
