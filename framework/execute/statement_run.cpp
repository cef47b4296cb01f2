// Preparing and executing as one piece of work, which a driver may have repeated.

#include "framework/execute/execute_core.h"
#include "framework/params/messages.h"

namespace vantorel {
namespace {

// Saved on the resume stack when a run is suspended, so that the next call enters the loop at the
// step it left.
enum class RunStep { Prepare, Execute };

/// A driver without output parameters takes one only as the return value of a call.
Status checkFirstParameter(const BaseStatement& statement) {
    const PreparedText& prepared = statement.prepared;
    if (prepared.markerCount == 0 || prepared.hasReturnValue || statement.connection().driver.supportsOutputParams) {
        return Status::Ok;
    }
    if (statement.ipd().count() == 0) {
        return fail(Error::CountFieldIncorrect, ParamsMessage::NotBound, 1);
    }
    const bool isOutput = statement.ipd().record(1).effectiveParameterType == SQL_PARAM_OUTPUT;
    return isOutput ? fail(Error::InvalidParameterType) : Status::Ok;
}

Status runFrom(RunStep step, BaseStatement& statement, std::u16string_view text, SQLUSMALLINT afterParameter,
               ExecutionOutcome& outcome) {
    ResumeStack& resume = statement.resume;
    // A saved step overrides the caller's. It is pushed after the steps that the called functions
    // saved, so it has to be popped before them.
    step = resume.pop<RunStep>().value_or(step);
    outcome = {};
    for (;;) {
        if (step == RunStep::Prepare) {
            RETURN_IF_FAILED(prepareText(statement, text));
            if (resume.isSuspended()) {
                break;
            }
            step = RunStep::Execute;
            // A newly prepared text is executed from its start, whatever parameter the previous
            // execution had reached.
            afterParameter = 0;
        }
        // Skipped when an execution continues, either after a parameter or from a saved step.
        if (afterParameter == 0 && !resume.isSuspended()) {
            RETURN_IF_FAILED(checkFirstParameter(statement));
        }
        RETURN_IF_FAILED(executeCore(statement, afterParameter, outcome));
        // The flag is cleared as it is read, so that each repeat needs a new request.
        if (!std::exchange(statement.prepared.executeAgain, false)) {
            break;
        }
        if (!statement.prepared.saved) {
            return fail(Error::FunctionSequence);
        }
        // executePrepared passes an empty text, so a repeat has to prepare the saved one.
        text = *statement.prepared.saved;
        step = RunStep::Prepare;
    }
    if (resume.isSuspended()) {
        resume.push(step);
    }
    return Status::Ok;
}

} // namespace

Status executePrepared(BaseStatement& statement, SQLUSMALLINT afterParameter, ExecutionOutcome& outcome) {
    return runFrom(RunStep::Execute, statement, {}, afterParameter, outcome);
}

Status prepareAndExecute(BaseStatement& statement, std::u16string_view text, ExecutionOutcome& outcome) {
    return runFrom(RunStep::Prepare, statement, text, 0, outcome);
}

Status executeText(BaseStatement& statement, std::u16string_view text) {
    ExecutionOutcome outcome;
    return runToEnd(statement, [&] { return prepareAndExecute(statement, text, outcome); });
}

} // namespace vantorel
