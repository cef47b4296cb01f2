#pragma once

#include "framework/diag/odbc.h"
#include "support/base/status.h"
#include "support/stream/stream_handle.h"

#include <cstdint>

namespace vantorel {

class BaseOutString;
class TdsEngineStatement;
class TdsNetReadBuffer;
class VariantDataReader;
class ZoDataSink;

/// Whether a reader serves a result column or an output parameter.
enum class ReaderOwner { Column = 0, Parameter = 1 };

/// Decodes the values of one column or output parameter, as the TDS type of its TYPE_INFO encodes them. The record
/// that it serves owns it; it owns neither its value area nor its sink.
///
/// Every read takes the packet reader from the statement anew, since a spooled reply replaces it.
class DataReader {
public:
    DataReader(const DataReader&) = delete;
    DataReader& operator=(const DataReader&) = delete;
    virtual ~DataReader() = default;

    /// Consumes one value and keeps nothing.
    virtual Status skipValue() = 0;
    /// Reads one value and converts it at once for the application; for output parameters.
    virtual Status readToClient(SQLSMALLINT cType, const BaseOutString& output) = 0;
    /// Reads one value into the value area, or the long-data sink, and notes its length.
    virtual Status readToCache() = 0;
    /// Reads the value of a sql_variant whose base type is this reader's.
    virtual Status readInVariant(VariantDataReader& /*variant*/) { return Status::Ok; }
    /// Converts the kept value for the application.
    virtual Status convertCached(SQLSMALLINT cType, const BaseOutString& output) = 0;
    /// Prepares a long value to stream into the sink; the long-data readers alone can.
    virtual Status streamLongData(ZoDataSink& sink, SQLSMALLINT cType, bool& isNull, ConverterHandle& converter);
    /// The kept length, or the class's NULL marker.
    virtual std::int64_t cachedLength() const { return 0; }
    /// Marks the kept value NULL.
    virtual void clearCached() {}

    std::uint16_t number() const { return number_; }
    ReaderOwner owner() const { return owner_; }

protected:
    DataReader(TdsEngineStatement* statement, void* valueArea, std::uint16_t number, ReaderOwner owner)
        : statement_(statement), valueArea_(valueArea), number_(number), owner_(owner) {}

    TdsNetReadBuffer& reply() const;

    TdsEngineStatement* statement_;
    void* valueArea_;
    std::uint16_t number_;
    ReaderOwner owner_;
};

} // namespace vantorel
