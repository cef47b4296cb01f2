#pragma once

// The application of the fuzz targets that play a server to a driver: it connects, does the work that the input's
// first byte chooses, and disconnects, calling the driver's ODBC functions directly and reading every diagnostic.

#include <cstdint>
#include <functional>
#include <sql.h>
#include <string>

namespace vantorel::fuzz {

/// The statements of the work, in the server's dialect.
struct ApplicationWork {
    /// Rows of every kind of value, read by SQLGetData (work 0) or by rowsets (work 1).
    std::u16string values;
    /// Work 2: LOBs read in pieces, then one sent in pieces by an insert with one parameter.
    std::u16string lobs;
    std::u16string lobInsert;
    /// Work 3: a prepared insert of a number, a text and a decimal, run twice, then a call with an input and an
    /// output.
    std::u16string insert;
    std::u16string call;
};

/// Reads every diagnostic record of the handle.
void readDiagnostics(SQLSMALLINT type, SQLHANDLE handle);

/// Reads up to `mostResults` results of the statement: their description and their rows, by SQLGetData in small
/// pieces (with C types that `work` turns) or through bound rowsets.
void readResults(SQLHSTMT statement, std::uint8_t work, bool bound, int mostResults = 4);

/// Connects with `connectionText`; once connected, runs `work` on a statement, then asks for the server's version,
/// commits and disconnects.
void runApplication(const std::string& connectionText, const std::function<void(SQLHSTMT statement)>& work);

/// Connects with `connectionText`, does the work and disconnects. VANTOREL_FUZZ_QUERY replaces the query of work 0
/// to 2 when it is set, for recording replies of other shapes.
void runApplication(const std::string& connectionText, const ApplicationWork& statements, std::uint8_t work);

/// Connects with `text` and disconnects, then with SQLBrowseConnectW when `browse`; a completed string of 7
/// characters when `shortOutput`. Every diagnostic is read.
void connectOnce(std::u16string text, bool browse, bool shortOutput);

} // namespace vantorel::fuzz
