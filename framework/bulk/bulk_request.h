#pragma once

// What a caller asks of a bulk load. The entry points fill it; each driver's load and the generic load read it.

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

/// The arguments of a bulk load, every text in UTF-16. An absent text is one that the application passed as null.
struct BulkLoadRequest {
    /// Well-formed: the entry points refuse any other name before a load sees it.
    std::u16string tableName;
    std::u16string dataFile;
    /// Errors and warnings allowed before the load stops.
    std::uint32_t errorTolerance = 0;
    std::uint32_t warningTolerance = 0;
    /// Absent: derived from the data file's name. Empty: the data file is read without a description.
    std::optional<std::u16string> descriptionFile;
    /// Absent or empty: none.
    std::optional<std::u16string> logFile;
    std::optional<std::u16string> failedRowsFile;
    /// The first data row to load, counted from 1, and how many to load.
    std::uint32_t startRow = 0;
    std::uint32_t rowCount = 0;
    /// In KiB.
    std::uint32_t readBufferSize = 0;
};

} // namespace vantorel
