/*
 * Has the driver fill a `PoolFigures` in place, so the struct's layout must match the driver's.
 */
#include "tests/harness/pooled_session.h"

namespace vantorel::test {

PoolFigures poolFiguresOf(const Connection& connection) {
    PoolFigures figures{};
    connection.require(SQLGetConnectAttrW(connection, poolFiguresAttribute, &figures, sizeof figures, nullptr));
    return figures;
}

} // namespace vantorel::test
