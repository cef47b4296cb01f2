#pragma once

// Handing the application's parameter values to the driver.

#include "framework/statement/statement.h"

namespace vantorel {

struct ParameterValue {
    const void* data = nullptr;
    /// As `sendParameters` takes it.
    SQLLEN length = 0;
    /// The value is not there yet, and the length is the application's mark for that.
    bool comesAtExecution = false;
};

/// Reports each marker that has no binding.
Status checkMarkersAreBound(const BaseStatement& statement);

bool isSetIgnored(const BaseStatement& statement, std::size_t set);

/// Tells the application that the statement is at this set.
void reportSetProcessed(const BaseStatement& statement, std::size_t set);

/// Checks the binding of a marker and the value that it has in the current set.
Status readParameter(BaseStatement& statement, SQLUSMALLINT number, ParameterValue& value);

/// Sends the values of the current set that follow a parameter. At one whose data comes at execution it stops, and
/// leaves the statement waiting for it.
Status sendParameterSet(BaseStatement& statement, SQLUSMALLINT afterParameter, bool& needsData);

/// Checks every value of every set, and announces each parameter's array to the driver. When the data of a value comes
/// at execution it takes that back and sets `execution.arrayHasDataAtExec`.
Status sendWholeArrays(BaseStatement& statement);

} // namespace vantorel
