/*
 * Settles whether a cut parameter value warns or fails, by the connection's own conversion
 * settings, which may differ from the statement's.
 */
#include "tds/types/truncation.h"

#include "framework/diag/errors.h"
#include "tds/types/engine_state.h"

namespace vantorel {

Status postTruncationWarning() {
    warn(Error::DataTruncated);
    return Status::Ok;
}

Status reportParameterTruncation(TdsEngineStatement& statement) {
    if (statement.engineConnection().connectionConversion.odbc2) {
        return postTruncationWarning();
    }
    return fail(Error::StringRightTruncated);
}

} // namespace vantorel
