#pragma once

#include "oracle/tns/net_buffer.h"
#include "oracle/tns/status.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

class BaseConnection;
class CharacterConverter;
struct SecurityOptions;

/// The server process that the CONNECT asks for.
enum class TnsServerType : std::int32_t { Any = 0, Shared = 1, Dedicated = 2 };

/// What the attach takes from the connection, and what it gives back to it.
struct TnsConnectSettings {
    /// The limits of the redirect answer's values and of the whole exchange.
    static constexpr std::size_t maxRedirectPortLength = 20;
    static constexpr int maxReplies = 16; ///< REDIRECT and RESEND answers in one attach

    // Taken.
    BaseConnection* connection = nullptr;      ///< makes the transport by its options
    const SecurityOptions* security = nullptr; ///< without a connection, these make a TLS transport; else a plain one
    CharacterConverter* converter = nullptr;
    std::int32_t codePage = 4; ///< the session's character set before the logon settles it
    std::u16string_view host;  ///< the caller's again after a REDIRECT, which the attach follows on its own
    std::u16string_view port;  ///< decimal text
    std::u16string_view sid;   ///< exactly one of the SID and the service name is set
    std::u16string_view serviceName;
    std::u16string_view protocol = u"TCP"; ///< "TCPS" under TLS
    std::u16string_view ur;                ///< the UR value of a resolved TNS alias
    TnsServerType serverType = TnsServerType::Any;
    std::u16string_view userName; ///< "/" alone asks for external authentication
    std::int32_t authenticationMethod = 1;
    bool nativeServicesRequested = false; ///< either algorithm list is not empty
    bool tlsInUse = false;
    bool forcePortRedirect = false;
    std::uint32_t socketTimeoutSeconds = 0; ///< 0 leaves the socket's time-outs to the connection
    /// The name that the server's certificate must carry. After a REDIRECT the new server's certificate may carry
    /// that name or the host that the REDIRECT names.
    std::string certificateHostName;

    // Taken and given: the ClientUser text. When it is used it goes out as it is; when the operating-system user takes
    // its place, it receives a copy of that.
    std::u16string clientUser;

    // Given.
    std::string machineName; ///< the local machine's name, lower-cased once the descriptor has it as it came
};

/// The connect descriptor of the CONNECT packet, in the session's character set. Fails with message 10704 when the
/// SID and the service name are not exactly one, or when it does not fit whole in 2048 bytes.
TTCStatus buildConnectDescriptor(TnsLink& link, const TnsConnectSettings& settings, std::string& descriptor);

/// Builds the CONNECT packet in the write buffer, and sends it at once when the descriptor travels in the DATA
/// packet that then is left to be sent. Fills the machine name and the client user.
TTCStatus sendConnect(TTCNetWriteBuffer& writer, TnsConnectSettings& settings);

/// Opens the transport to the host and port and runs CONNECT until the listener accepts, following REDIRECT and
/// answering RESEND, at most 16 times in all. On success the buffers are attached with the negotiated SDU, the
/// session is connected and the socket stays under the login time-out. Every failure is recorded, closes the
/// transport and gives `Error`.
TTCStatus tnsAttach(TTCNetReadBuffer& reader, TTCNetWriteBuffer& writer, TnsConnectSettings& settings);

} // namespace vantorel
