#pragma once

#include "framework/diag/odbc.h"
#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstdint>

namespace vantorel {

class TdsEngineStatement;
class TdsNetWriteBuffer;
class ZoDataSink;
class ZoDataSource;

/// Encodes the values of one parameter of an RPC, or of one column of a bulk load, as the SQL type that it is sent
/// as. The statement owns its writers.
class DataWriter {
public:
    /// The lengths that stand for no value.
    static constexpr SQLLEN nullLength = -1;
    static constexpr SQLLEN defaultLength = -5;

    DataWriter(const DataWriter&) = delete;
    DataWriter& operator=(const DataWriter&) = delete;
    virtual ~DataWriter() = default;

    /// Writes the TYPE_INFO and the value of an RPC parameter.
    virtual Status writeParameter() = 0;
    /// Writes the value of a bulk row.
    virtual Status writeValue() = 0;
    /// Takes the value from the application's data; a refused value fails, with its diagnostic.
    virtual Status setFromClient(const void* data, SQLLEN length) = 0;
    /// Takes the value from data, or from a sink that holds it, in the given code page.
    virtual Status setFromStream(const void* data, SQLLEN length, ZoDataSink* sink, std::int32_t codePage) = 0;
    /// Copies a value that refers to the application's buffer, since the buffer may change before it is written.
    virtual Status keepCopy() { return Status::Ok; }
    virtual bool isLongData() const { return false; }
    virtual Status setLongDataSource(ZoDataSource& /*source*/) { return Status::Ok; }

    /// The length of the value that was set, or `nullLength` or `defaultLength`.
    SQLLEN length() const { return length_; }

protected:
    DataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
        : statement_(statement), writer_(writer), number_(number) {}

    TdsEngineStatement& statement_;
    TdsNetWriteBuffer& writer_;
    std::uint16_t number_;
    SQLLEN length_ = nullLength;
};

} // namespace vantorel
