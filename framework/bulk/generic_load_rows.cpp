#include "framework/bulk/generic_load_work.h"

#include "framework/convert/data_types.h"
#include "framework/convert/text_conversion.h"
#include "framework/execute/execute_core.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/handle_cache.h"
#include "support/text/hex.h"
#include "support/text/messages.h"

#include <algorithm>

// Reading the rows of a generic load, turning fields into parameter values, and inserting one row at a time.

namespace vantorel {

using enum BulkMessage;

namespace {

/// The most that a value gathered whole may hold.
constexpr std::size_t gatheredValueLimit = 10 * 1048576;

/// Hexadecimal text, in bytes or in UTF-16 units, as the bytes it stands for.
Status decodeHex(const std::string& text, bool utf16, std::string& bytes) {
    const std::size_t unitSize = utf16 ? 2 : 1;
    const std::size_t units = text.size() / unitSize;
    if (text.size() % unitSize != 0 || units % 2 != 0) {
        return failText(TextMessage::NotHexadecimal);
    }
    bytes.resize(units / 2);
    const ByteSpan target = writableBytesOf(bytes.data(), bytes.size());
    if (!utf16) {
        return dehexify(target, text);
    }
    // The field need not be aligned for UTF-16.
    std::u16string wide(units, u'\0');
    copyBytes(wide.data(), bytesOf(text.data(), text.size()));
    return wideDehexify(target, wide);
}

} // namespace

Status GenericLoad::nextField(BulkField& field) {
    if (held_) {
        field = *held_;
        held_.reset();
        return Status::Ok;
    }
    field = {};
    return file_.readField(field);
}

/// Reads the remaining pieces of a field and forgets them.
Status GenericLoad::passOver(BulkField& field) {
    while (field.continued) {
        RETURN_IF_FAILED(file_.readField(field));
    }
    return Status::Ok;
}

/// Takes the pieces of a field whole. `tooLong` tells of a value past the limit, which is then cut there.
Status GenericLoad::gather(BulkField& field, std::string& raw, bool& tooLong) {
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
SQLSMALLINT GenericLoad::cTypeFor(const LoadColumn& column, std::int32_t fieldCodePage) const {
    if (usesArrays_) {
        return column.cType;
    }
    if (isBinaryColumn(column.sqlType) || fieldCodePage == bulkRawCodePage) {
        return SQL_C_BINARY;
    }
    return fieldCodePage == connection_.conversion.applicationCodePage ? SQL_C_CHAR : SQL_C_WCHAR;
}

/// Brings the bytes of a field into the form of its parameter. A failure fails only the row.
Status GenericLoad::convertValue(const std::string& raw, std::int32_t fieldCodePage, RowValue& value) {
    if (value.cType == SQL_C_BINARY) {
        if (fieldCodePage == bulkRawCodePage) {
            value.bytes = raw;
            return Status::Ok;
        }
        return decodeHex(raw, fieldCodePage == codePageUtf16Le, value.bytes);
    }
    const std::int32_t target =
        value.cType == SQL_C_WCHAR ? connection_.conversion.wideCodePage : connection_.conversion.applicationCodePage;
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
Status GenericLoad::takeValue(const LoadColumn& column, SQLUSMALLINT number, BulkField& field, bool& rejected) {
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

/// A long field goes on in pieces when the driver takes them and none needs converting.
bool GenericLoad::goesInPieces(const LoadColumn& column, const BulkField& field, SQLSMALLINT cType) const {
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
Status GenericLoad::send(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    BaseIPDRecord& parameter = insert_->ipd().record(number);
    if (length >= 0 && insert_->isLongDataParam(parameter, mode)) {
        parameter.octetLength = length;
    }
    const ErrorMark mark;
    const Status status = insert_->sendParameters(number, data, length, mode);
    linkLost_ = failed(status) && lostLink(mark);
    return status;
}

Status GenericLoad::sendWhole(SQLUSMALLINT number, BulkField& field, bool& rejected) {
    const RowValue& value = values_[number - 1U];
    bindCType(number, value.cType);
    const SQLLEN length = value.isNull ? SQL_NULL_DATA : static_cast<SQLLEN>(value.bytes.size());
    if (succeeded(send(number, value.isNull ? nullptr : value.bytes.data(), length, SendMode::WholeValue))) {
        return Status::Ok;
    }
    return linkLost_ ? Status::Failed : reject(field, rejected);
}

Status GenericLoad::streamValue(SQLUSMALLINT number, BulkField& field, SQLSMALLINT cType, bool& rejected) {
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
Status GenericLoad::sendNulls(std::size_t fromParameter) {
    for (std::size_t index = fromParameter; index < parameterCount_; ++index) {
        const auto number = static_cast<SQLUSMALLINT>(index + 1);
        bindCType(number, SQL_C_CHAR);
        RETURN_IF_FAILED(send(number, nullptr, SQL_NULL_DATA, SendMode::WholeValue));
    }
    return Status::Ok;
}

/// Gives up the row that is being read: the reader copies it into the failed-rows file, and the driver forgets
/// the values that it has taken of it.
Status GenericLoad::reject(BulkField& field, bool& rejected) {
    rejected = true;
    rowFailed_ = true;
    RETURN_IF_FAILED(file_.rejectRow(field));
    held_ = field;
    return usesArrays_ ? Status::Ok : insert_->resetParameters(false);
}

bool GenericLoad::toleranceExceeded() {
    if (errors_.errorCount() > errorLimit_) {
        postBulkCondition(ErrorType::Error, Error::General, TooManyErrors);
        return true;
    }
    if (errors_.warningCount() > warningLimit_) {
        postBulkCondition(ErrorType::Error, Error::General, TooManyWarnings);
        return true;
    }
    return false;
}

void GenericLoad::setNull(std::size_t fromParameter) {
    for (std::size_t index = fromParameter; index < values_.size(); ++index) {
        values_[index].isNull = true;
        values_[index].bytes.clear();
    }
}

/// After the row's last column: reads over surplus fields up to the first field of the next row, which is held,
/// and learns where the row ends.
Status GenericLoad::readToNextRow(std::uint32_t lastColumn) {
    BulkField field;
    for (;;) {
        RETURN_IF_FAILED(file_.readField(field));
        if (field.atEnd() || file_.currentColumn() <= lastColumn) {
            break;
        }
        if (!warnedSurplus_) {
            warnedSurplus_ = true;
            postBulkCondition(ErrorType::Warning, Error::GeneralWarning, SurplusFields);
        }
        RETURN_IF_FAILED(passOver(field));
    }
    range_.end = file_.rowStart();
    endOfData_ = field.atEnd();
    held_ = field;
    return Status::Ok;
}

/// Reads one row into `values_`.
Status GenericLoad::readRow(RowOutcome& outcome) {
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

/// Whether a failed execution lost the link, after which nothing more can be loaded.
bool GenericLoad::lostLink(const ErrorMark& mark) const {
    return connection_.session.dead || containsCondition(mark.since(), Error::LinkFailure);
}

Status GenericLoad::copyRow(const RowRange& range) {
    rowFailed_ = true;
    return file_.copyToFailedRows(range.start, range.end);
}

/// Runs the insert with the values that the driver has taken.
Status GenericLoad::insertRow() {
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

Status GenericLoad::loadRowByRow() {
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
} // namespace vantorel
