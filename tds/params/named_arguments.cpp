/*
 * Decides under which name each argument of a procedure call is written. nameCallArguments leaves
 * early when the call text needs no rewriting, checks that each parameter has a marker, and then
 * walks the arguments in order, taking the application's name or, behind a named argument, the
 * procedure's. The procedure's names are fetched on first need and kept in host.params. A chosen
 * name that does not pass isArgumentName fails the call.
 */
#include "tds/params/named_arguments.h"

#include "support/text/characters.h"
#include "support/text/stepping.h"
#include "tds/params/messages.h"
#include "tds/params/rpc_request.h"

namespace vantorel {
namespace {

/// A name of SQL Server, "@" included.
constexpr std::size_t longestArgumentName = 128;

bool isNameCharacter(std::u16string_view name, std::size_t index) {
    const char16_t unit = name[index];
    return unit == u'_' || unit == u'@' || unit == u'#' || unit == u'$' || zoIsAlphaNumeric(name, index);
}

/// The return value of {? = call ...} is assigned to its marker; it is no argument and takes no name.
bool isReturnValue(const BaseStatement& statement, SQLUSMALLINT number) {
    return number == 1 && statement.prepared.callKind == CallEscapeKind::CallWithReturnValue;
}

bool hasDefault(BaseIPDRecord& record) {
    const TdsParameterSlot* slot = existingSlotOf(record);
    return slot != nullptr && slot->isDefault;
}

/// Whether the call text is rewritten for its arguments at all: some are named or left to their default.
bool rewritesArguments(TdsParameterHost& host, bool& namesAny) {
    BaseStatement& statement = host.baseStatement();
    bool rewrites = false;
    namesAny = false;
    for (SQLUSMALLINT number = 1; number <= statement.getParamCount(); ++number) {
        BaseIPDRecord& record = statement.getParamRecord(number);
        namesAny = namesAny || (!record.name.empty() && !isReturnValue(statement, number));
        rewrites = rewrites || hasDefault(record);
    }
    return rewrites || namesAny;
}

/// The procedure's parameters, asked for once for each text.
Status procedureParameters(TdsParameterHost& host, const std::vector<std::u16string>*& list) {
    std::optional<std::vector<std::u16string>>& known = host.params.procedureParameters;
    if (!known) {
        std::vector<std::u16string> described;
        // The list is stored only after success, so a failed query is asked again; an empty answer
        // is kept like a full one.
        RETURN_IF_FAILED(host.describeProcedureParameters(described));
        known = std::move(described);
    }
    list = &*known;
    return Status::Ok;
}

/// The name of the procedure's parameter at the argument's position.
Status nameFromProcedure(TdsParameterHost& host, SQLUSMALLINT number, std::size_t position, std::u16string& name) {
    const std::vector<std::u16string>* list = nullptr;
    RETURN_IF_FAILED(procedureParameters(host, list));
    // Number 0 reports that there is no list at all; the parameter's own number reports a list
    // that is too short.
    if (list->empty()) {
        return fail(Error::General, TdsParamsMessage::ArgumentNotNamed, 0);
    }
    if (position >= list->size()) {
        return fail(Error::General, TdsParamsMessage::ArgumentNotNamed, number);
    }
    name = (*list)[position];
    return Status::Ok;
}

} // namespace

bool isArgumentName(std::u16string_view name) {
    // The length counts UTF-16 units: "@a" is among the shortest names that pass, while a bare "@"
    // fails.
    if (name.size() < 2 || name.size() > longestArgumentName || name.front() != u'@') {
        return false;
    }
    for (std::size_t index = 1; index < name.size();) {
        if (!isNameCharacter(name, index)) {
            return false;
        }
        // A surrogate pair is one character, tested at its lead unit, so the step skips its second
        // half.
        index += isLeadSurrogate(name[index]) && index + 1 < name.size() ? 2 : 1;
    }
    return true;
}

Status nameCallArguments(TdsParameterHost& host, std::vector<std::u16string>& names) {
    names.clear();
    if (!isProcedureCall(host)) {
        return Status::Ok;
    }
    BaseStatement& statement = host.baseStatement();
    const SQLUSMALLINT count = statement.getParamCount();
    bool namesAny = false;
    if (!rewritesArguments(host, namesAny)) {
        return Status::Ok;
    }
    // Each argument is written in the place of its marker.
    if (host.params.text.markerEnds.size() < count) {
        // With two markers for three parameters, missing is 3, the first parameter without a
        // place.
        const auto missing = static_cast<SQLUSMALLINT>(host.params.text.markerEnds.size() + 1);
        return fail(Error::General, TdsParamsMessage::TooFewMarkers, missing, host.params.text.given);
    }
    // Only defaults call for rewriting here, so names stays empty as a whole.
    if (!namesAny) {
        return Status::Ok;
    }
    names.resize(count);
    bool named = false;
    // position counts the arguments without the return value. In {? = call p(?, ?, ?)} with
    // parameter 3 named @b, parameter 2 stays positional, 3 gets @b at position 1, and 4 takes
    // list entry 2, the procedure's third parameter.
    std::size_t position = 0;
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        if (isReturnValue(statement, number)) {
            continue;
        }
        const std::u16string& own = statement.getParamRecord(number).name;
        std::u16string& name = names[number - 1];
        if (!own.empty()) {
            name = own;
            named = true;
        } else if (named) {
            RETURN_IF_FAILED(nameFromProcedure(host, number, position, name));
        }
        if (named && !isArgumentName(name)) {
            return fail(Error::General, TdsParamsMessage::NotAnArgumentName, name, number);
        }
        ++position;
    }
    return Status::Ok;
}

} // namespace vantorel
