#include "framework/bulk/generic_load.h"

#include "framework/bulk/bulk_load_file.h"
#include "framework/bulk/bulk_request.h"
#include "framework/bulk/messages.h"
#include "framework/convert/data_types.h"
#include "framework/convert/text_conversion.h"
#include "framework/diag/errors.h"
#include "framework/execute/execute_core.h"
#include "framework/statement/statement.h"
#include "support/base/scope_exit.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/handle_cache.h"
#include "support/text/messages.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace vantorel {
namespace {

using enum BulkMessage;

/// The conditions of the load carry their message number as native error, so that an application can tell them.
void postLoadCondition(ErrorType type, Error error, BulkMessage message) {
    postCondition(type, error, message, {}).setNativeError(static_cast<std::int32_t>(message)).setNoServerBracket();
}

/// The most that a value gathered whole may hold.
constexpr std::size_t gatheredValueLimit = 10 * 1048576;
/// Columns above this size go row by row.
constexpr SQLULEN largestArrayColumn = 4096;
/// The BulkLoadProtocol that asks for one row at a time.
constexpr std::uint16_t rowByRowProtocol = 3;
/// Only the low 31 bits of a tolerance count.
constexpr std::uint32_t toleranceBits = 0x7FFFFFFF;

bool isLongType(SQLSMALLINT type) {
    return type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY;
}

bool isBinaryColumn(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

/// The types whose column size is the IRD length rather than the precision.
bool isSizedByLength(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case sqlGraphic:
    case sqlVarGraphic:
    case sqlLongVarGraphic:
        return true;
    default:
        return false;
    }
}

/// The characters of the longest text that a value of the column can have, sign, point and exponent included.
std::size_t longestValueText(SQLSMALLINT type, SQLULEN size) {
    constexpr std::size_t spare = 32;
    switch (type) {
    case SQL_BIT:
        return 1;
    case SQL_TINYINT:
        return 4;
    case SQL_SMALLINT:
        return 6;
    case SQL_INTEGER:
        return 11;
    case SQL_BIGINT:
        return 20;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 24;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return static_cast<std::size_t>(size) + 3;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return 10;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return 18;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return 35;
    case SQL_GUID:
        return 38;
    default:
        return isSizedByLength(type) ? static_cast<std::size_t>(size) : static_cast<std::size_t>(size) + spare;
    }
}

int hexDigit(std::uint32_t unit) {
    if (unit >= '0' && unit <= '9') {
        return static_cast<int>(unit - '0');
    }
    if (unit >= 'a' && unit <= 'f') {
        return static_cast<int>(unit - 'a' + 10);
    }
    if (unit >= 'A' && unit <= 'F') {
        return static_cast<int>(unit - 'A' + 10);
    }
    return -1;
}

/// Hexadecimal text, in bytes or in UTF-16 units, as the bytes it stands for.
Status decodeHex(const std::string& text, bool utf16, std::string& bytes) {
    const std::size_t unitSize = utf16 ? 2 : 1;
    const std::size_t units = text.size() / unitSize;
    if (text.size() % unitSize != 0 || units % 2 != 0) {
        return failText(TextMessage::NotHexadecimal);
    }
    bytes.resize(units / 2);
    for (std::size_t index = 0; index < units; index += 2) {
        const auto unitAt = [&](std::size_t at) -> std::uint32_t {
            if (!utf16) {
                return static_cast<unsigned char>(text[at]);
            }
            char16_t unit;
            std::memcpy(&unit, text.data() + at * 2, sizeof unit);
            return unit;
        };
        const int high = hexDigit(unitAt(index));
        const int low = hexDigit(unitAt(index + 1));
        if (high < 0 || low < 0) {
            return failText(TextMessage::NotHexadecimal);
        }
        bytes[index / 2] = static_cast<char>(high * 16 + low);
    }
    return Status::Ok;
}

/// A column of the table, and how it takes part in the insert.
struct LoadColumn {
    std::u16string name;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT scale = 0;
    SQLLEN length = 0;
    /// An auto-incrementing column gets no parameter, and its field is passed over.
    bool takesPart = true;
    // For parameter arrays, chosen once.
    std::int32_t codePage = 0;
    SQLSMALLINT cType = SQL_C_CHAR;
    std::size_t elementSize = 0;
};

/// One value of a row as it goes to the driver.
struct RowValue {
    std::string bytes;
    bool isNull = true;
    SQLSMALLINT cType = SQL_C_CHAR;
};

/// A row's bytes in the data file: from its first byte to the first byte of the next row.
struct RowRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

enum class RowOutcome { Complete, Rejected, NoRow };

/// The connection works in the data file's code pages while the load runs, so that character fields need no
/// conversion as a rule.
class CodePageSwitch {
public:
    CodePageSwitch(BaseConnection& connection, std::int32_t fileCodePage)
        : connection_(connection), conversion_(connection.conversion), encodings_(connection.encodings) {
        if (fileCodePage == codePageUtf8 || fileCodePage == codePageUtf16Le) {
            connection.setWideCodePage(fileCodePage);
        } else {
            connection.conversion.applicationCodePage = fileCodePage;
        }
    }
    ~CodePageSwitch() {
        connection_.conversion = conversion_;
        connection_.encodings = encodings_;
    }
    CodePageSwitch(const CodePageSwitch&) = delete;
    CodePageSwitch& operator=(const CodePageSwitch&) = delete;

private:
    BaseConnection& connection_;
    ConversionSettings conversion_;
    ConnectionEncodings encodings_;
};

class GenericLoad {
public:
    GenericLoad(BaseConnection& connection, const BulkLoadRequest& request)
        : connection_(connection), request_(request), errors_(connection.errors()) {}

    Status run() {
        const std::size_t firstLogged = errors_.size();
        const Status status = catchOutOfMemory([&] { return load(); });
        return close(status, firstLogged);
    }

private:
    Status load() {
        RETURN_IF_FAILED(file_.openW(request_.dataFile, request_.descriptionFile, request_.logFile,
                                     request_.failedRowsFile, request_.readBufferSize, connection_.options.bulk));
        if (request_.startRow > 1) {
            RETURN_IF_FAILED(file_.skipRows(request_.startRow - 1));
        }
        if (request_.rowCount == 0) {
            return Status::Ok;
        }
        // A batch of no rows would leave no room for a row.
        batchSize_ = std::max<std::uint32_t>(1, std::min(request_.rowCount, connection_.options.bulk.batchSize));
        const CodePageSwitch codePages(connection_, file_.tableCodePage());
        RETURN_IF_FAILED(describeTable());
        RETURN_IF_FAILED(chooseColumns());
        RETURN_IF_FAILED(prepareInsert());
        bindParameterTypes();

        errorLimit_ = errors_.errorCount() + (request_.errorTolerance & toleranceBits);
        warningLimit_ = errors_.warningCount() + (request_.warningTolerance & toleranceBits);
        errors_.setRowNumberSource(&rowCounter_);
        errors_.setColumnNumberSource(&currentColumn_);
        const ScopeExit clearSources([&] {
            errors_.setRowNumberSource(nullptr);
            errors_.setColumnNumberSource(nullptr);
        });
        usesArrays_ = !rowByRow_ && insert_->getParamArrayMode() != ParamArrayMode::SetBySet;
        return usesArrays_ ? loadArrays() : loadRowByRow();
    }

    Status close(Status status, std::size_t firstLogged) {
        for (std::unique_ptr<BaseStatement>* statement : {&insert_, &metadata_}) {
            if (*statement != nullptr) {
                status = failed((*statement)->resetForReuse()) ? Status::Failed : status;
                statement->reset();
            }
        }
        writeBulkLogErrors(&file_.logFile(), firstLogged, errors_);
        // The reader counts a row at its first field; a row whose first field waits unused was not taken.
        const bool nextRowBegun = held_ && !held_->atEnd();
        const std::int64_t rowsRead = std::int64_t{file_.rowsRead()} - file_.rowsSkipped() - (nextRowBegun ? 1 : 0);
        ignoreOutcome(file_.writeLoadSummary(rowsRead, static_cast<std::int64_t>(rowsLoaded_)));
        if (failed(status) || rowsLoaded_ == 0) {
            return Status::Failed;
        }
        errors_.changeErrorsToWarnings();
        if (rowFailed_) {
            postLoadCondition(ErrorType::Warning, Error::GeneralWarning, RowsNotLoaded);
        }
        return Status::Ok;
    }

    // Set-up

    Status prepareMetadataQuery(BaseStatement& statement, std::u16string_view query) {
        if (statement.needsFullBulkPrepare()) {
            statement.origin = StatementOrigin::Prepared;
            return runToEnd(statement, [&] { return prepareText(statement, query); });
        }
        BaseSqlStringW text;
        RETURN_IF_FAILED(text.assign(query));
        if (connection_.driver.worksInUtf16) {
            return runToEnd(statement, [&] { return statement.prepareStatement(text); });
        }
        return runToEnd(statement, [&] { return statement.rewriteSqlNarrow(text); });
    }

    /// Learns the table's columns from a query that is described and never executed.
    Status describeTable() {
        metadata_ = connection_.createStatement();
        if (metadata_ == nullptr) {
            return Status::Failed;
        }
        RETURN_IF_FAILED(prepareMetadataQuery(*metadata_, u"SELECT * FROM " + request_.tableName));
        if (!metadata_->result.described) {
            RETURN_IF_FAILED(runToEnd(*metadata_, [&] { return metadata_->describeResultSet(); }));
        }
        metadata_->setFixedColumnSizes();
        return Status::Ok;
    }

    /// The code page in which a column's values are bound in arrays: its side files', else its own, else the file's.
    std::int32_t columnCodePage(const BulkColumnDescription* described) const {
        if (described != nullptr && !described->lobCodePageName.empty()) {
            return described->lobCodePage;
        }
        if (described != nullptr && described->sourceCodePage != 0) {
            return described->sourceCodePage;
        }
        return file_.tableCodePage();
    }

    Status chooseColumns() {
        const SQLUSMALLINT count = metadata_->result.columnCount;
        for (SQLUSMALLINT number = 1; number <= count; ++number) {
            const BaseIRDRecord& record = metadata_->ird().record(number);
            LoadColumn column{.name = record.name,
                              .sqlType = record.type,
                              .columnSize =
                                  static_cast<SQLULEN>(isSizedByLength(record.type) ? record.length : record.precision),
                              .scale = record.scale,
                              .length = record.length,
                              .takesPart = !record.flags.autoUnique};
            // The description's column at the table column's own place, which is the field that fills it.
            const BulkColumnDescription* described = file_.column(number);
            if (described != nullptr && described->length != 0 && described->length < column.columnSize &&
                !isLongType(column.sqlType)) {
                column.columnSize = described->length;
            }
            column.codePage = columnCodePage(described);
            if (column.takesPart) {
                ++parameterCount_;
                rowByRow_ = rowByRow_ || isLongType(column.sqlType) || column.columnSize > largestArrayColumn;
            }
            columns_.push_back(std::move(column));
        }
        rowByRow_ = rowByRow_ || connection_.options.bulk.protocol == rowByRowProtocol;
        if (parameterCount_ == 0) {
            postLoadCondition(ErrorType::Error, Error::General, NoInsertableColumn);
            return Status::Failed;
        }
        return Status::Ok;
    }

    Status quotedName(std::u16string_view name, std::u16string& text) {
        std::uint16_t quote = 0;
        RETURN_IF_FAILED(connection_.getInfoSmallInt(SQL_IDENTIFIER_QUOTE_CHAR, quote));
        if (quote == 0 || quote == u' ') {
            text += name;
            return Status::Ok;
        }
        // A quote character inside the name is doubled, so that the name stays one identifier.
        text += static_cast<char16_t>(quote);
        for (const char16_t character : name) {
            text += character;
            if (character == quote) {
                text += character;
            }
        }
        text += static_cast<char16_t>(quote);
        return Status::Ok;
    }

    Status insertText(std::u16string& text) {
        text = u"INSERT INTO " + request_.tableName;
        if (parameterCount_ != columns_.size()) {
            text += u" (";
            bool first = true;
            for (const LoadColumn& column : columns_) {
                if (column.takesPart) {
                    text += first ? u"" : u", ";
                    first = false;
                    RETURN_IF_FAILED(quotedName(column.name, text));
                }
            }
            text += u")";
        }
        text += u" VALUES (";
        for (std::size_t index = 0; index < parameterCount_; ++index) {
            text += index == 0 ? u"?" : u",?";
        }
        text += u")";
        return Status::Ok;
    }

    Status prepareInsert() {
        std::u16string text;
        RETURN_IF_FAILED(insertText(text));
        insert_ = connection_.createStatement();
        if (insert_ == nullptr) {
            return Status::Failed;
        }
        insert_->origin = StatementOrigin::Prepared;
        RETURN_IF_FAILED(runToEnd(*insert_, [&] { return prepareText(*insert_, text); }));
        insert_->apd().ensureRecord(parameterCount_);
        insert_->ipd().ensureRecord(parameterCount_);
        return Status::Ok;
    }

    void bindParameterTypes() {
        SQLUSMALLINT number = 0;
        for (const LoadColumn& column : columns_) {
            if (!column.takesPart) {
                continue;
            }
            BaseIPDRecord& parameter = insert_->ipd().record(++number);
            parameter.setType(column.sqlType);
            parameter.length = parameter.boundColumnSize =
                isSizedByLength(column.sqlType) ? static_cast<SQLLEN>(column.columnSize) : 0;
            parameter.setPrecision(static_cast<SQLSMALLINT>(
                std::min<SQLULEN>(column.columnSize, std::numeric_limits<SQLSMALLINT>::max())));
            parameter.setScale(column.scale);
            parameter.parameterType = parameter.effectiveParameterType = SQL_PARAM_INPUT;
            parameter.validated = false;
            const SQLLEN cap = static_cast<SQLLEN>(connection_.options.defaultLongDataBuffLen);
            parameter.octetLength =
                connection_.driver.unlimitedLongDataLength ? column.length : std::min(column.length, cap);
            BaseAXDRecord& binding = insert_->apd().record(number);
            binding.setType(SQL_C_CHAR);
            binding.octetLength = static_cast<SQLLEN>(connection_.options.bulk.readBufferKilobytes) * 1024;
        }
        insert_->apd().onBindingChanged();
    }

    // Reading rows

    Status nextField(BulkField& field) {
        if (held_) {
            field = *held_;
            held_.reset();
            return Status::Ok;
        }
        field = {};
        return file_.readField(field);
    }

    /// Reads the remaining pieces of a field and forgets them.
    Status passOver(BulkField& field) {
        while (field.continued) {
            RETURN_IF_FAILED(file_.readField(field));
        }
        return Status::Ok;
    }

    /// Takes the pieces of a field whole. `tooLong` tells of a value past the limit, which is then cut there.
    Status gather(BulkField& field, std::string& raw, bool& tooLong) {
        raw.clear();
        tooLong = false;
        for (;;) {
            if (!field.isNull && field.length != 0) {
                const std::size_t room = gatheredValueLimit - std::min(raw.size(), gatheredValueLimit);
                tooLong = tooLong || field.length > room;
                raw.append(reinterpret_cast<const char*>(field.data), std::min(field.length, room));
            }
            if (!field.continued) {
                return Status::Ok;
            }
            RETURN_IF_FAILED(file_.readField(field));
        }
    }

    /// The C type of a value: per column for arrays, per field one by one.
    SQLSMALLINT cTypeFor(const LoadColumn& column, std::int32_t fieldCodePage) const {
        if (usesArrays_) {
            return column.cType;
        }
        if (isBinaryColumn(column.sqlType) || fieldCodePage == bulkRawCodePage) {
            return SQL_C_BINARY;
        }
        return fieldCodePage == connection_.conversion.applicationCodePage ? SQL_C_CHAR : SQL_C_WCHAR;
    }

    /// Brings the bytes of a field into the form of its parameter. A failure fails only the row.
    Status convertValue(const std::string& raw, std::int32_t fieldCodePage, RowValue& value) {
        if (value.cType == SQL_C_BINARY) {
            if (fieldCodePage == bulkRawCodePage) {
                value.bytes = raw;
                return Status::Ok;
            }
            return decodeHex(raw, fieldCodePage == codePageUtf16Le, value.bytes);
        }
        const std::int32_t target = value.cType == SQL_C_WCHAR ? connection_.conversion.wideCodePage
                                                               : connection_.conversion.applicationCodePage;
        if (fieldCodePage == target || fieldCodePage == bulkRawCodePage) {
            value.bytes = raw;
            return Status::Ok;
        }
        ZoICUHandleCache& cache = connection_.converterCache();
        std::u16string text;
        RETURN_IF_FAILED(newUtf16FromText(cache, fieldCodePage, bytesOf(raw.data(), raw.size()), text));
        if (target == codePageUtf16Le) {
            value.bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
            return Status::Ok;
        }
        return newTextFromUtf16(cache, text, target, value.bytes);
    }

    /// Reads the value of parameter `number` from its first piece on. `rejected` tells that the value failed its
    /// row, which the reader has then given up, leaving the next row's first field held.
    Status takeValue(const LoadColumn& column, SQLUSMALLINT number, BulkField& field, bool& rejected) {
        RowValue& value = values_[number - 1U];
        value.isNull = field.isNull && !field.continued;
        value.cType = cTypeFor(column, field.codePage);
        value.bytes.clear();
        if (!usesArrays_ && goesInPieces(column, field, value.cType)) {
            return streamValue(number, field, value.cType, rejected);
        }
        const std::int32_t fieldCodePage = field.codePage;
        bool tooLong = false;
        RETURN_IF_FAILED(gather(field, raw_, tooLong));
        if (tooLong && usesArrays_) {
            postError(Error::StringRightTruncated);
            return reject(field, rejected);
        }
        if (tooLong) {
            // One by one a value is gathered whole; beyond the limit it is cut under ODBC 2, and fails the load.
            if (!connection_.conversion.odbc2) {
                return fail(Error::StringRightTruncated);
            }
            warn(Error::DataTruncated);
        }
        if (!value.isNull && failed(convertValue(raw_, fieldCodePage, value))) {
            return reject(field, rejected);
        }
        if (!usesArrays_) {
            return sendWhole(number, field, rejected);
        }
        if (value.isNull || value.bytes.size() <= column.elementSize) {
            return Status::Ok;
        }
        postError(Error::StringRightTruncated);
        return reject(field, rejected);
    }

    // One row at a time each value goes to the driver as soon as it is read.

    /// A long field goes on in pieces when the driver takes them and none needs converting.
    bool goesInPieces(const LoadColumn& column, const BulkField& field, SQLSMALLINT cType) const {
        if (!field.continued || !connection_.driver.takesCharacterDataInPieces ||
            !(isCharacterType(column.sqlType) || isBinaryColumn(column.sqlType))) {
            return false;
        }
        if (cType == SQL_C_BINARY) {
            return field.codePage == bulkRawCodePage;
        }
        const ConversionSettings& settings = connection_.conversion;
        return field.codePage == (cType == SQL_C_WCHAR ? settings.wideCodePage : settings.applicationCodePage);
    }

    /// Hands a value over, whole or as one piece. The driver may be told its length as the parameter's.
    Status send(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
        BaseIPDRecord& parameter = insert_->ipd().record(number);
        if (length >= 0 && insert_->isLongDataParam(parameter, mode)) {
            parameter.octetLength = length;
        }
        const ErrorMark mark;
        const Status status = insert_->sendParameters(number, data, length, mode);
        linkLost_ = failed(status) && lostLink(mark);
        return status;
    }

    void bindCType(SQLUSMALLINT number, SQLSMALLINT cType) { insert_->apd().record(number).setType(cType); }

    Status sendWhole(SQLUSMALLINT number, BulkField& field, bool& rejected) {
        const RowValue& value = values_[number - 1U];
        bindCType(number, value.cType);
        const SQLLEN length = value.isNull ? SQL_NULL_DATA : static_cast<SQLLEN>(value.bytes.size());
        if (succeeded(send(number, value.isNull ? nullptr : value.bytes.data(), length, SendMode::WholeValue))) {
            return Status::Ok;
        }
        return linkLost_ ? Status::Failed : reject(field, rejected);
    }

    Status streamValue(SQLUSMALLINT number, BulkField& field, SQLSMALLINT cType, bool& rejected) {
        bindCType(number, cType);
        for (SendMode mode = SendMode::FirstPiece;; mode = SendMode::NextPiece) {
            if (failed(send(number, field.data, static_cast<SQLLEN>(field.length), mode))) {
                return linkLost_ ? Status::Failed : reject(field, rejected);
            }
            if (!field.continued) {
                break;
            }
            RETURN_IF_FAILED(file_.readField(field));
        }
        if (failed(send(number, nullptr, 0, SendMode::EndOfValue))) {
            return linkLost_ ? Status::Failed : reject(field, rejected);
        }
        return Status::Ok;
    }

    /// The columns that a short row lacks are NULL.
    Status sendNulls(std::size_t fromParameter) {
        for (std::size_t index = fromParameter; index < parameterCount_; ++index) {
            const auto number = static_cast<SQLUSMALLINT>(index + 1);
            bindCType(number, SQL_C_CHAR);
            RETURN_IF_FAILED(send(number, nullptr, SQL_NULL_DATA, SendMode::WholeValue));
        }
        return Status::Ok;
    }

    /// Gives up the row that is being read: the reader copies it into the failed-rows file, and the driver forgets
    /// the values that it has taken of it.
    Status reject(BulkField& field, bool& rejected) {
        rejected = true;
        rowFailed_ = true;
        RETURN_IF_FAILED(file_.rejectRow(field));
        held_ = field;
        return usesArrays_ ? Status::Ok : insert_->resetParameters(false);
    }

    bool toleranceExceeded() {
        if (errors_.errorCount() > errorLimit_) {
            postLoadCondition(ErrorType::Error, Error::General, TooManyErrors);
            return true;
        }
        if (errors_.warningCount() > warningLimit_) {
            postLoadCondition(ErrorType::Error, Error::General, TooManyWarnings);
            return true;
        }
        return false;
    }

    void setNull(std::size_t fromParameter) {
        for (std::size_t index = fromParameter; index < values_.size(); ++index) {
            values_[index].isNull = true;
            values_[index].bytes.clear();
        }
    }

    /// After the row's last column: reads over surplus fields up to the first field of the next row, which is held,
    /// and learns where the row ends.
    Status readToNextRow(std::uint32_t lastColumn) {
        BulkField field;
        for (;;) {
            RETURN_IF_FAILED(file_.readField(field));
            if (field.atEnd() || file_.currentColumn() <= lastColumn) {
                break;
            }
            if (!warnedSurplus_) {
                warnedSurplus_ = true;
                postLoadCondition(ErrorType::Warning, Error::GeneralWarning, SurplusFields);
            }
            RETURN_IF_FAILED(passOver(field));
        }
        range_.end = file_.rowStart();
        endOfData_ = field.atEnd();
        held_ = field;
        return Status::Ok;
    }

    /// Reads one row into `values_`.
    Status readRow(RowOutcome& outcome) {
        values_.resize(parameterCount_);
        SQLUSMALLINT number = 0;
        std::uint32_t lastColumn = 0;
        for (std::size_t index = 0; index < columns_.size(); ++index) {
            const LoadColumn& column = columns_[index];
            currentColumn_ = index + 1;
            BulkField field;
            RETURN_IF_FAILED(nextField(field));
            if (field.atEnd() && index == 0) {
                endOfData_ = true;
                outcome = RowOutcome::NoRow;
                return Status::Ok;
            }
            if (index == 0) {
                range_.start = file_.rowStart();
            }
            if (field.atEnd() || file_.currentColumn() <= lastColumn) {
                // The row was short: the rest of its columns are NULL, and the field begins the next row.
                setNull(number);
                range_.end = file_.rowStart();
                endOfData_ = field.atEnd();
                held_ = field;
                outcome = RowOutcome::Complete;
                if (!usesArrays_ && failed(sendNulls(number))) {
                    RETURN_IF_FAILED(linkLost_ ? Status::Failed : insert_->resetParameters(false));
                    RETURN_IF_FAILED(copyRow(range_));
                    outcome = RowOutcome::Rejected;
                }
                return Status::Ok;
            }
            lastColumn = file_.currentColumn();
            if (!column.takesPart) {
                RETURN_IF_FAILED(passOver(field));
            } else {
                bool rejected = false;
                RETURN_IF_FAILED(takeValue(column, ++number, field, rejected));
                if (rejected) {
                    outcome = RowOutcome::Rejected;
                    stopped_ = toleranceExceeded();
                    return Status::Ok;
                }
            }
            if (toleranceExceeded()) {
                // The row is not inserted: it goes to the failed-rows file whole, and the load ends.
                stopped_ = true;
                bool rejected = false;
                RETURN_IF_FAILED(reject(field, rejected));
                outcome = RowOutcome::Rejected;
                return Status::Ok;
            }
        }
        RETURN_IF_FAILED(readToNextRow(lastColumn));
        outcome = RowOutcome::Complete;
        return Status::Ok;
    }

    // Inserting

    /// Whether a failed execution lost the link, after which nothing more can be loaded.
    bool lostLink(const ErrorMark& mark) const {
        return connection_.session.dead || containsCondition(mark.since(), Error::LinkFailure);
    }

    /// Executes the statement with the arrays as they are bound.
    Status executeArrays(bool& succeededNow) {
        const ErrorMark mark;
        currentColumn_ = 0;
        ExecutionOutcome outcome;
        succeededNow = succeeded(runToEnd(*insert_, [&] { return executePrepared(*insert_, 0, outcome); }));
        if (insert_->state() == StatementState::CursorOpen) {
            ignoreOutcome(insert_->closeResults());
        }
        if (!succeededNow && lostLink(mark)) {
            return Status::Failed;
        }
        return insert_->resetParameters(false);
    }

    Status copyRow(const RowRange& range) {
        rowFailed_ = true;
        return file_.copyToFailedRows(range.start, range.end);
    }

    /// Runs the insert with the values that the driver has taken.
    Status insertRow() {
        RETURN_IF_FAILED(connection_.beginTransactionIfNeeded());
        insert_->execution.arrayMode = ParamArrayMode::SetBySet;
        insert_->execution.setIndex = 0;
        currentColumn_ = 0;
        const ErrorMark mark;
        const bool inserted = succeeded(runToEnd(*insert_, [&] { return insert_->executeStatement(); }));
        if (insert_->state() == StatementState::CursorOpen) {
            ignoreOutcome(insert_->closeResults());
        }
        if (!inserted && lostLink(mark)) {
            return Status::Failed;
        }
        RETURN_IF_FAILED(insert_->resetParameters(false));
        if (!inserted) {
            return copyRow(range_);
        }
        ++rowsLoaded_;
        return Status::Ok;
    }

    bool isDone() const { return stopped_ || endOfData_ || rowCounter_ >= request_.rowCount; }

    Status loadRowByRow() {
        while (!isDone()) {
            RowOutcome outcome = RowOutcome::NoRow;
            RETURN_IF_FAILED(readRow(outcome));
            if (outcome == RowOutcome::NoRow) {
                break;
            }
            if (outcome == RowOutcome::Complete) {
                RETURN_IF_FAILED(insertRow());
            }
            ++rowCounter_;
            stopped_ = stopped_ || toleranceExceeded();
        }
        return Status::Ok;
    }

    // Parameter arrays

    /// Element sizes, C types and buffers of the arrays, bound column-wise.
    void bindArrays() {
        SQLUSMALLINT number = 0;
        arrays_.resize(parameterCount_);
        ZoICUHandleCache& cache = connection_.converterCache();
        for (LoadColumn& column : columns_) {
            if (!column.takesPart) {
                continue;
            }
            const ConversionSettings& settings = connection_.conversion;
            if (isBinaryColumn(column.sqlType)) {
                column.cType = SQL_C_BINARY;
                column.elementSize = static_cast<std::size_t>(column.columnSize);
            } else {
                column.cType = column.codePage == settings.applicationCodePage ? SQL_C_CHAR : SQL_C_WCHAR;
                const std::int32_t bound =
                    column.cType == SQL_C_CHAR ? settings.applicationCodePage : settings.wideCodePage;
                const std::size_t widest = std::max<std::size_t>(cache.getCharSizes(bound).maximum, 1);
                column.elementSize = longestValueText(column.sqlType, column.columnSize) * widest;
            }
            column.elementSize = std::max<std::size_t>(column.elementSize, 1);
            if (column.elementSize > 8) {
                column.elementSize = (column.elementSize + 3) / 4 * 4;
            }
            ParameterArray& array = arrays_[number];
            array.data.assign((column.elementSize * batchSize_ + 7) / 8 * 8, std::byte{0});
            array.lengths.assign(batchSize_, SQL_NULL_DATA);
            BaseAXDRecord& binding = insert_->apd().record(++number);
            binding.setType(column.cType);
            binding.dataPtr = array.data.data();
            binding.octetLength = static_cast<SQLLEN>(column.elementSize);
            binding.octetLengthPtr = binding.indicatorPtr = array.lengths.data();
        }
        insert_->apd().bindType = SQL_BIND_BY_COLUMN;
        insert_->apd().onBindingChanged();
    }

    void placeRow(std::size_t row) {
        for (std::size_t index = 0; index < parameterCount_; ++index) {
            const RowValue& value = values_[index];
            ParameterArray& array = arrays_[index];
            const std::size_t elementSize = static_cast<std::size_t>(insert_->apd().record(index + 1).octetLength);
            if (value.isNull) {
                array.lengths[row] = SQL_NULL_DATA;
                continue;
            }
            std::memcpy(array.data.data() + row * elementSize, value.bytes.data(), value.bytes.size());
            array.lengths[row] = static_cast<SQLLEN>(value.bytes.size());
        }
    }

    /// Executes the rows of the batch. Rows that fail are copied into the failed-rows file where they can be told.
    Status executeBatch() {
        const std::size_t rows = batch_.size();
        if (rows == 0) {
            return Status::Ok;
        }
        statuses_.assign(rows, SQL_PARAM_UNUSED);
        insert_->apd().arraySize = rows;
        insert_->ipd().arrayStatusPtr = statuses_.data();
        const ScopeExit forgetStatuses([&] { insert_->ipd().arrayStatusPtr = nullptr; });
        bool inserted = false;
        RETURN_IF_FAILED(executeArrays(inserted));
        const std::vector<RowRange> batch = std::exchange(batch_, {});
        if (!inserted) {
            for (const RowRange& range : batch) {
                RETURN_IF_FAILED(copyRow(range));
            }
            return Status::Ok;
        }
        SQLLEN count = static_cast<SQLLEN>(rows);
        const ErrorMark mark;
        if (failed(insert_->getRowCount(count))) {
            mark.removeSince();
            count = static_cast<SQLLEN>(rows);
        }
        if (count < 0 || count > static_cast<SQLLEN>(rows)) {
            count = static_cast<SQLLEN>(rows);
        }
        rowsLoaded_ += static_cast<std::size_t>(count);
        if (static_cast<std::size_t>(count) < rows) {
            rowFailed_ = true;
            // Rows that the driver marks as failed are known; others that it left out cannot be told.
            for (std::size_t row = 0; row < rows; ++row) {
                if (statuses_[row] == SQL_PARAM_ERROR) {
                    RETURN_IF_FAILED(copyRow(batch[row]));
                }
            }
        }
        return Status::Ok;
    }

    Status loadArrays() {
        bindArrays();
        while (!isDone()) {
            RowOutcome outcome = RowOutcome::NoRow;
            RETURN_IF_FAILED(readRow(outcome));
            if (outcome == RowOutcome::NoRow) {
                break;
            }
            if (outcome == RowOutcome::Complete) {
                placeRow(batch_.size());
                batch_.push_back(range_);
            }
            ++rowCounter_;
            if (batch_.size() == batchSize_) {
                RETURN_IF_FAILED(executeBatch());
            }
            stopped_ = stopped_ || toleranceExceeded();
        }
        // An exceeded tolerance ends the load as the end of the data would: the rows taken so far still go.
        RETURN_IF_FAILED(executeBatch());
        if (!stopped_) {
            ignoreOutcome(toleranceExceeded());
        }
        return Status::Ok;
    }

    struct ParameterArray {
        std::vector<std::byte> data;
        std::vector<SQLLEN> lengths;
    };

    BaseConnection& connection_;
    const BulkLoadRequest& request_;
    BaseErrorList& errors_;
    BulkLoadFile file_;
    std::unique_ptr<BaseStatement> metadata_;
    std::unique_ptr<BaseStatement> insert_;
    std::vector<LoadColumn> columns_;
    std::size_t parameterCount_ = 0;
    bool rowByRow_ = false;
    bool usesArrays_ = false;
    std::uint32_t batchSize_ = 1;
    /// The last value handed over met a lost link.
    bool linkLost_ = false;

    std::size_t errorLimit_ = 0;
    std::size_t warningLimit_ = 0;
    /// The diagnostics of a row carry this plus 1: rows taken from the start row on.
    std::size_t rowCounter_ = 0;
    std::size_t currentColumn_ = 0;
    std::size_t rowsLoaded_ = 0;
    bool rowFailed_ = false;
    bool endOfData_ = false;
    bool stopped_ = false;
    bool warnedSurplus_ = false;

    std::optional<BulkField> held_;
    std::string raw_;
    std::vector<RowValue> values_;
    RowRange range_;
    std::vector<ParameterArray> arrays_;
    std::vector<RowRange> batch_;
    std::vector<SQLUSMALLINT> statuses_;
};

Status utf16Text(BaseConnection& connection, const char* text, std::optional<std::u16string>& converted) {
    if (text == nullptr) {
        return Status::Ok;
    }
    return connection.newUtf16FromApplicationText(text, converted.emplace());
}

} // namespace

Status loadTableWithInserts(BaseConnection& connection, const BulkLoadRequest& request) {
    return GenericLoad(connection, request).run();
}

Status loadTableWithInsertsNarrow(BaseConnection& connection, const NarrowBulkLoadRequest& request) {
    std::optional<std::u16string> tableName;
    std::optional<std::u16string> dataFile;
    BulkLoadRequest wide{.errorTolerance = request.errorTolerance,
                         .warningTolerance = request.warningTolerance,
                         .startRow = request.startRow,
                         .rowCount = request.rowCount,
                         .readBufferSize = request.readBufferSize};
    RETURN_IF_FAILED(utf16Text(connection, request.tableName, tableName));
    RETURN_IF_FAILED(utf16Text(connection, request.dataFile, dataFile));
    RETURN_IF_FAILED(utf16Text(connection, request.descriptionFile, wide.descriptionFile));
    RETURN_IF_FAILED(utf16Text(connection, request.logFile, wide.logFile));
    RETURN_IF_FAILED(utf16Text(connection, request.failedRowsFile, wide.failedRowsFile));
    if (!tableName || !dataFile) {
        return fail(Error::InvalidNullPointer);
    }
    wide.tableName = std::move(*tableName);
    wide.dataFile = std::move(*dataFile);
    return loadTableWithInserts(connection, wide);
}

} // namespace vantorel
