#include "framework/api/reissue.h"

namespace vantorel {

bool takePooledFailover(BaseConnection& used, const BaseErrorList& errors, bool isRepeatable) {
    if (!used.pool.failoverPending || !errors.contains(Error::SerializationFailure)) {
        return false;
    }
    used.pool.failoverPending = false;
    used.options.failover.mode = used.options.failover.configuredMode;
    return isRepeatable;
}

} // namespace vantorel
