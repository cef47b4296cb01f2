/*
 * Compares a description file with the columns of a table and hands the application its findings
 * as lines of text. The entry point runs a Validation inside the connection's API wrapper, and
 * run() takes fixed steps: arguments, message buffer, description, comparison, delivery. The
 * table's columns come from preparing a query on it, so no row is read. Findings gather in one
 * message buffer, while a line that cannot be written leaves its error on the connection's list;
 * the result is drawn from both.
 */
#include "framework/bulk/bulk_validation.h"

#include "framework/bulk/bulk_entry.h"
#include "framework/bulk/bulk_files.h"
#include "framework/bulk/bulk_table_name.h"
#include "framework/bulk/column_compatibility.h"
#include "framework/convert/text_conversion.h"
#include "framework/diag/errors.h"
#include "framework/execute/execute_core.h"
#include "framework/statement/statement.h"
#include "support/codepage/code_pages.h"

#include <cstring>
#include <optional>

namespace vantorel {
namespace {

using enum BulkMessage;

/// Whether the wide texts of the connection are UTF-16 in units of SQLWCHAR.
bool hasUtf16WideText(const BaseConnection& connection) {
    // Both tests are needed because callers cast between SQLWCHAR and char16_t on the strength of
    // this answer.
    return isUtf16CodePage(connection.conversion.wideCodePage) && connection.encodings.wideUnitSize == sizeof(SQLWCHAR);
}

ByteView bytesBeforeNul(const char* text) {
    return bytesOf(text, std::strlen(text));
}

/// An argument in UTF-16, from whichever of its two forms was given; nothing when neither was.
Status utf16Argument(BaseConnection& connection, const char* narrow, const SQLWCHAR* wide,
                     std::optional<std::u16string>& text) {
    // The wide form wins when both are given. Wide text of another kind is taken further down as
    // bytes and converted from the wide code page.
    if (wide != nullptr && hasUtf16WideText(connection)) {
        const auto* units = reinterpret_cast<const char16_t*>(wide);
        text.emplace(units, std::char_traits<char16_t>::length(units));
        return Status::Ok;
    }
    const char* bytes = wide != nullptr ? reinterpret_cast<const char*>(wide) : narrow;
    // Succeeds and leaves `text` without a value. The callers dereference it unchecked, which
    // holds because checkArguments() has refused a request with neither form.
    if (bytes == nullptr) {
        return Status::Ok;
    }
    const std::int32_t codePage =
        wide != nullptr ? connection.conversion.wideCodePage : connection.conversion.applicationCodePage;
    return newUtf16FromText(connection.converterCache(), codePage, bytesBeforeNul(bytes), text.emplace());
}

class Validation {
public:
    Validation(BaseConnection& connection, const BulkValidationRequest& request)
        : connection_(connection), request_(request) {}

    Status run() {
        // Has to come first: prepareBuffer() turns the length into an unsigned capacity and writes
        // a terminator through the caller's pointer.
        RETURN_IF_FAILED(checkArguments());
        RETURN_IF_FAILED(prepareBuffer());
        RETURN_IF_FAILED(utf16Argument(connection_, request_.descriptionFile, request_.descriptionFileW, description_));
        // As for a load, an empty name is no description, which describes no column.
        if (!description_->empty()) {
            RETURN_IF_FAILED(readBulkDescription(*description_, columns_));
        }
        statement_ = connection_.createStatement();
        if (statement_ == nullptr) {
            return Status::Failed;
        }
        // A failed comparison does not return at once, because the statement must still be reset
        // and the count and the lines found so far must still reach the application.
        bool hasError = failed(compare());
        // The reset stands to the left of `||` so that it also runs after a failed comparison.
        hasError = failed(statement_->resetForReuse()) || hasError;
        statement_.reset();
        *request_.messageCount = static_cast<SQLINTEGER>(buffer_.count);
        if (failed(deliverMessages())) {
            return Status::Failed;
        }
        if (hasError) {
            if (reportsFailure_) {
                postBulkCondition(ErrorType::Error, Error::General, ValidationFailed);
            }
            return Status::Failed;
        }
        if (!bufferIsEmpty()) {
            postBulkCondition(ErrorType::Warning, Error::GeneralWarning, ValidationWarnings);
        }
        return Status::Ok;
    }

private:
    // Sets the count to 0 before any test can fail, so a caller that passed the pointer reads a
    // defined value after an argument error. The length is tested ahead of the pointers: length 0
    // with a null buffer reports truncation, not a null pointer.
    Status checkArguments() {
        if (request_.messageCount != nullptr) {
            *request_.messageCount = 0;
        }
        if (request_.bufferLength <= 0) {
            return fail(Error::StringRightTruncated);
        }
        const bool hasBuffer = request_.messages != nullptr || request_.messagesW != nullptr;
        const bool hasDescription = request_.descriptionFile != nullptr || request_.descriptionFileW != nullptr;
        const bool hasTable = request_.tableName != nullptr || request_.tableNameW != nullptr;
        if (!hasBuffer || request_.messageCount == nullptr || !hasDescription || !hasTable) {
            return fail(Error::InvalidNullPointer);
        }
        return Status::Ok;
    }

    // Starts the text with a terminator, since formatBulkMessage() finds the place for the next
    // line by searching for it.
    Status prepareBuffer() {
        buffer_.capacity = static_cast<std::size_t>(request_.bufferLength);
        if (request_.messagesW == nullptr) {
            buffer_.narrow = request_.messages;
            buffer_.narrow[0] = '\0';
        } else if (hasUtf16WideText(connection_)) {
            buffer_.wide = reinterpret_cast<char16_t*>(request_.messagesW);
            buffer_.wide[0] = u'\0';
        } else {
            // The lines are gathered in UTF-16 and brought into the wide code page at the end.
            workBuffer_.assign(buffer_.capacity, u'\0');
            // The capacity is at least 1 here, so the work buffer is not empty; deliverMessages()
            // takes that as the sign that a conversion is due.
            buffer_.wide = workBuffer_.data();
            reinterpret_cast<char*>(request_.messagesW)[0] = '\0';
        }
        return Status::Ok;
    }

    bool bufferIsEmpty() const {
        if (request_.messagesW == nullptr) {
            return request_.messages[0] == '\0';
        }
        return buffer_.wide[0] == u'\0';
    }

    /// Fails when the description cannot be loaded into the table as it stands.
    Status compare() {
        if (columns_.columns.empty()) {
            // When even this line does not fit, its own error is already on the list, and run()
            // then adds no general one.
            reportsFailure_ =
                succeeded(formatBulkMessage(*statement_, buffer_, DescriptionWithoutColumns, nullptr, nullptr));
            return Status::Failed;
        }
        RETURN_IF_FAILED(utf16Argument(connection_, request_.tableName, request_.tableNameW, table_));
        // Must precede describeTable(), which joins the name into the query text without quoting
        // it.
        RETURN_IF_FAILED(checkBulkTableName(*table_));
        RETURN_IF_FAILED(describeTable());
        bool incompatible = false;
        const std::size_t describedCount = columns_.columns.size();
        // Both sides are walked together, which relies on ascending ordinals in the description.
        // With three table columns and ordinals 1 and 3, column 1 is compared, column 2 is
        // reported as not described and column 3 is compared with the second entry.
        std::size_t next = 0;
        const SQLUSMALLINT columnCount = statement_->result.columnCount;
        for (SQLUSMALLINT column = 1; column <= columnCount; ++column) {
            while (next < describedCount && columns_.columns[next].ordinal < column) {
                ++next;
            }
            if (next == describedCount || columns_.columns[next].ordinal > column) {
                // The outcome can be ignored here because the error list is consulted when the
                // walk is over.
                ignoreOutcome(formatBulkMessage(*statement_, buffer_, ColumnNotDescribed,
                                                &statement_->ird().record(column), nullptr));
                continue;
            }
            checkBulkColumn(*statement_, column, columns_.columns[next++], buffer_, incompatible);
        }
        for (std::size_t index = 0; index < describedCount; ++index) {
            if (columns_.columns[index].ordinal > columnCount) {
                // The position counts from 1, as formatBulkMessage() takes 0 for no position.
                ignoreOutcome(formatBulkMessage(*statement_, buffer_, DescribedColumnBeyondTable, nullptr,
                                                &columns_.columns[index], static_cast<std::uint32_t>(index + 1)));
            }
        }
        return incompatible || connection_.errors().isExistingError() ? Status::Failed : Status::Ok;
    }

    /// Describes a query that returns no row, without executing it.
    Status describeTable() {
        const std::u16string query = u"SELECT * FROM " + *table_ + u" WHERE 0=1";
        statement_->origin = StatementOrigin::Prepared;
        RETURN_IF_FAILED(runToEnd(*statement_, [&] { return prepareText(*statement_, query); }));
        // Preparing may already have described the result; a second request is made only when it
        // has not.
        if (!statement_->result.described) {
            RETURN_IF_FAILED(runToEnd(*statement_, [&] { return statement_->describeResultSet(); }));
        }
        return statement_->result.columnCount == 0 ? fail(Error::General) : Status::Ok;
    }

    /// Brings gathered lines into the wide code page, cut after the last whole character that fits.
    Status deliverMessages() {
        if (workBuffer_.empty()) {
            return Status::Ok;
        }
        std::string converted;
        const std::int32_t codePage = connection_.conversion.wideCodePage;
        // The view is built from a pointer and so ends at the first terminator, leaving out the
        // unused rest of the work buffer.
        RETURN_IF_FAILED(newTextFromUtf16(connection_.converterCache(), std::u16string_view(workBuffer_.data()),
                                          codePage, converted));
        // One byte is kept for the terminator. With a capacity of 10, nine bytes remain; if a
        // three-byte character starts at the eighth, the next step shortens the text to seven.
        ByteView kept = bytesOf(converted.data(), std::min(converted.size(), buffer_.capacity - 1));
        RETURN_IF_FAILED(cutToWholeCharacters(connection_.converterCache(), codePage, kept));
        char* target = reinterpret_cast<char*>(request_.messagesW);
        std::memcpy(target, kept.data(), kept.size());
        target[kept.size()] = '\0';
        return Status::Ok;
    }

    BaseConnection& connection_;
    const BulkValidationRequest& request_;
    BulkMessageBuffer buffer_;
    // `buffer_.wide` may point into this string, so it must not be resized once prepareBuffer()
    // has run.
    std::u16string workBuffer_;
    std::optional<std::u16string> description_;
    std::optional<std::u16string> table_;
    BulkDescription columns_;
    std::unique_ptr<BaseStatement> statement_;
    /// A description without columns is reported as a failure only when its line could be written.
    bool reportsFailure_ = true;
};

} // namespace

SQLRETURN validateTableFromFile(BaseConnection& connection, const BulkValidationRequest& request) {
    return connection.runApi(static_cast<SQLUSMALLINT>(BulkFunction::Validate),
                             [&] { return Validation(connection, request).run(); });
}

} // namespace vantorel
