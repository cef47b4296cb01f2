#pragma once

#include <cstdint>

namespace vantorel {

/// The messages of describing a statement before it runs, in the driver's catalog.
enum class DescribeMessage : std::int32_t {
    /// Appended: the text of the statement could not be read to describe its parameters.
    ParametersNotAnalysed = 1264,
    /// Appended: the catalog has no parameters of the procedure that the statement calls.
    ProcedureNotDescribed = 1254,
};

} // namespace vantorel
