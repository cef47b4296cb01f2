#pragma once

#include "bench/odbc_runs.h"

#include <filesystem>
#include <string>

namespace vantorel::bench {

/// Loads the data file, which has no description, into the table through the driver's own LoadTableFromFile, which
/// the driver manager does not pass on. Ends the program with the load's diagnostics unless it succeeds wholly.
void loadTableFromFile(const std::string& driverFile, const OdbcConnection& connection, const std::string& table,
                       const std::filesystem::path& dataFile, const std::filesystem::path& logFile);

} // namespace vantorel::bench
