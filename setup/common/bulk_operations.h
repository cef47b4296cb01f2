#pragma once

// The bulk operations of a notebook's Bulk tab: the parameters that its three dialogs collect, the file names derived
// from the data file, and the call of the driver's own entry point on a test connection.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct BulkSettings {
    std::string tableName;
    std::string dataFile;
    std::string configurationFile;
    std::string logFile;
    std::string discardFile;
    std::int32_t errorTolerance = -1;
    std::int32_t warningTolerance = -1;
    std::uint32_t loadStart = 1;
    std::uint32_t loadCount = 4294967295U;
    std::uint32_t readBufferSize = 2048;
    std::int32_t codePage = 4;
    bool configurationEdited = false;
    bool logEdited = false;
};

/// Takes the data file and, unless the user typed them, derives the configuration (".xml") and log (".log") names
/// from its name without extension. A derived name that would be the data file itself is the whole name with the
/// extension appended.
void setBulkDataFile(BulkSettings& settings, std::string_view dataFile);

enum class BulkOperation : std::uint8_t { Load, Verify, Export };

struct BulkOutcome {
    bool connected = false;
    /// The connection's error, or what stopped the call.
    std::string connectionError;
    /// The success text to show; empty after a failure.
    std::vector<std::string> messages;
    /// The driver's diagnostics, shown under "Messages" after anything but plain success.
    std::string diagnostics;
    bool showsDiagnostics = false;
    std::int16_t result = -1;
};

/// The messages of a verification, each ended by a NUL, read no further than the buffer.
std::vector<std::string> verificationMessages(std::span<const char> buffer, std::uint32_t count);

/// Connects, calls the entry point of the driver that the connection loaded, found in its library path, and
/// disconnects. A missing entry point is reported in the diagnostics.
BulkOutcome runBulkOperation(BulkOperation operation, const BulkSettings& settings, std::string_view connectionString,
                             std::string_view driverLibraryPath);

} // namespace vantorel
