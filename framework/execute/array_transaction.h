#pragma once

#include "framework/connection/connection.h"

namespace vantorel {

/// Whether the connection commits by itself and the server drops its prepared statements when it does.
Status autocommitDropsStatements(BaseConnection& connection, bool& drops);

/// One transaction around the sets of a parameter array, where the commit of the first would drop the statement.
/// It lasts through suspensions, so it is a plain value that its owner must `end`.
class ArrayTransaction {
public:
    /// Does nothing where the server keeps the statement.
    Status begin(BaseConnection& connection);

    /// Commits and switches autocommit on again.
    Status commit(BaseConnection& connection);

    /// Only switches autocommit on again, which commits the sets so far with a warning.
    Status end(BaseConnection& connection);

private:
    bool restoresAutocommit_ = false;
};

} // namespace vantorel
