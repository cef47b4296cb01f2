#pragma once

#include <cstdint>
#include <string_view>

namespace vantorel {

/// The three editions of the server family, from the server class name.
enum class ServerEdition : std::uint8_t { Unknown, Luw, Hostra, Midra };

/// What the engine and the driver may rely on of a server, fixed once after the logon from its edition, version and
/// release. Each capability is named for the role it plays.
struct ServerProfile {
    static constexpr std::uint16_t hostraType = 3;
    static constexpr std::uint16_t midraType = 8;

    /// 0 unknown; 3 Hostra; 8 Midra; 1, 2, 4, 5, 6 and 7 the Linux, UNIX and Windows edition.
    std::uint16_t serverType = 0;
    std::uint16_t version = 0;
    std::uint16_t release = 0;
    /// Midra 1 and 11 to 16, Hostra 70 to 74, Linux, UNIX and Windows 134 to 138.
    std::uint16_t levelCode = 0;

    bool describeInput = false;        ///< parameters can be described
    bool reexecuteOnTypeError = false; ///< a statement failing on a type mismatch runs once more
    bool preparedCall = false;         ///< CALL statements are prepared (dynamic CALL)
    bool bigint = false;               ///< 8-byte integers travel as such
    bool interruptSupported = false;   ///< a running request can be interrupted over a second connection
    bool earlyLuwServer = true;        ///< a Linux, UNIX or Windows server before version 7
    bool atomicArrays = false;         ///< parameter arrays can run as one atomic chain
    bool batches = false;              ///< several statements can go in one chain
    bool keepsPreparedAcrossUnitOfWork = false;
    bool extendedSqlda = false;     ///< the extended SQLDA types
    bool multiRowInput = false;     ///< a parameter array can go as one execution
    bool graphicSupported = false;  ///< double-byte parameters
    bool nineByteLobLength = false; ///< LOB lengths in the 9-byte form
    bool multiRowInputOff = false;  ///< switched off for the execution at hand
    bool indexCardinality = false;  ///< the catalog carries index-key cardinalities
    bool tableCardinality = false;  ///< the catalog carries table cardinalities
    bool decfloat = false;
    bool fullLuwFeatures = false;         ///< a Linux, UNIX or Windows server of version 8 or before 6
    bool connectionOptionFeature = false; ///< the connection's option asked for it, and the server has it
    bool atomicChainsByDefault = false;   ///< from the connection's options, for servers that have them
    bool concurrentAccess = false;        ///< a concurrent-access clause may be given
    bool concurrentAccessHostra = false;

    ServerEdition edition() const;
    bool isHostra() const { return edition() == ServerEdition::Hostra; }
    bool isMidra() const { return edition() == ServerEdition::Midra; }
    bool isLuw() const { return edition() == ServerEdition::Luw; }
    bool levelAtLeast(std::uint16_t level) const { return levelCode >= level; }
};

/// The server type of a server class name; an unknown name is the first type.
std::uint16_t serverTypeOfClassName(std::u16string_view className);

/// The settings of the connection that the profile depends on.
struct ProfileOptions {
    bool connectionOptionFlag = false;
    bool atomicChainsOption = false;
    bool concurrentAccess = false;
    bool concurrentAccessHostra = false;
};

/// Fills the level code and the capabilities from the server type, version and release.
void configureProfile(ServerProfile& profile, const ProfileOptions& options);

} // namespace vantorel
