#pragma once

#include "framework/statement/statement.h"

#include <sched.h>
#include <string_view>

namespace vantorel {

/// What an execution reports besides its status.
struct ExecutionOutcome {
    /// It stopped at `execution.needDataParameter`, whose value the application gives through SQLPutData.
    bool needsData = false;
    /// Some parameter set changed rows.
    bool affectedRows = false;
};

/// Runs a prepared statement for each of its parameter sets. `afterParameter` is 0 for a new execution; else it is the
/// parameter whose data has just arrived, and the execution goes on behind it.
///
/// After a success the caller looks at `prepared.executeAgain`, then at `resume`, then at the outcome. A suspended
/// execution is taken up by another call, whatever its arguments.
Status executeCore(BaseStatement& statement, SQLUSMALLINT afterParameter, ExecutionOutcome& outcome);

/// `executeCore`, which also prepares the statement anew and starts over when the driver asks for that.
Status executePrepared(BaseStatement& statement, SQLUSMALLINT afterParameter, ExecutionOutcome& outcome);

/// Prepares a text, which is copied. A statement without an origin counts as executed directly. A suspended preparation
/// is taken up by another call, which ignores its text.
Status prepareText(BaseStatement& statement, std::u16string_view text);

/// `prepareText` and then `executePrepared`. A suspension of either is taken up by another call.
Status prepareAndExecute(BaseStatement& statement, std::u16string_view text, ExecutionOutcome& outcome);

/// The same for an internal statement without parameters whose caller cannot be suspended: it waits for the end.
Status executeText(BaseStatement& statement, std::u16string_view text);

/// Repeats a step until it no longer leaves the statement suspended.
template <typename Step>
Status runToEnd(BaseStatement& statement, Step step) {
    while (succeeded(step())) {
        if (!statement.resume.isSuspended()) {
            return Status::Ok;
        }
        sched_yield();
    }
    statement.resume.abandon();
    return Status::Failed;
}

} // namespace vantorel
