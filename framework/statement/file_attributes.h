#pragma once

// The statement attributes through which an application has the open result written to a file.

#include "framework/diag/odbc.h"
#include "support/base/status.h"

#include <cstdint>

namespace vantorel {

class BaseStatement;

/// Set with the UTF-16 name of an XML record-set file.
constexpr SQLINTEGER attributePersistAsXml = 1053;
/// Set with the UTF-16 name of a delimited data file, after the options.
constexpr SQLINTEGER attributeExportFile = 1055;
/// Set with the address of `ExportOptions`, as a binary attribute.
constexpr SQLINTEGER attributeExportOptions = 1056;

/// The application's structure. It is read again at each export.
struct ExportOptions {
    static constexpr std::int32_t currentVersion = 1;

    std::int32_t version;
    std::int32_t codePage;
    std::int32_t writesLog;
    std::int32_t errorTolerance;
    std::int32_t warningTolerance;
};

constexpr bool isFileAttribute(SQLINTEGER attribute) {
    return attribute == attributePersistAsXml || attribute == attributeExportFile ||
           attribute == attributeExportOptions;
}

Status setFileAttribute(BaseStatement& statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);

} // namespace vantorel
