#pragma once

#include "framework/convert/code_units.h"
#include "support/codepage/code_pages.h"

#include <cstddef>
#include <cstdint>
#include <sqlext.h>

namespace vantorel {

class ZoICUHandleCache;

/// Tells which SQL types a driver exchanges with SQL_C_BINARY in its own byte form.
class NativeBinaryForms {
public:
    virtual ~NativeBinaryForms() = default;
    virtual bool isSqlTypeSupported(SQLSMALLINT sqlType) const = 0;
};

/// All that the conversions know of a connection.
struct ConversionSettings {
    // The application.
    bool odbc2 = false;
    std::int32_t applicationCodePage = codePageUtf8; ///< Of SQL_C_CHAR.
    std::int32_t wideCodePage = codePageUtf16Le;     ///< Of SQL_C_WCHAR.

    // Connection options.
    bool trimTrailingZeros = false;           ///< WORKAROUNDS 65536
    bool usePositiveScale = true;             ///< USEPOSITIVESCALE
    bool columnSizeAsCharacter = false;       ///< COLUMNSIZEASCHARACTER
    bool roundHalfUp = false;                 ///< RoundingMode 1
    bool silentTimestampTruncation = false;   ///< TimestampTruncationBehavior 1
    bool keepHour24 = false;                  ///< AllowHH24
    std::uint8_t doubleToStringPrecision = 0; ///< DoubleToStringPrecision; 0 is the default of 15 digits.

    // What the driver's server can do.
    std::uint16_t doubleDisplayWidth = 22;
    std::uint16_t largestSecond = 59; ///< 61 where leap seconds are allowed.
    bool allowNegativeYears = false;
    bool acceptHour24 = false;
    bool acceptZoneSuffix = false; ///< A sign ends the text of a time, and the offset after it is passed over.
    bool keepTimeFraction = false;
    bool graphicAsCharacter = false;
    bool tolerateTrailingBlanks = false;
    bool tolerateTrailingZeroBytes = false;
    const NativeBinaryForms* nativeBinaryForms = nullptr; ///< None when null.

    bool hasNativeBinaryForm(SQLSMALLINT sqlType) const {
        return nativeBinaryForms != nullptr && nativeBinaryForms->isSqlTypeSupported(sqlType);
    }
};

constexpr bool isTextCType(SQLSMALLINT cType) {
    return cType == SQL_C_CHAR || cType == SQL_C_WCHAR;
}

/// The code page of the C type's data: SQL_C_WCHAR's, and SQL_C_CHAR's for any other.
constexpr std::int32_t codePageOfCType(const ConversionSettings& settings, SQLSMALLINT cType) {
    return cType == SQL_C_WCHAR ? settings.wideCodePage : settings.applicationCodePage;
}

/// The bytes of the C type's terminator; 0 for one that is no text.
constexpr std::size_t terminatorSizeOfCType(const ConversionSettings& settings, SQLSMALLINT cType) {
    return isTextCType(cType) ? codeUnitSize(codePageOfCType(settings, cType)) : 0;
}

/// The settings together with the converter cache that the calling thread may use. Both are borrowed.
struct ConversionContext {
    const ConversionSettings* settings = nullptr;
    ZoICUHandleCache* converters = nullptr;
};

enum class ConversionDirection : std::uint8_t { ToApplication, ToServer };

/// What a conversion does when it drops fractional digits or cuts a text.
enum class TruncationMode : std::uint8_t {
    Silent = 0, ///< Nothing; for a cut text it reports the length of the whole.
    Warn = 1,
    Strict = 2, ///< A warning for an ODBC 2 application, an error for an ODBC 3 application.
};

/// How one number, date or time is converted.
struct ConversionRules {
    ConversionDirection direction = ConversionDirection::ToServer;
    TruncationMode truncation = TruncationMode::Strict;
    /// Of a packed decimal or a digit record as the target. With 0 a digit record takes the number as it is, whatever
    /// the scale.
    std::size_t precision = 0;
    /// The fractional digits of the SQL type. A timestamp also has -2 (no seconds) and -4 (no minutes either).
    int scale = 0;
    /// Whether zeros fill up the fraction of a decimal number's text.
    bool padToScale = true;

    bool toServer() const { return direction == ConversionDirection::ToServer; }
};

} // namespace vantorel
