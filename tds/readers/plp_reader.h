#pragma once

#include "tds/readers/value_fields.h"

#include <cstdint>
#include <vector>

namespace vantorel {

class DataObjectPools;

/// Reads the partially length-prefixed values of varbinary(max), varchar(max), nvarchar(max), xml and CLR types: an
/// 8-byte total length (all ones for NULL, or a marker when the server does not send it), then chunks of a 4-byte
/// length and data, ended by a chunk length of 0.
///
/// When the connection caches long data, `readToCache` moves the value into the record's sink, in whole UTF-16 units
/// for the UTF-16 types; otherwise the chunks stay in the reply and are read once, as the value streams to the
/// application.
class PLPDataReader final : public DataReader {
public:
    static constexpr std::uint64_t nullLength = 0xFFFFFFFFFFFFFFFFULL;
    static constexpr std::uint64_t unknownLength = 0xFFFFFFFFFFFFFFFEULL;

    using DataReader::DataReader;

    Status skipValue() override;
    Status readToCache() override;
    /// Streams the value into the application's buffer in one piece.
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    /// Converts the value for the C types that the framework does not stream: a CLR type of a limited size whole, as
    /// binary data; of the other types the first bytes, which are enough for the conversions that take a value whole.
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    /// Without caching, a value that `readToCache` has not begun is read from its first byte in the reply.
    Status streamLongData(ZoDataSink& sink, SQLSMALLINT cType, bool& isNull, ConverterHandle& converter) override;
    /// -1 for NULL, SQL_NO_TOTAL while the length is not known, else the length in bytes.
    std::int64_t cachedLength() const override;
    void clearCached() override;

    /// Passes over a value that is still in the reply and that nothing has begun to read, so that the next column or
    /// token can be read. A value that streams is passed over by its source when that goes back to its pool.
    Status skipRest();

    /// The length of the value as far as it is known: `nullLength`, `unknownLength`, or the bytes.
    std::uint64_t totalLength() const { return total_; }

private:
    enum class Content { Bytes, Text, Utf16 };

    /// Enough of the value for the conversions that take it whole.
    static constexpr std::size_t headSize = 100;

    Content content() const;
    /// A CLR type of a limited size is described as varbinary(n), and so delivered whole by `convertCached`.
    bool isShortUdt() const;
    std::int32_t textCodePage() const;
    bool cachesLongData() const;
    std::optional<std::uint64_t> knownLength() const;

    Status readTotal();
    Status skipChunks();
    Status copyIntoSink();
    Status takeHead();
    Status readHead(ZoDataSource& source, std::size_t limit);
    SourceHandle openSource(DataObjectPools& pools);
    ConverterHandle makeConverter(DataObjectPools& pools, SourceHandle source, ZoDataSink& sink,
                                  SQLSMALLINT cType) const;

    std::uint64_t total_ = nullLength;
    /// The value is still in the reply, or in the sink.
    bool inReply_ = false;
    bool inSink_ = false;
    /// What `convertCached` delivers; it keeps its room from value to value.
    std::vector<std::byte> head_;
    bool headTaken_ = false;
};

} // namespace vantorel
