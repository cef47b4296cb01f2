#pragma once

#include <cstdint>
#include <string_view>

namespace vantorel {

/// The three editions of the server family, from the server class name.
enum class ServerEdition : std::uint8_t { Unknown, Luw, Hostra, Midra };

/// What a server can do, each named for the role it plays.
enum class Capability : std::uint8_t {
    DescribeInput,        ///< parameters can be described
    ReexecuteOnTypeError, ///< a statement failing on a type mismatch runs once more
    PreparedCall,         ///< CALL statements are prepared (dynamic CALL)
    Bigint,               ///< 8-byte integers travel as such
    InterruptSupported,   ///< a running request can be interrupted over a second connection
    EarlyLuwServer,       ///< not a Linux, UNIX or Windows server of version 7 or later
    AtomicArrays,         ///< parameter arrays can run as one atomic chain
    Batches,              ///< several statements can go in one chain
    KeepsPreparedAcrossUnitOfWork,
    ExtendedSqlda,     ///< the extended SQLDA types
    MultiRowInput,     ///< a parameter array can go as one execution
    GraphicSupported,  ///< double-byte parameters
    NineByteLobLength, ///< LOB lengths in the 9-byte form
    IndexCardinality,  ///< the catalog carries index-key cardinalities
    TableCardinality,  ///< the catalog carries table cardinalities
    Decfloat,
    FullLuwFeatures, ///< a Linux, UNIX or Windows server of version 8 or later, or before 6
    // Those that the connection's options must ask for as well.
    ConnectionOptionFeature,
    AtomicChainsByDefault,
    ConcurrentAccess, ///< a concurrent-access clause may be given
    ConcurrentAccessHostra,
};

/// What the engine and the driver may rely on of a server, fixed once after the logon from its edition, version and
/// release by one table. The capabilities are the members below, one for each `Capability`, and `has` asks for any.
struct ServerProfile {
    static constexpr std::uint16_t hostraType = 3;
    static constexpr std::uint16_t midraType = 8;
    static constexpr std::uint16_t luwVersion6Level = 134;
    static constexpr std::uint16_t luwVersion7Level = 135;

    /// 0 unknown; 3 Hostra; 8 Midra; 1, 2, 4, 5, 6 and 7 the Linux, UNIX and Windows edition.
    std::uint16_t serverType = 0;
    std::uint16_t version = 0;
    std::uint16_t release = 0;
    /// Midra 1 and 11 to 16, Hostra 70 to 74, Linux, UNIX and Windows 134 to 138.
    std::uint16_t levelCode = 0;

    bool describeInput = false;
    bool reexecuteOnTypeError = false;
    bool preparedCall = false;
    bool bigint = false;
    bool interruptSupported = false;
    bool earlyLuwServer = true;
    bool atomicArrays = false;
    bool batches = false;
    bool keepsPreparedAcrossUnitOfWork = false;
    bool extendedSqlda = false;
    bool multiRowInput = false;
    bool graphicSupported = false;
    bool nineByteLobLength = false;
    /// Switched off for the execution at hand; no server sets it.
    bool multiRowInputOff = false;
    bool indexCardinality = false;
    bool tableCardinality = false;
    bool decfloat = false;
    bool fullLuwFeatures = false;
    bool connectionOptionFeature = false;
    bool atomicChainsByDefault = false;
    bool concurrentAccess = false;
    bool concurrentAccessHostra = false;

    ServerEdition edition() const;
    bool isHostra() const { return edition() == ServerEdition::Hostra; }
    bool isMidra() const { return edition() == ServerEdition::Midra; }
    bool isLuw() const { return edition() == ServerEdition::Luw; }
    bool levelAtLeast(std::uint16_t level) const { return levelCode >= level; }
    /// Linux, UNIX and Windows servers of versions 6 and 7 speak SQLAM level 5, whatever level they announce.
    bool speaksSqlam5() const { return levelCode == luwVersion6Level || levelCode == luwVersion7Level; }
    bool has(Capability capability) const;
    void set(Capability capability, bool value);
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
