// A procedure call on the statement: its text as prepare leaves it, its rewriting for each execution, the binds of its
// REF CURSORs and the results that they bring.

#include "oracle/statement/messages.h"
#include "oracle/statement/procedure_rewrite.h"
#include "oracle/statement/statement.h"

#include "framework/diag/errors.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

std::u16string markerName(std::uint32_t number) {
    std::u16string name(u":V");
    for (const char digit : std::to_string(number)) {
        name += static_cast<char16_t>(digit);
    }
    return name;
}

/// The bind position of a name in the text, from 1; 0 when the text no longer holds it.
std::uint32_t positionOf(const std::vector<std::u16string>& names, std::u16string_view name) {
    const auto found = std::ranges::find(names, name);
    return found == names.end() ? 0 : static_cast<std::uint32_t>(found - names.begin() + 1);
}

/// Fails with the general text of a call that could not be rewritten, unless the failing step said why.
Status failRewrite(const ErrorMark& mark) {
    return mark.since().empty() ? fail(Error::General, OracleStatementMessage::TextNotUnderstood) : Status::Failed;
}

} // namespace

Status Or8Statement::loadParser(StatementType hint, bool& resultExpected) {
    parser.reset();
    call.submitSavedSql.reset();
    call.parameterMarkers.clear();
    call.literalMarkers.clear();
    call.returnCursorUnbound = false;
    const ErrorMark mark;
    // A call is known to be one: its block is classified by its words.
    const bool isCall = kind == OracleStatementKind::ProcedureCall;
    if (failed(parser.initialise(serverSqlText, isCall ? StatementType::Other : hint))) {
        if (isCall) {
            return failRewrite(mark);
        }
        // Only calls need the parser at once; for the other statements the analysis that uses it is refused later.
        mark.removeSince();
        return Status::Ok;
    }
    if (!isCall) {
        return Status::Ok;
    }
    for (SQLUSMALLINT number = 1; number <= getParamCount(); ++number) {
        call.parameterMarkers.push_back(binder.bindPositionOf(number));
    }
    for (const DeferredLobParam& literal : deferredLobParams) {
        call.literalMarkers.push_back(literal.paramNumber);
    }
    RETURN_IF_FAILED(freeRefCursorSlots());
    call.description.reset();
    bool refCursors = false;
    if (ora().procedureRetResults) {
        const ErrorMark describing;
        if (failed(describeProcedureCall(&refCursors))) {
            // The call runs undescribed: it has no results then.
            describing.removeSince();
            refCursors = false;
        } else if (call.description && call.description->overload < 0 && parser.overloadNumber()) {
            RETURN_IF_FAILED(selectProcedureOverload(*parser.overloadNumber()));
        }
        if (call.hasRefCursors()) {
            refCursors = true;
            RETURN_IF_FAILED(addRefCursorArguments());
        }
    }
    if (runState.retryWithReturnValue) {
        // The called name is a function: its value goes to a bind of its own.
        savedSql = std::u16string(parser.text());
        savedSqlState = SavedTextRestore::AtExit;
        if (failed(parser.insertReturnValue())) {
            return fail(Error::General, OracleStatementMessage::TextNotUnderstood);
        }
    }
    serverSqlText = parser.text();
    resultExpected = refCursors;
    if (refCursors) {
        resultColumnCount.reset();
    }
    return Status::Ok;
}

Status Or8Statement::prepareProcedureCall() {
    if (kind != OracleStatementKind::ProcedureCall || !parser.initialised()) {
        return Status::Ok;
    }
    if (call.description && !call.description->arguments.empty() && call.description->overload < 0) {
        RETURN_IF_FAILED(chooseProcedureOverload(false));
        RETURN_IF_FAILED(addRefCursorArguments());
    }
    std::vector<CallParameter> parameters;
    const SQLUSMALLINT count = getParamCount();
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        const BaseIPDRecord& record = getParamRecord(number);
        const SQLLEN* indicator = record.getBoundIndicatorPtr();
        parameters.push_back(
            {record.name, record.parameterType, record.type,
             indicator != nullptr && *indicator == SQL_DEFAULT_PARAM && record.parameterType != SQL_PARAM_OUTPUT});
    }
    CallRewritePlan plan;
    RETURN_IF_FAILED(planCallRewrite(parameters, parser.hasReturnMarker, call.description.get(), plan));
    call.returnCursorUnbound = plan.returnCursorUnbound;
    parser.defaultedParameter = plan.firstDefaulted != 0;
    parser.longParameter = plan.longParameter;
    parser.namedNotation = plan.namedNotation;
    parser.returnValueParam = plan.returnValueParam;
    const bool rewrites = plan.namedNotation || plan.firstDefaulted != 0 || call.hasRefCursors();

    // Each execution starts again from the text as prepare left it.
    const std::optional<std::u16string>& original =
        savedSqlState == SavedTextRestore::AtNextExecute && savedSql ? savedSql : call.submitSavedSql;
    if (original) {
        const std::u16string text = *original;
        parser.reset();
        RETURN_IF_FAILED(parser.initialise(text, StatementType::Other));
        parser.namedNotation = plan.namedNotation;
        parser.returnValueParam = plan.returnValueParam;
        if (&original == &savedSql) {
            savedSql.reset();
            savedSqlState = SavedTextRestore::None;
        } else if (!rewrites) {
            call.submitSavedSql.reset();
        }
    } else if (!savedSql && rewrites) {
        call.submitSavedSql = std::u16string(parser.text());
    }

    const ErrorMark mark;
    if (plan.namedNotation) {
        if (plan.returnValueParam == 0 && parser.hasReturnMarker) {
            return fail(Error::General, ProcedureCallMessage::ReturnValueUnnamed);
        }
        if (ora().procedureRetResults && (!call.description || call.description->selectedCount == 0)) {
            RETURN_IF_FAILED(describeProcedureCall(nullptr));
        }
        if (failed(rewriteNamedNotation(parser, parameters, plan, call.description.get(), ora().procedureRetResults))) {
            return failRewrite(mark);
        }
    } else if (plan.firstDefaulted != 0) {
        if (!call.description || call.description->selectedCount == 0) {
            RETURN_IF_FAILED(describeProcedureCall(nullptr));
        }
        if (!call.description || failed(rewriteDefaultedArguments(parser, parameters, plan, *call.description))) {
            return failRewrite(mark);
        }
    } else if (call.hasRefCursors()) {
        bool changed = false;
        if (failed(rewriteRefCursorNotation(parser, count, *call.description, changed))) {
            return failRewrite(mark);
        }
    }
    // Also a text that an earlier execution rewrote goes back to the call's own here.
    if (serverSqlText != parser.text()) {
        serverSqlText = parser.text();
        RETURN_IF_FAILED(setServerTextOnCursor());
    }
    refreshBindPositions();
    return Status::Ok;
}

void Or8Statement::refreshBindPositions() {
    const std::vector<std::u16string> names = bindNamesInOrder(serverSqlText);
    const std::size_t count = call.parameterMarkers.size();
    std::vector<std::uint32_t> positions(count, 0);
    const std::size_t returnValue = parser.namedNotation ? parser.returnValueParam : 0;
    for (std::size_t number = 1; number <= count; ++number) {
        // Under named notation the return value takes the text's first marker, and the parameters before it the
        // markers behind it.
        std::size_t marker = number;
        if (returnValue != 0 && number == returnValue) {
            marker = 1;
        } else if (returnValue != 0 && number < returnValue) {
            marker = number + 1;
        }
        if (number == 1 && call.returnCursorUnbound) {
            continue;
        }
        positions[number - 1] = positionOf(names, markerName(call.parameterMarkers[marker - 1]));
    }
    binder.setBindPositions(std::move(positions));
    for (std::size_t index = 0; index < deferredLobParams.size() && index < call.literalMarkers.size(); ++index) {
        deferredLobParams[index].paramNumber =
            static_cast<std::uint16_t>(positionOf(names, markerName(call.literalMarkers[index])));
    }
}

Status Or8Statement::bindRefCursorSlots(TTCStmt& onCursor) {
    if (kind != OracleStatementKind::ProcedureCall) {
        return Status::Ok;
    }
    const std::vector<std::u16string> names = bindNamesInOrder(serverSqlText);
    if (const std::uint32_t position = positionOf(names, u":RV1"); runState.retryWithReturnValue && position != 0) {
        RETURN_IF_FAILED(binder.bindToCursor(onCursor, position, call.returnValueScratch.data(),
                                             static_cast<std::uint32_t>(call.returnValueScratch.size()),
                                             OracleType::Varchar2, call.returnValueBind));
    }
    if (!call.hasRefCursors()) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(freeRefCursorSlots());
    std::size_t placeholder = 0;
    bool first = true;
    for (const ProcedureArgument& entry : call.description->selected()) {
        const bool leading = std::exchange(first, false);
        if (!entry.isRefCursor()) {
            continue;
        }
        std::u16string name;
        if (leading && entry.name.empty()) {
            // The function's result: at the call's return marker, or at the return cursor that was put in.
            name = parser.hasReturnMarker && !call.parameterMarkers.empty() ? markerName(call.parameterMarkers[0])
                                                                            : std::u16string(u":RC1");
        } else {
            name = u":C" + markerName(static_cast<std::uint32_t>(++placeholder)).substr(2);
        }
        const std::uint32_t position = positionOf(names, name);
        if (position == 0) {
            continue;
        }
        RefCursorSlot& slot = call.slots.emplace_back();
        slot.bindName = std::move(name);
        RETURN_IF_FAILED(newTtcCursor(slot.cursor));
        TTCStmt* const child = slot.cursor.get();
        std::memcpy(slot.element.data(), &child, sizeof child);
        RETURN_IF_FAILED(binder.bindToCursor(onCursor, position, slot.element.data(),
                                             static_cast<std::uint32_t>(slot.element.size()), OracleType::ResultSet,
                                             slot.bind));
    }
    return Status::Ok;
}

Status Or8Statement::openRefCursorResult(bool& noResult) {
    noResult = false;
    if (kind != OracleStatementKind::ProcedureCall || call.slots.empty() || !ttcCursor || call.refCursorCurrent) {
        return Status::Ok;
    }
    // The call's own output values go to the application before its cursor is parked.
    if (ttcCursor->isPlsql) {
        RETURN_IF_FAILED(binder.deliverOutputs());
    }
    call.parkedCursor = std::move(ttcCursor);
    call.nextSlot = 0;
    bool found = false;
    RETURN_IF_FAILED(startNextRefCursor(found));
    if (found) {
        return Status::Ok;
    }
    restoreOwnCursor();
    noResult = true;
    result.columnCount = 0;
    resultColumnCount = 0;
    result.described = true;
    runState.executedWithoutResult = true;
    return Status::Ok;
}

} // namespace vantorel
