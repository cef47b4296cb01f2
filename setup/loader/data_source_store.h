#pragma once

// Reading, writing and removing the data source of a request, through the ODBC installer library.

#include "setup/loader/setup_request.h"

namespace vantorel {

/// Appends what is stored under the name, or in the request's file, except for the driver.
Status readStoredAttributes(const driverDSNName& request, std::string_view dataSource, SetupAttributeList& list);

/// Replaces the data source by the attributes, for a request to add or to configure; any other writes nothing. Values
/// lose their line breaks. An entry that the installer's files cannot hold fails this before anything is changed.
Status applyChanges(const nd* attributes, driverDSNName& request);

/// Whether a line of the installer's files holds the entry.
bool fitsDataSourceLine(std::string_view key, std::string_view value);

/// A file data source cannot be removed.
Status removeDataSource(const driverDSNName& request, const char* dataSource);

} // namespace vantorel
