#pragma once

#include "drda/wire/ccsid_text.h"
#include "support/base/bytes.h"
#include "support/base/status.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

class DrdaNetBuffer;
class DrdaRequest;
struct ServerProfile;

/// The fields of one SQLCA group that the engine acts on.
struct SqlcaGroup {
    static constexpr std::size_t warningCount = 11;
    static constexpr std::size_t tokenLimit = 6;

    std::int32_t sqlcode = 0;
    /// Read only when the SQLCODE needs its texts.
    std::u16string sqlState;
    /// SQLERRD1: a procedure's return status.
    std::int32_t firstDetail = 0;
    /// SQLERRD3: the rows the statement touched.
    std::int32_t affectedRows = 0;
    /// SQLWARN0 to SQLWARNA, when the format reads them.
    std::array<char, warningCount> warnings{};
    /// At most six message tokens, each converted on its own.
    std::vector<std::u16string> tokens;
};

/// How the server lays out and encodes the SQLCAs of a reader.
struct SqlcaFormat {
    std::uint16_t sqlamLevel = 7;
    /// SQLSTATE, the warning flags and, with `ebcdicTokens`, the tokens.
    std::uint16_t textCcsid = windowsLatinCcsid;
    /// What the texts are converted to before they become UTF-16.
    std::uint16_t targetCcsid = windowsLatinCcsid;
    std::uint16_t mixedTokenCcsid = utf8Ccsid;
    std::uint16_t singleTokenCcsid = windowsLatinCcsid;
    /// The tokens are in `textCcsid`, whichever string holds them.
    bool ebcdicTokens = false;
    bool readWarnings = false;
    /// SQLCODE 0 needs its SQLSTATE and warning flags too.
    bool textsForSuccess = false;

    bool needsTexts(std::int32_t sqlcode) const { return sqlcode == 0 ? textsForSuccess : sqlcode != endOfDataCode; }

    static constexpr std::int32_t endOfDataCode = 100;
};

/// Reads one SQLCA group from `source`, which reads bytes as the reply reader does (`readByte`, `readNumInt`,
/// `readUShort`, `skipBytes`, `view`), numbers in the server's order. `present` is false for a null group, of which
/// only the indicator is read. Texts are kept only where the SQLCODE needs them; the other bytes are skipped.
template <typename Source>
Status readSqlcaGroup(Source& source, const SqlcaFormat& format, CcsidText text, SqlcaGroup& group, bool& present);

/// SQLCODEs of a parameter type error, after which the statement can run again with a new description.
bool isTypeError(std::int32_t sqlcode);
/// How the server writes the SQLCAs that `reader` reads for the request; `ebcdicTokens` where the request's reply
/// carries its tokens in CCSID 500 (the older Hostra and the Midra editions).
SqlcaFormat sqlcaFormatOf(const DrdaRequest& request, const DrdaNetBuffer& reader, bool ebcdicTokens);

/// Which reader met the SQLCA: the request's SQLCARD reader, or the result set's reader of the SQLCA that heads a
/// row of query data. They react alike but for a few SQLCODEs.
enum class SqlcaReader : std::uint8_t { Request, Row };

/// What the engine made of an SQLCODE.
enum class SqlcodeReaction : std::uint8_t {
    None,
    EndOfData,
    Error,
    /// A parameter type error that the statement answers by running again with a new description; nothing was
    /// posted, and the caller runs it.
    RunAgain,
};

/// How one SQLCA is reported.
struct SqlcodeContext {
    SqlcaReader reader = SqlcaReader::Request;
    /// A parameter type error may be answered by running the statement again; otherwise it is posted.
    bool mayRunAgain = false;
    /// The diagnostic belongs to the parameter row at hand (`currentRow`) and sets that row's status.
    bool rowWise = false;
};

/// Reacts on the SQLCODE of a present SQLCA: posts it (through `postSqlcodeDiagnostic`), or answers it in the
/// engine's own words, or recognises end of data or a type error to run again. Fails only when a text of its own
/// cannot be made.
Status reactOnSqlcode(DrdaRequest& request, const SqlcaGroup& group, const SqlcodeContext& context,
                      SqlcodeReaction& reaction);

namespace sqlca_detail {

constexpr std::uint8_t nullIndicator = 0xFF;
constexpr std::uint8_t tokenSeparator = 0xFF;
constexpr std::size_t sqlStateLength = 5;
constexpr std::size_t errorProcedureLength = 8;
constexpr std::size_t fixedDatabaseNameLength = 18;
constexpr std::size_t detailLength = 4;

/// Converts bytes of one CCSID to UTF-16 through the target CCSID, as the server's texts are shown.
Status convertText(CcsidText text, ByteView bytes, std::uint16_t from, std::uint16_t to, std::u16string& out);
/// Splits the tokens at their separators and converts each; a NUL ends a token.
Status splitTokens(CcsidText text, ByteView bytes, std::uint16_t from, std::uint16_t to,
                   std::vector<std::u16string>& tokens);

} // namespace sqlca_detail

template <typename Source>
Status readSqlcaGroup(Source& source, const SqlcaFormat& format, CcsidText text, SqlcaGroup& group, bool& present) {
    using namespace sqlca_detail;
    std::uint8_t indicator = nullIndicator;
    RETURN_IF_FAILED(source.readByte(indicator));
    present = indicator != nullIndicator;
    if (!present) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(source.readNumInt(group.sqlcode));
    const bool texts = format.needsTexts(group.sqlcode);
    if (texts) {
        ByteView state;
        RETURN_IF_FAILED(source.view(sqlStateLength, state));
        RETURN_IF_FAILED(convertText(text, state, format.textCcsid, format.targetCcsid, group.sqlState));
        RETURN_IF_FAILED(source.skipBytes(errorProcedureLength));
    } else {
        RETURN_IF_FAILED(source.skipBytes(sqlStateLength + errorProcedureLength));
    }

    std::uint8_t extension = nullIndicator;
    RETURN_IF_FAILED(source.readByte(extension));
    if (extension != nullIndicator) {
        if (format.sqlamLevel <= 6) {
            RETURN_IF_FAILED(source.skipBytes(fixedDatabaseNameLength));
        }
        std::int32_t skipped = 0;
        RETURN_IF_FAILED(source.readNumInt(group.firstDetail));
        RETURN_IF_FAILED(source.readNumInt(skipped));
        RETURN_IF_FAILED(source.readNumInt(group.affectedRows));
        RETURN_IF_FAILED(source.skipBytes(3 * detailLength));
        ByteView warnings;
        RETURN_IF_FAILED(source.view(SqlcaGroup::warningCount, warnings));
        if (texts && format.readWarnings) {
            std::u16string flags;
            RETURN_IF_FAILED(convertText(text, warnings, format.textCcsid, format.targetCcsid, flags));
            for (std::size_t index = 0; index < std::min(flags.size(), group.warnings.size()); ++index) {
                group.warnings[index] = static_cast<char>(flags[index]);
            }
        }
        if (format.sqlamLevel >= 7) {
            std::uint16_t nameLength = 0;
            RETURN_IF_FAILED(source.readUShort(nameLength));
            RETURN_IF_FAILED(source.skipBytes(nameLength));
        }
        // The mixed-byte tokens, else the single-byte ones.
        std::uint16_t mixedLength = 0;
        RETURN_IF_FAILED(source.readUShort(mixedLength));
        ByteView mixed;
        RETURN_IF_FAILED(source.view(mixedLength, mixed));
        std::vector<std::byte> kept;
        if (texts && mixedLength != 0) {
            kept.assign(mixed.begin(), mixed.end());
        }
        std::uint16_t singleLength = 0;
        RETURN_IF_FAILED(source.readUShort(singleLength));
        ByteView single;
        RETURN_IF_FAILED(source.view(singleLength, single));
        if (texts) {
            const bool fromMixed = mixedLength != 0;
            const std::uint16_t from = format.ebcdicTokens ? format.textCcsid
                                       : fromMixed         ? format.mixedTokenCcsid
                                                           : format.singleTokenCcsid;
            RETURN_IF_FAILED(
                splitTokens(text, fromMixed ? ByteView(kept) : single, from, format.targetCcsid, group.tokens));
        }
    }
    if (format.sqlamLevel >= 7) {
        std::uint8_t diagnostics = nullIndicator;
        RETURN_IF_FAILED(source.readByte(diagnostics));
    }
    return Status::Ok;
}

} // namespace vantorel
