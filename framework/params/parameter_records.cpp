// Which record describes the parameter of a number.

#include "framework/statement/statement.h"

namespace vantorel {

SQLUSMALLINT BaseStatement::getParamCount() const {
    if (added.callLiterals) {
        return static_cast<SQLUSMALLINT>(added.callArguments.size());
    }
    const BaseCofC* const keys = added.sentKeys();
    const std::size_t sentMarkers = prepared.markerCount - (prepared.hasReturnValue ? 1U : 0U);
    return static_cast<SQLUSMALLINT>(sentMarkers + (keys != nullptr ? keys->recordTotal() : 0));
}

BaseIPDRecord& BaseStatement::getParamRecord(SQLUSMALLINT number) const {
    if (added.callLiterals) {
        const AddedParameters::CallArgument& argument = added.callArguments[number - 1U];
        return argument.literal != nullptr ? *argument.literal : getParamIpdRecord(argument.marker);
    }
    return getParamIpdRecord(static_cast<SQLUSMALLINT>(number + (prepared.hasReturnValue ? 1 : 0)));
}

BaseIPDRecord& BaseStatement::getParamIpdRecord(SQLUSMALLINT number) const {
    if (const BaseCofC* const keys = added.sentKeys(); keys != nullptr && number > prepared.markerCount) {
        return keys->record(number - 1U - prepared.markerCount);
    }
    // A driver may look at the parameters before the application has bound them all.
    ipd().ensureRecord(number);
    return ipd().record(number);
}

SQLRETURN BaseStatement::sqlNumParams(SQLSMALLINT* count) {
    return runApi(SQL_API_SQLNUMPARAMS, [&] {
        if (count != nullptr) {
            *count = static_cast<SQLSMALLINT>(prepared.markerCount);
        }
        return Status::Ok;
    });
}

} // namespace vantorel
