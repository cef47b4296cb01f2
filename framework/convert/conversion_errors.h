#pragma once

// The rules of reporting that all conversions share.

#include "framework/convert/conversion_settings.h"
#include "framework/convert/messages.h"
#include "framework/diag/errors.h"

namespace vantorel {

inline Status failValueDoesNotFit() {
    return fail(Error::NumericOutOfRange, ConvertMessage::ValueDoesNotFit);
}

/// A value is too long: an error for an ODBC 3 application, a warning for an ODBC 2 application.
inline Status reportCutValue(const ConversionSettings& settings) {
    if (!settings.odbc2) {
        return fail(Error::StringRightTruncated);
    }
    warn(Error::DataTruncated);
    return Status::Ok;
}

/// A parameter of an ODBC 3 application, which may lose nothing.
inline bool isStrictParameter(const ConversionSettings& settings, const ConversionRules& rules) {
    return rules.toServer() && !settings.odbc2;
}

/// Whether a truncation fails the conversion.
inline bool forbidsTruncation(const ConversionSettings& settings, const ConversionRules& rules) {
    return rules.truncation == TruncationMode::Strict && !settings.odbc2;
}

} // namespace vantorel
