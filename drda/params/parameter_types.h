#pragma once

// How an application's parameter is described to the server: its FD:OCA type, precision, declared length, CCSID and
// the form its value takes in the descriptor, derived from its SQL type and the session. This is the table of the
// parameter types; the values themselves are converted in parameter_values.h.

#include "drda/statement/descriptor.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <optional>

namespace vantorel {

class NrqConnection;

/// What the session and the options decide of every parameter's description. Filled once per prepare.
struct NrqParameterSession {
    bool hostra = false;
    bool midra = false;
    /// A Linux, UNIX or Windows server at product level 135.
    bool luwLevel135 = false;
    std::uint16_t sqlamLevel = 0;
    /// The CCSID in which the server takes text: 1208 for a server that works in UTF-8.
    std::uint16_t serverTextCcsid = 1252;
    std::uint16_t singleByteCcsid = 1252;
    std::uint16_t doubleByteCcsid = 1200;
    std::uint16_t mixedCcsid = 1208;
    /// The double-byte CCSID as the server reported it; 0 when it did not.
    std::uint16_t reportedDoubleByteCcsid = 0;
    bool bigint = false;
    bool decfloat = false;
    bool graphic = false;
    /// FloatingPointParameters: input doubles go as DECFLOAT(34) where the server has it.
    bool floatingPointParameters = true;
    bool reportBinaryPrecision = true;
    /// SQL_BINARY goes as a varying binary type.
    bool binaryAsVarying = false;
    /// TimestampTruncationBehavior 1: timestamps are described with the full fraction the server takes.
    bool fullTimestampFraction = false;
    /// The application's wide characters are UTF-16 (else UTF-8).
    bool wideIsUtf16 = true;
};

/// Reads the session's settings from the connection.
NrqParameterSession nrqParameterSession(const NrqConnection& connection);

/// What the application gave for one parameter at one send.
struct NrqParameterInput {
    SQLSMALLINT sqlType = 0;
    SQLSMALLINT cType = 0;
    /// In bytes, SQL_NULL_DATA or SQL_NTS.
    SQLLEN length = 0;
    SQLSMALLINT parameterType = SQL_PARAM_INPUT;
    /// SQL_DESC_LENGTH of the IPD record.
    SQLLEN ipdLength = 0;
    /// The column size the application gave when it bound the parameter.
    SQLLEN boundColumnSize = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    /// A whole value (not a piece of one sent at execution).
    bool wholeValue = true;
    /// The value is given as the first piece of a streamed one.
    bool firstPiece = false;
    /// The CCSID that replaces the descriptor's for the code page (from the procedure's catalog); 0 for none.
    std::uint16_t overrideCcsid = 0;
};

/// The largest length that the long varying types (LONG VARCHAR and the like) take as such.
inline constexpr std::uint16_t nrqLongVarLimit = 32700;
/// The declared length of a long graphic parameter that goes as mixed text.
inline constexpr std::uint16_t nrqLongGraphicAsMixedLength = 16350;
/// The declared and value length of a DECFLOAT(34) parameter.
inline constexpr std::uint16_t nrqDecfloat34Length = 16;

/// What derivation decided beyond the descriptor's fields.
struct NrqDerivation {
    /// The value is spooled as a first piece, even when it was given whole.
    bool spoolAsFirstPiece = false;
};

/// Derives the descriptor's wire description for the SQL type: the FD:OCA type, precision, scale, declared length,
/// value length, CCSID, the code page of the value and whether the next send derives it again. A new descriptor
/// (`fresh`) starts without a CCSID. The value itself is not touched.
NrqDerivation deriveParameterType(DrdaDescriptor& descriptor, const NrqParameterInput& input,
                                  const NrqParameterSession& session, bool fresh);

/// Whether the descriptor's description must be derived again for this send: a new one, one marked for it, or a long
/// type whose length changed.
bool needsDerivation(const DrdaDescriptor& descriptor, const NrqParameterInput& input);

/// The graphic switch: a mixed text parameter goes as VARGRAPHIC where the server takes graphic data in a double-byte
/// CCSID of its own. Answers whether it switched.
bool switchToGraphic(DrdaDescriptor& descriptor, const NrqParameterInput& input, const NrqParameterSession& session);

/// The most bytes that a varying text's 2-byte length counts.
inline constexpr std::size_t nrqLargestVaryingText = 32767;

/// Types a varying text parameter, whose converted value of `bytes` bytes its 2-byte length cannot count, as the LOB
/// of its kind (a CLOB, or a DBCLOB for graphic text) in the same CCSID, which carries any length; the next send
/// derives it from its binding again. Answers whether it did.
bool typeLongTextAsLob(DrdaDescriptor& descriptor, std::size_t bytes);

/// Types a FLOAT or DOUBLE parameter as DECFLOAT(34).
void typeAsDecfloat(DrdaDescriptor& descriptor);

/// Whether a DECFLOAT typing applies to the parameter: a FLOAT or DOUBLE sent to a server with DECFLOAT under
/// FloatingPointParameters. A NULL value is typed so as well as an input-output one; a value only when it is input.
bool takesDecfloatTyping(const NrqParameterInput& input, const NrqParameterSession& session, bool nullValue);

/// The code page of the descriptor's text: of the override CCSID when there is one, else of its CCSID, negated for
/// EBCDIC pages that pad with blanks.
std::int32_t parameterCodePage(const DrdaDescriptor& descriptor);

/// Whether the SQL type is one of the character types, whose code page follows the CCSID.
bool isCharacterSqlType(SQLSMALLINT sqlType);

} // namespace vantorel
