#pragma once

// What a driver hands to its setup library. Both records pass from one library to the other, so they are plain, hold
// terminated texts in fixed buffers, and live on the C heap.

#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vantorel {

inline constexpr std::size_t setupKeySize = 512;
inline constexpr std::size_t setupTextSize = 1024;
inline constexpr std::size_t setupFileNameSize = 1026;

struct driverDSNName {
    /// The driver's section of the installer's profile.
    char driverName[setupTextSize];
    /// The name that the data source had when the dialog opened or last saved.
    char previousDataSourceName[setupTextSize];
    /// ODBC_ADD_DSN and its kin.
    std::uint16_t requestCode;
    char dataSourceName[setupTextSize];
    char driverLibraryPath[setupTextSize];
    char fileName[setupFileNameSize];
    std::int32_t isFileDsn;
};

/// A node of a list of attributes, in which a key may occur more than once.
struct nd {
    char key[setupKeySize];
    char value[setupTextSize];
    nd* next;
};

/// Both take null. The values, which may be passwords, are wiped.
void FreeLinkedList(nd* first);
void FreeDriverDsnStruct(driverDSNName* request);

struct SetupRecordDeleter {
    void operator()(nd* first) const { FreeLinkedList(first); }
    void operator()(driverDSNName* request) const { FreeDriverDsnStruct(request); }
};

using SetupRequestPtr = std::unique_ptr<driverDSNName, SetupRecordDeleter>;
/// Owns the nodes from its first one on; null is the empty list.
using SetupAttributeList = std::unique_ptr<nd, SetupRecordDeleter>;

struct SetupArguments {
    std::string_view driverName;
    std::uint16_t requestCode = 0;
    std::string_view dataSourceName;
    /// Given for a file data source.
    std::optional<std::string_view> fileName;
};

// A text that does not fit its buffer is an error to all of these; it is never cut.

/// Null after a failure.
SetupRequestPtr PopulateDriverDSNStruct(const SetupArguments& arguments);

/// Appends a new node.
Status AddNodeToList(SetupAttributeList& list, std::string_view key, std::string_view value);

/// Gives the first node whose key matches in any case, as keys do in a profile, this value; or else appends one.
Status setValueOfKey(SetupAttributeList& list, std::string_view key, std::string_view value);

/// Reads the installer's form: terminated key=value entries, and an empty one at the end. Null is no entry, and an
/// entry without "=" is passed over.
Status convertAttributeStringToLinkedList(SetupAttributeList& list, const char* attributes);

/// The value of the first node that has exactly this key, or null.
const char* getValueOfKey(const nd* first, std::string_view key);
/// The same for a key in any case.
const char* getValueOfKeyInAnyCase(const nd* first, std::string_view key);

} // namespace vantorel
