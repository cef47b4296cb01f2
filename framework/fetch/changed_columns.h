#pragma once

#include "framework/params/bound_value.h"
#include "framework/statement/statement.h"

#include <vector>

namespace vantorel {

/// A value that the application gives for a row that it adds or updates.
struct ChangedColumn {
    SQLUSMALLINT number = 0;
    /// Never SQL_C_DEFAULT.
    SQLSMALLINT cType = 0;
    BoundElement element;
    /// As the application gave it: also SQL_NTS, SQL_NULL_DATA or a mark of data at execution.
    SQLLEN length = 0;

    /// With data at execution the bound pointer is a token, which need not point anywhere.
    bool hasValueInBuffer() const { return length != SQL_NULL_DATA && !isDataAtExecution(length); }
};

/// The columns that are bound, updatable and not to be ignored at this place of the arrays. Fails with HY090 for a
/// length that is not valid or reaches beyond its buffer.
Status findChangedColumns(BaseStatement& statement, std::size_t position, std::vector<ChangedColumn>& columns);

} // namespace vantorel
