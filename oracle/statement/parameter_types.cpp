// The bind form of each parameter type, and the SQL types and sizes of the descriptions.

#include "oracle/statement/parameter_types.h"

#include "framework/diag/errors.h"
#include "oracle/statement/statement.h"

#include <algorithm>
#include <cctype>

namespace vantorel {
namespace {

/// The longest character value that one bind takes.
constexpr SQLULEN longestCharacterBind = 4000;
constexpr SQLULEN longestBinaryBind = 2000;
/// The column size that some applications give for a binary value of any length.
constexpr SQLLEN anyBinaryLength = 65023;
constexpr std::uint32_t varnumElement = 22;
constexpr std::uint32_t integerElement = 4;
constexpr std::uint32_t doubleElement = 8;
constexpr std::uint32_t floatElement = 4;
constexpr std::uint32_t dateElement = 7;
constexpr std::uint32_t timestampElement = 11;
constexpr std::uint32_t numberTextElement = 45;
/// The longest number text, in bytes of the application's form, that the bind takes.
constexpr std::size_t numberTextLimit = 45;
constexpr std::size_t wideNumberTextLimit = 90;
constexpr std::uint32_t varcharPrefix = 2;
constexpr SQLSMALLINT largestPrecision = 38;
constexpr SQLSMALLINT smallestScale = -84;
constexpr SQLSMALLINT largestScale = 127;
/// The first server version that keeps a fraction of a second, and the first one with the binary floating types.
constexpr std::int32_t firstTimestampVersion = 90000;
constexpr std::int32_t firstBinaryFloatVersion = 101000;
/// Without a fraction, a timestamp's column size.
constexpr SQLSMALLINT timestampWithoutFraction = 19;
/// The WorkArounds value that sends every number as a NUMBER.
constexpr std::uint32_t numbersAsVarnum = 0x20000000;
constexpr std::int32_t utf8CodePage = 106;
/// The national character sets of two bytes a character.
constexpr std::int16_t al16utf16CharsetId = 2000;
constexpr std::int16_t utf16CharsetId = 1000;
constexpr std::int32_t utf16LeCodePage = 1014;

/// Sizes of the type table's CHAR and VARCHAR2 rows, and the smaller ones of SmallProcColVarchar.
constexpr SQLULEN charTypeSize = 2000;
constexpr SQLULEN varcharTypeSize = 4000;
constexpr SQLULEN smallCharSize = 255;
constexpr SQLULEN smallVarcharSize = 999;
constexpr SQLULEN longTypeSize = 2147483647;
constexpr SQLULEN realPrecision = 7;
constexpr SQLULEN realBinaryPrecision = 24;
constexpr SQLULEN doublePrecision = 15;
constexpr SQLULEN doubleBinaryPrecision = 53;
constexpr std::int32_t floatScale = -127;
/// The code page override under which the session takes the server's character set.
constexpr std::int32_t takesServerCharacterSet = -1;

Status refuseSize() {
    return fail(Error::InvalidPrecisionOrScale);
}

/// Whether the engine's session counts the lengths of text in characters rather than bytes.
bool countsCharacters(const Or8Statement& statement) {
    const TTCServer* server = statement.oracle().server();
    return server != nullptr && server->characterLengthSemantics == TTCServer::lengthsCountCharacters;
}

/// The code page of text sent in the database character set: the session's, except under the code page override
/// -1, where the session took the server's character set and text goes as the application wrote it (as the
/// statement's own text does), unless the session counts characters.
std::int32_t databaseTextCodePage(const Or8Statement& statement) {
    const Or8Connection& connection = statement.oracle();
    if (connection.ora.codePageOverride == takesServerCharacterSet && !countsCharacters(statement) &&
        connection.conversion.applicationCodePage != 0) {
        return connection.conversion.applicationCodePage;
    }
    return statement.sessionCodePage();
}

/// The text's national form: SQL_WCHAR and SQL_WVARCHAR with EnableNcharSupport go in the national character set.
void chooseTextCodePage(const Or8Statement& statement, SQLSMALLINT sqlType, OracleBindForm& form) {
    const bool national = statement.ora().enableNcharSupport && (sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR);
    form.charsetForm = national ? 2 : 0;
    form.valueCodePage = national ? statement.oracle().connData.nationalCodePage : databaseTextCodePage(statement);
}

/// A session whose column sizes count characters of UTF-8, so that a character may take three bytes.
bool isUtf8CharacterSession(const Or8Statement& statement) {
    return statement.sessionCodePage() == utf8CodePage &&
           (statement.conversionSettings().columnSizeAsCharacter || countsCharacters(statement));
}

/// A number given as text: leading white space aside, it must fit the bind.
Status checkNumberText(const Or8Statement& statement, const BindRequest& request) {
    const bool wide = request.cType == SQL_C_WCHAR;
    const bool utf16 = wide && statement.conversionSettings().wideCodePage == utf16LeCodePage;
    const std::size_t limit = utf16 ? wideNumberTextLimit : numberTextLimit;
    if (request.direction == SQL_PARAM_OUTPUT || request.value.size() <= limit) {
        return Status::Ok;
    }
    std::size_t skipped = 0;
    const ByteView value = request.value;
    if (utf16) {
        while (skipped + 1 < value.size()) {
            const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(value[skipped]) |
                                                    std::to_integer<unsigned>(value[skipped + 1]) << 8U);
            if (unit != u' ' && unit != u'\t' && unit != u'\n' && unit != u'\r' && unit != u'\f' && unit != u'\v' &&
                unit != u'\u3000' && unit != u'\u00a0') {
                break;
            }
            skipped += 2;
        }
    } else {
        while (skipped < value.size() && std::isspace(std::to_integer<unsigned char>(value[skipped])) != 0) {
            ++skipped;
        }
    }
    if (value.size() - skipped > limit) {
        return fail(Error::StringRightTruncated);
    }
    return Status::Ok;
}

/// The floating-point types: FLOAT before 10.1; the target column's own binary type, or FLOAT, with
/// FloatingPointParameters 2 or more; FLOAT when it is odd; else the binary type of the SQL type.
OracleType floatingBindType(const Or8Statement& statement, const BindRequest& request) {
    const std::uint16_t choice = statement.ora().floatingPointParameters;
    if (statement.oracle().connData.serverVersion < firstBinaryFloatVersion) {
        return OracleType::Float;
    }
    if (choice >= 2) {
        OracleArgTypeInfo target;
        if (succeeded(statement.parser.getArgTypeInfo(request.number, target))) {
            return target.oracleType == OracleType::BinaryFloat || target.oracleType == OracleType::BinaryDouble
                       ? target.oracleType
                       : OracleType::Float;
        }
    }
    if (choice % 2 == 1) {
        return OracleType::Float;
    }
    return request.sqlType == SQL_REAL ? OracleType::BinaryFloat : OracleType::BinaryDouble;
}

Status chooseNumericBind(const Or8Statement& statement, const BindRequest& request, OracleBindForm& form) {
    if (statement.connection().options.workarounds.first == numbersAsVarnum) {
        form = {OracleType::VarNum, varnumElement};
        return Status::Ok;
    }
    switch (request.cType) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        form = {OracleType::Integer, integerElement};
        return Status::Ok;
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
        RETURN_IF_FAILED(checkNumberText(statement, request));
        form = {OracleType::Varchar2, numberTextElement};
        form.valueCodePage = databaseTextCodePage(statement);
        return Status::Ok;
    default:
        break;
    }
    if (request.sqlType != SQL_FLOAT && request.sqlType != SQL_REAL && request.sqlType != SQL_DOUBLE) {
        form = {OracleType::VarNum, varnumElement};
        return Status::Ok;
    }
    const OracleType type = floatingBindType(statement, request);
    form = {type, type == OracleType::BinaryFloat ? floatElement : doubleElement};
    return Status::Ok;
}

/// The bytes that `units` characters of a wide type take in the bind; `bounded` keeps every three-byte room within
/// the longest character bind, as a varying type does.
SQLULEN wideCharacterRoom(const Or8Statement& statement, SQLULEN units, bool bounded) {
    const TTCConnData& session = statement.oracle().connData;
    const SQLULEN threeBytes = 3 * units;
    const SQLULEN threeBytesBounded = std::min(threeBytes, longestCharacterBind);
    if (statement.conversionSettings().columnSizeAsCharacter) {
        if (statement.ora().enableNcharSupport) {
            // The national character set: two bytes a character (a pair of two) in UTF-16, else up to three.
            const bool utf16National =
                session.nationalCharsetId == al16utf16CharsetId || session.nationalCharsetId == utf16CharsetId;
            return utf16National ? 2 * units : threeBytesBounded;
        }
        if (session.serverCodePage != utf8CodePage) {
            return units;
        }
        return bounded ? threeBytesBounded : threeBytes;
    }
    return statement.sessionCodePage() == utf8CodePage && countsCharacters(statement) ? threeBytesBounded : units;
}

/// On a session that counts characters in UTF-8 for a database of another multi-byte character set, a CHAR or
/// VARCHAR value whose column size is within the server's CHAR or VARCHAR bind keeps to it, unless the column sizes
/// count characters or every call goes in the second form.
SQLULEN clampedCharacterRoom(const Or8Statement& statement, SQLULEN room, SQLULEN columnSize, SQLULEN bound) {
    constexpr std::int16_t firstClampedCharset = 799;
    constexpr std::int16_t lastClampedCharset = 869;
    const std::int16_t charset = statement.oracle().connData.serverCharsetId;
    if (room > bound && countsCharacters(statement) && statement.sessionCodePage() == utf8CodePage &&
        !statement.conversionSettings().columnSizeAsCharacter && charset >= firstClampedCharset &&
        charset <= lastClampedCharset && !statement.ora().usesExecuteMode2() && columnSize <= bound) {
        return bound;
    }
    return room;
}

Status chooseCharacterBind(const Or8Statement& statement, const BaseIPDRecord& parameter, const BindRequest& request,
                           OracleBindForm& form) {
    constexpr SQLULEN charBound = 1999;
    constexpr SQLULEN varcharBound = 2000;
    const bool varying = request.sqlType == SQL_VARCHAR || request.sqlType == SQL_WVARCHAR;
    const bool wide = request.sqlType == SQL_WCHAR || request.sqlType == SQL_WVARCHAR;
    const std::uint32_t prefix = varying ? varcharPrefix : 0;
    chooseTextCodePage(statement, request.sqlType, form);
    form.type = varying ? OracleType::Varchar : OracleType::CharZ;
    const auto size = static_cast<SQLULEN>(std::max<SQLLEN>(parameter.length, 0));
    if (size > longestCharacterBind) {
        // Longer than any character bind: IgnoreCharLength sends it in the longest one.
        if (!statement.ora().ignoreCharLength) {
            return refuseSize();
        }
        form.elementSize = static_cast<std::uint32_t>(longestCharacterBind) + prefix;
        return Status::Ok;
    }
    SQLULEN room = 0;
    if (wide) {
        room = wideCharacterRoom(statement, varying ? std::max<SQLULEN>(size, 1) : size + 1, varying);
    } else if (varying) {
        const SQLULEN units = std::max<SQLULEN>(size, 1);
        room = isUtf8CharacterSession(statement) ? std::min(3 * units, longestCharacterBind) : units;
        room = clampedCharacterRoom(statement, room, size, varcharBound);
    } else {
        // A CHAR value ends in a NUL byte.
        room = (isUtf8CharacterSession(statement) ? 3 * size : size) + 1;
        room = clampedCharacterRoom(statement, room, size, charBound);
    }
    form.elementSize = static_cast<std::uint32_t>(room) + prefix;
    return Status::Ok;
}

Status chooseBinaryBind(BaseIPDRecord& parameter, OracleBindForm& form) {
    if (parameter.length == anyBinaryLength) {
        parameter.length = static_cast<SQLLEN>(longestBinaryBind);
    }
    if (parameter.length > static_cast<SQLLEN>(longestBinaryBind)) {
        return refuseSize();
    }
    form = {OracleType::VarRaw, static_cast<std::uint32_t>(std::max<SQLLEN>(parameter.length, 0)) + varcharPrefix};
    return Status::Ok;
}

Status chooseDateTimeBind(const Or8Statement& statement, const BaseIPDRecord& parameter, const BindRequest& request,
                          OracleBindForm& form) {
    const bool keepsFraction = statement.oracle().connData.serverVersion >= firstTimestampVersion;
    const bool binaryTimestamp = request.cType == SQL_C_BINARY && request.length == timestampElement;
    if (keepsFraction && (parameter.precision > timestampWithoutFraction || binaryTimestamp)) {
        form = {OracleType::Timestamp, timestampElement};
    } else {
        form = {OracleType::Date, dateElement};
    }
    return Status::Ok;
}

} // namespace

Status chooseBindType(Or8Statement& statement, BaseIPDRecord& parameter, const BindRequest& request,
                      OracleBindForm& form) {
    form = {};
    switch (request.sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        RETURN_IF_FAILED(chooseCharacterBind(statement, parameter, request, form));
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
        return chooseBinaryBind(parameter, form);
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return chooseDateTimeBind(statement, parameter, request, form);
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        if (parameter.precision > largestPrecision) {
            return refuseSize();
        }
        if (parameter.scale < smallestScale || parameter.scale > largestScale) {
            return fail(Error::InconsistentDescriptor);
        }
        if (parameter.scale < 0) {
            form = {OracleType::VarNum, varnumElement};
            return Status::Ok;
        }
        return chooseNumericBind(statement, request, form);
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_BIGINT:
    case SQL_TINYINT:
    case SQL_BIT:
        return chooseNumericBind(statement, request, form);
    default:
        return refuseSize();
    }
    // A text that a NUL would end at once, and one that does not go in, travel with their length. An empty value
    // counts as one that begins with a NUL, without a look at the application's buffer.
    const bool emptyText = !statement.ora().treatEmptyAsNull && request.length != SQL_NULL_DATA &&
                           (request.value.empty() || request.value.front() == std::byte{0});
    if (form.type == OracleType::CharZ && request.cType == SQL_C_CHAR &&
        (request.direction != SQL_PARAM_INPUT || emptyText)) {
        form.type = OracleType::Varchar2;
        form.elementSize -= 1;
    }
    return Status::Ok;
}

bool isTimestampText(ByteView text, bool& hasFraction) {
    hasFraction = false;
    std::size_t at = 0;
    const auto character = [&](std::size_t i) { return i < text.size() ? std::to_integer<char>(text[i]) : '\0'; };
    const auto skipBlanks = [&] {
        while (at < text.size() && (character(at) == ' ' || character(at) == '\t')) {
            ++at;
        }
    };
    // A field of at most `digits` digits whose value lies in [low, high].
    const auto field = [&](std::size_t digits, unsigned low, unsigned high) {
        unsigned value = 0;
        std::size_t count = 0;
        while (count < digits && std::isdigit(static_cast<unsigned char>(character(at))) != 0) {
            value = value * 10 + static_cast<unsigned>(character(at) - '0');
            ++at;
            ++count;
        }
        return count != 0 && std::isdigit(static_cast<unsigned char>(character(at))) == 0 && value >= low &&
               value <= high;
    };
    const auto separator = [&](char expected) {
        if (character(at) != expected) {
            return false;
        }
        ++at;
        return true;
    };
    skipBlanks();
    if (!field(4, 0, 9999) || !separator('-') || !field(2, 1, 12) || !separator('-') || !field(2, 1, 31)) {
        return false;
    }
    const auto endsHere = [&] {
        skipBlanks();
        return at == text.size();
    };
    if (endsHere()) {
        return true;
    }
    if (!field(2, 0, 23) || !separator(':') || !field(2, 0, 59) || !separator(':') || !field(2, 0, 61)) {
        return false;
    }
    if (character(at) == '.') {
        ++at;
        const std::size_t start = at;
        while (std::isdigit(static_cast<unsigned char>(character(at))) != 0) {
            hasFraction |= character(at) != '0';
            ++at;
        }
        if (at == start) {
            return false;
        }
    }
    return endsHere();
}

SQLSMALLINT sqlTypeForOracleType(const Or8Statement& statement, OracleType type, std::int32_t scale,
                                 std::int64_t precision, bool national) {
    const ApiTextEncoding mode = statement.connection().encodings.sqlText;
    const bool wide =
        (mode == ApiTextEncoding::Utf16 || mode == ApiTextEncoding::Utf8) && !statement.ora().enableNcharSupport;
    const bool odbc2 = statement.conversionSettings().odbc2;
    switch (type) {
    case OracleType::Varchar2:
    case OracleType::Varchar:
        return national || wide ? SQL_WVARCHAR : SQL_VARCHAR;
    case OracleType::Char:
    case OracleType::CharZ:
        return national || wide ? SQL_WCHAR : SQL_CHAR;
    case OracleType::Number:
    case OracleType::Float:
        return scale == floatScale || (scale == 0 && precision == 0) ? SQL_DOUBLE : SQL_DECIMAL;
    case OracleType::Integer:
        return SQL_INTEGER;
    case OracleType::Long:
    case OracleType::LongVarchar:
    case OracleType::Object:
        return wide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
    case OracleType::Clob:
        return national || wide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
    case OracleType::Date:
    case OracleType::Timestamp:
    case OracleType::TimestampLtz:
        return odbc2 ? SQL_TIMESTAMP : SQL_TYPE_TIMESTAMP;
    case OracleType::TimestampTz:
        return SQL_VARCHAR;
    case OracleType::Raw:
        return SQL_VARBINARY;
    case OracleType::LongRaw:
    case OracleType::LongVarRaw:
    case OracleType::Blob:
    case OracleType::Bfile:
        return SQL_LONGVARBINARY;
    case OracleType::BinaryFloat:
        return SQL_REAL;
    case OracleType::BinaryDouble:
        return SQL_DOUBLE;
    default:
        return 0;
    }
}

SQLULEN columnSizeForSqlType(const Or8Statement& statement, SQLSMALLINT sqlType, SQLULEN size, SQLULEN length,
                             SQLSMALLINT decimalDigits) {
    const bool small = statement.ora().smallProcColVarchar;
    const bool binaryPrecision = statement.connection().options.describe.reportBinaryPrecision;
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_WCHAR:
    case SQL_VARBINARY:
        return length != 0 ? length : small ? smallCharSize : charTypeSize;
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        return length != 0 ? length : small ? smallVarcharSize : varcharTypeSize;
    case SQL_REAL:
        return binaryPrecision ? realBinaryPrecision : realPrecision;
    case SQL_DOUBLE:
        return binaryPrecision ? doubleBinaryPrecision : doublePrecision;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return decimalDigits != 0 ? static_cast<SQLULEN>(timestampWithoutFraction + 1 + decimalDigits)
                                  : static_cast<SQLULEN>(timestampWithoutFraction);
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_LONGVARBINARY:
        return longTypeSize;
    default:
        return size;
    }
}

bool bindsSqlType(const Or8Statement& statement, SQLSMALLINT sqlType) {
    if (sqlType >= SQL_CHAR && sqlType <= SQL_DOUBLE) {
        return true;
    }
    switch (sqlType) {
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_LONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_TINYINT:
    case SQL_BIT:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    case SQL_BIGINT:
        return statement.ora().supportSqlBigInt;
    default:
        return false;
    }
}

bool takesNativeBinaryForm(SQLSMALLINT sqlType) {
    return (sqlType >= SQL_NUMERIC && sqlType <= SQL_DOUBLE) ||
           (sqlType >= SQL_TYPE_DATE && sqlType <= SQL_TYPE_TIMESTAMP) || (sqlType >= SQL_BIT && sqlType <= SQL_BIGINT);
}

bool Or8Connection::isSqlTypeSupported(SQLSMALLINT sqlType) const {
    return takesNativeBinaryForm(sqlType);
}

} // namespace vantorel
