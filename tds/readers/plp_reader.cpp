/*
 * Reads long values that arrive as a total length followed by counted chunks, up to a chunk of
 * length 0. `readToCache` takes the total and then either copies the chunks into the column's sink
 * (`inSink_`) or leaves them in the reply (`inReply_`). `convertCached` converts from a head held
 * in memory, while `streamLongData` sets up a source and a converter for the caller to run. Chunks
 * in the reply can be read once, so the method that takes them over clears `inReply_`, and
 * `skipRest` passes over those still waiting.
 */
#include "tds/readers/plp_reader.h"

#include "framework/connection/data_pools.h"
#include "framework/diag/errors.h"
#include "framework/diag/out_string.h"
#include "support/codepage/code_pages.h"
#include "support/stream/binary_converters.h"
#include "support/stream/memory_stream.h"
#include "tds/packet/net_source.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/long_value_source.h"
#include "tds/readers/records.h"
#include "tds/readers/utf16_converter.h"
#include "tds/types/engine_state.h"
#include "tds/types/wire_types.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

constexpr std::size_t unitSize = sizeof(char16_t);

} // namespace

// A varchar whose code page is UTF-16LE counts as `Utf16`, so that its units are kept whole like
// those of nvarchar and xml. A reader without `fields_` serves plain bytes.
PLPDataReader::Content PLPDataReader::content() const {
    if (fields_ == nullptr) {
        return Content::Bytes;
    }
    switch (static_cast<TdsType>(fields_->wire.tdsType)) {
    case TdsType::BigVarChar:
        return fields_->wireCodePage == codePageUtf16Le ? Content::Utf16 : Content::Text;
    case TdsType::NVarChar:
    case TdsType::Xml:
        return Content::Utf16;
    default:
        return Content::Bytes;
    }
}

bool PLPDataReader::isShortUdt() const {
    return fields_ != nullptr && static_cast<TdsType>(fields_->wire.tdsType) == TdsType::Udt && !fields_->wire.isPlp();
}

// Needs `fields_` unless the content is `Utf16`; the callers here have ruled out `Bytes` before
// they ask.
std::int32_t PLPDataReader::textCodePage() const {
    return content() == Content::Utf16 ? codePageUtf16Le : fields_->wireCodePage;
}

// Without a sink the value stays in the reply whatever the option says. With one,
// `cachedInEveryMode` overrides an option that keeps long data in the reply.
bool PLPDataReader::cachesLongData() const {
    return fields_ != nullptr && fields_->longDataSink &&
           (fields_->cachedInEveryMode ||
            engineConnection().engineOptions.longDataCacheSize != TdsEngineOptions::longDataKeptInReply);
}

std::optional<std::uint64_t> PLPDataReader::knownLength() const {
    if (total_ == unknownLength || total_ == nullLength) {
        return std::nullopt;
    }
    return total_;
}

std::int64_t PLPDataReader::cachedLength() const {
    if (total_ == nullLength) {
        return -1;
    }
    if (total_ == unknownLength) {
        return SQL_NO_TOTAL;
    }
    // The cap keeps a total above INT64_MAX from turning negative and being taken for NULL or
    // SQL_NO_TOTAL.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(total_, INT64_MAX));
}

void PLPDataReader::clearCached() {
    total_ = nullLength;
    inReply_ = false;
    inSink_ = false;
    headTaken_ = false;
    head_.clear();
}

// The previous value's state goes first, so that a new total does not stand beside old flags or an
// old head.
Status PLPDataReader::readTotal() {
    clearCached();
    return reply().readNumber(total_);
}

// The length is tested after the skip, so the closing zero is consumed too and the reply stands
// behind the value. Chunks of 5, 3 and 0 pass over three lengths and 8 bytes of data.
Status PLPDataReader::skipChunks() {
    std::uint32_t length = 0;
    do {
        RETURN_IF_FAILED(reply().readNumber(length));
        RETURN_IF_FAILED(reply().skipBytes(length));
    } while (length != 0);
    return Status::Ok;
}

Status PLPDataReader::skipValue() {
    RETURN_IF_FAILED(readTotal());
    // NULL is the total alone. Looking for chunks here would eat the bytes that follow the value.
    if (total_ == nullLength) {
        return Status::Ok;
    }
    const Status status = skipChunks();
    clearCached();
    return status;
}

Status PLPDataReader::skipRest() {
    if (!inReply_) {
        return Status::Ok;
    }
    // Cleared before the skip, so that a second call does not read past the value, even if this
    // one fails.
    inReply_ = false;
    return skipChunks();
}

Status PLPDataReader::readToCache() {
    RETURN_IF_FAILED(readTotal());
    if (total_ == nullLength) {
        return Status::Ok;
    }
    if (!cachesLongData()) {
        // The reply now stands at the first chunk's length; `takeHead`, `openSource` or `skipRest`
        // must take it from there.
        inReply_ = true;
        return Status::Ok;
    }
    return copyIntoSink();
}

// The chunks may cut a UTF-16 unit in two, and the value may end in half a unit. The last byte of a chunk that leaves
// an odd count therefore waits for the next chunk, so that a byte that nothing completes is not stored.
Status PLPDataReader::copyIntoSink() {
    ZoTmpFileSink& sink = *fields_->longDataSink;
    const bool wholeUnits = content() == Content::Utf16;
    std::uint64_t received = 0;
    std::uint64_t stored = 0;
    std::optional<std::byte> pending;
    RETURN_IF_FAILED(sink.prepareToCache());
    for (;;) {
        std::uint32_t chunk = 0;
        RETURN_IF_FAILED(reply().readNumber(chunk));
        if (chunk == 0) {
            break;
        }
        // Another chunk has come, so the held byte is no longer the value's last; it is written
        // first to keep the order.
        if (pending) {
            RETURN_IF_FAILED(sink.writeData({&*pending, 1}, true));
            pending.reset();
            ++stored;
        }
        received += chunk;
        // The parity is that of all bytes so far, not of this chunk. With chunks of 3 and 3, the
        // first stores 2 and holds 1; the second writes the held byte and then all 3, as 6 is
        // even.
        const bool holdLast = wholeUnits && received % unitSize != 0;
        std::uint64_t left = chunk - (holdLast ? 1 : 0);
        while (left != 0) {
            ByteSpan area;
            bool more = false;
            RETURN_IF_FAILED(sink.getData(area, more));
            // An empty area would make `take` 0, and the loop would not end.
            if (area.empty()) {
                return fail(Error::General);
            }
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, area.size()));
            RETURN_IF_FAILED(reply().readBytes(area.first(take)));
            RETURN_IF_FAILED(sink.dataWritten(take, true));
            left -= take;
            stored += take;
        }
        if (holdLast) {
            std::byte last{};
            RETURN_IF_FAILED(reply().readBytes({&last, 1}));
            pending = last;
        }
    }
    // The check is on `received`, since `stored` is one less when the value ends in half a unit: 5
    // received, 4 stored.
    if (total_ != unknownLength && received != total_) {
        clearCached();
        return badLength(static_cast<std::int64_t>(std::min<std::uint64_t>(received, INT64_MAX)));
    }
    RETURN_IF_FAILED(sink.dataWritten(0, false));
    // From here the total counts what the sink holds, so a length that the server did not announce
    // is known as well.
    total_ = stored;
    inSink_ = true;
    return Status::Ok;
}

Status PLPDataReader::readHead(ZoDataSource& source, std::size_t limit) {
    bool more = true;
    while (more && head_.size() < limit) {
        const std::size_t start = head_.size();
        // Room starts at `headSize` and doubles up to `limit`, so a short value does not claim the
        // whole limit at once.
        head_.resize(std::min(limit, std::max(2 * start, headSize)));
        std::size_t length = 0;
        RETURN_IF_FAILED(source.getData(ByteSpan(head_).subspan(start), length, more));
        head_.resize(start + length);
        if (length == 0) {
            break;
        }
    }
    return Status::Ok;
}

Status PLPDataReader::takeHead() {
    head_.clear();
    // A short UDT is taken whole; other values give at most `headSize` bytes to `convertCached`.
    const std::size_t limit = isShortUdt() ? std::numeric_limits<std::size_t>::max() : headSize;
    if (inSink_) {
        SourceHandle source = openCachedValueSource(statement().streamPools(), *fields_->longDataSink);
        if (!source) {
            return Status::Failed;
        }
        return readHead(*source, limit);
    }
    if (!inReply_) {
        // The value has been streamed already, and the reply has moved on.
        return fail(Error::InvalidDescriptorIndex);
    }
    // The source reads the chunks from here on, and `skipRest` must not look for a chunk length in
    // the middle of them.
    inReply_ = false;
    TdsNetSource source;
    RETURN_IF_FAILED(source.setValue(statement().reader, total_, content() == Content::Utf16, true));
    RETURN_IF_FAILED(readHead(source, limit));
    return source.prepareToCache();
}

Status PLPDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (total_ == nullLength) {
        return deliverNull(cType, output);
    }
    // The head is taken once per value and kept, so that repeated conversions work even when the
    // reply has moved on.
    if (!headTaken_) {
        RETURN_IF_FAILED(takeHead());
        headTaken_ = true;
    }
    const ByteView head(head_);
    switch (content()) {
    case Content::Bytes:
        return deliver(cType, output, ValueSource::binary(head), SQL_VARBINARY);
    case Content::Text:
        return deliver(cType, output, ValueSource::text(head, textCodePage()), SQL_VARCHAR);
    case Content::Utf16:
        // The head may end inside a unit, so an odd last byte is left out: 7 bytes give 6.
        return deliver(cType, output, ValueSource::text(head.first(head.size() & ~std::size_t{1}), codePageUtf16Le),
                       SQL_WVARCHAR);
    }
    return Status::Failed;
}

SourceHandle PLPDataReader::openSource(DataObjectPools& pools) {
    if (inSink_) {
        return openCachedValueSource(pools, *fields_->longDataSink);
    }
    SourceHandle source = openReplyValueSource(pools, statement().reader, total_, content() == Content::Utf16, true);
    if (source) {
        // From here the source owns the rest of the value: it passes over what is not read when it goes back to its
        // pool.
        inReply_ = false;
    }
    return source;
}

ConverterHandle PLPDataReader::makeConverter(DataObjectPools& pools, SourceHandle source, ZoDataSink& sink,
                                             SQLSMALLINT cType) const {
    const ConversionSettings& settings = statement().conversion();
    std::int32_t target = 0;
    if (cType == SQL_C_CHAR) {
        target = settings.applicationCodePage;
    } else if (cType == SQL_C_WCHAR) {
        target = settings.wideCodePage;
    }
    // No target code page means no text was asked for, and the bytes go out as they are.
    if (target == 0) {
        return pools.newBinaryConverter(std::move(source), SinkHandle(sink), BinaryType::Bytes, false);
    }
    if (content() == Content::Bytes) {
        const BinaryType type =
            cType == SQL_C_WCHAR && settings.wideCodePage == codePageUtf16Le ? BinaryType::WideHex : BinaryType::Hex;
        return pools.newBinaryConverter(std::move(source), SinkHandle(sink), type, true);
    }
    if (content() == Content::Utf16 && target == codePageUtf16Le && source->kind() == SourceKind::Driver) {
        ConverterHandle handle = pools.acquireConverter(ConverterKind::Driver);
        // The source is moved only inside this branch, so if the cast fails it is still there for
        // the general converter below.
        if (auto* utf16 = dynamic_cast<UTF16Converter*>(handle.get())) {
            if (failed(utf16->reset(std::move(source), knownLength(), SinkHandle(sink), true))) {
                return {};
            }
            return handle;
        }
    }
    return pools.newCharConverter(std::move(source), SinkHandle(sink), textCodePage(), target, true);
}

// Prepares the transfer without running it: the caller calls `convert`. For NULL `converter` is
// left untouched. After `readToCache` the flags are set, so the total is not read a second time.
Status PLPDataReader::streamLongData(ZoDataSink& sink, SQLSMALLINT cType, bool& isNull, ConverterHandle& converter) {
    if (!cachesLongData() && !inReply_) {
        // The statement passed the value by without reading it, so that it streams from its first byte.
        RETURN_IF_FAILED(readTotal());
        inReply_ = total_ != nullLength;
    }
    isNull = total_ == nullLength;
    if (isNull) {
        return Status::Ok;
    }
    // Reached when the value should be in the sink but was not cached there.
    if (!inSink_ && !inReply_) {
        return fail(Error::InvalidDescriptorIndex);
    }
    DataObjectPools& pools = statement().streamPools();
    SourceHandle source = openSource(pools);
    if (!source) {
        return Status::Failed;
    }
    converter = makeConverter(pools, std::move(source), sink, cType);
    if (!converter) {
        return Status::Failed;
    }
    // A length that the server did not announce stays unknown, and each piece that is cut reports SQL_NO_TOTAL.
    converter->calculateSinkBytes(knownLength(), std::nullopt);
    return Status::Ok;
}

Status PLPDataReader::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    RETURN_IF_FAILED(readToCache());
    if (total_ == nullLength) {
        return deliverNull(cType, output);
    }
    // Declared before the converter, which writes into it, so that it is destroyed after it.
    ZoMemorySink sink(output.bytes());
    bool isNull = false;
    ConverterHandle converter;
    RETURN_IF_FAILED(streamLongData(sink, cType, isNull, converter));
    RETURN_IF_FAILED(converter->convert());
    if (!sink.overflow()) {
        output.setLength(sink.written());
        return Status::Ok;
    }
    // A cut value reports its full converted length where that is known: 100 bytes written with
    // 150 still expected give 250. The cut is a warning, and the status stays Ok.
    const std::optional<std::size_t> rest = converter->expectedSinkBytes();
    output.setLength(rest ? static_cast<SQLLEN>(sink.written() + *rest) : SQLLEN{SQL_NO_TOTAL});
    warn(Error::DataTruncated);
    return Status::Ok;
}

} // namespace vantorel
