#include "tds/packet/spooled_reply.h"

#include "framework/connection/data_pools.h"
#include "tds/packet/channel.h"

namespace vantorel {

Status TdsNetReadFileBuffer::acquire(DataObjectPools& pools) {
    if (!sink_) {
        SinkHandle sink = pools.acquireSink(SinkKind::TmpFile);
        if (!sink) {
            return Status::Failed;
        }
        sink_ = std::move(sink).as<ZoTmpFileSink>();
    }
    if (!source_) {
        SourceHandle source = pools.acquireSource(SourceKind::TmpFile);
        if (!source) {
            return Status::Failed;
        }
        source_ = std::move(source).as<ZoTmpFileSource>();
    }
    return Status::Ok;
}

Status TdsNetReadFileBuffer::spoolReply(TdsNetReadBuffer& live, DataObjectPools& pools) {
    // What this reader served before belongs to the spool that is about to be overwritten.
    resume({});
    currentToken = 0;
    RETURN_IF_FAILED(acquire(pools));
    RETURN_IF_FAILED(source_->reset());
    RETURN_IF_FAILED(sink_->reset());
    const Framing framing = live.framing();
    const std::uint8_t token = live.currentToken;
    RETURN_IF_FAILED(live.copyRestToSink(*sink_));
    RETURN_IF_FAILED(sink_->getDataSource(*source_));
    resume(framing);
    currentToken = token;
    return Status::Ok;
}

void TdsNetReadFileBuffer::release() {
    resume({});
    currentToken = 0;
    source_.reset();
    sink_.reset();
}

Status TdsNetReadFileBuffer::fill(ByteView& bytes) {
    if (!source_) {
        return failWithTdsText(u" Unexpected end to TDS protocol stream.");
    }
    for (bool more = true; more;) {
        RETURN_IF_FAILED(source_->getData(bytes, more));
        if (!bytes.empty()) {
            return Status::Ok;
        }
    }
    // The spool ends with the reply, so the reader never asks beyond it unless the reply was cut short.
    return failWithTdsText(u" Unexpected end to TDS protocol stream.");
}

} // namespace vantorel
