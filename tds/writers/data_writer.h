#pragma once

#include "framework/diag/odbc.h"
#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstdint>
#include <memory>
#include <span>

namespace vantorel {

class BaseIPDRecord;
class SswpIRD;
class SswpIRDRecord;
class TdsEngineConnection;
class TdsEngineStatement;
class TdsNetWriteBuffer;
class VariantDataWriter;
class ZoTmpFileSink;

/// Encodes the values of one parameter of an RPC, or of one column of a bulk load, in the TDS form of the type that
/// it is sent as. Its owner (the parameter's record, or the bulk load) deletes it; it owns neither the request writer
/// nor a long-data sink.
///
/// A value is set with `setFromClient` or `setFromStream` and stays until the next one; it is written at most once per
/// request. A writer of character or binary data may point into the caller's buffer until `keepCopy`.
///
/// Every class has a parameter constructor (statement, request writer, parameter number) that reads the parameter's
/// IPD record, and a bulk-column constructor (statement, request writer, the column's record) with parameter number 0;
/// `CharDataWriter` and `WCharDataWriter` take the SQL type to declare behind them.
class DataWriter {
public:
    /// What the length holds for SQL_NULL_DATA in the character, binary and long writers; the fixed-size writers
    /// use `fixedNullLength`.
    static constexpr SQLLEN nullLength = -1;
    static constexpr SQLLEN fixedNullLength = 0;
    /// SQL_DEFAULT_PARAM: the statement sends DEFAULT in its text, and the writer never writes the value.
    static constexpr SQLLEN defaultLength = -5;

    DataWriter(const DataWriter&) = delete;
    DataWriter& operator=(const DataWriter&) = delete;
    virtual ~DataWriter() = default;

    /// Writes the TYPE_INFO and the value of an RPC parameter. A value that holds DEFAULT fails before any byte of it
    /// is written. After any failure that leaves the line intact the message has been abandoned (`abandonMessage`):
    /// the next request starts clean.
    Status writeParameter();
    /// Writes the value of a bulk row, with the failures of `writeParameter`.
    Status writeValue();

    /// Writes the value that the variant writer holds, as the body of a sql_variant. Classes that the variant writer
    /// does not use write nothing.
    virtual Status writeAsVariant(VariantDataWriter& /*variant*/) { return Status::Ok; }

    /// Takes the value from the application's data: `length` is its length in bytes, SQL_NULL_DATA or
    /// SQL_DEFAULT_PARAM. A refused value fails, with its diagnostic, and is not valid.
    ///
    /// The long writers (`isLongData`) send data in their form (bytes, text in the record's code page, UTF-16LE) as it
    /// is and convert data in any other. With `data` null the value is in the record's long-data sink
    /// (`value.longDataSink`), in their form already; the writer empties the sink once it has written the value or
    /// refused it.
    virtual Status setFromClient(const void* data, SQLLEN length) = 0;
    /// Takes the value of a field of a data file, in the given code page (0 for raw bytes); `length` is -1 for NULL.
    /// The long writers take the value from the sink, into which it was streamed.
    virtual Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) = 0;
    /// Copies a value that refers to the caller's buffer, since the buffer may change before it is written.
    virtual Status keepCopy() { return Status::Ok; }

    /// Whether the value is read from a long-data sink when it is written.
    virtual bool isLongData() const { return false; }
    /// The sink from which a long writer reads the values of a bulk column.
    virtual void setLongDataSource(ZoTmpFileSink& /*sink*/) {}

    /// The length of the value in bytes, or the class's NULL marker, or `defaultLength`.
    SQLLEN length() const { return length_; }
    bool holdsDefault() const { return length_ == defaultLength; }

    /// The parameter whose record the writer reads; 0 for a column of a data-file load.
    std::uint16_t parameterNumber() const { return number_; }
    /// For the bulk load of parameter arrays, where each column is fed by a parameter.
    void setParameterNumber(std::uint16_t number) { number_ = number; }

protected:
    DataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number, SQLLEN initialLength)
        : statement_(statement), writer_(writer), number_(number), length_(initialLength) {}

    /// What `writeParameter` writes ahead of the value.
    virtual Status writeTypeInfo() = 0;
    /// The value as it follows the TYPE_INFO of a parameter; most types write it as in a row.
    virtual Status writeParameterValue() { return writeRowValue(); }
    /// The value as a bulk row carries it.
    virtual Status writeRowValue() = 0;

    /// Takes SQL_NULL_DATA as the class's NULL marker and SQL_DEFAULT_PARAM as `defaultLength`; true when the length
    /// was one of them.
    bool takeNullOrDefault(SQLLEN length, SQLLEN nullMarker) {
        if (length != SQL_NULL_DATA && length != SQL_DEFAULT_PARAM) {
            return false;
        }
        length_ = length == SQL_NULL_DATA ? nullMarker : defaultLength;
        return true;
    }

    TdsEngineConnection& connection() const;
    /// Only for a writer with a parameter number.
    BaseIPDRecord& parameterRecord() const;

    TdsEngineStatement& statement_;
    TdsNetWriteBuffer& writer_;
    std::uint16_t number_;
    SQLLEN length_;

private:
    Status finishWrite(Status status);
};

/// The end of a value that is cut at `limit`: whether it holds more than the pad unit.
bool holdsMoreThanPad(ByteView data, std::size_t limit, std::span<const std::byte> pad);

/// Ends a message that cannot be completed: as one that the server ignores, whose reply is then read, or, when none of
/// it has gone out yet, by dropping it. Nothing is done on a broken line, or when no message is open.
Status abandonMessage(TdsEngineStatement& statement);

/// The code page in which 8-bit text goes to the server.
std::int32_t serverTextCodePage(TdsEngineConnection& connection);

/// Makes the writer of a parameter by its SQL type, after the Unicode promotion, and the TDS version: long values
/// (the long types, and character and binary sizes above 8000 bytes) take the long forms. It may set the record's
/// code page, as the declaration of the parameter then reads it. A type without a writer fails.
Status createParameterWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                             std::unique_ptr<DataWriter>& created);

/// Which columns of the target table a bulk load sends.
struct BulkColumnSelection {
    /// The identity column that is left out; 0 for none.
    std::uint16_t excludedIdentity = 0;
};

/// Begins the message of a bulk load and appends its COLMETADATA token, for the columns of `target` that take part;
/// the rows follow. With `writers` it also makes the writer of each of them, at the column's number (entry 0 and
/// skipped columns stay empty); the caller owns them. `writers` has one more entry than `target` has columns. A column
/// of a type that a bulk load cannot send fails.
Status writeBulkColumnMetadata(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRD& target,
                               const BulkColumnSelection& selection, std::span<std::unique_ptr<DataWriter>> writers);

/// Whether a column of the target takes part in a bulk load.
bool takesPartInBulkLoad(const SswpIRDRecord& column, std::uint16_t number, const BulkColumnSelection& selection);

} // namespace vantorel
