#pragma once

#include "framework/diag/odbc.h"

#include <cstdint>

namespace vantorel {

/// The attributes that a statement holds itself rather than in its descriptors. A connection keeps one set as the
/// defaults of its new statements.
struct BaseStmtOptions {
    SQLULEN maxLength = 0;
    /// In seconds, like the next.
    SQLULEN queryTimeout = 0;
    std::int32_t interruptTimeout = 0;
    SQLULEN maxRows = 0;
    SQLULEN cursorType = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    /// What was asked for before a result lowered the concurrency to read-only; else 0.
    SQLULEN savedConcurrency = 0;
    SQLULEN rowsetSize = 1;
    SQLULEN keysetSize = 0;
    SQLULEN useBookmarks = SQL_UB_OFF;
    SQLULEN cursorSensitivity = SQL_UNSPECIFIED;
    SQLPOINTER fetchBookmark = nullptr;
    bool asyncEnable = false;
    bool noScan = false;
    bool retrieveData = true;
    bool cursorSettingsChanged = false;
    bool metadataId = false;

    /// Stores a value that has been checked and negotiated. An attribute that lives elsewhere is passed over.
    void set(SQLINTEGER attribute, SQLULEN value);
};

} // namespace vantorel
