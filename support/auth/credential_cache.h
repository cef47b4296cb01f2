#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/text/string.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// The name of a Kerberos encryption type, or its number when it has none here.
std::string encryptionTypeToString(std::uint16_t type);

/// A DES session key with the times of its ticket, in seconds since 1970.
struct KerberosSessionKey {
    std::array<std::byte, 8> key{};
    std::uint32_t authenticationTime = 0;
    std::uint32_t startTime = 0;
    std::uint32_t endTime = 0;
    std::uint32_t renewUntil = 0;
};

struct TicketGrantingTicket {
    std::string realm;
    std::string name;
    std::vector<std::byte> ticket;
    KerberosSessionKey sessionKey;
};

/// Reads a credential cache file of MIT Kerberos without the Kerberos library. Each look-up sees the file as it is
/// then, also after a new login has replaced it. Only DES session keys are handed out.
class ZoCredCache {
public:
    static constexpr std::uint16_t anyEncryptionType = 0;

    /// Fails when the file cannot be opened.
    Status init(std::string_view path);

    /// Reads the file unless it is unchanged. After a failure the copy stays as it was.
    Status refresh();

    /// The default principal's ticket-granting ticket, which must be the first ticket.
    Status getTicketGrantingTicket(TicketGrantingTicket& result);

    /// The key of the first ticket of the wanted type whose client's name has the component `client`, and whose
    /// service's name ends in the component `service`.
    Status getSessionKey(std::string_view client, std::string_view service, std::uint16_t encryptionType,
                         KerberosSessionKey& result);

private:
    struct FileVersion {
        std::uint64_t inode;
        std::int64_t size;
        std::int64_t seconds;
        std::int64_t nanoseconds;

        bool operator==(const FileVersion&) const = default;
    };

    std::string path_;
    std::optional<FileVersion> version_;
    ZoStringEx contents_;
};

} // namespace vantorel
