/*
 * Sorts ICU error codes into the few outcomes of ZoConvertReturn and posts the diagnostic that
 * belongs to each. A truncation posts a warning and still answers Status::Ok, so the status alone
 * does not tell a caller that text was cut.
 */
#include "support/codepage/conversion_status.h"

#include "support/codepage/messages.h"
#include "support/errors/errors.h"
#include "support/text/messages.h"

namespace vantorel {

ZoConvertReturn mapICUreturn(UErrorCode code) {
    switch (code) {
    case U_ZERO_ERROR:
        return ZoConvertReturn::Done;
    case U_ILLEGAL_CHAR_FOUND:
        return ZoConvertReturn::IllegalCharacter;
    case U_BUFFER_OVERFLOW_ERROR:
    // ICU sets this when the text fits but leaves no room for the terminating null; it is classed
    // with a real overflow.
    case U_STRING_NOT_TERMINATED_WARNING:
        return ZoConvertReturn::Truncated;
    case U_FILE_ACCESS_ERROR:
        return ZoConvertReturn::NoConverter;
    case U_INVALID_TABLE_FORMAT:
    case U_INVALID_TABLE_FILE:
        return ZoConvertReturn::BadTable;
    default:
        return ZoConvertReturn::Failed;
    }
}

std::size_t setConversionReturnLength(ZoConvertReturn result, std::size_t length) {
    // Depends on the declaration order of ZoConvertReturn: outcomes that compare below Failed keep
    // their length, the rest report 0.
    return result < ZoConvertReturn::Failed ? length : 0;
}

Status checkICUreturn(UErrorCode code) {
    return checkWNreturn(code < U_ZERO_ERROR ? ZoConvertReturn::Failed : mapICUreturn(code));
}

Status checkWNreturn(ZoConvertReturn result) {
    switch (result) {
    case ZoConvertReturn::Done:
        return Status::Ok;
    case ZoConvertReturn::Truncated:
        warn(SqlState::Truncated, CodepageMessage::Truncated);
        return Status::Ok;
    case ZoConvertReturn::BadTable:
        return fail(SqlState::General, CodepageMessage::BadConversionTable);
    case ZoConvertReturn::NoConverter:
        return fail(SqlState::General, CodepageMessage::NoConverter);
    default:
        return fail(SqlState::General, TextMessage::ConversionFailed);
    }
}

} // namespace vantorel
