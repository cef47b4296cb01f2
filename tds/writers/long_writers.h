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
    /// The column size is the parameter's, in characters for UTF-16 and bytes otherwise, but at most `largestUnits`; a
    /// bulk column takes the largest.
    LongValueDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number, Data data,
                        std::uint64_t largestUnits);

    /// The sink that holds the value: the one handed over, else the parameter's.
    ZoTmpFileSink* sink() const;
    /// Writes the value's bytes, one run or PLP chunks, and then empties its sink.
    Status writeData(bool chunked);

    Data data_;
    /// The column size, in the unit of the data.
    std::uint64_t units_;
    /// The column size in bytes.
    std::uint64_t limit_;
    /// Null when the value is in the sink.
    const std::byte* value_ = nullptr;
    ZoTmpFileSink* sink_ = nullptr;

private:
    /// The application may describe the parameter anew before each execution of a statement that keeps its writer.
    void takeColumnSize();
    Status cutToLimit();
    void dropValue();
    /// Whether the application's data is in the form that the writer sends.
    bool isInWritersForm() const;
    /// Brings the application's data into that form, in a buffer of the writer's own.
    Status convertIntoOwn(const void* data, SQLLEN length);

    std::uint64_t largestUnits_;
    std::vector<std::byte> converted_;
};

/// TEXT, NTEXT and IMAGE: a 4-byte length in a parameter, and a text pointer before it in a bulk row.
class LegacyLongDataWriter : public LongValueDataWriter {
protected:
    LegacyLongDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number, Data data,
                         std::uint32_t largestUnits, std::uint8_t wireType)
        : LongValueDataWriter(statement, writer, number, data, largestUnits), wireType_(wireType) {}

    Status writeTypeInfo() override;
    Status writeParameterValue() override;
    Status writeRowValue() override;
    /// What follows the maximum length in the TYPE_INFO.
    virtual Status writeCollation() { return Status::Ok; }

private:
    std::uint8_t wireType_;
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
