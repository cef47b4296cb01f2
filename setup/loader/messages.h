/*
 * Numbers the messages with which the setup loader reports a failure.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class SetupLoaderMessage : std::int32_t {
    EntryPointMissing = 7453,
    TextTooLong = 7490,
    CannotRemoveDataSource = 7491,
};

} // namespace vantorel
