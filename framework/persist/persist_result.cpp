// Writing a statement's result set as an XML record set.

#include "framework/convert/text_conversion.h"
#include "framework/execute/execute_core.h"
#include "framework/fetch/column_delivery.h"
#include "framework/fetch/fetch_core.h"
#include "framework/fetch/row_positioning.h"
#include "framework/params/bound_value.h"
#include "framework/persist/persistence.h"
#include "support/base/scope_exit.h"
#include "support/codepage/code_pages.h"

#include <algorithm>

namespace vantorel {
namespace {

// xpstCreate refuses an empty name, so a result without a file name is written under this one.
constexpr std::u16string_view nameOfUnnamedFile = u"InternalError";
// A UTF-16 code unit takes at most three bytes in UTF-8. A surrogate pair takes four, which is
// less than three for each of its two units.
constexpr std::size_t longestUtf8Unit = 3;

/// Copies the rows of a static cursor into a value store. It moves the cursor without a fetch, so that the
/// application's bound columns, row statuses and rowset stay as they are.
class ResultCopier {
public:
    // The buffer holds longestValue_ two-byte units and a terminator. A limit of 1000 in the
    // options gives a longestValue_ of 3000 and a buffer of 6002 bytes.
    ResultCopier(BaseStatement& statement, std::span<const XmlColumnInfo> columns)
        : statement_(statement), connection_(statement.connection()), columns_(columns),
          longestValue_(longestUtf8Unit * connection_.options.staticCursorLongColBuffLen),
          buffer_((longestValue_ + 1) * sizeof(char16_t)) {}

    const XPstTempData& values() const { return values_; }
    std::size_t rowCount() const { return rowCount_; }

    /// Leaves the cursor where it stood, also after a failure.
    Status copy() {
        // Of two failures the one from copying is reported, since it came first. The return to the
        // old row is tried in either case, and it relies on copyRows having already put the
        // cursor's fields back.
        RETURN_IF_FAILED(prepareFetch(statement_));
        const Status copied = catchOutOfMemory([this] { return copyRows(); });
        const Status returned = returnToCurrentRow();
        return failed(copied) ? copied : returned;
    }

private:
    Status copyRows() {
        CursorPosition& cursor = statement_.cursor;
        // Runs on every way out, including an exception, so that returnToCurrentRow reads the
        // application's position and not that of the last copied row.
        const ScopeExit restore([&, start = cursor.rowsetStart, index = cursor.rowsetIndex] {
            beginColumn(statement_); // a converter that is left over points into the buffer
            cursor.rowsetStart = start;
            cursor.rowsetIndex = index;
        });
        cursor.rowsetIndex = 0;
        // Rows are numbered from 1, and the end shows only when a row is missing.
        for (SQLLEN row = 1;; ++row) {
            beginColumn(statement_);
            RETURN_IF_FAILED(statement_.onFetch(row == 1 ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0));
            cursor.rowsetStart = row;
            SQLUSMALLINT status = SQL_ROW_SUCCESS;
            RETURN_IF_FAILED(moveTo(row, status));
            if (status == SQL_ROW_NOROW) {
                // The missing row gives the size of the result: when row 4 is the first without
                // data, the count is 3.
                cursor.resultRowCount = row - 1;
                return Status::Ok;
            }
            // A deleted row keeps its number in the cursor but is not copied, so rowCount_ can be
            // smaller than resultRowCount.
            if (status != SQL_ROW_DELETED) {
                RETURN_IF_FAILED(copyRow());
            }
        }
    }

    Status returnToCurrentRow() {
        const CursorPosition& cursor = statement_.cursor;
        // Off the rowset there is no row to return to, with one exception: a catalog result that
        // has not been read yet still has to be positioned, because the copying moved it.
        const bool readsOnFromHere =
            statement_.servesCatalogResult() && cursor.rowsetStart == CursorPosition::beforeStart;
        if (!cursor.isOnRowset() && !readsOnFromHere) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(statement_.onFetch(SQL_FETCH_ABSOLUTE, cursor.currentRow()));
        // The status is only an output that positioning demands. What it says about the old row is
        // of no interest here.
        SQLUSMALLINT status = SQL_ROW_SUCCESS;
        return moveTo(cursor.currentRow(), status);
    }

    Status moveTo(SQLLEN row, SQLUSMALLINT& status) {
        return runToEnd(statement_, [&] { return statement_.positionToRow(row, status, false); });
    }

    Status copyRow() {
        SQLUSMALLINT number = 0;
        for (const XmlColumnInfo& column : columns_) {
            // Columns count from 1, so the number is raised before its first use. The order of
            // columns_ has to be that of the result.
            ++number;
            SQLSMALLINT cType = xmlCTypeForSqlType(column.sqlType, column.isUnsigned);
            if (cType == SQL_C_CHAR && needsWideRetrieval(number)) {
                cType = SQL_C_WCHAR;
            }
            RETURN_IF_FAILED(copyValue(number, cType));
        }
        // Counted once all its columns are stored, so the store holds rowCount_ times the number
        // of columns when copy succeeds.
        ++rowCount_;
        return Status::Ok;
    }

    /// The application's code page may lack characters that the column and the file can hold.
    bool needsWideRetrieval(SQLUSMALLINT column) const {
        const BaseIRDRecord& record = statement_.ird().record(column);
        return connection_.driver.persistsCharactersAsWide || record.type == SQL_WCHAR || record.type == SQL_WVARCHAR ||
               record.type == SQL_WLONGVARCHAR || statement_.getDefaultReadCType(record) == SQL_C_WCHAR;
    }

    Status copyValue(SQLUSMALLINT column, SQLSMALLINT cType) {
        // Other statements share the wide code page, so it is changed only where it would lose characters.
        const std::int32_t widePage = connection_.conversion.wideCodePage;
        // UTF-8 and the UTF-16 pages can hold every character, so only another wide page is
        // replaced for the time of this value.
        const bool switches = cType == SQL_C_WCHAR && widePage != codePageUtf8 && !isUtf16CodePage(widePage);
        if (switches) {
            connection_.setWideCodePage(codePageUtf8);
        }
        // Restores the page only at the end of the method, since codePageOfCType below has to see
        // the page under which the value was read.
        const ScopeExit restore([&] {
            if (switches) {
                connection_.setWideCodePage(widePage);
            }
        });
        std::optional<ByteView> value;
        RETURN_IF_FAILED(readValue(column, cType, value));
        if (value && isTextCType(cType)) {
            RETURN_IF_FAILED(convertToUtf8(codePageOfCType(connection_, cType), *value));
        }
        // A null is appended too. The store knows no columns, so each value is found again only by
        // its place in the sequence, row after row.
        return values_.append(value);
    }

    /// A value that is too long is cut, with the warning of its retrieval.
    Status readValue(SQLUSMALLINT column, SQLSMALLINT cType, std::optional<ByteView>& value) {
        const std::size_t terminator = terminatorSizeOfCType(connection_, cType);
        // Room counts bytes without the terminator. For a longestValue_ of 3000 it is 3000 with a
        // terminator of one byte or none, and 6000 with one of two bytes, which together with the
        // terminator fills the 6002 bytes exactly.
        const std::size_t room =
            std::min(longestValue_ * std::max<std::size_t>(terminator, 1), buffer_.size() - terminator);
        SQLLEN length = 0;
        BaseOutString output(buffer_.data(), static_cast<SQLLEN>(room + terminator), &length, nullptr,
                             outputTerminatorWidth(connection_, cType));
        RETURN_IF_FAILED(runToEnd(statement_, [&] { return readColumn(statement_, column, cType, output); }));
        // The value stays empty, which is how the store is told of a null.
        if (length == SQL_NULL_DATA) {
            return Status::Ok;
        }
        // The whole value has arrived. A length that is negative, such as SQL_NO_TOTAL, or larger
        // than the room means that only its first piece did.
        if (length >= 0 && static_cast<std::size_t>(length) <= room) {
            value = ByteView(buffer_).first(static_cast<std::size_t>(length));
            return Status::Ok;
        }
        advanceAfterPiece(statement_, column, cType, output);
        value = ByteView(buffer_).first(std::min(room, statement_.reading.returnedTotal));
        if (!isTextCType(cType)) {
            return Status::Ok;
        }
        // The cut falls at a byte count and may split a character of several bytes. The view is
        // shortened in place, so that the conversion to UTF-8 meets no half character.
        return cutToWholeCharacters(statement_.statementConverterCache(), codePageOfCType(connection_, cType), *value);
    }

    // On return the view may point into utf8_, which the next conversion overwrites, so the value
    // must be stored before then.
    Status convertToUtf8(std::int32_t codePage, ByteView& text) {
        if (codePage == codePageUtf8 || text.empty()) {
            return Status::Ok;
        }
        // Sized by bytes, which is ample for wide text: 10 bytes of UTF-16 are 5 units and need at
        // most 15 of the 30 bytes.
        utf8_.resize(text.size() * longestUtf8Unit);
        ConvertedText converted;
        RETURN_IF_FAILED(convertTextFixed(statement_.statementConverterCache(), codePage, text, codePageUtf8, utf8_,
                                          CutBlanks::Count, converted));
        if (converted.truncated) {
            warn(Error::DataTruncated);
        }
        text = ByteView(utf8_).first(converted.length);
        return Status::Ok;
    }

    BaseStatement& statement_;
    BaseConnection& connection_;
    std::span<const XmlColumnInfo> columns_;
    /// In bytes, or in the code units of a text.
    std::size_t longestValue_;
    // Declared after longestValue_, because its size is computed from it and members are
    // initialized in the order of declaration.
    std::vector<std::byte> buffer_;
    std::vector<std::byte> utf8_;
    XPstTempData values_;
    std::size_t rowCount_ = 0;
};

} // namespace

Status BaseStatement::persistResultAsXml(std::u16string_view file) {
    std::unique_ptr<XPstPersist> writer;
    RETURN_IF_FAILED(
        xpstCreate(file.empty() ? nameOfUnnamedFile : file, static_cast<PersistMode>(resultCacheMode), writer));
    // ResultCopier keeps only a span of these, so they have to outlive it.
    const std::vector<XmlColumnInfo> columns = makeXmlColumnInfos(ird(), result.visibleColumnCount());
    RETURN_IF_FAILED(xpstWriteSchema(*writer, columns));
    ResultCopier rows(*this, columns);
    // All rows are in the store before the first is written to the file. On a failure here the
    // writer is destroyed without a commit, and the target stays as it was.
    RETURN_IF_FAILED(rows.copy());
    RETURN_IF_FAILED(xpstWriteData(*writer, rows.values(), rows.rowCount()));
    return xpstCommit(std::move(writer));
}

} // namespace vantorel
