/*
 * Composes the text that a bulk load or export leaves in its log: start lines, error lines and a
 * closing summary. Each text is built whole in a string and then handed over in one write. The two
 * function templates hold the rules once, and the overloads of isOpen and writeText let them work
 * on either kind of file. With a null or closed file nothing is written, and that counts as
 * success. The start line built here is a block comment that the field reader recognises and
 * passes over.
 */
#include "framework/bulk/bulk_files.h"

#include "support/codepage/code_pages.h"
#include "support/errors/errors.h"
#include "support/os/buffered_file.h"
#include "support/os/file.h"

#include <charconv>

namespace vantorel {
namespace {

constexpr std::string_view startLineDashes = "------------------------------*/\n";
constexpr std::string_view outOfMemoryMark = "*!*!*";
constexpr int yearDigits = 4;
/// Month, day, hour, minute and second.
constexpr int partDigits = 2;

// Pads on the left with zeros and never cuts: 7 at width 2 becomes 07, 123 at width 2 stays 123.
// The buffer limits the value to eight digits.
void appendDigits(std::string& text, unsigned value, int width) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto count = static_cast<int>(end - digits);
    text.append(static_cast<std::size_t>(width > count ? width - count : 0), '0');
    text.append(digits, end);
}

// The longest 64-bit value, sign included, takes 20 characters, so the conversion cannot run out
// of room.
void appendNumber(std::string& text, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

Status writeText(const OsFile& file, std::string_view text) {
    return bosFileWrite(file, currentFilePosition, bytesOf(text.data(), text.size()));
}

Status writeText(BufferedFile& file, std::string_view text) {
    return file.buffwrite(bytesOf(text.data(), text.size()));
}

bool isOpen(const OsFile* file) {
    return file != nullptr && file->isOpen();
}

bool isOpen(const BufferedFile* file) {
    return file != nullptr && file->isOpen();
}

// Positions count from zero: with five records and a first position of 3, the fourth and fifth are
// written. The out-of-memory state is no record, so its line comes first whatever the position.
// With neither, the result is empty.
std::string errorLines(std::size_t firstPosition, const ZoErrorList& errors) {
    std::string lines;
    if (errors.outOfMemory()) {
        lines += outOfMemoryMark;
        lines += ZoErrorList::getMemoryError().getErrorText();
        lines += '\n';
    }
    const auto records = errors.records();
    for (std::size_t index = firstPosition; index < records.size(); ++index) {
        const ZoError& record = *records[index];
        lines += "Row: ";
        appendNumber(lines, record.rowNumber());
        lines += "; column: ";
        appendNumber(lines, record.columnNumber());
        lines += record.isWarning() ? "; warning: " : "; error: ";
        lines += record.getErrorText();
        lines += '\n';
    }
    return lines;
}

// The number of failed rows is derived here: 100 read and 97 done give 3.
std::string summaryLines(std::int64_t rowsRead, std::int64_t rowsDone, bool load) {
    // The export's columns line up behind a second tab.
    const std::string_view tabs = load ? "\t" : "\t\t";
    std::string lines = "\nNumber of rows read:";
    lines += tabs;
    appendNumber(lines, rowsRead);
    lines += load ? "\n\nNumber of rows loaded:\t" : "\n\nNumber of rows exported:\t";
    appendNumber(lines, rowsDone);
    lines += "\n\nNumber of failed rows:";
    lines += tabs;
    appendNumber(lines, rowsRead - rowsDone);
    lines += '\n';
    return lines;
}

template <typename File>
void writeErrorLines(File* file, std::size_t firstPosition, const ZoErrorList& errors) {
    if (!isOpen(file)) {
        return;
    }
    const std::string lines = errorLines(firstPosition, errors);
    if (lines.empty()) {
        return;
    }
    // The list being logged may be the current one: a failed write must not add to it.
    PrivateErrorList discarded;
    ignoreOutcome(writeText(*file, lines));
}

// Unlike the error lines, the summary reports a failed write to its caller.
template <typename File>
Status writeSummaryLines(File* file, std::int64_t rowsRead, std::int64_t rowsDone, bool load) {
    if (!isOpen(file)) {
        return Status::Ok;
    }
    return writeText(*file, summaryLines(rowsRead, rowsDone, load));
}

} // namespace

std::string formatBulkDateTime(const os_time& time) {
    std::string text;
    appendDigits(text, time.year, yearDigits);
    text += '-';
    appendDigits(text, time.month, partDigits);
    text += '-';
    appendDigits(text, time.day, partDigits);
    text += ' ';
    appendDigits(text, time.hour, partDigits);
    text += ':';
    appendDigits(text, time.minute, partDigits);
    text += ':';
    appendDigits(text, time.second, partDigits);
    return text;
}

// The result is a complete block comment with a line feed behind it. skipComment in the field
// reader recognises it up to a length limit, which text added here has to respect.
std::string bulkLogStartLine(const os_time& time, bool load) {
    std::string line = "/*-----";
    line += load ? "Load" : "Export";
    line += " Started: ";
    line += formatBulkDateTime(time);
    line += startLineDashes;
    return line;
}

std::string bulkExportStartLine(const os_time& time) {
    return "\n// " + formatBulkDateTime(time) + "\n";
}

// The caller gets the line back even when no file is open and nothing is written.
Status writeBulkLogHeader(const OsFile* file, std::string& line, bool load) {
    line = bulkLogStartLine(bosdate(), load);
    return isOpen(file) ? writeText(*file, line) : Status::Ok;
}

bool isLoadStartComment(std::string_view comment) {
    return comment.starts_with(loadStartCommentPrefix) && comment.ends_with("*/");
}

// The length test keeps the prefix and the closing mark from sharing units, and the index below in
// range. The text must stop at the closing mark: with a trailing line feed it is no match.
bool isLoadStartComment(std::u16string_view comment) {
    if (comment.size() < loadStartCommentPrefix.size() + 2 || !comment.ends_with(u"*/")) {
        return false;
    }
    for (std::size_t index = 0; index < loadStartCommentPrefix.size(); ++index) {
        if (comment[index] != static_cast<char16_t>(loadStartCommentPrefix[index])) {
            return false;
        }
    }
    return true;
}

// For UTF-16, each byte becomes one two-byte unit with a zero half, which suits ASCII text such as
// the lines built here: A gives 41 00 in little-endian order and 00 41 in big-endian order.
std::string inDataFileEncoding(std::string_view line, std::int32_t tableCodePage, bool bigEndian) {
    if (tableCodePage != codePageUtf16Le && tableCodePage != codePageUtf16Be) {
        return std::string(line);
    }
    // The flag can turn the little-endian code page into big-endian output, but not the reverse.
    bigEndian = bigEndian || tableCodePage == codePageUtf16Be;
    std::string units;
    units.reserve(line.size() * 2);
    for (const char character : line) {
        const char high = 0;
        units += bigEndian ? high : character;
        units += bigEndian ? character : high;
    }
    return units;
}

void writeBulkLogErrors(const OsFile* file, std::size_t firstPosition, const ZoErrorList& errors) {
    writeErrorLines(file, firstPosition, errors);
}

void writeBulkLogErrors(BufferedFile* file, std::size_t firstPosition, const ZoErrorList& errors) {
    writeErrorLines(file, firstPosition, errors);
}

Status writeBulkSummary(const OsFile* file, std::int64_t rowsRead, std::int64_t rowsDone, bool load) {
    return writeSummaryLines(file, rowsRead, rowsDone, load);
}

Status writeBulkSummary(BufferedFile* file, std::int64_t rowsRead, std::int64_t rowsDone, bool load) {
    return writeSummaryLines(file, rowsRead, rowsDone, load);
}

} // namespace vantorel
