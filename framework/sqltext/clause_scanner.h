#pragma once

#include "framework/sqltext/sql_string.h"
#include "support/parse/scanner.h"

namespace vantorel {

/// Makes a scanner take quoted text as the statement's server does.
void useQuotesOf(const SqlAnalysis& analysis, ZoScannerW& scanner);

/// The next token that is no comment. A word comes as `TokenType::Name`.
ZoTokenW nextSqlToken(ZoScannerW& scanner);

/// The work of `BaseSqlStringW::scanClauses`, on a text that is classified.
Status scanSqlClauses(BaseSqlStringW& text, ClauseScan scan, std::size_t& addedColumns);

} // namespace vantorel
