/*
 * Turns range checks into a Status, with ENOSPC for an overlong store and ERANGE for bytes outside
 * it.
 */
#include "support/store/store_range.h"

#include "support/errors/errors.h"

#include <cerrno>

namespace vantorel {

Status checkStoreLimit(std::uint64_t offset, std::uint64_t length) {
    return rangeFits(offset, length, maxStoreLength) ? Status::Ok : bosMapError(ENOSPC);
}

Status failOutsideStore() {
    return bosMapError(ERANGE);
}

} // namespace vantorel
