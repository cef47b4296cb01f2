#pragma once

// Naming through tnsnames.ora: a net service name becomes a list of connect descriptors.

#include "support/base/status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class Or8Connection;

struct TnsAddress {
    std::u16string host;
    std::u16string port;
    std::u16string protocol;
};

/// A boolean attribute of a description that the file need not give.
enum class TnsSwitch : std::uint8_t { Off = 0, On = 1, NotGiven = 254 };

enum class TnsFailoverType : std::int32_t { NotGiven = 0, Other = 2, Session = 3, Select = 4 };
enum class TnsFailoverMethod : std::int32_t { Preconnect = 1, Other = 2 };

/// One DESCRIPTION of an entry, with its addresses and connect data.
struct TnsDescription {
    std::vector<TnsAddress> addresses;
    std::u16string sid;
    std::u16string serviceName;
    std::u16string useRole;
    std::u16string typeOfService;
    /// 0 the server's default, 1 shared, 2 dedicated.
    std::int32_t serverType = 0;
    TnsFailoverType failoverType = TnsFailoverType::NotGiven;
    TnsFailoverMethod failoverMethod = TnsFailoverMethod::Other;
    TnsSwitch failover = TnsSwitch::NotGiven;
    TnsSwitch loadBalance = TnsSwitch::NotGiven;
    TnsSwitch sourceRoute = TnsSwitch::NotGiven;
};

enum class TnsLookup {
    Found,    ///< the descriptions may still be empty: the entry was no description
    NotFound, ///< no entry of that name
    Malformed ///< a keyword without "=": the lookup fails
};

/// Finds the entry of `name` in the text of a tnsnames.ora file. Names match without regard to case, and only at the
/// outermost level, never inside another entry's parentheses.
/// For a malformed entry, `malformedAt` (when given) receives the offset in the text where reading stopped.
TnsLookup findTnsEntry(std::string_view text, std::string_view name, std::vector<TnsDescription>& descriptions,
                       std::size_t* malformedAt = nullptr);

/// The file that TNS_ADMIN, else ORACLE_HOME, else the current directory names.
std::string locateTnsNamesFile();

/// Reads the file's lines, comment lines left empty; nothing when it cannot be read.
std::optional<std::string> readTnsNamesFile(const std::string& path);

/// Resolves the connection's ServerName through its TNSNamesFile list, or the file that the environment names,
/// trying again as CONNECTIONRETRYCOUNT allows. On success the first description has at least one address.
Status resolveServerName(Or8Connection& connection, std::vector<TnsDescription>& descriptions, bool& afterRetry);

/// Where one attempt goes. The connection's options keep what the user gave, so that a later attempt starts from
/// them again.
struct TnsTarget {
    std::u16string host;
    std::u16string port;
    std::u16string sid;
    std::u16string serviceName;
};

/// Takes the address and the connect data of a description for the attempt.
Status applyDescription(Or8Connection& connection, const TnsDescription& description, const TnsAddress& address,
                        TnsTarget& target);

} // namespace vantorel
