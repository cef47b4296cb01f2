#pragma once

// What the catalog hooks of the NRQ statement read of its connection.

#include "drda/catalog/catalog_queries.h"

namespace vantorel {

class NRQStatement;

/// The server and the options of the statement's connection that shape its catalog texts.
NrqCatalogServer nrqCatalogServerOf(const NRQStatement& statement);

/// A missing schema becomes the current schema when UseCurrentSchema is on: the connection's collection when it
/// has one, else its user name in upper case. Fails only when the user name cannot be obtained.
Status nrqApplyCurrentSchema(const NRQStatement& statement, CatalogArgument& schema);

/// The user name of the connection in upper case.
Status nrqUpperUserName(const NRQStatement& statement, std::u16string& name);

} // namespace vantorel
