#include "support/store/tmp_file_stream.h"
#include "support/stream/data_stream.h"

#include <utility>

namespace vantorel {

Status ZoDataConverter::calculateSinkBytes(StreamHandle<ZoTmpFileSink> tmpSink,
                                           StreamHandle<ZoTmpFileSource> tmpSource) {
    RETURN_IF_FAILED(spoolInto(*tmpSink));
    RETURN_IF_FAILED(tmpSink->getDataSource(*tmpSource));
    const Status outcome = continueFrom(std::move(tmpSource), tmpSink->total());
    // Even after a failure the converter has the source, which reads the sink's buffer and file.
    spool_ = std::move(tmpSink);
    return outcome;
}

} // namespace vantorel
