#include "drda/params/parameter_types.h"

#include "drda/connection/connection.h"
#include "drda/types/ccsid_map.h"
#include "drda/wire/ccsid_text.h"
#include "framework/convert/conversion_settings.h"
#include "framework/convert/data_types.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr std::uint8_t nullable(FdocaType type) {
    return fdocaCode(type, true);
}

constexpr std::uint16_t decimalValueLength = sizeof(DecimalDigitRecord);
constexpr std::uint16_t dateTimeValueLength = sizeof(SQL_DATE_STRUCT);
constexpr std::uint8_t integerPrecision = 10;
constexpr std::uint8_t smallIntPrecision = 5;
constexpr std::uint8_t bigintPrecision = 19;
constexpr std::uint8_t doublePrecision = 15;
constexpr std::uint8_t doubleBinaryPrecision = 53;
constexpr std::uint8_t realPrecision = 7;
constexpr std::uint8_t realBinaryPrecision = 24;
constexpr std::uint8_t dateLength = 10;
constexpr std::uint8_t timeLength = 8;
constexpr std::uint16_t timestampWithoutFraction = 19;
/// The declared length of a timestamp is its scale plus this: the date, the time and the point.
constexpr std::uint16_t timestampFractionBase = 20;
constexpr std::uint8_t microseconds = 6;
constexpr std::uint8_t nanoseconds = 9;
constexpr std::uint16_t firstNanosecondLevel = 10;
/// The code page in which a timestamp's text is given to the writer.
constexpr std::int32_t timestampCodePage = 2252;

std::uint16_t clampLength(SQLLEN length) {
    return static_cast<std::uint16_t>(std::clamp<SQLLEN>(length, 0, 0xFFFF));
}

/// A complete value or a discard that must be spooled becomes a first piece.
bool spoolsAsFirstPiece(const NrqParameterInput& input, bool binaryToo) {
    return isTextCType(input.cType) || (binaryToo && input.cType == SQL_C_BINARY);
}

void setText(DrdaDescriptor& descriptor, std::uint8_t type, std::uint16_t ccsid) {
    descriptor.drdaType = type;
    if (descriptor.binaryCcsid == 0) {
        descriptor.ccsid = ccsid;
    }
}

void deriveCharacter(DrdaDescriptor& descriptor, const NrqParameterSession& session, std::uint16_t mixedCcsid) {
    if (descriptor.binaryCcsid != 0) {
        return;
    }
    if (session.serverTextCcsid == utf8Ccsid) {
        setText(descriptor, nullable(FdocaType::VarMixed), mixedCcsid);
    } else {
        setText(descriptor, nullable(FdocaType::VarChar), session.singleByteCcsid);
    }
}

void deriveLongCharacter(DrdaDescriptor& descriptor, const NrqParameterInput& input, const NrqParameterSession& session,
                         bool nullValue, NrqDerivation& result) {
    const std::uint16_t serverCcsid = session.serverTextCcsid;
    const auto longForm = [&] {
        if (serverCcsid == utf8Ccsid) {
            setText(descriptor, nullable(FdocaType::LongMixed), serverCcsid);
        } else {
            setText(descriptor, nullable(FdocaType::LongVarChar), session.singleByteCcsid);
        }
    };
    if (input.boundColumnSize <= nrqLongVarLimit) {
        longForm();
    } else if (!nullValue && (input.length != 0 || !input.wholeValue)) {
        setText(descriptor, nullable(FdocaType::Clob), serverCcsid);
        result.spoolAsFirstPiece = spoolsAsFirstPiece(input, false);
    } else {
        longForm();
        descriptor.length = nrqLongVarLimit;
    }
    if (input.parameterType == SQL_PARAM_OUTPUT) {
        descriptor.length = nrqLongVarLimit;
        if (session.hostra && input.ipdLength > nrqLongVarLimit) {
            setText(descriptor, nullable(FdocaType::Clob), serverCcsid);
        }
    }
    descriptor.deriveFromBinding = true;
}

void deriveLongGraphic(DrdaDescriptor& descriptor, const NrqParameterInput& input, const NrqParameterSession& session,
                       bool nullValue, NrqDerivation& result) {
    descriptor.ccsid = 1200;
    const bool newDescription = input.wholeValue || input.firstPiece;
    const bool mixedForEmpty = !session.luwLevel135 && (session.hostra || session.midra || session.sqlamLevel <= 6);
    if ((nullValue && !session.luwLevel135) ||
        (input.length == 0 && mixedForEmpty && isTextCType(input.cType) && newDescription)) {
        setText(descriptor, nullable(FdocaType::LongMixed), session.mixedCcsid);
        descriptor.length = nrqLongGraphicAsMixedLength;
    } else if (input.boundColumnSize <= nrqLongVarLimit) {
        setText(descriptor, nullable(FdocaType::LongVarGraphic), session.doubleByteCcsid);
        if (!input.wholeValue && session.wideIsUtf16) {
            descriptor.length = static_cast<std::uint16_t>(descriptor.length / 2);
        }
    } else {
        setText(descriptor, nullable(FdocaType::Dbclob), session.doubleByteCcsid);
        result.spoolAsFirstPiece = spoolsAsFirstPiece(input, false);
    }
    if (input.parameterType == SQL_PARAM_OUTPUT) {
        descriptor.length = nrqLongGraphicAsMixedLength;
    }
    if (!session.wideIsUtf16) {
        descriptor.valueLength = descriptor.valueLength * 2 + 2;
    }
    descriptor.deriveFromBinding = newDescription;
}

void deriveGraphic(DrdaDescriptor& descriptor, const NrqParameterInput& input, const NrqParameterSession& session,
                   bool nullValue) {
    setText(descriptor, nullable(FdocaType::VarGraphic), session.doubleByteCcsid);
    if (input.precision > 0) {
        descriptor.length = clampLength(input.precision);
    }
    if (!session.wideIsUtf16) {
        descriptor.valueLength = descriptor.valueLength * 2 + 2;
    } else if (input.sqlType == SQL_WVARCHAR && input.cType == SQL_C_WCHAR) {
        descriptor.valueLength =
            nullValue ? descriptor.valueLength * 2 + 2 : static_cast<std::uint64_t>(std::max<SQLLEN>(input.length, 0));
    }
}

void deriveTimestamp(DrdaDescriptor& descriptor, const NrqParameterInput& input, const NrqParameterSession& session) {
    descriptor.drdaType = nullable(FdocaType::Timestamp);
    if (session.fullTimestampFraction) {
        descriptor.scale = session.sqlamLevel < firstNanosecondLevel ? microseconds : nanoseconds;
        descriptor.length = static_cast<std::uint16_t>(timestampFractionBase + descriptor.scale);
    } else {
        auto scale = static_cast<std::uint8_t>(input.scale & 0xFF);
        if (scale == 0) {
            descriptor.length = timestampWithoutFraction;
        } else {
            if (scale > microseconds && session.sqlamLevel <= 9) {
                scale = microseconds;
            }
            descriptor.length = static_cast<std::uint16_t>(timestampFractionBase + scale);
        }
        descriptor.scale = scale;
    }
    descriptor.precision = static_cast<std::uint8_t>(std::min<std::uint16_t>(descriptor.length, 0xFF));
    descriptor.valueLength = descriptor.length;
}

void setNumber(DrdaDescriptor& descriptor, FdocaType type, std::uint8_t precision, std::uint16_t length) {
    descriptor.drdaType = nullable(type);
    descriptor.precision = precision;
    descriptor.length = length;
    descriptor.valueLength = length;
    descriptor.deriveFromBinding = false;
}

/// A date or a time: its text of `length` characters on the wire, an ODBC structure in the descriptor.
void setDateOrTime(DrdaDescriptor& descriptor, FdocaType type, std::uint8_t length) {
    descriptor.drdaType = nullable(type);
    descriptor.precision = length;
    descriptor.length = length;
    descriptor.valueLength = dateTimeValueLength;
}

/// A server that reported no double-byte CCSID has no graphic types to take wide text in (Hostra servers take them
/// without a report). Sent to it as graphic, the value is refused and the server drops the line; and the server's
/// own description of the parameter would type it as character data, so that one execution would go out as text and
/// the next as graphic. Wide text goes to it as its character form instead.
bool takesGraphicText(const NrqParameterSession& session) {
    return session.hostra || session.reportedDoubleByteCcsid != 0;
}

void applyTypeRule(DrdaDescriptor& descriptor, const NrqParameterInput& input, const NrqParameterSession& session,
                   SQLSMALLINT sqlType, NrqDerivation& result) {
    const bool nullValue = input.length == SQL_NULL_DATA || input.parameterType == SQL_PARAM_OUTPUT;
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        deriveCharacter(descriptor, session, utf8Ccsid);
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        descriptor.drdaType = nullable(FdocaType::Decimal);
        descriptor.length = static_cast<std::uint16_t>(descriptor.precision / 2 + 1);
        descriptor.valueLength = decimalValueLength;
        descriptor.deriveFromBinding = false;
        break;
    case SQL_INTEGER:
        setNumber(descriptor, FdocaType::Integer, integerPrecision, 4);
        break;
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
        setNumber(descriptor, FdocaType::SmallInt, smallIntPrecision, 2);
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        setNumber(descriptor, FdocaType::Float8,
                  session.reportBinaryPrecision ? doubleBinaryPrecision : doublePrecision, 8);
        break;
    case SQL_REAL:
        setNumber(descriptor, FdocaType::Float4, session.reportBinaryPrecision ? realBinaryPrecision : realPrecision,
                  4);
        break;
    case SQL_BIGINT:
        if (session.bigint) {
            setNumber(descriptor, FdocaType::Integer8, bigintPrecision, 8);
        } else {
            setNumber(descriptor, FdocaType::Float8, doublePrecision, 8);
        }
        break;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        setDateOrTime(descriptor, FdocaType::Date, dateLength);
        break;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        setDateOrTime(descriptor, FdocaType::Time, timeLength);
        break;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        deriveTimestamp(descriptor, input, session);
        break;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        if (takesGraphicText(session)) {
            deriveGraphic(descriptor, input, session, nullValue);
        } else {
            deriveCharacter(descriptor, session, utf8Ccsid);
        }
        break;
    case SQL_WLONGVARCHAR:
        if (takesGraphicText(session)) {
            deriveLongGraphic(descriptor, input, session, nullValue, result);
        } else {
            deriveLongCharacter(descriptor, input, session, nullValue, result);
        }
        break;
    case SQL_LONGVARCHAR:
        deriveLongCharacter(descriptor, input, session, nullValue, result);
        break;
    case SQL_BINARY:
        descriptor.drdaType = session.binaryAsVarying ? nullable(FdocaType::VarBytes) : nullable(FdocaType::FixedBytes);
        break;
    case SQL_VARBINARY:
        descriptor.drdaType = nullable(FdocaType::VarBytes);
        break;
    case SQL_LONGVARBINARY:
        if (input.boundColumnSize <= nrqLongVarLimit) {
            descriptor.drdaType = nullable(FdocaType::LongVarBytes);
        } else {
            descriptor.drdaType = nullable(FdocaType::Blob);
            result.spoolAsFirstPiece = spoolsAsFirstPiece(input, true);
        }
        if (input.parameterType == SQL_PARAM_OUTPUT) {
            descriptor.length = nrqLongVarLimit;
        }
        descriptor.deriveFromBinding = false;
        break;
    default:
        deriveCharacter(descriptor, session, session.mixedCcsid);
        break;
    }
}

} // namespace

NrqParameterSession nrqParameterSession(const NrqConnection& connection) {
    const DrdaCommunication& communication = connection.communication;
    const ServerProfile& profile = communication.profile;
    NrqParameterSession session;
    session.hostra = profile.isHostra();
    session.midra = profile.isMidra();
    session.luwLevel135 = connection.luwLevel135;
    session.sqlamLevel = communication.sqlamLevel;
    session.serverTextCcsid = connection.serverTextCcsid;
    session.singleByteCcsid = communication.singleByteCcsid;
    session.doubleByteCcsid = communication.doubleByteCcsid;
    session.mixedCcsid = communication.mixedCcsid;
    session.reportedDoubleByteCcsid = communication.serverDoubleByteCcsid;
    session.bigint = profile.bigint;
    session.decfloat = profile.decfloat;
    session.graphic = profile.graphicSupported;
    session.floatingPointParameters = connection.nrq.floatingPointParameters;
    session.reportBinaryPrecision = connection.options.describe.reportBinaryPrecision;
    session.binaryAsVarying = connection.has(Workaround2::VaryingBinaryParameters);
    session.fullTimestampFraction = connection.conversion.silentTimestampTruncation;
    session.wideIsUtf16 = connection.conversion.wideCodePage != codePageUtf8;
    return session;
}

bool isCharacterSqlType(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case sqlGraphic:
    case sqlVarGraphic:
    case sqlLongVarGraphic:
        return true;
    default:
        return false;
    }
}

std::int32_t parameterCodePage(const DrdaDescriptor& descriptor) {
    const std::uint16_t ccsid = descriptor.binaryCcsid != 0 ? descriptor.binaryCcsid : descriptor.ccsid;
    return ccsid == 0 ? 0 : drdaCcsidToCodePage(ccsid, BlankMark::Negated);
}

bool typeLongTextAsLob(DrdaDescriptor& descriptor, std::size_t bytes) {
    if (bytes <= nrqLargestVaryingText) {
        return false;
    }
    switch (static_cast<FdocaType>(fdocaPlainCode(descriptor.drdaType))) {
    case FdocaType::VarChar:
    case FdocaType::LongVarChar:
    case FdocaType::VarMixed:
    case FdocaType::LongMixed:
        descriptor.drdaType = nullable(FdocaType::Clob);
        break;
    case FdocaType::VarGraphic:
    case FdocaType::LongVarGraphic:
        descriptor.drdaType = nullable(FdocaType::Dbclob);
        break;
    default:
        return false;
    }
    descriptor.valueDrdaType = 0;
    descriptor.deriveFromBinding = true;
    return true;
}

bool needsDerivation(const DrdaDescriptor& descriptor, const NrqParameterInput& input) {
    if (descriptor.deriveFromBinding || descriptor.drdaType == 0) {
        return true;
    }
    const bool longType =
        input.sqlType == SQL_LONGVARCHAR || input.sqlType == SQL_WLONGVARCHAR || input.sqlType == SQL_LONGVARBINARY;
    return longType && static_cast<std::uint64_t>(input.length) != descriptor.valueLength;
}

NrqDerivation deriveParameterType(DrdaDescriptor& descriptor, const NrqParameterInput& input,
                                  const NrqParameterSession& session, bool fresh) {
    NrqDerivation result;
    switch (input.parameterType) {
    case SQL_PARAM_INPUT_OUTPUT:
        descriptor.parameterMode = DrdaParameterMode::InputOutput;
        break;
    case SQL_PARAM_OUTPUT:
        descriptor.parameterMode = DrdaParameterMode::Output;
        break;
    default:
        descriptor.parameterMode = DrdaParameterMode::Input;
        break;
    }
    descriptor.precision = static_cast<std::uint8_t>(std::clamp<SQLSMALLINT>(input.precision, 0, 0xFF));
    descriptor.scale = static_cast<std::uint8_t>(std::clamp<SQLSMALLINT>(input.scale, 0, 0xFF));
    descriptor.length = clampLength(input.ipdLength);
    descriptor.valueLength = static_cast<std::uint64_t>(std::max<SQLLEN>(input.ipdLength, 0));
    if (fresh) {
        descriptor.ccsid = 0;
        descriptor.boundCodePage = 0;
    }
    // The catalog gives the text of a CCSID 65535 parameter the byte type of its declaration; it is sent so, in the
    // nullable form that every parameter takes.
    const std::uint8_t catalogType =
        input.overrideCcsid != 0 && descriptor.valueDrdaType != 0
            ? static_cast<std::uint8_t>(fdocaPlainCode(descriptor.valueDrdaType) | fdocaNullableBit)
            : 0;
    descriptor.binaryCcsid = input.overrideCcsid;
    descriptor.valueDrdaType = 0;
    applyTypeRule(descriptor, input, session, input.sqlType, result);
    if (catalogType != 0 && isCharacterSqlType(input.sqlType)) {
        descriptor.drdaType = catalogType;
        descriptor.valueDrdaType = catalogType;
    }
    descriptor.sqlType = fdocaSqlType(descriptor.drdaType);
    const bool timestamp = input.sqlType == SQL_TYPE_TIMESTAMP || input.sqlType == SQL_TIMESTAMP;
    descriptor.boundCodePage =
        static_cast<std::uint32_t>(timestamp ? timestampCodePage : parameterCodePage(descriptor));
    return result;
}

bool switchToGraphic(DrdaDescriptor& descriptor, const NrqParameterInput& input, const NrqParameterSession& session) {
    if (descriptor.drdaType != nullable(FdocaType::VarMixed) || session.reportedDoubleByteCcsid == 0 ||
        !session.graphic || descriptor.binaryCcsid != 0) {
        return false;
    }
    const bool wide = input.sqlType == SQL_WCHAR || input.sqlType == SQL_WVARCHAR || input.sqlType == SQL_WLONGVARCHAR;
    if (session.doubleByteCcsid == 1200 && input.cType != SQL_C_WCHAR && !wide) {
        return false;
    }
    descriptor.valueDrdaType = nullable(FdocaType::VarMixed);
    descriptor.drdaType = nullable(FdocaType::VarGraphic);
    descriptor.sqlType = fdocaSqlType(descriptor.drdaType);
    descriptor.ccsid = session.doubleByteCcsid;
    descriptor.boundCodePage = static_cast<std::uint32_t>(parameterCodePage(descriptor));
    return true;
}

bool takesDecfloatTyping(const NrqParameterInput& input, const NrqParameterSession& session, bool nullValue) {
    if (!session.decfloat || !session.floatingPointParameters) {
        return false;
    }
    if (nullValue) {
        return (input.sqlType == SQL_FLOAT || input.sqlType == SQL_DOUBLE) &&
               (input.parameterType == SQL_PARAM_INPUT || input.parameterType == SQL_PARAM_INPUT_OUTPUT);
    }
    return input.sqlType == SQL_DOUBLE && input.parameterType == SQL_PARAM_INPUT;
}

void typeAsDecfloat(DrdaDescriptor& descriptor) {
    descriptor.drdaType = fdocaCode(FdocaType::Decfloat, true);
    descriptor.valueDrdaType = descriptor.drdaType;
    descriptor.length = nrqDecfloat34Length;
    descriptor.valueLength = nrqDecfloat34Length;
}

} // namespace vantorel
