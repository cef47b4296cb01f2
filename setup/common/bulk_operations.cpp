/*
 * Runs a bulk load, verification or export through functions that the ODBC driver itself exports,
 * and gathers what the user is shown afterwards. `runBulkOperation` connects first, because the
 * library handle can only be had once the driver is loaded, then calls the entry for the
 * operation, collects diagnostics unless the result is plain success, and disconnects last. These
 * steps share one `BulkOutcome`, in which a text already set for a missing entry is kept. The
 * names of the configuration and log files are derived separately, when the data file is set.
 */
#include "setup/common/bulk_operations.h"

#include "setup/common/test_connection.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>

namespace vantorel {
namespace {

constexpr std::size_t verificationBufferSize = 4096;

using LoadEntry = SQLRETURN (*)(void*, const char*, const char*, std::int32_t, std::int32_t, const char*, const char*,
                                const char*, std::uint32_t, std::uint32_t, std::uint32_t);
using VerifyEntry = SQLRETURN (*)(void*, const char*, const char*, char*, std::uint32_t, std::uint32_t*);
using ExportEntry = SQLRETURN (*)(void*, const char*, const char*, std::int32_t, std::int32_t, std::int32_t,
                                  const char*);
using ErrorsEntry = char* (*)(void*);

// This and the next three names are looked up with `dlsym`, so they must match the driver's
// exported symbols letter by letter.
constexpr std::string_view loadEntryName = "LoadTableFromFile";
constexpr std::string_view verifyEntryName = "ValidateTableFromFile";
constexpr std::string_view exportEntryName = "ExportTableToFile";
constexpr std::string_view errorsEntryName = "getConnectionErrors";
constexpr std::string_view noDiagnostics = "The driver gave no messages.";

/// The part of a file name before its extension: from the last "." of its last element, unless that is its first.
std::string_view baseName(std::string_view file) {
    // The index after the last slash. "/data/emp.csv" gives "/data/emp"; "/data.d/emp" stays whole
    // because its dot lies before the last element, and "/data/.emp" because its dot begins it.
    const std::size_t element = file.rfind('/') == std::string_view::npos ? 0 : file.rfind('/') + 1;
    const std::size_t dot = file.rfind('.');
    return dot == std::string_view::npos || dot <= element ? file : file.substr(0, dot);
}

std::string derivedName(std::string_view file, std::string_view extension) {
    std::string derived = std::string(baseName(file)).append(extension);
    // With ".xml", "/data/emp.xml" would yield itself, so it becomes "/data/emp.xml.xml" and the
    // data file is not taken for its own configuration.
    return derived == file ? std::string(file).append(extension) : derived;
}

/// The library that the driver manager has loaded for the connection; it is not loaded again.
class DriverLibrary {
public:
    // RTLD_NOLOAD yields a handle only for a library that is already in the process, else null.
    // The handle counts as one more reference, which the destructor gives back.
    explicit DriverLibrary(std::string_view path)
        : handle_(dlopen(std::string(path).c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~DriverLibrary() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // A copy would close the same handle twice.
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    template <typename Entry>
    Entry find(std::string_view name) const {
        // A null handle and an unknown symbol both give null, so callers report either as a
        // missing entry.
        return handle_ == nullptr ? nullptr : reinterpret_cast<Entry>(dlsym(handle_, std::string(name).c_str()));
    }

private:
    void* handle_;
};

std::string missingEntry(std::string_view name) {
    return "Unable to find " + std::string(name);
}

SQLRETURN callOperation(BulkOperation operation, const BulkSettings& s, void* driver, const DriverLibrary& library,
                        BulkOutcome& outcome) {
    switch (operation) {
    case BulkOperation::Load:
        if (const auto entry = library.find<LoadEntry>(loadEntryName)) {
            return entry(driver, s.tableName.c_str(), s.dataFile.c_str(), s.errorTolerance, s.warningTolerance,
                         s.configurationFile.c_str(), s.logFile.c_str(), s.discardFile.c_str(), s.loadStart,
                         s.loadCount, s.readBufferSize);
        }
        outcome.diagnostics = missingEntry(loadEntryName);
        return SQL_ERROR;
    case BulkOperation::Verify:
        if (const auto entry = library.find<VerifyEntry>(verifyEntryName)) {
            // Zeroed, so a `count` greater than the number of texts written yields empty messages
            // and no stray bytes.
            std::array<char, verificationBufferSize> buffer{};
            std::uint32_t count = 0;
            const SQLRETURN result = entry(driver, s.tableName.c_str(), s.configurationFile.c_str(), buffer.data(),
                                           static_cast<std::uint32_t>(buffer.size()), &count);
            outcome.messages = verificationMessages(buffer, count);
            return result;
        }
        outcome.diagnostics = missingEntry(verifyEntryName);
        return SQL_ERROR;
    case BulkOperation::Export:
        if (const auto entry = library.find<ExportEntry>(exportEntryName)) {
            return entry(driver, s.tableName.c_str(), s.dataFile.c_str(), s.codePage, s.errorTolerance,
                         s.warningTolerance, s.logFile.c_str());
        }
        outcome.diagnostics = missingEntry(exportEntryName);
        return SQL_ERROR;
    }
    return SQL_ERROR;
}

void collectDiagnostics(void* driver, const DriverLibrary& library, BulkOutcome& outcome) {
    outcome.showsDiagnostics = true;
    // Already set when `callOperation` found no entry. The driver was not called then, so it is
    // not asked for errors.
    if (!outcome.diagnostics.empty()) {
        return;
    }
    const auto entry = library.find<ErrorsEntry>(errorsEntryName);
    if (entry == nullptr) {
        outcome.diagnostics = missingEntry(errorsEntryName);
        return;
    }
    char* const text = entry(driver);
    if (text == nullptr) {
        // The driver has none to give: after success with information nothing more is shown.
        outcome.showsDiagnostics = outcome.result != SQL_SUCCESS_WITH_INFO;
        outcome.diagnostics = noDiagnostics;
        return;
    }
    // The driver hands the text over to the caller, so it is copied here and then freed.
    outcome.diagnostics = text;
    std::free(text);
}

} // namespace

void setBulkDataFile(BulkSettings& settings, std::string_view dataFile) {
    settings.dataFile.assign(dataFile);
    if (!settings.configurationEdited) {
        settings.configurationFile = derivedName(dataFile, ".xml");
    }
    if (!settings.logEdited) {
        settings.logFile = derivedName(dataFile, ".log");
    }
}

std::vector<std::string> verificationMessages(std::span<const char> buffer, std::uint32_t count) {
    std::vector<std::string> messages;
    std::size_t position = 0;
    while (messages.size() < count && position < buffer.size()) {
        const std::string_view rest(buffer.data() + position, buffer.size() - position);
        // A last text without a NUL ends with the buffer: `find` gives npos and `min` cuts it to
        // the rest.
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        messages.emplace_back(rest.substr(0, end));
        // Steps over the NUL: in a buffer of "ab", NUL, "cd", NUL the texts begin at 0 and 3, and
        // position 6 ends the loop.
        position += end + 1;
    }
    return messages;
}

BulkOutcome runBulkOperation(BulkOperation operation, const BulkSettings& settings, std::string_view connectionString,
                             std::string_view driverLibraryPath) {
    BulkOutcome outcome;
    TestConnection connection(nullptr);
    // When the connection fails, `result` keeps its initial -1 and no diagnostics are collected.
    if (connection.connect(connectionString) != TestOutcome::Connected) {
        outcome.connectionError = connection.errorText();
        return outcome;
    }
    outcome.connected = true;
    const DriverLibrary library(driverLibraryPath);
    void* const driver = connection.driverConnection();
    outcome.result = callOperation(operation, settings, driver, library, outcome);
    if (outcome.result != SQL_SUCCESS) {
        collectDiagnostics(driver, library, outcome);
    }
    // Has to follow `collectDiagnostics`, which still passes the driver's connection to the error
    // entry.
    connection.disconnect();
    return outcome;
}

} // namespace vantorel
