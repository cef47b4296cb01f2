#pragma once

// Loads a bulk data file into a table with ordinary INSERT statements, for a driver that has no bulk protocol of its
// own. Rows go one by one, or in parameter arrays of up to BulkLoadBatchSize rows where the driver takes arrays.

#include "support/base/status.h"

#include <cstdint>

namespace vantorel {

class BaseConnection;
struct BulkLoadRequest;

/// Runs inside the connection's API call; every diagnostic is the connection's, with the row (1 for the first row
/// loaded) and the column it concerns. Succeeds when at least one row was loaded: its errors then become warnings,
/// and a warning tells when some rows were not. Every rejected row is copied as it stood into the failed-rows file,
/// which can be loaded again once corrected. A failure of the files, of the link or of memory fails the load even
/// when rows were loaded before; those rows stay, as the connection's commit mode has them.
Status loadTableWithInserts(BaseConnection& connection, const BulkLoadRequest& request);

/// The same arguments with the texts in the connection's application code page; a null one is not given.
struct NarrowBulkLoadRequest {
    const char* tableName = nullptr;
    const char* dataFile = nullptr;
    std::uint32_t errorTolerance = 0;
    std::uint32_t warningTolerance = 0;
    const char* descriptionFile = nullptr;
    const char* logFile = nullptr;
    const char* failedRowsFile = nullptr;
    std::uint32_t startRow = 0;
    std::uint32_t rowCount = 0;
    std::uint32_t readBufferSize = 0;
};

Status loadTableWithInsertsNarrow(BaseConnection& connection, const NarrowBulkLoadRequest& request);

} // namespace vantorel
