#pragma once

// The SQL texts of the catalog functions for the three server families: calls of the server's catalog procedures
// (SQLColumns and SQLTables on a Linux, UNIX or Windows server) and SELECTs over its catalog tables. Every value
// that reaches a text is a literal with its apostrophes doubled, and the catalog schema is written as an identifier,
// delimited unless it is an ordinary one, so no argument or option can change what a query does.
//
// The builders know no statement: they take the server and the options that decide the text, and the arguments as
// the hook has settled them (the default schema applied, the pattern or the name form chosen).

#include "framework/catalog/catalog_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

enum class NrqServerFamily : std::uint8_t { Hostra, Midra, Luw };

/// The family of a server type as the session reports it after the logon.
NrqServerFamily nrqServerFamilyOf(std::uint16_t serverType);

/// What decides the shape of a catalog text.
struct NrqCatalogServer {
    NrqServerFamily family = NrqServerFamily::Luw;
    /// The server's major version and the release within it.
    std::uint16_t version = 0;
    std::uint16_t release = 0;
    /// The schema of the catalog tables, as the connection holds it (not yet written as an identifier).
    std::u16string catalogSchema;
    /// EnableCatalogEscapes: every LIKE predicate takes "\" as its escape character.
    bool escapes = true;
    /// CatalogIncludeFunctions: procedures are read from the routine catalog.
    bool includeFunctions = false;
    bool indexCardinality = false;
    bool tableCardinality = false;

    bool isHostra() const { return family == NrqServerFamily::Hostra; }
    bool isMidra() const { return family == NrqServerFamily::Midra; }
    bool isLuw() const { return family == NrqServerFamily::Luw; }
};

/// The text of a catalog request, and how it runs.
struct NrqCatalogText {
    std::u16string text;
    /// A call of a catalog procedure, else a query.
    bool isCall = false;
};

/// SQLColumns in catalog-procedure mode.
std::u16string nrqColumnsCall(const CatalogArgument& schema, const CatalogArgument& table,
                              const CatalogArgument& column);
/// SQLColumns over the catalog tables: 13 columns, the base columns and those of aliases (and Hostra's synonyms).
std::u16string nrqColumnsQuery(const NrqCatalogServer& server, const CatalogArgument& schema,
                               const CatalogArgument& table, const CatalogArgument& column);

/// SQLStatistics: the indexes of the table, and unless `forSpecialColumns` its table-statistics row.
std::u16string nrqStatisticsQuery(const NrqCatalogServer& server, std::u16string_view schema, std::u16string_view table,
                                  bool allIndexes, bool forSpecialColumns);

/// SQLTables; the request's type bits change as the server's types demand, and its enumeration form decides the
/// text. None when no text is needed: the table-type list (its bits are then set) or no type that can be asked.
std::optional<NrqCatalogText> nrqTablesText(const NrqCatalogServer& server, bool procedureMode,
                                            CatalogArguments& request, const CatalogArgument& schema,
                                            const CatalogArgument& table);

/// Whether SQLTables leaves catalog-procedure mode for this request: SYNONYM without ALIAS on a Linux, UNIX or
/// Windows server of version 9 or later.
bool nrqTablesLeavesProcedureMode(const NrqCatalogServer& server, const TableTypes& types);

std::u16string nrqProceduresQuery(const NrqCatalogServer& server, const CatalogArgument& schema,
                                  const CatalogArgument& name);
std::u16string nrqProcedureColumnsQuery(const NrqCatalogServer& server, const CatalogArgument& schema,
                                        const CatalogArgument& name);
std::u16string nrqPrimaryKeysQuery(const NrqCatalogServer& server, const CatalogArgument& schema,
                                   const CatalogArgument& table);
std::u16string nrqForeignKeysQuery(const NrqCatalogServer& server, const CatalogArgument& pkSchema,
                                   const CatalogArgument& pkTable, const CatalogArgument& fkSchema,
                                   const CatalogArgument& fkTable);

/// The parameters of one procedure, found by its exact schema and name: type, CCSID and ordinal of each.
std::u16string nrqProcedureParametersQuery(const NrqCatalogServer& server, std::u16string_view schema,
                                           std::u16string_view name);

} // namespace vantorel
