#pragma once

// What a driver's connection tells the framework about itself, in its constructor or once it knows the server. The
// switches that conversions go by are in the connection's `ConversionSettings`.

#include "framework/connection/info_table.h"
#include "framework/connection/options.h"
#include "framework/connection/type_table.h"
#include "framework/diag/odbc.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

enum class ConnectOptionKind { Text = 0, Boolean = 2, List = 4, Secret = 6 };

/// An entry of a driver's option table, which drives SQLBrowseConnect.
struct ConnectOptionInfo {
    std::u16string_view longKeyword;
    /// The resource that holds its label; it also identifies the option.
    std::int32_t id = 0;
    ConnectOptionKind kind = ConnectOptionKind::Text;
    /// Separated by commas.
    std::u16string_view choices;
    std::u16string_view defaultValue;
    std::size_t maxLength = 0;
    std::u16string_view shortKeyword;
    /// 0 for an option that is never asked for.
    std::uint16_t browseLevel = 0;
    bool optional = false;
};

/// One row of a driver's option table, its cells in the order in which the tables list them.
constexpr ConnectOptionInfo connectOption(std::u16string_view keyword, std::int32_t label, ConnectOptionKind kind,
                                          std::u16string_view choices, std::u16string_view defaultValue,
                                          std::size_t width, std::u16string_view shortKeyword, std::uint16_t level,
                                          bool optional) {
    return {.longKeyword = keyword,
            .id = label,
            .kind = kind,
            .choices = choices,
            .defaultValue = defaultValue,
            .maxLength = width,
            .shortKeyword = shortKeyword,
            .browseLevel = level,
            .optional = optional};
}

struct PasswordPrompt {
    bool asked = false;
    bool required = false;
    std::uint16_t browseLevel = 0;
};

/// The largest values of statement attributes; 0 sets no limit.
struct StatementMaxima {
    SQLULEN queryTimeout = 0;
    SQLULEN maxRows = 0;
    SQLULEN maxLength = 65535;
    SQLULEN rowArraySize = 0;
    SQLULEN paramsetSize = 0;
};

struct DriverProperties {
    // Connecting.
    /// Off, the framework calls the 8-bit hooks in place of those whose names end in W.
    bool worksInUtf16 = true;
    ThreadCapability defaultThreadCapability = ThreadCapability::ThreadSafe;
    std::span<const ConnectOptionInfo> connectOptions;
    PasswordPrompt passwordPrompt;
    /// Bit n stands for the `EncryptionMethod` n.
    std::uint16_t encryptionMethods = 0;
    bool supportsLoginTimeout = false;
    bool supportsQueryTimeout = false;
    bool supportsConnectionTimeout = false;
    bool supportsFailover = false;
    bool unicodeWorkaroundsByDefault = false;
    std::uint32_t defaultLoginTimeout = TimeoutOptions::defaultLogin;
    std::uint32_t defaultBulkLoadThreshold = 2;
    std::uint32_t supportedBulkLoadOptions = 0;
    std::uint32_t defaultBulkLoadOptions = 0;

    // Attributes and transactions.
    /// `attributeWideEncoding` and `attributeSqlTextEncoding`.
    bool supportsEncodingAttributes = false;
    bool acceptsSecretBeforeConnect = false;
    /// SQL_ATTR_CURRENT_CATALOG is answered with the information value SQL_DATABASE_NAME.
    bool keepsCurrentCatalog = false;
    /// SQL_ATTR_ANSI_APP leaves the character mode as it is.
    bool ignoresAnsiApplication = false;
    bool supportsXaEnlistment = false;
    /// `lockConnection` really locks.
    bool usesConnectionLock = false;
    /// Prepared statements outlive a commit although the cursor behaviour is SQL_CB_DELETE.
    bool statementsSurviveCommit = false;

    // Information values.
    InfoTable infoTable;
    bool answersEveryInfoType = false;
    /// The driver's own information types give their texts in the application's code page.
    bool narrowDriverInfoTexts = false;

    // Statements and cursors.
    StatementMaxima maxima;
    bool refusesAsync = false;
    bool supportsCursorSensitivity = false;
    bool refusesSimulatedCursors = false;
    bool emulatesStaticCursors = false;
    /// The SQL_CA1 and SQL_CA2 bits that the driver can offer at all, itself or through the framework.
    std::uint32_t cursorAttributes1 = SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_UPDATE |
                                      SQL_CA1_POS_DELETE | SQL_CA1_POS_REFRESH | SQL_CA1_POSITIONED_UPDATE |
                                      SQL_CA1_POSITIONED_DELETE | SQL_CA1_SELECT_FOR_UPDATE | SQL_CA1_BULK_ADD;
    std::uint32_t cursorAttributes2 = SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_SIMULATE_TRY_UNIQUE;
    /// Updatable cursors lock their rows rather than compare values.
    bool locksCursorRows = false;
    bool supportsForUpdate = false;
    bool forUpdateNeedsTransaction = false;
    bool supportsPositionedUpdate = false;
    bool supportsPositionedDelete = false;
    /// A positioned statement that the framework has rewritten still goes to the driver's prepare.
    bool preparesEmulatedPositioned = false;
    bool needsNoAnalysedText = false;
    bool multiTableResultsUpdatable = false;
    bool cancelsWithoutLock = false;
    bool countsResultRows = false;
    bool rewritesLongNumericLiterals = false;

    // Parameters and long data.
    bool supportsOutputParams = false;
    /// An output parameter 1, the return value, is accepted even without `supportsOutputParams`.
    bool acceptsReturnValueParam = false;
    bool acceptsDefaultParams = false;
    bool acceptsNegativeScale = false;
    bool takesLongDataInPieces = false;
    bool takesCharacterDataInPieces = false;
    bool leavesLongParamLengths = false;
    bool unlimitedLongDataLength = false;
    bool keepsDataAtExecLength = false;
    bool skipsLiteralLengthCheck = true;
    bool comparesGraphicLengths = false;
    /// A parameter bound again with another description after an execution resets the driver's parameters, which
    /// then take their types from the bindings anew, instead of failing the next execution.
    bool derivesReboundParameters = false;
    bool supportsGraphicTypes = false;
    /// The default C type of the wide SQL types is SQL_C_CHAR.
    bool wideAsCharacter = false;
    /// `getLongData` serves all character and binary columns, or only the long ones.
    bool streamsAllColumns = false;
    bool streamsLongColumns = false;
    /// The bytes of a value that a temporary-file sink keeps in memory.
    std::size_t tempSinkMemorySize = 65536;

    // SQL text and escapes.
    /// The quotes of literals, of identifiers, and a third; 0 stands for none.
    std::array<char16_t, 3> quoteChars{};
    /// Square brackets quote a name, too.
    bool bracketNames = false;
    /// q'[...]' and Nq'[...]' quote literals, too.
    bool alternativeQuotes = false;
    char16_t namedParameterPrefix = 0;
    bool keepsReturnMarker = false;
    bool allowsTimeLiteralFraction = false;
    bool allowsFullOuterJoin = false;
    bool writesNoBlankBeforeEscape = false;
    std::size_t longestTimestampLiteral = 29;
    /// The words that end the table list of an outer join beside the standard ones.
    std::span<const std::string_view> outerJoinEndKeywords;

    // Catalog functions and files.
    /// The rows of SQLGetTypeInfo; without them the statement's `queryTypeInfo` is asked.
    std::span<const TypeTableRow> typeTable;
    bool describesCatalogAsWide = false;
    bool skipsCatalogDescribe = false;
    bool reportsRawScale = false;
    bool exemptsObjectNameCase = false;
    bool persistsCharactersAsWide = false;
};

} // namespace vantorel
