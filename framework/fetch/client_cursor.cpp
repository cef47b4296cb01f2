/*
 * Reads a whole result into two temporary stores and serves single values from them in whatever
 * order the cursor moves. One store holds the bytes of the values end to end; the other holds a
 * cell of fixed size for each value, which says where its bytes lie. `cacheResultSet` must have
 * succeeded before `readColumnValue` or `checkCachedValueIsWhole` finds a row. Values are kept in
 * a form chosen per column and converted to the application's type only on delivery. Filling and
 * delivering share one buffer, so its contents last only until the next value.
 */
#include "framework/fetch/client_cursor.h"

#include "framework/convert/code_units.h"
#include "framework/convert/data_types.h"
#include "framework/convert/text_conversion.h"
#include "framework/execute/execute_core.h"
#include "framework/execute/positioned.h"
#include "framework/fetch/column_delivery.h"
#include "framework/fetch/messages.h"
#include "framework/fetch/row_positioning.h"
#include "framework/params/bound_value.h"
#include "support/base/scope_exit.h"
#include "support/store/tmp_file.h"

#include <algorithm>
#include <vector>

namespace vantorel {
namespace {

/// How the values of a column are read from the driver, which is also how they are kept.
struct StoredForm {
    SQLSMALLINT cType = SQL_C_CHAR;
    ValueKind kind = ValueKind::Text;
    // Zero for a form that is not text.
    std::int32_t codePage = 0;
};

/// Where a value lies in the data store.
struct Cell {
    // For `Cut`, only the beginning of the value was kept; for `Null`, no bytes are in the data
    // store.
    enum class Content : std::uint32_t { Whole, Cut, Null };

    StoreOffset offset = 0;
    std::uint32_t length = 0;
    Content content = Content::Whole;
};

// Starts from the default type and changes it where the value would suffer. A time column with a
// scale of 3 is kept as text, while one with a scale of 0 keeps its structure; an unsigned column
// read as SQL_C_SBIGINT becomes SQL_C_UBIGINT, so that its upper half does not turn negative.
StoredForm storedFormOf(BaseStatement& statement, const BaseIRDRecord& column) {
    SQLSMALLINT cType = statement.getDefaultReadCType(column);
    const TypeFamily family = cTypeProperties(cType).family;
    const bool hasFraction = family == TypeFamily::Time && column.scale > 0;
    if (family == TypeFamily::Interval || family == TypeFamily::Decimal || hasFraction) {
        cType = SQL_C_CHAR; // the conversions take these as text, and the structures would lose digits
    } else if (cType == SQL_C_SBIGINT && column.flags.isUnsigned) {
        cType = SQL_C_UBIGINT;
    }
    return {cType, cTypeProperties(cType).kind(column.flags.isUnsigned),
            isTextCType(cType) ? codePageOfCType(statement.connection(), cType) : 0};
}

class ClientCursor final : public StatementAttachment {
public:
    explicit ClientCursor(BaseStatement& statement)
        : statement_(statement), limit_(statement.connection().options.staticCursorLongColBuffLen) {
        const BaseConnection& connection = statement.connection();
        // Text of as many characters as the limit says, and its terminator.
        constexpr std::size_t longestUtf8Unit = 3;
        constexpr std::size_t reserve = 8;
        const bool isUtf8 = connection.conversion.wideCodePage == codePageUtf8;
        // A limit of 100 characters gives 308 bytes for UTF-8 and 208 otherwise. The reserve also
        // keeps the size above what `longestText` takes off, even with a limit of 0.
        value_.resize(limit_ * (isUtf8 ? longestUtf8Unit : sizeof(char16_t)) + reserve);
        for (SQLUSMALLINT index = 0; index < statement.result.columnCount; ++index) {
            forms_.push_back(storedFormOf(statement, statement.ird().record(index + 1U)));
        }
    }

    SQLLEN rowCount() const { return rowCount_; }

    Status fill() {
        // The count grows only after each column of the row is stored, so the row being filled is
        // `rowCount_ + 1`.
        for (;; ++rowCount_) {
            bool atEnd = false;
            RETURN_IF_FAILED(runToEnd(statement_, [&] { return statement_.fetchRow(atEnd); }));
            if (atEnd) {
                return Status::Ok;
            }
            for (std::size_t column = 1; column <= forms_.size(); ++column) {
                RETURN_IF_FAILED(store(rowCount_ + 1, static_cast<SQLUSMALLINT>(column)));
            }
        }
    }

    // The row must be one that `fill` has stored: neither this method nor `readCell` checks it.
    Status deliver(SQLLEN row, SQLUSMALLINT column, SQLSMALLINT cType, const BaseOutString& output) {
        Cell cell;
        RETURN_IF_FAILED(readCell(row, column, cell));
        if (cell.content == Cell::Content::Null) {
            return output.setNull(terminatorSizeOfCType(statement_.connection(), cType));
        }
        const ByteSpan bytes = ByteSpan(value_).first(std::min<std::size_t>(cell.length, value_.size()));
        RETURN_IF_FAILED(data_.tmpRead(cell.offset, bytes));

        const StoredForm& form = forms_[column - 1];
        // Limits the search below to records of this conversion. If it has already reported
        // truncation, a second warning for the cut made while filling would say the same twice.
        const ErrorMark mark;
        RETURN_IF_FAILED(convert(column, cType, output, {form.kind, bytes.data(), bytes.size(), form.codePage}));
        if (cell.content == Cell::Content::Cut && !containsCondition(mark.since(), Error::DataTruncated)) {
            warn(Error::DataTruncated, FetchMessage::ValueCutByDriver, column);
        }
        return Status::Ok;
    }

    // Fails where `deliver` only warns, for callers that cannot work with a shortened value. NULL
    // counts as whole.
    Status checkIsWhole(SQLLEN row, SQLUSMALLINT column) {
        Cell cell;
        RETURN_IF_FAILED(readCell(row, column, cell));
        return cell.content == Cell::Content::Cut
                   ? fail(Error::StringRightTruncated, FetchMessage::ValueCutByDriver, column)
                   : Status::Ok;
    }

private:
    Status readCell(SQLLEN row, SQLUSMALLINT column, Cell& cell) {
        // Column 0 has no cell, and `placeOf` would count one place too far back for it.
        if (column == 0 || column > forms_.size()) {
            return fail(Error::InvalidDescriptorIndex);
        }
        return cells_.tmpRead(placeOf(row, column), writableBytesOf(&cell, sizeof cell));
    }

    // With 3 columns, the cell for row 2, column 1 has index (2 - 1) * 3 + 1 - 1 = 3, right after
    // the three cells of row 1.
    std::uint64_t placeOf(SQLLEN row, SQLUSMALLINT column) const {
        return (static_cast<std::uint64_t>(row - 1) * forms_.size() + column - 1U) * sizeof(Cell);
    }

    // The bytes are written before the cell that points to them. A NULL has length 0 and leaves
    // `dataEnd_` where it is, but its cell is written all the same, because `placeOf` counts on
    // one cell for each value.
    Status store(SQLLEN row, SQLUSMALLINT column) {
        Cell cell{.offset = dataEnd_};
        const ErrorMark mark;
        RETURN_IF_FAILED(readCachedColumn(column, cell));
        // The application has not asked for the value yet, so the warnings of reading it are nothing to report.
        mark.removeSince();
        // Checked before the write, so that a value beyond the limit neither reaches the store nor
        // moves `dataEnd_`.
        RETURN_IF_FAILED(checkStoreLimit(dataEnd_, cell.length));
        RETURN_IF_FAILED(data_.tmpWrite(dataEnd_, ByteView(value_).first(cell.length)));
        dataEnd_ += cell.length;
        return cells_.tmpWrite(placeOf(row, column), bytesOf(&cell, sizeof cell));
    }

    /// Reads a value of the driver's current row into `value_`.
    Status readCachedColumn(SQLUSMALLINT column, Cell& cell) {
        const StoredForm& form = forms_[column - 1];
        SQLLEN length = 0;
        BaseOutString output(value_.data(), static_cast<SQLLEN>(value_.size()), &length, nullptr,
                             outputTerminatorWidth(statement_.connection(), form.cType));
        // Drops the converter and reading position of the previous column; otherwise
        // `streamColumn` would go on with that column's stream.
        beginColumn(statement_);
        const bool streams = isStreamedAs(FetchPlan::of(statement_).column(column), form.cType);
        RETURN_IF_FAILED(runToEnd(statement_, [&] {
            return streams ? streamColumn(statement_, column, form.cType, output, ColumnUse::Bound, Error::General)
                           : statement_.getColumnData(column, form.cType, output);
        }));
        if (length == SQL_NULL_DATA) {
            cell.content = Cell::Content::Null;
            return Status::Ok;
        }

        // The bytes that can be kept of a value that did not fit. A stream knows what it wrote;
        // otherwise the limit decides. With a limit of 100 and two-byte units in a buffer of 208
        // bytes, this is min(200, 204) = 200, and a reported length of 260 is stored as 200 bytes
        // marked `Cut`.
        const std::size_t most =
            streams ? statement_.columnSink.written() : std::min(limit_ * codeUnitSize(form.codePage), longestText());
        // NULL was handled above, so a negative length here means that the total is unknown, as
        // with SQL_NO_TOTAL.
        const bool isCut = length < 0 || static_cast<std::size_t>(length) > most;
        ByteView kept = ByteView(value_).first(isCut ? most : static_cast<std::size_t>(length));
        // The cut can fall inside a character, whose first bytes alone could not be converted
        // later. This may shorten `kept`, so the cell's length is taken from it afterwards.
        if (isCut && form.kind == ValueKind::Text) {
            RETURN_IF_FAILED(cutToWholeCharacters(statement_.statementConverterCache(), form.codePage, kept));
        }
        cell.content = isCut ? Cell::Content::Cut : Cell::Content::Whole;
        cell.length = static_cast<std::uint32_t>(kept.size());
        return Status::Ok;
    }

    // Leaves room for a terminator of up to four bytes.
    std::size_t longestText() const { return value_.size() - sizeof(char32_t); }

    Status convert(SQLUSMALLINT column, SQLSMALLINT cType, const BaseOutString& output, const ValueSource& value) {
        if (sqlTypeProperties(statement_.ird().record(column).type).family != TypeFamily::Unknown) {
            return statement_.convertColumnToC(column, cType, output, value);
        }
        // Of a type that only the driver knows, all that is left is its text.
        return convertSqlToC(statement_.conversionContext(), {.sqlType = SQL_VARCHAR, .number = column}, cType, value,
                             output, statement_.reading.piece);
    }

    BaseStatement& statement_;
    // In characters, not bytes.
    std::size_t limit_;
    // Indexed by column number minus 1.
    std::vector<StoredForm> forms_;
    std::vector<std::byte> value_;
    // Complete rows only.
    SQLLEN rowCount_ = 0;
    /// A `Cell` for each value, row by row.
    ZoTmpFile cells_{ZoTmpFile::defaultMemorySize, StoreLocking::Unlocked};
    ZoTmpFile data_{ZoTmpFile::defaultMemorySize, StoreLocking::Unlocked};
    // Where the bytes of the next value go.
    StoreOffset dataEnd_ = 0;
};

// The cast relies on `clientCursor` holding nothing but a `ClientCursor`. The result is null when
// no result is cached.
ClientCursor* clientCursorOf(const BaseStatement& statement) {
    return static_cast<ClientCursor*>(statement.clientCursor.get());
}

} // namespace

// Without a cached result, every row is SQL_ROW_NOROW.
SQLUSMALLINT getCachedRowStatus(const BaseStatement& statement, SQLLEN row) {
    const ClientCursor* const rows = clientCursorOf(statement);
    return rows != nullptr && row >= 1 && row <= rows->rowCount() ? SQL_ROW_SUCCESS : SQL_ROW_NOROW;
}

// Narrow text in a code page other than the application's is read as SQL_C_WCHAR, since the
// application's code page may lack some of its characters.
SQLSMALLINT BaseStatement::getDefaultReadCType(const BaseIRDRecord& column) {
    const SQLSMALLINT cType = defaultCTypeForSqlType(column.type, false);
    const bool mayLoseCharacters =
        cType == SQL_C_CHAR && column.codePage != connection().conversion.applicationCodePage;
    return mayLoseCharacters ? SQLSMALLINT{SQL_C_WCHAR} : cType;
}

Status BaseStatement::cacheResultSet() {
    clientCursor.reset();
    fetchPlan.reset();
    // Attached to the statement only once it is full, so a failure leaves no half-filled cursor
    // behind. It is declared before the guard below, which therefore drops the converter while the
    // buffer still exists.
    auto rows = std::make_unique<ClientCursor>(*this);
    // A converter that is left over points into the cursor's buffer.
    const ScopeExit endReading([this] { beginColumn(*this); });
    RETURN_IF_FAILED(rows->fill());
    errors_.setCursorRowCount(rows->rowCount());
    clientCursor = std::move(rows);
    return Status::Ok;
}

namespace {

// True only if there is a client cursor too, since a missing one yields SQL_ROW_NOROW. The callers
// below rely on that when they use `clientCursorOf` without a null check.
bool standsOnCachedRow(const BaseStatement& statement) {
    return statement.cursor.isOnRowset() &&
           getCachedRowStatus(statement, statement.cursor.currentRow()) != SQL_ROW_NOROW;
}

} // namespace

Status checkCachedValueIsWhole(BaseStatement& statement, SQLUSMALLINT column) {
    if (!standsOnCachedRow(statement)) {
        return fail(Error::InvalidCursorState);
    }
    return clientCursorOf(statement)->checkIsWhole(statement.cursor.currentRow(), column);
}

// Reads the current row only; moving the cursor is left to others.
Status BaseStatement::readColumnValue(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) {
    if (!standsOnCachedRow(*this)) {
        return fail(Error::InvalidCursorState);
    }
    return clientCursorOf(*this)->deliver(cursor.currentRow(), column, cType, output);
}

} // namespace vantorel
