#pragma once

// Preparing a statement: its markers become @P1, @P2 ..., and what execution relies on is settled from its text.
// The server learns of the statement only when `serverPrepare` runs, or with its first execution.

#include "tds/params/parameter_state.h"

#include <string_view>

namespace vantorel {

/// The body of the statement's `prepareStatement`, with the text as the escape translation left it. Fails when an
/// INSERT must go as a bulk load and cannot, or when an error was posted meanwhile.
Status prepareStatementText(TdsParameterHost& host, BaseSqlStringW& text);

/// Prepares the statement on the server: sp_prepare, or sp_cursorprepare for a SELECT under a scrollable cursor, and
/// reads the reply, which hands back the handle. Fails when the reply reports an error.
Status serverPrepare(TdsParameterHost& host);

/// Whether a word starts a statement of the server's own that is no procedure call ("SET", "DBCC" ...).
bool isStatementKeyword(std::u16string_view word);

/// What the analysis of a prepared text finds. Exposed for the statement's own checks.
struct PreparedTextFacts {
    bool needsRowCount = false;
    bool procedureInvocation = false;
    bool multipleResults = true;
};

/// Whether a SELECT can be limited with SET ROWCOUNT without limiting anything else.
bool isRowCountEligible(std::u16string_view text);
/// Whether a DML statement holds a further statement or a query that can produce a result.
bool hasFurtherResults(std::u16string_view text);

/// The table and the column list of "INSERT INTO table [(columns)] VALUES (?, ...)", cut from the text as given;
/// false for any other form.
bool analyseBulkInsert(std::u16string_view text, std::u16string& table, std::u16string& columns);

} // namespace vantorel
