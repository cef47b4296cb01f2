#pragma once

#include "support/base/status.h"
#include "support/store/tmp_file_stream.h"
#include "support/stream/stream_handle.h"
#include "tds/packet/packet_reader.h"

namespace vantorel {

class DataObjectPools;

/// Keeps the unread rest of one statement's reply aside, in memory that spills to a temporary file, so that the
/// connection can carry other requests, and serves it to that statement exactly as the connection's reader would
/// have. It needs no channel: nothing that it reads can time out, and an attention was acknowledged while spooling.
///
/// A statement makes one on first need and keeps it; each spool reuses it.
class TdsNetReadFileBuffer final : public TdsNetReadBuffer {
public:
    /// Moves the rest of the reply that `live` is reading into the spool, together with its state and its current
    /// token, and awaits a pending attention's acknowledgement on the way. The statement then reads through this
    /// reader. After a failure the spool holds nothing that may be read, and `live` is where the failure left it.
    [[nodiscard]] Status spoolReply(TdsNetReadBuffer& live, DataObjectPools& pools);

    /// Gives the spool's sink and source back to their pools, once the statement is done with the spooled reply.
    void release();

    bool holdsSpool() const { return static_cast<bool>(source_); }

protected:
    Status fill(ByteView& bytes) override;

private:
    Status acquire(DataObjectPools& pools);

    /// The source reads what the sink holds, so it is declared last and ends first.
    StreamHandle<ZoTmpFileSink> sink_;
    StreamHandle<ZoTmpFileSource> source_;
};

} // namespace vantorel
