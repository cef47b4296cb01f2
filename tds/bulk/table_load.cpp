// The load of a data file into a table with the server's bulk-load protocol: the rows go in batches, each an
// "insert bulk" batch followed by a bulk-load message. Rows that cannot be encoded, and the rows of a batch that the
// server refuses, go to the failed-rows file byte for byte.

#include "framework/bulk/bulk_load_file.h"
#include "framework/bulk/bulk_request.h"
#include "framework/bulk/generic_load.h"
#include "framework/bulk/messages.h"
#include "framework/connection/data_pools.h"
#include "framework/diag/errors.h"
#include "support/base/scope_exit.h"
#include "support/codepage/transcoder.h"
#include "support/store/tmp_file_stream.h"
#include "support/text/hex.h"
#include "support/text/quoting.h"
#include "tds/bulk/insert_bulk.h"
#include "tds/bulk/table_name.h"
#include "tds/connection/connection.h"
#include "tds/packet/packet_writer.h"
#include "tds/params/parameter_state.h"
#include "tds/readers/records.h"
#include "tds/statement/statement.h"
#include "tds/types/truncation.h"
#include "tds/types/type_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using enum BulkMessage;

/// The BulkLoadProtocol values that hand the load to the generic loader.
constexpr std::uint16_t firstGenericProtocol = 2;
constexpr std::uint16_t lastGenericProtocol = 3;
/// A value in pieces is gathered up to this many bytes; beyond it, it is cut to the column size.
constexpr std::size_t assemblyLimit = 65536;
/// The major version of SQL Server 2005, from which the catalog views and schema_name() exist.
constexpr std::uint8_t firstVersionWithSchemas = 9;
constexpr std::size_t conversionChunk = 8192;
constexpr unsigned bitsPerDigit = 4;

std::u16string defaultsQuery(std::u16string_view table, bool withSchemas) {
    const std::u16string quoted = quotedText(table);
    return u"select len(column_default) from information_schema.columns where table_name = parsename(" + quoted +
           u",1) and table_schema = isnull(parsename(" + quoted +
           (withSchemas ? u",2), schema_name());" : u",2), current_user);");
}

std::u16string triggersQuery(std::u16string_view table, bool withSchemas) {
    const std::u16string quoted = quotedText(table);
    if (withSchemas) {
        return u"select OBJECTPROPERTY( sys.objects.object_id, 'ExecIsInsertTrigger') AS isinsert,"
               u"OBJECTPROPERTY(sys.objects.object_id, 'ExecIsInsteadOfTrigger') AS isinsteadof,"
               u"OBJECTPROPERTY(sys.objects.object_id, 'ExecIsTriggerDisabled') AS disabled FROM sys.objects, "
               u"sys.schemas WHERE sys.objects.type = 'TR' and object_name(sys.objects.parent_object_id) = parsename(" +
               quoted + u",1) and sys.schemas.name = isnull(parsename(" + quoted +
               u",2), schema_name()) and sys.objects.schema_id = sys.schemas.schema_id";
    }
    return u"select OBJECTPROPERTY( sysobjects.id, 'ExecIsInsertTrigger') AS isinsert,"
           u"OBJECTPROPERTY(sysobjects.id, 'ExecIsInsteadOfTrigger') AS isinsteadof,"
           u"OBJECTPROPERTY(sysobjects.id, 'ExecIsTriggerDisabled') AS disabled FROM sysobjects, sysusers WHERE "
           u"sysobjects.type = 'TR' and object_name(sysobjects.parent_obj) = parsename(" +
           quoted + u",1) and sysusers.name = isnull(parsename(" + quoted +
           u",2), current_user) and sysobjects.uid = sysusers.uid";
}

/// What a long column's writer takes from its sink.
enum class LongForm { Bytes, Text, WideText };

LongForm longFormOf(const SswpIRDRecord& column) {
    switch (column.type) {
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return LongForm::Bytes;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return LongForm::WideText;
    default:
        // xml goes as national text.
        return column.value.typeRow != nullptr &&
                       column.value.typeRow->typeId == static_cast<std::int32_t>(TdsTypeId::Xml)
                   ? LongForm::WideText
                   : LongForm::Text;
    }
}

/// The tolerance of the request: a negative one sets no limit.
std::optional<std::size_t> limitAbove(std::size_t count, std::uint32_t tolerance) {
    const auto signedTolerance = static_cast<std::int32_t>(tolerance);
    if (signedTolerance < 0) {
        return std::nullopt;
    }
    return count + static_cast<std::size_t>(signedTolerance);
}

class TableLoad {
public:
    TableLoad(SswpConnection& connection, const BulkLoadRequest& request)
        : connection_(connection), request_(request), errors_(connection.errors()),
          options_(connection.options.bulk.loadOptions) {}

    Status run() {
        const std::size_t firstLogged = errors_.size();
        Status status = catchOutOfMemory([&] { return load(); });
        if (failed(status) && statement_ != nullptr) {
            // Whatever failed, no half-written bulk message may stay open on the line.
            if (failed(catchOutOfMemory([&] { return disposeBulkRows(statement()); }))) {
                status = Status::Failed;
            }
        }
        return finish(status, firstLogged);
    }

private:
    struct Column {
        bool takesPart = false;
        bool nullable = false;
        /// The writer reads its value from `sink`.
        bool isLong = false;
        LongForm form = LongForm::Text;
        std::size_t octets = 0;
        /// From the statement's pool, to which it goes back at the end of the load.
        StreamHandle<ZoTmpFileSink> sink;
        /// The joined pieces of a value in several.
        std::string assembly;
        /// The column has its value for the row being read; cleared when the row is written or rejected.
        bool set = false;
    };

    enum class BatchEnd { Full, EndOfData, Aborted };

    // The load as a whole.

    Status load() {
        RETURN_IF_FAILED(openFiles());
        RETURN_IF_FAILED(target_.describe(connection_, request_.tableName, u"*", options_));
        if (request_.rowCount == 0) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(prepareColumns());
        if (request_.startRow > 1) {
            RETURN_IF_FAILED(file_.skipRows(request_.startRow - 1));
        }
        file_.setReadHook([this] { return keepPendingValues(); });
        errorLimit_ = limitAbove(errors_.errorCount(), request_.errorTolerance);
        warningLimit_ = limitAbove(errors_.warningCount(), request_.warningTolerance);
        rowsRemaining_ = request_.rowCount;
        if (!hasBulkOption(options_, BulkLoadOption::KeepNulls) ||
            hasBulkOption(options_, BulkLoadOption::FireTriggers)) {
            RETURN_IF_FAILED(queryDefaultsAndTriggers());
        }
        errors_.setRowNumberSource(&rowIndex_);
        errors_.setColumnNumberSource(&currentColumn_);
        const ScopeExit detach([&] {
            errors_.setRowNumberSource(nullptr);
            errors_.setColumnNumberSource(nullptr);
        });
        return runBatches();
    }

    Status openFiles() {
        statement_.reset(connection_.createStatement().release());
        if (statement_ == nullptr) {
            return Status::Failed;
        }
        return file_.openW(request_.dataFile, request_.descriptionFile, request_.logFile, request_.failedRowsFile,
                           request_.readBufferSize, connection_.options.bulk);
    }

    Status finish(Status status, std::size_t firstLogged) {
        if (statement_ != nullptr && failed(statement_->closeCursor())) {
            status = Status::Failed;
        }
        // The writers read from the sinks, which go back to the statement's pool before the statement goes.
        writers_.clear();
        columns_.clear();
        statement_.reset();
        target_.release();
        const bool fatal = failed(status) || aborted_;
        if (!fatal) {
            // Rows that failed do not fail the load: their errors are reported as warnings.
            errors_.changeErrorsToWarnings();
            if (rowFailed_) {
                postBulkCondition(ErrorType::Warning, Error::GeneralWarning, RowsNotLoaded);
            }
        }
        writeBulkLogErrors(&file_.logFile(), firstLogged, errors_);
        ignoreOutcome(
            file_.writeLoadSummary(static_cast<std::int64_t>(rowsRead_), static_cast<std::int64_t>(rowsLoaded_)));
        if (failed(file_.closeFiles())) {
            status = Status::Failed;
        }
        return failed(status) || errors_.isExistingError() ? Status::Failed : Status::Ok;
    }

    // Set-up.

    Status prepareColumns() {
        const std::uint16_t count = target_.columnCount();
        columns_.resize(count + 1U);
        writers_.resize(count + 1U);
        for (std::uint16_t number = 1; number <= count; ++number) {
            const SswpIRDRecord& record = target_.column(number);
            Column& column = columns_[number];
            column.takesPart = target_.takesPart(number);
            column.nullable = record.nullable != SQL_NO_NULLS;
            column.form = longFormOf(record);
            column.octets = static_cast<std::size_t>(std::max<SQLLEN>(record.octetLength, 0));
        }
        defaultLengths_.assign(count + 1U, 0);
        batchSize_ = connection_.options.bulk.batchSize;
        return Status::Ok;
    }

    /// Which columns have a default, so that a NULL lets the server apply it, and whether an INSTEAD OF trigger
    /// takes the rows.
    Status queryDefaultsAndTriggers() {
        const bool withSchemas = connection_.serverMajorVersion() >= firstVersionWithSchemas;
        const bool defaults = !hasBulkOption(options_, BulkLoadOption::KeepNulls);
        const bool triggers = hasBulkOption(options_, BulkLoadOption::FireTriggers);
        std::u16string text;
        if (defaults) {
            text += defaultsQuery(request_.tableName, withSchemas);
        }
        if (triggers) {
            text += triggersQuery(request_.tableName, withSchemas);
        }
        SswpStatement& statement = this->statement();
        RETURN_IF_FAILED(statement.runOwnQuery(text));
        const ScopeExit close([&] { ignoreOutcome(statement.closeCursor()); });
        if (defaults) {
            // One row for each column in table order; rows beyond the table's columns are not the table's.
            std::size_t number = 1;
            for (bool atEnd = false;;) {
                RETURN_IF_FAILED(statement.fetchRow(atEnd));
                if (atEnd) {
                    break;
                }
                SQLINTEGER length = 0;
                RETURN_IF_FAILED(readInteger(statement, 1, SQL_C_SLONG, &length, sizeof length));
                if (number < defaultLengths_.size()) {
                    defaultLengths_[number++] = length;
                }
            }
            if (triggers) {
                bool noMore = false;
                RETURN_IF_FAILED(statement.nextResult(noMore));
            }
        }
        if (triggers) {
            bool atEnd = false;
            RETURN_IF_FAILED(statement.fetchRow(atEnd));
            if (!atEnd) {
                std::array<SQLUSMALLINT, 3> values{};
                for (SQLUSMALLINT number = 1; number <= values.size(); ++number) {
                    RETURN_IF_FAILED(
                        readInteger(statement, number, SQL_C_USHORT, &values[number - 1U], sizeof(SQLUSMALLINT)));
                }
                insteadOfTrigger_ = values[0] != 0 && values[1] != 0 && values[2] == 0;
                RETURN_IF_FAILED(statement.fetchRow(atEnd));
            }
        }
        return Status::Ok;
    }

    static Status readInteger(SswpStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType, void* value,
                              SQLLEN size) {
        SQLLEN length = 0;
        BaseOutString out(value, size, &length);
        RETURN_IF_FAILED(statement.getColumnData(column, cType, out));
        if (length == SQL_NULL_DATA) {
            std::memset(value, 0, static_cast<std::size_t>(size));
        }
        return Status::Ok;
    }

    // Batches.

    Status runBatches() {
        std::u16string text;
        RETURN_IF_FAILED(buildInsertBulkText(connection_, request_.tableName, target_, options_, text));
        for (bool first = true;; first = false) {
            RETURN_IF_FAILED(sendInsertBulk(statement(), text));
            RETURN_IF_FAILED(beginBulkRows(statement(), target_,
                                           first ? std::span<std::unique_ptr<DataWriter>>(writers_)
                                                 : std::span<std::unique_ptr<DataWriter>>()));
            if (first) {
                RETURN_IF_FAILED(attachSinks());
            }
            batch_.clear();
            std::uint32_t written = 0;
            BatchEnd end = BatchEnd::Full;
            RETURN_IF_FAILED(streamRows(written, end));
            RETURN_IF_FAILED(endBatch(written));
            if (end != BatchEnd::Full || rowsRemaining_ == 0) {
                return Status::Ok;
            }
        }
    }

    Status attachSinks() {
        for (std::size_t number = 1; number < columns_.size(); ++number) {
            Column& column = columns_[number];
            if (!column.takesPart || writers_[number] == nullptr || !writers_[number]->isLongData()) {
                continue;
            }
            column.isLong = true;
            column.sink = statement().pools().acquireSink(SinkKind::TmpFile).as<ZoTmpFileSink>();
            if (!column.sink) {
                return Status::Failed;
            }
            RETURN_IF_FAILED(column.sink->reset());
            writers_[number]->setLongDataSource(*column.sink);
        }
        return Status::Ok;
    }

    /// Sends the message and reads the reply. Rows that the server refused go to the failed-rows file, and the load
    /// goes on; a failure of the line or of memory ends it.
    Status endBatch(std::uint32_t written) {
        std::int64_t counted = 0;
        bool refused = false;
        const std::size_t errorsBefore = errors_.errorCount();
        const std::size_t warningsBefore = errors_.warningCount();
        const Status ended = endBulkRows(statement(), counted, refused);
        // What the server says of a batch costs no tolerance: that is for the rows of the file.
        serverErrors_ += errors_.errorCount() - std::min(errorsBefore, errors_.errorCount());
        serverWarnings_ += errors_.warningCount() - std::min(warningsBefore, errors_.warningCount());
        if (succeeded(ended)) {
            rowsLoaded_ += written;
            return Status::Ok;
        }
        if (!refused) {
            return Status::Failed;
        }
        rowFailed_ = true;
        for (const BulkByteRange& range : batch_) {
            RETURN_IF_FAILED(file_.copyToFailedRows(range.start, range.end));
        }
        return Status::Ok;
    }

    // Rows.

    bool batchIsFull(std::uint32_t written) const {
        return rowsRemaining_ == 0 || (batchSize_ != 0 && written >= batchSize_);
    }

    Status nextField(BulkField& field) {
        if (held_) {
            field = *held_;
            held_.reset();
            return Status::Ok;
        }
        return file_.readField(field);
    }

    /// Reads rows into the open message until the batch is full, the data ends or a tolerance is exceeded. A row is
    /// written once the next one begins, so that a short row is finished like any other.
    Status streamRows(std::uint32_t& written, BatchEnd& end) {
        for (;;) {
            BulkField field;
            RETURN_IF_FAILED(nextField(field));
            const std::uint32_t column = field.atEnd() ? 0 : file_.currentColumn();
            if (field.atEnd() || column == 1 || !rowOpen_) {
                if (rowOpen_) {
                    RETURN_IF_FAILED(finishRow(written));
                    if (aborted_) {
                        end = BatchEnd::Aborted;
                        return Status::Ok;
                    }
                }
                if (field.atEnd()) {
                    end = BatchEnd::EndOfData;
                    // Failed rows at the end of the data count against the tolerances too.
                    if (toleranceExceeded()) {
                        aborted_ = true;
                        end = BatchEnd::Aborted;
                    }
                    return Status::Ok;
                }
                if (batchIsFull(written)) {
                    held_ = field;
                    end = BatchEnd::Full;
                    return Status::Ok;
                }
                beginRow();
            }
            bool rejected = false;
            RETURN_IF_FAILED(takeField(column, field, rejected));
            if (rejected) {
                if (toleranceExceeded()) {
                    aborted_ = true;
                    end = BatchEnd::Aborted;
                    return Status::Ok;
                }
                // The reader has gone on to the next row, whose first field comes next.
                held_ = field;
            }
        }
    }

    void beginRow() {
        rowOpen_ = true;
        rowIndex_ = rowsRead_;
        rowStart_ = file_.rowStart();
        pending_.clear();
    }

    /// The row ends where the next one begins, or at the end of the data.
    Status finishRow(std::uint32_t& written) {
        rowOpen_ = false;
        ++rowsRead_;
        --rowsRemaining_;
        const BulkByteRange range{rowStart_, file_.rowStart()};
        currentColumn_ = 0;
        if (toleranceExceeded()) {
            // The row is not sent; it is kept with the others that were not loaded.
            aborted_ = true;
            rowFailed_ = true;
            return file_.copyToFailedRows(range.start, range.end);
        }
        RETURN_IF_FAILED(writeRow());
        ++written;
        if (!batch_.empty() && batch_.back().end == range.start) {
            batch_.back().end = range.end;
        } else {
            batch_.push_back(range);
        }
        return Status::Ok;
    }

    /// The missing fields of a short row are NULL.
    Status writeRow() {
        // The writers cannot change the columns; the loops need not read them again after each call.
        const std::span<Column> columns(columns_);
        const std::span<const std::unique_ptr<DataWriter>> writers(writers_);
        for (std::size_t number = 1; number < columns.size(); ++number) {
            Column& column = columns[number];
            if (column.takesPart && !column.set) {
                RETURN_IF_FAILED(writers[number]->setFromStream(nullptr, SQL_NULL_DATA, nullptr, 0));
            }
            column.set = false;
        }
        RETURN_IF_FAILED(writeBulkRowToken(connection_.requestWriter()));
        for (std::size_t number = 1; number < columns.size(); ++number) {
            if (columns[number].takesPart) {
                RETURN_IF_FAILED(writers[number]->writeValue());
            }
        }
        pending_.clear();
        return Status::Ok;
    }

    bool toleranceExceeded() {
        if (errorLimit_ && errors_.errorCount() - serverErrors_ > *errorLimit_) {
            postBulkCondition(ErrorType::Error, Error::General, TooManyErrors);
            return true;
        }
        if (warningLimit_ && errors_.warningCount() - serverWarnings_ > *warningLimit_) {
            postBulkCondition(ErrorType::Error, Error::General, TooManyWarnings);
            return true;
        }
        return false;
    }

    /// Before the reader reuses its buffers, the writers that point into them copy their values.
    Status keepPendingValues() {
        for (const std::size_t number : pending_) {
            RETURN_IF_FAILED(writers_[number]->keepCopy());
        }
        pending_.clear();
        return Status::Ok;
    }

    Status passOver(BulkField& field) {
        while (field.continued) {
            RETURN_IF_FAILED(file_.readField(field));
        }
        return Status::Ok;
    }

    /// Gives the field's value to the column's writer. A value that the column cannot take rejects the row: the
    /// reader copies it into the failed-rows file, and `field` is then the first field of the next row.
    Status takeField(std::uint32_t number, BulkField& field, bool& rejected) {
        if (number >= columns_.size()) {
            if (!surplusWarned_) {
                surplusWarned_ = true;
                postBulkCondition(ErrorType::Warning, Error::GeneralWarning, SurplusFields);
            }
            return passOver(field);
        }
        Column& column = columns_[number];
        if (!column.takesPart) {
            return passOver(field);
        }
        currentColumn_ = number;
        DataWriter& writer = *writers_[number];
        bool taken = false;
        if (field.isNull && !field.continued) {
            taken = nullAllowed(number);
            if (taken) {
                RETURN_IF_FAILED(writer.setFromStream(nullptr, SQL_NULL_DATA, nullptr, 0));
            } else {
                postError(Error::IntegrityViolation);
            }
        } else if (column.isLong) {
            bool refused = false;
            RETURN_IF_FAILED(streamLongValue(column, field, refused));
            taken = !refused && succeeded(writer.setFromStream(nullptr, 0, column.sink.get(), bulkRawCodePage));
        } else if (!field.continued) {
            taken =
                succeeded(writer.setFromStream(field.data, static_cast<SQLLEN>(field.length), nullptr, field.codePage));
            if (taken) {
                pending_.push_back(number);
            }
        } else {
            bool refused = false;
            const std::int32_t codePage = field.codePage;
            RETURN_IF_FAILED(gather(column, field, refused));
            taken = !refused &&
                    succeeded(writer.setFromStream(column.assembly.data(), static_cast<SQLLEN>(column.assembly.size()),
                                                   nullptr, codePage));
        }
        if (taken) {
            column.set = true;
            return Status::Ok;
        }
        return reject(field, rejected);
    }

    bool nullAllowed(std::uint32_t number) const {
        return columns_[number].nullable ||
               (hasBulkOption(options_, BulkLoadOption::FireTriggers) && insteadOfTrigger_) ||
               (!hasBulkOption(options_, BulkLoadOption::KeepNulls) && defaultLengths_[number] != 0);
    }

    Status reject(BulkField& field, bool& rejected) {
        rejected = true;
        rowFailed_ = true;
        rowOpen_ = false;
        ++rowsRead_;
        --rowsRemaining_;
        pending_.clear();
        for (Column& column : columns_) {
            column.set = false;
            if (column.sink) {
                RETURN_IF_FAILED(column.sink->reset());
            }
        }
        // The reader takes the field back as it handed it out, and goes on to the end of the row.
        RETURN_IF_FAILED(file_.rejectRow(field));
        currentColumn_ = 0;
        return Status::Ok;
    }

    /// Joins the pieces of a value. One beyond the limit is cut to the column size: under ODBC 2 with a warning,
    /// otherwise the truncation error refuses it.
    Status gather(Column& column, BulkField& field, bool& refused) {
        column.assembly.clear();
        bool cut = false;
        for (;;) {
            const std::size_t room = assemblyLimit - std::min(column.assembly.size(), assemblyLimit);
            cut = cut || field.length > room;
            column.assembly.append(reinterpret_cast<const char*>(field.data), std::min(field.length, room));
            if (!field.continued) {
                break;
            }
            RETURN_IF_FAILED(file_.readField(field));
        }
        if (cut) {
            if (column.octets != 0 && column.octets < column.assembly.size()) {
                column.assembly.resize(column.octets);
            }
            refused = failed(reportParameterTruncation(statement()));
        }
        return Status::Ok;
    }

    /// Streams a long value into the column's sink in the form of its writer. A value that cannot take that form
    /// refuses the row; only a failure of the reader or of the sink fails.
    Status streamLongValue(Column& column, BulkField& field, bool& refused) {
        ZoTmpFileSink& sink = *column.sink;
        RETURN_IF_FAILED(sink.reset());
        const std::int32_t from = field.codePage;
        if (column.form == LongForm::Bytes && from != bulkRawCodePage) {
            return streamHex(sink, field, from == tdsUtf16CodePage, refused);
        }
        const std::int32_t to = column.form == LongForm::WideText ? tdsUtf16CodePage : serverTextCodePage(connection_);
        if (column.form == LongForm::Bytes || from == bulkRawCodePage || from == to) {
            for (;;) {
                RETURN_IF_FAILED(sink.writeData(bytesOf(field.data, field.length), field.continued));
                if (!field.continued) {
                    return Status::Ok;
                }
                RETURN_IF_FAILED(file_.readField(field));
            }
        }
        return streamConverted(sink, field, from, to, refused);
    }

    Status streamConverted(ZoTmpFileSink& sink, BulkField& field, std::int32_t from, std::int32_t to, bool& refused) {
        CodePageTranscoder transcoder(connection_.converterCache());
        if (failed(transcoder.open(from, to))) {
            refused = true;
            return passOver(field);
        }
        std::array<std::byte, conversionChunk> chunk;
        for (;;) {
            ByteView source = bytesOf(field.data, field.length);
            const TextPiece piece = field.continued ? TextPiece::More : TextPiece::Last;
            for (;;) {
                ByteSpan room(chunk);
                const TranscodeStatus status = transcoder.convert(source, room, piece);
                if (failed(status)) {
                    postError(Error::InvalidCharacterValue);
                    refused = true;
                    return passOver(field);
                }
                const std::size_t produced = chunk.size() - room.size();
                RETURN_IF_FAILED(sink.writeData(ByteView(chunk.data(), produced), true));
                if (status == TranscodeStatus::Done) {
                    break;
                }
            }
            if (!field.continued) {
                return sink.writeData({}, false);
            }
            RETURN_IF_FAILED(file_.readField(field));
        }
    }

    /// Hexadecimal text, in bytes or in UTF-16 units, as the bytes it stands for; a digit pair may be torn between
    /// pieces.
    Status streamHex(ZoTmpFileSink& sink, BulkField& field, bool wide, bool& refused) {
        const std::size_t unitSize = wide ? 2 : 1;
        // The first digit of a byte whose second has not come yet.
        unsigned high = 0;
        bool highPending = false;
        std::array<std::byte, conversionChunk> chunk;
        for (;;) {
            std::size_t produced = 0;
            for (std::size_t at = 0; at + unitSize <= field.length; at += unitSize) {
                std::uint32_t unit = std::to_integer<std::uint8_t>(field.data[at]);
                if (wide) {
                    char16_t wideUnit;
                    std::memcpy(&wideUnit, field.data + at, sizeof wideUnit);
                    unit = wideUnit;
                }
                const std::optional<unsigned> digit = hexDigitValue(unit);
                if (!digit) {
                    postError(Error::InvalidCharacterValue);
                    refused = true;
                    return passOver(field);
                }
                if (!highPending) {
                    high = *digit;
                    highPending = true;
                    continue;
                }
                chunk[produced++] = static_cast<std::byte>(high << bitsPerDigit | *digit);
                highPending = false;
                if (produced == chunk.size()) {
                    RETURN_IF_FAILED(sink.writeData(ByteView(chunk.data(), produced), true));
                    produced = 0;
                }
            }
            RETURN_IF_FAILED(sink.writeData(ByteView(chunk.data(), produced), true));
            if (!field.continued) {
                break;
            }
            RETURN_IF_FAILED(file_.readField(field));
        }
        if (highPending) {
            postError(Error::InvalidCharacterValue);
            refused = true;
            return Status::Ok;
        }
        return sink.writeData({}, false);
    }

    SswpStatement& statement() const { return static_cast<SswpStatement&>(*statement_); }

    SswpConnection& connection_;
    const BulkLoadRequest& request_;
    BaseErrorList& errors_;
    const std::uint32_t options_;
    BulkLoadFile file_;
    BulkTarget target_;
    /// The statement that sends the "insert bulk" batches and the bulk-load messages.
    InternalStatement statement_;
    std::vector<std::unique_ptr<DataWriter>> writers_;
    std::vector<Column> columns_;
    std::vector<SQLINTEGER> defaultLengths_;
    bool insteadOfTrigger_ = false;
    std::uint32_t batchSize_ = 0;

    std::optional<std::size_t> errorLimit_;
    std::optional<std::size_t> warningLimit_;
    /// Diagnostics of the server's replies to the batches, which the tolerances leave out.
    std::size_t serverErrors_ = 0;
    std::size_t serverWarnings_ = 0;
    std::uint64_t rowsRemaining_ = 0;
    std::uint64_t rowsRead_ = 0;
    std::uint64_t rowsLoaded_ = 0;
    bool rowFailed_ = false;
    bool aborted_ = false;
    bool surplusWarned_ = false;

    /// The diagnostics of a row carry this plus 1, and its column.
    std::size_t rowIndex_ = 0;
    std::size_t currentColumn_ = 0;
    bool rowOpen_ = false;
    std::uint64_t rowStart_ = 0;
    /// The columns of the row whose writers point into the reader's buffer.
    std::vector<std::size_t> pending_;
    /// The first field of a row that the next batch begins with.
    std::optional<BulkField> held_;
    /// The rows of the batch in the data file, joined where they follow each other.
    std::vector<BulkByteRange> batch_;
};

} // namespace

Status SswpConnection::loadTableFromFile(const BulkLoadRequest& request) {
    RETURN_IF_FAILED(checkSqlServerTableName(request.tableName));
    const std::uint16_t protocol = options.bulk.protocol;
    if (protocol >= firstGenericProtocol && protocol <= lastGenericProtocol) {
        return loadTableWithInserts(*this, request);
    }
    return TableLoad(*this, request).run();
}

} // namespace vantorel
