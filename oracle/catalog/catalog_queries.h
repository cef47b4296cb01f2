#pragma once

// The dictionary query of each catalog function, built from the function's arguments and the connection's settings.
// These are pure: the hooks gather the settings, probe the DBA views and run what is built here.

#include "framework/catalog/catalog_info.h"
#include "oracle/catalog/dictionary_query.h"

#include <cstdint>
#include <string>

namespace vantorel {

/// What the catalog queries read of the connection.
struct CatalogQuerySettings {
    std::int32_t serverVersion = 81000;
    /// CatalogOptions: remarks and column defaults come from the comment views.
    bool catalogOptions = false;
    /// ColumnsAsChar: SQLColumns reports character lengths.
    bool columnsAsChar = false;
    /// LONG values come with a 4-byte length in front (the newer execute call).
    bool longsWithLength = false;
    /// ForeignKeysHint: 1 none, 2 RULE, 3 MERGE, else by the server's version.
    std::uint8_t foreignKeysHint = 0;
    bool includesSynonyms = true;
    bool ignoreDbaPrivileges = false;
    bool useCurrentSchema = true;
    bool displayOverloaded = false;
    /// The login user, for the privilege queries.
    std::u16string userName;

    /// Servers of 9i and later count characters.
    bool countsCharacters() const { return serverVersion > 89999; }
    bool hasRecycleBin() const { return serverVersion > 100999; }
};

/// SQLTables. The table-types mode builds no query (an empty text) and adds the types to `typeFlags`; a listing of
/// every type asks for synonyms too.
DictionaryQuery tablesQuery(CatalogArguments& arguments, const DictionaryViews& views,
                            const CatalogQuerySettings& settings);
DictionaryQuery columnsQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                             const CatalogQuerySettings& settings);
DictionaryQuery primaryKeysQuery(const CatalogArguments& arguments, const DictionaryViews& views);
/// The catalog whose link the foreign-key query goes through; two different ones fail (HYC00).
[[nodiscard]] Status foreignKeysCatalog(const CatalogArguments& arguments, CatalogArgument& catalog);
DictionaryQuery foreignKeysQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                 const CatalogQuerySettings& settings);
/// `internalCall`: SQLSpecialColumns asks, and wants no table statistics.
DictionaryQuery statisticsQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                const CatalogQuerySettings& settings, bool internalCall);
/// The query whose describe tells whether the table has ROWIDs; none is described as SQLSpecialColumns asks only for
/// what it cannot answer.
std::u16string rowidProbeText(const CatalogArguments& arguments);
/// The probe of the DBA views, through the catalog's link.
std::u16string dbaProbeText(std::u16string_view linkSuffix);

DictionaryQuery columnPrivilegesQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                      const CatalogQuerySettings& settings);
DictionaryQuery tablePrivilegesQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                     const CatalogQuerySettings& settings);
DictionaryQuery proceduresQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                const CatalogQuerySettings& settings);
DictionaryQuery procedureColumnsQuery(const CatalogArguments& arguments, const DictionaryViews& views,
                                      const CatalogQuerySettings& settings);

/// The column numbers of the procedure-columns query that the fetch reads.
struct ProcedureColumnsQueryColumn {
    enum : SQLUSMALLINT { TypeName = 5, Precision = 6, Length = 7, Scale = 8, Position = 10 };
};

} // namespace vantorel
