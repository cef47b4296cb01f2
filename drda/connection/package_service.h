#pragma once

#include "support/base/status.h"

#include <cstdint>
#include <string>

namespace vantorel {

class NrqConnection;

/// What a bind of the connection's packages needs to know.
struct NrqBindRequest {
    std::uint16_t sections = 0;
    std::u16string collection;
    /// The alternate id, or else the user name; wiped when the bind is over.
    std::u16string qualifier;
    std::u16string owner;
    std::u16string version = u"01";
    std::u16string namePrefix;
    /// Replace packages that exist, or drop them first.
    bool replace = true;
};

/// Checks, creates and grants the server packages through which the connection's statements run, on the
/// connection's own session. The connection owns it.
class NrqPackageService {
public:
    virtual ~NrqPackageService() = default;
    /// Whether the packages exist and how many sections they hold.
    virtual Status validate(NrqConnection& connection, bool& exist, std::uint32_t& sections) = 0;
    virtual Status bind(NrqConnection& connection, const NrqBindRequest& request) = 0;
    /// EXECUTE on the packages for the grant authorisation id.
    virtual Status grantExecute(NrqConnection& connection) = 0;
};

} // namespace vantorel
