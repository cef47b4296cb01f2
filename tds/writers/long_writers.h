#pragma once

// The writers of long values, which stream from the caller's buffer or from a long-data sink into the request:
// TEXT, NTEXT and IMAGE for servers before TDS 7.2, and the PLP form of varchar(max), nvarchar(max), varbinary(max)
// and xml after them.

#include "framework/diag/odbc.h"
#include "tds/writers/data_writer.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vantorel {

/// What the long writers share: the value, in the caller's buffer or in a sink, cut to the column size. The length
/// is -1 for NULL; it is always a whole number of code units for UTF-16 data, and never more than the sink holds.
class LongValueDataWriter : public DataWriter {
public:
    /// The kind of data, which decides its pad and whether it is read in UTF-16 units.
    enum class Data : std::uint8_t { Bytes, Text, WideText };

    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;
    bool isLongData() const override { return true; }
    void setLongDataSource(ZoTmpFileSink& sink) override { sink_ = &sink; }

protected:
    LongValueDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number, Data data,
                        std::uint64_t limit)
        : DataWriter(statement, writer, number, nullLength), data_(data), limit_(limit) {}

    /// The sink that holds the value: the one handed over, else the parameter's.
    ZoTmpFileSink* sink() const;
    /// Writes the value's bytes, one run or PLP chunks, and then empties its sink.
    Status writeData(bool chunked);

    Data data_;
    /// In bytes.
    std::uint64_t limit_;
    /// Null when the value is in the sink.
    const std::byte* value_ = nullptr;
    ZoTmpFileSink* sink_ = nullptr;

private:
    Status cutToLimit();
    void dropValue();
    /// Whether the application's data is in the form that the writer sends.
    bool isInWritersForm() const;
    /// Brings the application's data into that form, in a buffer of the writer's own.
    Status convertIntoOwn(const void* data, SQLLEN length);

    std::vector<std::byte> converted_;
};

/// TEXT, NTEXT and IMAGE: a 4-byte length in a parameter, and a text pointer before it in a bulk row.
class LegacyLongDataWriter : public LongValueDataWriter {
protected:
    LegacyLongDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number, Data data,
                         std::uint64_t limit, std::uint8_t wireType, std::uint32_t columnSize)
        : LongValueDataWriter(statement, writer, number, data, limit), wireType_(wireType), columnSize_(columnSize) {}

    Status writeTypeInfo() override;
    Status writeParameterValue() override;
    Status writeRowValue() override;
    /// What follows the maximum length in the TYPE_INFO.
    virtual Status writeCollation() { return Status::Ok; }

private:
    std::uint8_t wireType_;
    /// As the TYPE_INFO declares it; characters for NTEXT.
    std::uint32_t columnSize_;
};

class LongBinaryDataWriter final : public LegacyLongDataWriter {
public:
    LongBinaryDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    LongBinaryDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);
};

/// Text in the server's code page. Its collation carries the sort id of that code page.
class LongCharDataWriter final : public LegacyLongDataWriter {
public:
    LongCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    LongCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

private:
    Status writeCollation() override;

    std::uint8_t sortId_ = 0;
};

class LongWCharDataWriter final : public LegacyLongDataWriter {
public:
    LongWCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    LongWCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

private:
    Status writeCollation() override;
};

/// varchar(max), nvarchar(max), varbinary(max) and xml: the length unknown, the value in chunks and a terminator.
class PLPDataWriter final : public LongValueDataWriter {
public:
    PLPDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    PLPDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

private:
    Status writeTypeInfo() override;
    Status writeRowValue() override;
};

} // namespace vantorel
