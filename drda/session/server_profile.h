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
    static constexpr std::uint16_t midra520Level = 12;
    static constexpr std::uint16_t hostra7Level = 71;
    static constexpr std::uint16_t hostra9Level = 73;
    static constexpr std::uint16_t luwRelease95 = 50;
    static constexpr std::uint16_t firstHostraDecfloatVersion = 9;
    static constexpr std::uint16_t firstHostraGraphicOutputVersion = 10;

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
    /// SQLColumns and SQLTables can call the server's catalog procedures.
    bool hasCatalogProcedures() const { return isLuw() && version != 6 && version != 7; }
    bool levelAtLeast(std::uint16_t level) const { return levelCode >= level; }
    /// Linux, UNIX and Windows servers of versions 6 and 7 speak SQLAM level 5, whatever level they announce.
    bool speaksSqlam5() const { return levelCode == luwVersion6Level || levelCode == luwVersion7Level; }

    // What the engine does differently for some editions and versions, each rule named for what it decides.

    /// The Hostra edition above version 8 (the later Hostra servers).
    bool isLaterHostra() const { return isHostra() && version > 8; }
    /// Neither Hostra nor Midra, of version 9.5 or later.
    bool isLuwFrom95() const {
        return !isHostra() && !isMidra() && (version > 9 || (version == 9 && release >= luwRelease95));
    }
    /// The interrupt request goes over a plain connection, whatever encryption the connection uses.
    bool takesInterruptInTheClear() const { return isLaterHostra(); }
    /// The SQLCA that ends a query's data also closes the query on the server.
    bool closesQueryWithEndOfData() const { return isLaterHostra() && earlyLuwServer; }
    /// An end-of-query reply means that the server closed the query.
    bool closesQueryWithEndOfQuery() const { return !isMidra() && version > 8; }
    /// The last query block can end in the SQLCA of +100 that closes the query.
    bool endsLastBlockWithEndOfQuery() const { return isLaterHostra(); }
    /// An SQLCARD can stand right behind the EXTDTA data of a LOB value.
    bool sendsSqlcardBehindLob() const { return isLuwFrom95() || isLaterHostra(); }
    /// The SQLCA texts come in EBCDIC whatever the connection's CCSIDs.
    bool sendsEbcdicSqlcaTexts() const { return isMidra() || (isHostra() && version <= 7); }
    /// Midra 5.20 takes no UTF-8 as the single-byte CCSID of the client.
    bool refusesUtf8SingleByte() const { return isMidra() && version == 5 && release == 20; }
    /// Midra names its NUMERIC columns and parameters that travel as packed decimals.
    bool describesNumericAsPacked() const { return isMidra() && (release > 39 || version > 5); }
    /// The described parameters of Midra are checked against their bindings.
    bool checksInputDescription() const { return isMidra() && (release > 19 || version > 5); }
    /// Midra from 7.20 describes CHAR columns in a CCSID of its own: they are read in the single-byte one.
    bool readsCharColumnsSingleByte() const { return isMidra() && (version > 7 || (version == 7 && release > 19)); }
    /// Character LOB output parameters go as graphic data (Hostra 10 and later).
    bool takesGraphicLobOutput() const { return isHostra() && version >= firstHostraGraphicOutputVersion; }
    /// A DECFLOAT parameter that was described as a float goes with its own FD:OCA entry (Hostra 9 and later).
    bool takesDecfloatParameters() const { return isHostra() && version >= firstHostraDecfloatVersion; }
    /// The names in an SQLDA come in EBCDIC (Midra 5.20).
    bool sendsSqldaNamesInEbcdic() const { return levelCode == midra520Level; }
    /// The statement text of a prepare goes in the single-byte CCSID alone (Midra 5.20).
    bool takesSingleByteStatementText() const { return levelCode == midra520Level; }
    /// A CNTQRY may be sent again from the image of the first one (all but Hostra 7).
    bool takesRepeatedContinueQuery() const { return levelCode != hostra7Level; }
    /// A wide character locator's value is fetched through a cast to DBCLOB (Hostra 7).
    bool castsWideLocatorsToDbclob() const { return levelCode == hostra7Level; }
    /// Short character LOB output values are converted into the client's CCSIDs, never used in place (Hostra 7).
    bool convertsShortLobOutput() const { return levelCode == hostra7Level; }
    /// Procedure names in PRCNAM go with their substitute bytes made 0 (Hostra 9).
    bool takesProcedureNamesWithoutSubstitutes() const { return levelCode == hostra9Level; }
    bool has(Capability capability) const;
    void set(Capability capability, bool value);
};

/// The server type of a server class name; an unknown name is the first type.
std::uint16_t serverTypeOfClassName(std::u16string_view className);
/// Whether a server class name is one that the servers of the family announce.
bool isFamilyClassName(std::u16string_view className);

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
