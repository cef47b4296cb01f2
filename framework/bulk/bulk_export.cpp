// Writing the open result of a statement into a bulk data file, with its description, side files and log.

#include "framework/bulk/bulk_files.h"
#include "framework/bulk/messages.h"
#include "framework/convert/bulk_types.h"
#include "framework/convert/data_types.h"
#include "framework/convert/text_conversion.h"
#include "framework/execute/execute_core.h"
#include "framework/fetch/column_delivery.h"
#include "framework/fetch/fetch_core.h"
#include "framework/statement/statement.h"
#include "support/base/scope_exit.h"
#include "support/codepage/code_pages.h"
#include "support/errors/messages.h"
#include "support/os/buffered_file.h"
#include "support/os/file.h"
#include "support/text/hex.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <vector>

namespace vantorel {
namespace {

// The least working size, in UTF-16 units for text and in bytes for binary values. With no higher
// threshold and no longer fixed-length column, the text buffer takes (32768 + 1) * 2 = 65538 bytes
// and the binary buffer 32768.
constexpr std::size_t smallestWorkingSize = 32768;
constexpr std::size_t dataFileBufferSize = 65536;
// Masks the top bit out of a tolerance: 0x80000005 counts as 5, and 0xFFFFFFFF as 2147483647.
constexpr std::uint32_t toleranceBits = 0x7FFF'FFFFU;
constexpr char lineFeed = '\n';

// The driver types that the framework's type table counts as character types.
constexpr SQLSMALLINT driverCharacterTypes[] = {sqlGraphic, sqlVarGraphic, sqlLongVarGraphic};

// Decides how a field is written: Character in double quotes or into a side file, Binary as 0x and
// hexadecimal digits or into a side file, Other as bare text that is quoted only when it holds a
// delimiter.
enum class ColumnClass { Character, Binary, Other };

ColumnClass classOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return ColumnClass::Character;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return ColumnClass::Binary;
    default:
        return std::ranges::find(driverCharacterTypes, sqlType) != std::end(driverCharacterTypes)
                   ? ColumnClass::Character
                   : ColumnClass::Other;
    }
}

// The driver's own character types are written as text like the others, but their description
// entries keep the default code pages, because only the types of the switch in classOf pass this
// test.
bool describesCodePages(SQLSMALLINT sqlType) {
    return classOf(sqlType) == ColumnClass::Character &&
           std::ranges::find(driverCharacterTypes, sqlType) == std::end(driverCharacterTypes);
}

// The buffers, in bytes of UTF-16, into which values of these types are read as text.
constexpr std::size_t realTextCapacity = 28;
// 50 bytes are 25 UTF-16 units, 24 characters and the terminator, which is just enough for
// -1.7976931348623157E+308.
constexpr std::size_t doubleTextCapacity = 50;
constexpr std::size_t decfloat34TextCapacity = 88;

/// A text value of these types is read into a small buffer, which fixes how many digits it has.
std::size_t textCapacityOf(SQLSMALLINT type, std::size_t workingSize) {
    switch (type) {
    case SQL_REAL:
        return realTextCapacity;
    case SQL_DOUBLE:
    case bulkTypeDecfloat16:
        return doubleTextCapacity;
    case bulkTypeDecfloat34:
        return decfloat34TextCapacity;
    default:
        return workingSize;
    }
}

/// How the data file writes its characters.
class FileEncoding {
public:
    // Both UTF-16 code pages share the two-byte handling of quotes and differ only in the order of
    // the bytes. Any other code page is treated as a sequence of single bytes.
    explicit FileEncoding(std::int32_t codePage)
        : codePage_(codePage), utf16_(codePage == codePageUtf16Le || codePage == codePageUtf16Be),
          bigEndian_(codePage == codePageUtf16Be) {}

    std::int32_t codePage() const { return codePage_; }

    // Empty for a code page other than UTF-8 and the two UTF-16 ones, so that writeHeader then
    // begins the file directly with its first comment line.
    std::string_view byteOrderMark() const {
        if (utf16_) {
            return bigEndian_ ? std::string_view("\xFE\xFF") : std::string_view("\xFF\xFE");
        }
        return codePage_ == codePageUtf8 ? std::string_view("\xEF\xBB\xBF") : std::string_view();
    }

    /// Delimiters, markers and header texts, which are ASCII.
    std::string ascii(std::string_view text) const { return inDataFileEncoding(text, codePage_, bigEndian_); }

    /// Every double quote of a text in the file's encoding doubled: the byte 0x22, or the unit 0x0022.
    std::string doubledQuotes(std::string_view encoded) const {
        // In UTF-16 this search may also hit half of another character, such as U+2200, whose high
        // byte is 0x22. That only costs the copy below, which compares whole units.
        if (encoded.find('"') == std::string_view::npos) {
            return std::string(encoded);
        }
        const std::size_t unit = utf16_ ? 2 : 1;
        const std::string quote = ascii("\"");
        std::string doubled;
        doubled.reserve(encoded.size() + 16);
        // Steps by whole units, so that a quote is recognised only on a unit boundary. In UTF-16LE
        // the bytes 22 00 become 22 00 22 00, while 00 22, which is U+2200, stays as it is.
        for (std::size_t offset = 0; offset + unit <= encoded.size(); offset += unit) {
            const std::string_view character = encoded.substr(offset, unit);
            doubled += character;
            if (character == quote) {
                doubled += character;
            }
        }
        return doubled;
    }

    /// UTF-16 text in the file's code page.
    Status encode(ZoICUHandleCache& converters, std::u16string_view text, std::string& encoded) const {
        return encodeText(converters, text, codePage_, encoded);
    }

    // Takes the code page as an argument because a column's side files may use another one than
    // the data file. Whatever was in the output is replaced, also when the text is empty.
    static Status encodeText(ZoICUHandleCache& converters, std::u16string_view text, std::int32_t codePage,
                             std::string& encoded) {
        encoded.clear();
        // UTF-16 needs no converter: each unit is written as two bytes in the order asked for. A
        // surrogate without its partner passes through unchanged.
        if (codePage == codePageUtf16Le || codePage == codePageUtf16Be) {
            encoded.reserve(text.size() * 2);
            for (const char16_t unit : text) {
                appendUnit(encoded, unit, codePage == codePageUtf16Be);
            }
            return Status::Ok;
        }
        return text.empty() ? Status::Ok : newTextFromUtf16(converters, text, codePage, encoded);
    }

private:
    // U+20AC has the high byte 20 and the low byte AC: big-endian output is 20 AC, little-endian
    // AC 20.
    static void appendUnit(std::string& bytes, char16_t unit, bool bigEndian) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }

    std::int32_t codePage_;
    bool utf16_;
    bool bigEndian_;
};

/// A piece of a value as the driver delivered it.
struct Piece {
    bool isNull = false;
    /// What the driver reported for the whole value: a length, or SQL_NO_TOTAL.
    SQLLEN reportedLength = 0;
    // In bytes, without the terminator, also for text. textOf divides it by two to get units.
    std::size_t size = 0;
    bool hasMore = false;
};

/// Holds back the end of a piece that may not be written yet: half a surrogate pair, and the trailing blanks of a
/// fixed-length text, which are written only when something else follows them.
class TextCarry {
public:
    explicit TextCarry(bool dropsTrailingBlanks) : dropsTrailingBlanks_(dropsTrailingBlanks) {}

    // Puts what was held back in front of the new piece and returns the part that may be written
    // now. With blanks dropped, the pieces "ab  " and "c" come out as "ab" and "  c", whereas "ab
    // " as the last piece gives just "ab". The result points into text_ and is valid until the
    // next call.
    std::u16string_view take(std::u16string_view piece, bool isLast) {
        text_.assign(pending_);
        text_.append(piece);
        std::size_t end = text_.size();
        // A converter given half a pair could not encode the character, so the lead unit waits for
        // its trail unit in the next piece. Blanks in front of it stay, since something does
        // follow them. In the last piece nothing can follow, and the unit is passed on.
        if (!isLast && end > 0 && U16_IS_LEAD(text_[end - 1])) {
            --end;
        } else if (dropsTrailingBlanks_) {
            while (end > 0 && text_[end - 1] == u' ') {
                --end;
            }
        }
        pending_ = isLast ? std::u16string() : text_.substr(end);
        return std::u16string_view(text_).substr(0, end);
    }

private:
    bool dropsTrailingBlanks_;
    std::u16string pending_;
    std::u16string text_;
};

/// The same for the trailing zero bytes of a BINARY value.
class ZeroCarry {
public:
    explicit ZeroCarry(bool dropsTrailingZeros) : dropsTrailingZeros_(dropsTrailingZeros) {}

    // Zeros need no copy, only their number. The pieces 01 00 and 00 02 give 01 with one zero
    // pending, then 00 00 02. The view points into bytes_ and is valid until the next call.
    ByteView take(ByteView piece, bool isLast) {
        bytes_.assign(pendingZeros_, std::byte{0});
        bytes_.insert(bytes_.end(), piece.begin(), piece.end());
        std::size_t end = bytes_.size();
        if (dropsTrailingZeros_) {
            while (end > 0 && bytes_[end - 1] == std::byte{0}) {
                --end;
            }
        }
        pendingZeros_ = isLast ? 0 : bytes_.size() - end;
        return ByteView(bytes_).first(end);
    }

private:
    bool dropsTrailingZeros_;
    std::size_t pendingZeros_ = 0;
    std::vector<std::byte> bytes_;
};

// One entry for each visible column, in column order. Column numbers start at 1, so column n is
// found at index n - 1.
struct ExportColumn {
    SQLSMALLINT sqlType = 0;
    ColumnClass kind = ColumnClass::Other;
    /// CHAR and WCHAR lose their trailing blanks, BINARY its trailing zero bytes.
    bool isFixedLength = false;
    /// The code page of the column's side files.
    std::int32_t sideCodePage = 0;
};

// Runs one export, started by a single call of run. exportRows prepares the buffers, the files and
// the header, and then writeRows alternates between nextRow and writeValue for each column. Each
// value is read by readPiece into a shared buffer, turned into the file's form in encoded_ or
// hexText_ and written to data_ or side_. The next read overwrites those buffers, so a piece must
// be written or copied before another is read. The end is either finishExport or failExport, which
// both close the files and finish the log.
class ResultExporter {
public:
    ResultExporter(BaseStatement& statement, std::u16string_view dataFile, const ExportOptions& settings,
                   std::u16string_view logFile)
        : statement_(statement), connection_(statement.connection()), errors_(statement.errors()), dataFile_(dataFile),
          logFile_(logFile), settings_(settings), encoding_(settings.codePage), bulk_(connection_.options.bulk),
          firstDiagnostic_(errors_.size()) {}

    Status run() {
        // Opened for appending, so that an existing log keeps its entries. It comes first: if the
        // log cannot be opened, no other file has been touched yet and there is nothing for
        // failExport to close.
        if (!logFile_.empty() && failed(log_.buffopen(logFile_, "ab"))) {
            return Status::Failed;
        }
        const std::int32_t wideCodePage = connection_.conversion.wideCodePage;
        // Restores the code page on every way out, after finishExport or failExport has run,
        // because the guard is destroyed only when this method returns.
        const ScopeExit restore([&] { connection_.setWideCodePage(wideCodePage); });
        const Status outcome = catchOutOfMemory([this] { return exportRows(); });
        return failed(outcome) ? failExport() : finishExport();
    }

private:
    // -----------------------------------------------------------------------------------------------------------------
    // Set-up

    Status exportRows() {
        RETURN_IF_FAILED(describeColumns());
        // Text is read as UTF-16 whatever the application's wide code page, and written in the file's code page.
        connection_.setWideCodePage(codePageUtf16Le);
        RETURN_IF_FAILED(writeLogStart());
        // The description of an existing data file stays as it is.
        RETURN_IF_FAILED(checkDataFileIsNew());
        RETURN_IF_FAILED(writeDescription());
        RETURN_IF_FAILED(openDataFile());
        RETURN_IF_FAILED(writeHeader());
        RETURN_IF_FAILED(prepareFetch(statement_));
        return writeRows();
    }

    // Collects what the writers need to know of each column and sizes the buffers that all columns
    // share. The buffers are not resized afterwards.
    Status describeColumns() {
        const SQLUSMALLINT count = statement_.result.visibleColumnCount();
        std::size_t workingSize = smallestWorkingSize;
        // A negative threshold counts as 0 here, since converted to an unsigned size it would
        // become enormous. The working size is never below a threshold, and goesToSideFile relies
        // on that: a value that does not fit the buffer has reached the threshold without being
        // measured.
        workingSize = std::max<std::size_t>(workingSize, std::max(bulk_.characterThreshold, 0));
        workingSize = std::max<std::size_t>(workingSize, std::max(bulk_.binaryThreshold, 0));
        for (SQLUSMALLINT number = 1; number <= count; ++number) {
            const BaseIRDRecord& record = statement_.ird().record(number);
            ExportColumn column;
            column.sqlType = record.type;
            column.kind = classOf(record.type);
            column.isFixedLength = record.type == SQL_CHAR || record.type == SQL_WCHAR || record.type == SQL_BINARY;
            column.sideCodePage = sideCodePageOf(record);
            if (column.isFixedLength) {
                // Makes room for a whole fixed-length value, so that its trailing blanks or zeros
                // are dropped before its length is compared with the threshold.
                workingSize = std::max<std::size_t>(workingSize, valueSizeOf(record));
            }
            columns_.push_back(column);
        }
        workingSize_ = workingSize;
        // Text is read as UTF-16, so that a buffer of this many units holds at least this many bytes of any code page.
        textBuffer_.resize((workingSize_ + 1) * sizeof(char16_t));
        binaryBuffer_.resize(workingSize_);
        return Status::Ok;
    }

    /// In UTF-16 units for text, in bytes for binary values.
    static std::size_t valueSizeOf(const BaseIRDRecord& record) {
        const auto size = static_cast<std::size_t>(std::max<SQLLEN>(record.length, 0));
        // Text gets two units for each position and two more: a CHAR of length 20000 needs 40002
        // units, which raises the working size above 32768.
        return record.type == SQL_BINARY ? size : size * 2 + 2;
    }

    std::int32_t sideCodePageOf(const BaseIRDRecord& record) {
        if (classOf(record.type) != ColumnClass::Character) {
            return bulkRawCodePage;
        }
        const std::int32_t own = record.codePage;
        // With a negative threshold, only a value whose length the driver does not report goes
        // into a side file, and it then keeps the column's own code page. The same holds when both
        // code pages are equal anyway.
        if (own == settings_.codePage || bulk_.characterThreshold < 0) {
            return own;
        }
        return statement_.getExternalFileCodePage(settings_.codePage, own, bulk_.characterThreshold != 0);
    }

    Status writeLogStart() {
        if (!log_.isOpen()) {
            return Status::Ok;
        }
        const std::string line = bulkExportStartLine(bosdate());
        return log_.buffwrite(bytesOf(std::string_view(line)));
    }

    /// Looks for the file that the data file's stream would create: the name narrowed to ISO-8859-1 is another file.
    Status checkDataFileIsNew() const {
        std::string name;
        RETURN_IF_FAILED(bulkSystemFileName(dataFile_, name));
        return bosexist(std::string_view(name)) ? fail(ErrorsMessage::FileExists, dataFile_) : Status::Ok;
    }

    Status writeDescription() {
        std::vector<BulkDescribedColumn> described;
        // The description numbers its columns as the statement does, from 1, and takes the side
        // code page from columns_. describeColumns must therefore have run before.
        for (SQLUSMALLINT number = 1; number <= columns_.size(); ++number) {
            const BaseIRDRecord& record = statement_.ird().record(number);
            BulkDescribedColumn column{.sqlType = record.type,
                                       .typeCode = statement_.getBulkTypeCode(record),
                                       .columnSize = static_cast<SQLULEN>(std::max<SQLLEN>(record.length, 0)),
                                       .precision = static_cast<SQLULEN>(record.precision),
                                       .scale = record.scale,
                                       .nullable = record.nullable};
            RETURN_IF_FAILED(
                newTextFromUtf16(statement_.statementConverterCache(), record.name, codePageUtf8, column.name));
            if (describesCodePages(record.type)) {
                column.codePage = record.codePage;
                column.lobCodePage = columns_[number - 1].sideCodePage;
            }
            described.push_back(std::move(column));
        }
        return writeBulkDescription(exportDescriptionName(dataFile_), settings_.codePage, described);
    }

    Status openDataFile() {
        // Created exclusively: a file that has appeared since the test above is not overwritten either.
        RETURN_IF_FAILED(data_.buffopen(dataFile_, "wbx"));
        // Given no buffer of its own, the stream would keep its default size.
        dataBuffer_.resize(dataFileBufferSize);
        // The buffer is set before writeHeader writes the first byte, and must not be resized
        // while the stream is open, since the stream keeps using this memory.
        return data_.setvbuffer(dataBuffer_.data(), BufferedFile::Buffering::Full, dataBuffer_.size());
    }

    // Writes the byte order mark, a line with the date and, when the statement has a saved text, a
    // line with that text. Both lines start with // and end with a line feed, whatever the record
    // delimiter is.
    Status writeHeader() {
        RETURN_IF_FAILED(writeData(encoding_.byteOrderMark()));
        RETURN_IF_FAILED(writeData(encoding_.ascii("// " + formatBulkDateTime(bosdate()) + lineFeed)));
        const std::optional<std::u16string>& text = statement_.prepared.saved;
        if (!text || text->empty()) {
            return Status::Ok;
        }
        // A line end in the text would make the rest of the statement rows of the file.
        std::u16string line = *text;
        // A carriage return and line feed together become two blanks, so the text keeps its
        // length.
        std::ranges::replace(line, u'\n', u' ');
        std::ranges::replace(line, u'\r', u' ');
        RETURN_IF_FAILED(writeData(encoding_.ascii("// ")));
        RETURN_IF_FAILED(writeDataText(line));
        return writeData(encoding_.ascii(std::string(1, lineFeed)));
    }

    // -----------------------------------------------------------------------------------------------------------------
    // Rows

    Status writeRows() {
        // The two sources point at members of this object, which the statement's error list
        // outlives, so they must be cleared on every exit, an early failure in the middle of a row
        // included.
        const ScopeExit forget([this] {
            errors_.setRowNumberSource(nullptr);
            errors_.setColumnNumberSource(nullptr);
            beginColumn(statement_);
        });
        // Diagnostics that are already on the statement do not use up the tolerance. With a
        // tolerance of 2 and one earlier error the limit is 3, and the export stops once there is
        // a fourth.
        const std::size_t errorLimit = (settings_.errorTolerance & toleranceBits) + errors_.errorCount();
        const std::size_t warningLimit = (settings_.warningTolerance & toleranceBits) + errors_.warningCount();
        fieldDelimiter_ = encoding_.ascii(std::string(1, bulk_.fieldDelimiter));
        recordDelimiter_ = encoding_.ascii(std::string(1, bulk_.recordDelimiter != 0 ? bulk_.recordDelimiter : '\n'));
        bool atEnd = false;
        RETURN_IF_FAILED(nextRow(atEnd));
        while (!atEnd) {
            // Tested after a row has been fetched and before it is written, so the row at hand is
            // left out. Stopping returns Ok: the rows so far remain in the file, and finishExport
            // still closes it and writes the summary.
            if (errors_.errorCount() > errorLimit) {
                postErrorMsg(Error::General, BulkMessage::TooManyErrors);
                return Status::Ok;
            }
            if (errors_.warningCount() > warningLimit) {
                postErrorMsg(Error::General, BulkMessage::TooManyWarnings);
                return Status::Ok;
            }
            errors_.setRowNumberSource(&rowsWritten_);
            errors_.setColumnNumberSource(&columnNumber_);
            // The counter is a member because the error list reads the current column through its
            // address.
            for (columnNumber_ = 1; columnNumber_ <= columns_.size(); ++columnNumber_) {
                if (columnNumber_ > 1) {
                    RETURN_IF_FAILED(writeData(fieldDelimiter_));
                }
                RETURN_IF_FAILED(writeValue(static_cast<SQLUSMALLINT>(columnNumber_)));
            }
            columnNumber_ = 0;
            // Cleared before the next fetch, so that a diagnostic of nextRow is not attributed to
            // the row just written or to one of its columns.
            errors_.setRowNumberSource(nullptr);
            errors_.setColumnNumberSource(nullptr);
            RETURN_IF_FAILED(writeData(recordDelimiter_));
            ++rowsWritten_;
            RETURN_IF_FAILED(nextRow(atEnd));
        }
        return Status::Ok;
    }

    /// A client-side cursor serves its own rows, which it moves through without a fetch of the driver.
    Status nextRow(bool& atEnd) {
        // Ends the piecewise reading of the previous row's last column before the row changes.
        beginColumn(statement_);
        if (!statement_.usesClientCursor()) {
            return runToEnd(statement_, [&] { return statement_.fetchRow(atEnd); });
        }
        // Derived from the rows already written, so it relies on writeRows raising rowsWritten_
        // once for every row: 0 written asks for row 1 with SQL_FETCH_FIRST, 1 written for row 2
        // with SQL_FETCH_NEXT.
        const auto row = static_cast<SQLLEN>(rowsWritten_ + 1);
        RETURN_IF_FAILED(statement_.onFetch(row == 1 ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0));
        statement_.cursor.rowsetStart = row;
        statement_.cursor.rowsetIndex = 0;
        SQLUSMALLINT status = SQL_ROW_SUCCESS;
        RETURN_IF_FAILED(runToEnd(statement_, [&] { return statement_.positionToRow(row, status, false); }));
        atEnd = status == SQL_ROW_NOROW;
        return Status::Ok;
    }

    Status writeValue(SQLUSMALLINT number) {
        const ExportColumn& column = columns_[number - 1];
        // Starts the value at its beginning. The readers call readPiece repeatedly without this
        // step, which is why each call continues where the last one ended.
        beginColumn(statement_);
        statement_.reading.column = number;
        switch (column.kind) {
        case ColumnClass::Character:
            return writeText(number, column);
        case ColumnClass::Binary:
            return writeBinary(number, column);
        default:
            return writeOther(number, column);
        }
    }

    /// Reads the next piece of the current column, going on where the last one ended.
    Status readPiece(SQLUSMALLINT number, SQLSMALLINT cType, ByteSpan buffer, Piece& piece) {
        statement_.reading.cType = cType;
        SQLLEN length = 0;
        BaseOutString output(buffer.data(), static_cast<SQLLEN>(buffer.size()), &length, nullptr,
                             outputTerminatorWidth(connection_, cType));
        // Marks the end of the diagnostics, so that only those added by this read are searched for
        // the notice of a further piece.
        const ErrorMark mark;
        RETURN_IF_FAILED(runToEnd(
            statement_, [&] { return deliverColumn(statement_, number, cType, output, ColumnUse::InPieces); }));
        piece = {};
        // NULL is tested before the other negative lengths, because SQL_NULL_DATA is negative too
        // and would otherwise be taken for an unknown length.
        if (length == SQL_NULL_DATA) {
            piece.isNull = true;
            return Status::Ok;
        }
        piece.reportedLength = length;
        const std::span<const ErrorPtr> added = mark.since();
        const auto cut = std::ranges::find_if(added, announcesFurtherPiece);
        piece.hasMore = cut != added.end();
        // When the value was cut or its length is unknown, the reported length does not say how
        // much is in the buffer. The size is then the amount by which the statement's running
        // total grows.
        if (piece.hasMore || length < 0) {
            const std::size_t before = statement_.reading.returnedTotal;
            const std::size_t index = mark.position() + static_cast<std::size_t>(cut - added.begin());
            advanceAfterPiece(statement_, number, cType, output);
            piece.size = statement_.reading.returnedTotal - before;
            // If the notice stayed on the statement, it would also appear in the log and count
            // towards the limits of writeRows, so that a few long values could end the export.
            if (piece.hasMore) {
                // The export reads the whole value: the piece it was cut into is no news to anyone.
                const ErrorPtr removed = errors_.removeAtIndex(index);
            }
        } else {
            piece.size = static_cast<std::size_t>(length);
        }
        const std::size_t terminator = cType == SQL_C_BINARY ? 0 : outputTerminatorWidth(connection_, cType);
        // A piece never counts the terminator. In a buffer of 28 bytes with a terminator of 2 it
        // has at most 26 bytes, which are 13 units.
        piece.size = std::min(piece.size, buffer.size() - terminator);
        return Status::Ok;
    }

    std::u16string_view textOf(const Piece& piece) const {
        return {reinterpret_cast<const char16_t*>(textBuffer_.data()), piece.size / sizeof(char16_t)};
    }

    /// Whether a value of this first piece goes into a side file.
    static bool goesToSideFile(const Piece& first, std::size_t inlineLength, std::int32_t threshold) {
        if (first.reportedLength < 0) {
            return true; // its length is not known before it has been read
        }
        // A threshold of 0 sends every value but NULL to a side file, even an empty one, since 0
        // >= 0. A negative one keeps every value of known length in the data file, however long.
        return threshold >= 0 && (first.hasMore || inlineLength >= static_cast<std::size_t>(threshold));
    }

    Status writeText(SQLUSMALLINT number, const ExportColumn& column) {
        Piece piece;
        RETURN_IF_FAILED(readPiece(number, SQL_C_WCHAR, textBuffer_, piece));
        // NULL leaves the field empty, while an empty text is written as a pair of quotes. This is
        // how the two differ in the file.
        if (piece.isNull) {
            return Status::Ok;
        }
        TextCarry carry(column.isFixedLength);
        std::u16string_view text = carry.take(textOf(piece), !piece.hasMore);
        // Encoded before the choice is made, because the threshold is compared with the length in
        // the file's code page, not with the number of UTF-16 units.
        RETURN_IF_FAILED(encoding_.encode(statement_.statementConverterCache(), text, encoded_));
        if (goesToSideFile(piece, encoded_.size(), bulk_.characterThreshold)) {
            return writeTextToSideFile(number, column, piece, carry, text);
        }
        RETURN_IF_FAILED(writeData(encoding_.ascii("\"")));
        // Each piece is encoded and has its quotes doubled by itself. This works because the carry
        // never lets a piece end in the middle of a surrogate pair.
        for (;;) {
            RETURN_IF_FAILED(writeData(encoding_.doubledQuotes(encoded_)));
            if (!piece.hasMore) {
                return writeData(encoding_.ascii("\""));
            }
            RETURN_IF_FAILED(readPiece(number, SQL_C_WCHAR, textBuffer_, piece));
            text = carry.take(textOf(piece), !piece.hasMore);
            RETURN_IF_FAILED(encoding_.encode(statement_.statementConverterCache(), text, encoded_));
        }
    }

    // Takes over after the first piece has been read, together with its carry, so that units held
    // back there are not lost. The text is encoded again from UTF-16, as encoded_ holds it in the
    // data file's code page. Quotes are not doubled here, since the whole file is the value.
    Status writeTextToSideFile(SQLUSMALLINT number, const ExportColumn& column, Piece& piece, TextCarry& carry,
                               std::u16string_view text) {
        RETURN_IF_FAILED(openSideFile());
        for (;;) {
            RETURN_IF_FAILED(
                FileEncoding::encodeText(statement_.statementConverterCache(), text, column.sideCodePage, encoded_));
            RETURN_IF_FAILED(side_.buffwrite(bytesOf(std::string_view(encoded_))));
            if (!piece.hasMore) {
                return side_.buffclose();
            }
            RETURN_IF_FAILED(readPiece(number, SQL_C_WCHAR, textBuffer_, piece));
            text = carry.take(textOf(piece), !piece.hasMore);
        }
    }

    Status writeBinary(SQLUSMALLINT number, const ExportColumn& column) {
        Piece piece;
        RETURN_IF_FAILED(readPiece(number, SQL_C_BINARY, binaryBuffer_, piece));
        if (piece.isNull) {
            return Status::Ok;
        }
        ZeroCarry carry(column.isFixedLength);
        ByteView bytes = carry.take(ByteView(binaryBuffer_).first(piece.size), !piece.hasMore);
        // The 0 for a cut value is not used as a length: goesToSideFile decides by hasMore before
        // it looks at it. A complete value is measured in bytes after its zeros are dropped, not
        // in hexadecimal digits.
        const bool toSideFile = goesToSideFile(piece, piece.hasMore ? 0 : bytes.size(), bulk_.binaryThreshold);
        if (toSideFile) {
            RETURN_IF_FAILED(openSideFile());
        } else {
            // Written once before the first piece, and the digits of all pieces follow it. A
            // BINARY value of nothing but zeros therefore becomes a bare 0x, which still differs
            // from the empty field of a NULL.
            RETURN_IF_FAILED(writeData(encoding_.ascii("0x")));
        }
        for (;;) {
            RETURN_IF_FAILED(toSideFile ? side_.buffwrite(bytes) : writeData(encoding_.ascii(hexadecimal(bytes))));
            if (!piece.hasMore) {
                return toSideFile ? side_.buffclose() : Status::Ok;
            }
            RETURN_IF_FAILED(readPiece(number, SQL_C_BINARY, binaryBuffer_, piece));
            bytes = carry.take(ByteView(binaryBuffer_).first(piece.size), !piece.hasMore);
        }
    }

    // Two digits for each byte. The view points into hexText_ and is valid until the next call.
    std::string_view hexadecimal(ByteView bytes) {
        hexText_.resize(bytes.size() * 2);
        return std::string_view(hexText_).substr(0, hexify(hexText_, bytes));
    }

    Status writeOther(SQLUSMALLINT number, const ExportColumn& column) {
        const ByteSpan buffer = ByteSpan(textBuffer_).first(textCapacityOf(column.sqlType, textBuffer_.size()));
        Piece piece;
        RETURN_IF_FAILED(readPiece(number, SQL_C_WCHAR, buffer, piece));
        if (piece.isNull) {
            return Status::Ok;
        }
        // Copied, because a further piece would overwrite the buffer. These values are collected
        // as a whole, since the search for delimiters has to see all of the text before the first
        // byte is written.
        std::u16string text(textOf(piece));
        while (piece.hasMore) {
            RETURN_IF_FAILED(readPiece(number, SQL_C_WCHAR, buffer, piece));
            text += textOf(piece);
        }
        RETURN_IF_FAILED(encoding_.encode(statement_.statementConverterCache(), text, encoded_));
        // A value that holds a delimiter, such as a decimal comma, would split its field.
        if (text.find(unitOf(bulk_.fieldDelimiter)) == text.npos && text.find(unitOf(recordEnd())) == text.npos) {
            return writeData(encoded_);
        }
        RETURN_IF_FAILED(writeData(encoding_.ascii("\"")));
        RETURN_IF_FAILED(writeData(encoding_.doubledQuotes(encoded_)));
        return writeData(encoding_.ascii("\""));
    }

    // By way of unsigned char, since a plain char may be signed: the delimiter byte A7 must become
    // the unit 00A7 and not FFA7.
    static char16_t unitOf(char delimiter) { return static_cast<unsigned char>(delimiter); }
    char recordEnd() const { return bulk_.recordDelimiter != 0 ? bulk_.recordDelimiter : lineFeed; }

    // Opens the next side file and writes the reference to it as the field in the data file, so
    // the caller only has to write the content and close the file. Numbers start at 1 and run on
    // across rows and columns. The reference holds the name without its directory.
    Status openSideFile() {
        const std::u16string name = lobSideFileName(dataFile_, ++sideFiles_);
        RETURN_IF_FAILED(side_.buffopen(name, "wb"));
        RETURN_IF_FAILED(writeData(encoding_.ascii(std::string(lobReferencePrefix) + "\"")));
        RETURN_IF_FAILED(writeDataText(withoutDirectory(std::u16string_view(name))));
        return writeData(encoding_.ascii("\"}"));
    }

    Status writeData(std::string_view bytes) { return data_.buffwrite(bytesOf(bytes)); }

    Status writeDataText(std::u16string_view text) {
        std::string encoded;
        RETURN_IF_FAILED(encoding_.encode(statement_.statementConverterCache(), text, encoded));
        return writeData(encoded);
    }

    // -----------------------------------------------------------------------------------------------------------------
    // The end

    Status finishExport() {
        // Buffered rows may fail to reach the file only now, so both results count. The file is
        // closed even when the flush has failed.
        const bool flushed = succeeded(data_.bufflush());
        const bool closed = succeeded(data_.buffclose());
        if (!flushed || !closed) {
            return failExport();
        }
        // The log is written before the errors become warnings, so that it lists them as the
        // errors they were.
        if (failed(finishLog())) {
            return Status::Failed;
        }
        // The export has run to its end: what it reported does not fail the call.
        errors_.changeErrorsToWarnings();
        return Status::Ok;
    }

    Status finishLog() {
        if (!log_.isOpen()) {
            return Status::Ok;
        }
        // Starts at the first diagnostic that came after this object was created, so earlier ones
        // on the statement are not logged. Failing to write this part does not fail the log; only
        // the summary and the close decide that.
        if (errors_.size() > firstDiagnostic_ || errors_.outOfMemory()) {
            ignoreOutcome(log_.buffwrite(bytesOf(std::string_view("\n"))));
            writeBulkLogErrors(&log_, firstDiagnostic_, errors_);
        }
        const auto rows = static_cast<std::int64_t>(rowsWritten_);
        const Status summary = writeBulkSummary(&log_, rows, rows, false);
        const Status closed = log_.buffclose();
        return failed(summary) || failed(closed) ? Status::Failed : Status::Ok;
    }

    // Closes whatever may still be open, at whichever step the export failed, and leaves the
    // statement's errors as errors. A partly written data file is not removed.
    Status failExport() {
        {
            // Keeps a failure to close out of the diagnostics, so that the log and the caller see
            // what made the export fail.
            const PrivateErrorList ignored;
            ignoreOutcome(side_.buffclose());
            ignoreOutcome(data_.buffclose());
        }
        if (log_.isOpen()) {
            ignoreOutcome(finishLog());
        }
        return Status::Failed;
    }

    BaseStatement& statement_;
    BaseConnection& connection_;
    BaseErrorList& errors_;
    std::u16string_view dataFile_;
    std::u16string_view logFile_;
    ExportOptions settings_;
    FileEncoding encoding_;
    // A reference to the connection's options, not a copy, unlike settings_.
    const BulkOptions& bulk_;
    std::size_t firstDiagnostic_;

    std::vector<ExportColumn> columns_;
    std::size_t workingSize_ = smallestWorkingSize;
    std::vector<std::byte> textBuffer_;
    std::vector<std::byte> binaryBuffer_;
    std::string encoded_;
    std::string hexText_;
    std::string fieldDelimiter_;
    std::string recordDelimiter_;

    BufferedFile log_;
    /// Outlives the stream of the data file.
    std::vector<char> dataBuffer_;
    BufferedFile data_;
    BufferedFile side_;
    std::uint64_t sideFiles_ = 0;
    /// The rows written completely; a diagnostic of the row at hand takes its number from it.
    std::size_t rowsWritten_ = 0;
    std::size_t columnNumber_ = 0;
};

} // namespace

Status BaseStatement::exportResultToFile(std::u16string_view dataFile, const ExportOptions& settings,
                                         std::u16string_view logFile) {
    if (dataFile.empty()) {
        return fail(Error::InvalidNullPointer);
    }
    // readPiece uses positions taken from an ErrorMark as indexes into the statement's error list,
    // so that list has to be the current one for the whole export.
    const ErrorListScope onStatement(errors());
    return ResultExporter(*this, dataFile, settings, logFile).run();
}

} // namespace vantorel
