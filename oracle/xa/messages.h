#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of the enlistment of ODBC connections in XA transactions.
enum class XaMessage : std::int32_t {
    BranchNotStarted = 907,
    NoOpenString = 1226,
    SessionNotLent = 1227,
    SessionNotTakenBack = 1228,
};

} // namespace vantorel
