#pragma once

// SQLProcedures and SQLProcedureColumns as queries of the server's catalog views, which list also the procedures that
// synonyms name. The connection option CatalogIncludesSynonyms asks for them; servers before TDS 7.2 lack the views.

#include "tds/statement/statement.h"

namespace vantorel {

bool usesSynonymQueries(SswpStatement& statement);

/// Each leaves the statement's result; a catalog other than the current database gives an empty one.
Status queryProceduresWithSynonyms(SswpStatement& statement);
Status queryProcedureColumnsWithSynonyms(SswpStatement& statement);

} // namespace vantorel
