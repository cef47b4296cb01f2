#pragma once

// The two profiles of ODBC. A section that the file found by the library's own search lacks is read through the driver
// manager's installer library, which also knows the system-wide files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

enum class OdbcProfile { DataSources, Drivers };

/// The section of the data sources' profile that names the driver of each.
inline constexpr char dataSourceListSection[] = "ODBC Data Sources";

/// Nothing for an entry that is missing or empty. Nothing is posted.
std::optional<std::string> readOdbcProfile(OdbcProfile profile, std::string_view section, std::string_view key);

/// The section of the drivers' profile that belongs to a data source; nothing when it names none.
std::optional<std::string> readDriverOfDataSource(std::string_view dataSource);

// These two ask the installer library alone.

std::optional<std::string> readInstallerEntry(OdbcProfile profile, std::string_view section, std::string_view key);
std::vector<std::string> readInstallerKeys(OdbcProfile profile, std::string_view section);

} // namespace vantorel
