#pragma once

// Looks for secrets in what a session left behind: trace files, packet logs and diagnostics. A secret is looked for
// in each form in which a driver could write it, and in the bytes of the hexadecimal dumps of a packet log.

#include "tests/harness/odbc.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

/// The UTF-16 bytes of an ASCII text, low byte first.
std::string utf16Bytes(std::string_view ascii);
/// The EBCDIC bytes (code page 500) of an ASCII text of letters, digits and the usual signs.
std::string ebcdicBytes(std::string_view ascii);

/// The forms in which a secret could be written: the given ones, and the upper- and lower-case hexadecimal of each,
/// with and without blanks between the bytes.
std::vector<std::string> writtenForms(std::vector<std::string> forms);

/// The bytes of the hexadecimal dumps in a packet log, one row after another: each row starts with up to 16
/// two-digit numbers, each followed by a blank.
std::string dumpedBytes(const std::string& log);

std::string contentsOf(const std::filesystem::path& file);

/// Each file under the directory that holds one of the forms, or whose dumped bytes do, with the line.
std::vector<std::string> filesHolding(const std::filesystem::path& directory, const std::vector<std::string>& forms);

/// Every diagnostic of the handle, a line each.
std::string allDiagnostics(const OdbcHandle& handle);

/// The first of the forms that the text holds, empty for none.
std::string formIn(std::string_view text, const std::vector<std::string>& forms);

} // namespace vantorel::test
