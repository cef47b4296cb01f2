/*
 * Cuts the blocks of the data file into fields and returns them piece by piece. resume_ says where
 * the next readOneField call takes up: before the first row, at a row's start, at a delimiter,
 * inside a text or at the end. Past the delimiter, startField skips blanks and comments and
 * chooses the unquoted, quoted or side-file scan. A field that outgrows its block or buffer comes
 * back with `continued` set, and the same BulkField passed again fetches the rest. Skipped and
 * rejected rows take this same path, with delivering() telling the scans what work to leave out.
 */
#include "framework/bulk/bulk_load_file.h"

#include "framework/bulk/messages.h"
#include "framework/diag/errors.h"
#include "support/base/scope_exit.h"
#include "support/codepage/code_pages.h"
#include "support/errors/errors.h"
#include "support/text/string.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Fields of the data file: delimiters, quotes, comments, references to side files, and skipping rows.

namespace vantorel {

namespace {

constexpr std::uint32_t doubleQuote = '"';
constexpr std::uint32_t lineFeed = '\n';
constexpr std::uint32_t carriageReturn = '\r';
constexpr std::uint32_t space = ' ';
constexpr std::uint32_t tab = '\t';
constexpr std::uint32_t slash = '/';
constexpr std::uint32_t asterisk = '*';
constexpr std::uint32_t closingBrace = '}';

/// A load start line is far shorter; a longer comment is none.
constexpr std::size_t longestStartComment = 128;

// Gives an empty value an address, since deliverEnd uses a null one for the end of the data.
constexpr std::byte emptyPiece[1] = {};

std::uint32_t lowerAscii(std::uint32_t unit) {
    return unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit;
}

bool isBinaryType(std::int32_t type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Fields

bool BulkLoadFile::isBlank(std::uint32_t unit) const {
    // A tab that serves as a delimiter must not count as blank, or skipBlanks would swallow it and
    // the field behind it would land in the wrong column.
    return unit == space || (unit == tab && fieldDelimiter_ != '\t' && recordDelimiter_ != '\t');
}

bool BulkLoadFile::isRecordDelimiter(std::uint32_t unit) const {
    // Zero stands for the default line end: a line feed here, with a carriage return in front of
    // it handled by the callers. The cast keeps delimiter bytes above 127 comparable with units,
    // which a sign-extended char would not equal.
    return recordDelimiter_ != 0 ? unit == static_cast<unsigned char>(recordDelimiter_) : unit == lineFeed;
}

bool BulkLoadFile::isFieldDelimiter(std::uint32_t unit) const {
    return unit == static_cast<unsigned char>(fieldDelimiter_);
}

// Tells whether the value at hand is wanted. If not, quoted text is not unescaped and side files
// stay closed, while quotes and delimiters are still followed. The row start is compared so that
// the first field of the row behind a rejected one is delivered again.
bool BulkLoadFile::delivering() const {
    // A rejected row is only passed over: its side files are not even opened.
    if (skipping_ || (rejecting_ && rowStart_ == rejectedRowStart_)) {
        return false;
    }
    return wantedColumn_ == 0 || wantedColumn_ == currentColumn_;
}

bool BulkLoadFile::isBinaryColumn(std::uint32_t number) const {
    const BulkColumnDescription* described = column(number);
    return described != nullptr && isBinaryType(described->type);
}

std::int32_t BulkLoadFile::sideFileCodePage(std::uint32_t number) const {
    const BulkColumnDescription* described = column(number);
    return described != nullptr ? described->lobCodePage : description_.tableCodePage;
}

Status BulkLoadFile::malformed(std::uint64_t offset) const {
    if (dataNameIsWide_) {
        return fail(Error::General, BulkMessage::MalformedField, offset, dataFileNameW_);
    }
    return fail(Error::General, BulkMessage::MalformedField, offset, dataFileName_);
}

// Takes units and stores bytes: three two-byte units give a length of 6.
void BulkLoadFile::setPiece(BulkField& field, const std::byte* data, std::size_t units, bool continued) const {
    field.data = data;
    field.length = units * unitBytes_;
    field.continued = continued;
}

void BulkLoadFile::deliverEnd(BulkField& field) {
    if (skipping_ && rowsToSkip_ > 0 && rowOpen_) {
        // The last row of the data needs no record delimiter to be skipped.
        ++rowsSkipped_;
        --rowsToSkip_;
    }
    rowOpen_ = false;
    // Moving the row start to the end of the data gives rejectRow the byte where its last row
    // stops. A further call at the end finds both offsets equal and leaves previousRowStart_
    // alone.
    const std::uint64_t end = current().number == noBlock ? rowStart_ : offsetHere();
    if (end != rowStart_) {
        previousRowStart_ = rowStart_;
        rowStart_ = end;
    }
    field.data = nullptr;
    field.length = 0;
    field.continued = false;
    field.isNull = false;
    wantedColumn_ = 0;
    resume_ = Resume::End;
}

Status BulkLoadFile::readField(BulkField& field) {
    passedNulls_.clear();
    RETURN_IF_FAILED(readOneField(field));
    if (field.atEnd() || wantedColumn_ == 0) [[likely]] {
        return Status::Ok;
    }
    return readToWantedColumn(field);
}

// Reads on until the wanted column is current. With column 2 just read and 4 wanted, the NULL
// flags of 2 and 3 go to passedNulls_ and field 4 is returned. If the row ends first, enterRow has
// cleared wantedColumn_ and the next row's first field is returned instead.
Status BulkLoadFile::readToWantedColumn(BulkField& field) {
    for (;;) {
        if (wantedColumn_ == currentColumn_) {
            wantedColumn_ = 0;
            return Status::Ok;
        }
        // A field on the way to the wanted one is read to its end and only its NULL flag is kept.
        while (field.continued) {
            RETURN_IF_FAILED(readOneField(field));
        }
        passedNulls_.push_back(field.isNull ? 1 : 0);
        field.isNull = false;
        RETURN_IF_FAILED(readOneField(field));
        if (field.atEnd() || wantedColumn_ == 0) {
            return Status::Ok;
        }
    }
}

Status BulkLoadFile::readOneField(BulkField& field) {
    // Taken before the field is changed: a set flag is the caller asking for the rest of the same
    // field.
    const bool continuing = field.continued;
    field.isNull = false;
    field.codePage = description_.tableCodePage;
    if (continuing && sideFileActive_) {
        return readSideFile(field);
    }
    // A side file given up in the middle need not be read to its end, as the position in the data
    // file already stands behind its reference.
    sideFileActive_ = false;
    if (resume_ == Resume::Text) {
        if (continuing) {
            return continueText(field);
        }
        // The caller gave up a field in the middle; the rest of it is passed over.
        BulkField rest;
        do {
            RETURN_IF_FAILED(continueText(rest));
        } while (rest.continued);
    }
    if (pendingQuote_) {
        // The closing quote of the field returned last is the first unit of the next block.
        bool more = false;
        RETURN_IF_FAILED(ensureUnit(more));
        pendingQuote_ = false;
        position_ += more ? 1 : 0;
    }
    switch (resume_) {
    case Resume::First:
        RETURN_IF_FAILED(startReading());
        if (resume_ == Resume::End) {
            deliverEnd(field);
            return Status::Ok;
        }
        [[fallthrough]];
    case Resume::RowStart:
        resume_ = Resume::Delimiter;
        currentColumn_ = 1;
        return startField(field, false);
    case Resume::Delimiter: {
        // This short cut and the next must leave the same state as stepOverDelimiter and
        // startField, so a change to the counting there belongs here too.
        if (plainFieldFollows()) {
            // What the general steps below would do for it, without their checks.
            ++currentColumn_;
            closeSideFile();
            ++position_;
            return scanUnquoted(field, false, false);
        }
        if (const std::uint32_t width = plainRowFollows(); width != 0) {
            // Units are bytes here.
            const std::uint64_t start = offsetHere() + width;
            position_ += width;
            enterRow(start);
            ++rowsRead_;
            rowOpen_ = true;
            return scanUnquoted(field, false, false);
        }
        bool fieldFollows = false;
        bool afterFieldDelimiter = false;
        // No field follows when the data has ended or the last row to skip has been passed.
        RETURN_IF_FAILED(stepOverDelimiter(field, fieldFollows, afterFieldDelimiter));
        return fieldFollows ? startField(field, afterFieldDelimiter) : Status::Ok;
    }
    case Resume::Text:
    case Resume::End:
        break;
    }
    deliverEnd(field);
    return Status::Ok;
}

// Marks the bytes that can begin an unquoted field with no further check. Left out are blanks,
// delimiters and line ends, and the bytes that may open a comment, a quoted value, a 0x prefix or
// a side-file reference. The table depends on both delimiters and has to be rebuilt when either
// changes.
void BulkLoadFile::classifyBytes() {
    const auto prefixStart = lowerAscii(static_cast<unsigned char>(lobReferencePrefix[0]));
    for (std::uint32_t unit = 0; unit < plainStart_.size(); ++unit) {
        plainStart_[unit] = !isBlank(unit) && !isFieldDelimiter(unit) && !isRecordDelimiter(unit) &&
                            unit != carriageReturn && unit != slash && unit != doubleQuote && unit != '0' &&
                            lowerAscii(unit) != prefixStart;
    }
    // A delimiter that counts as blank is left to the general steps.
    plainDelimiter_ = !isBlank(static_cast<unsigned char>(fieldDelimiter_));
}

// Needs the delimiter and the byte behind it in the current block. A reread column still to be
// recorded rules the short cut out, because stepOverDelimiter does the recording.
bool BulkLoadFile::plainFieldFollows() const {
    const Block& block = current();
    if (unitBytes_ != 1 || !plainDelimiter_ || rereadColumn_ >= 0 || std::size_t(position_) + 1 >= block.units) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.bytes.get()) + position_;
    return bytes[0] == static_cast<unsigned char>(fieldDelimiter_) && plainStart_[bytes[1]];
}

// Returns the width of the record delimiter, or 0 to leave the work to the general steps. By
// default that is 1 for a line feed and 2 for a carriage return with line feed, if a plain byte
// follows in the same block. Skipping is excluded because stepOverDelimiter counts the rows
// passed. A byte that is also a field delimiter or blank is refused, as the general steps test for
// those first.
std::uint32_t BulkLoadFile::plainRowFollows() const {
    const Block& block = current();
    if (unitBytes_ != 1 || rereadColumn_ >= 0 || skipping_ || position_ >= block.units) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.bytes.get()) + position_;
    const std::uint32_t left = block.units - position_;
    if (isFieldDelimiter(bytes[0]) || isBlank(bytes[0])) {
        return 0;
    }
    if (left >= 2 && isRecordDelimiter(bytes[0]) && plainStart_[bytes[1]]) {
        return 1;
    }
    const bool lineEnd = recordDelimiter_ == 0 && bytes[0] == carriageReturn;
    return lineEnd && left >= 3 && bytes[1] == lineFeed && plainStart_[bytes[2]] ? 2 : 0;
}

Status BulkLoadFile::startReading() {
    RETURN_IF_FAILED(makeCurrent(0));
    position_ = 0;
    RETURN_IF_FAILED(skipByteOrderMark());
    // Lies behind a byte order mark, if there is one; seekReadPosition compares with it to
    // recognise the first row.
    dataStart_ = position_;
    rowStart_ = offsetOf(0, dataStart_);
    previousRowStart_ = rowStart_;
    // The first row has no record delimiter in front of it, so the start of the data takes its
    // place for rereading.
    if (rereadColumn_ == 0) {
        recordRereadOffset(rowStart_);
    }
    resume_ = current().units == position_ ? Resume::End : Resume::RowStart;
    return Status::Ok;
}

Status BulkLoadFile::skipByteOrderMark() {
    const Block& block = current();
    // The bytes as the file holds them, before UTF-16BE units were swapped.
    const auto byteAt = [&](std::uint32_t index) {
        // Beyond the end of a short file the answer is a value that no byte has, so a mark cut off
        // by the end cannot match.
        if (index >= block.units * unitBytes_) {
            return 0x100u;
        }
        // Flipping the lowest bit undoes the swap: index 0 reads byte 1 and index 1 reads byte 0.
        return std::to_integer<std::uint32_t>(block.bytes[swapBytes_ ? index ^ 1 : index]);
    };
    const bool utf8Mark = byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF;
    const bool littleMark = byteAt(0) == 0xFF && byteAt(1) == 0xFE;
    const bool bigMark = byteAt(0) == 0xFE && byteAt(1) == 0xFF;
    if (!utf8Mark && !littleMark && !bigMark) {
        return Status::Ok;
    }
    // A mark has to agree with the unit size, the byte order and, for UTF-8, the table's code
    // page; otherwise it is an error and not read as data.
    const bool fits =
        unitBytes_ == 2 ? (swapBytes_ ? bigMark : littleMark) : utf8Mark && description_.tableCodePage == codePageUtf8;
    if (!fits) {
        return fail(Error::General, BulkMessage::ByteOrderMarkMismatch);
    }
    // Counted in units: the two-byte mark is one unit, the UTF-8 mark three.
    position_ = unitBytes_ == 2 ? 1 : 3;
    return Status::Ok;
}

Status BulkLoadFile::skipBlanks(bool& more) {
    for (;;) {
        RETURN_IF_FAILED(ensureUnit(more));
        if (!more || !isBlank(unitAt(current(), position_))) {
            return Status::Ok;
        }
        ++position_;
    }
}

// Starts behind a field's value and accepts blanks followed by a delimiter or the end of the data.
// Anything else is malformed: in "ab"c the c behind the closing quote is reported with its offset.
Status BulkLoadFile::stepOverDelimiter(BulkField& field, bool& fieldFollows, bool& afterFieldDelimiter) {
    fieldFollows = false;
    afterFieldDelimiter = false;
    bool more = false;
    RETURN_IF_FAILED(skipBlanks(more));
    if (!more) {
        deliverEnd(field);
        return Status::Ok;
    }
    const std::uint32_t unit = unitAt(current(), position_);
    const std::uint64_t offset = offsetHere();
    // currentColumn_ still names the column just ended, which is how prepareReread numbers the
    // delimiter.
    if (rereadColumn_ > 0 && static_cast<std::uint32_t>(rereadColumn_) == currentColumn_) {
        recordRereadOffset(offset);
    }
    if (isFieldDelimiter(unit)) {
        ++currentColumn_;
        closeSideFile();
        RETURN_IF_FAILED(advance(1));
        fieldFollows = true;
        afterFieldDelimiter = true;
        return Status::Ok;
    }
    std::uint32_t width = 0;
    if (isRecordDelimiter(unit)) {
        width = 1;
    } else if (recordDelimiter_ == 0 && unit == carriageReturn && peek(1) == lineFeed) {
        // peek also finds a line feed that begins the next block. A carriage return alone is no
        // delimiter.
        width = 2;
    } else {
        return malformed(offset);
    }
    if (rereadColumn_ == 0) {
        recordRereadOffset(offset);
    }
    RETURN_IF_FAILED(advance(width));
    // Uses the delimiter's own offset: a two-unit line end at offset 40 puts the row at 42, or at
    // 44 with two-byte units.
    enterRow(offset + std::uint64_t(width) * unitBytes_);
    if (skipping_ && rowsToSkip_ > 0) {
        ++rowsSkipped_;
        // After the last row to skip, the position stands at the next row with the delimiter
        // already consumed, so the next read must begin with a field and not look for a delimiter.
        if (--rowsToSkip_ == 0) {
            resume_ = Resume::RowStart;
            return Status::Ok;
        }
    }
    fieldFollows = true;
    return Status::Ok;
}

void BulkLoadFile::enterRow(std::uint64_t start) {
    previousRowStart_ = rowStart_;
    rowStart_ = start;
    // Has to come before the column is reset to 1, since it compares the column at which the old
    // row ended. The new row is not open yet: that happens once a field is found, so a line end
    // that closes the data begins no row.
    if (wantedColumn_ != 0 && currentColumn_ <= wantedColumn_) {
        // The row ended before the wanted column: the next row's first field is returned.
        wantedColumn_ = 0;
    }
    currentColumn_ = 1;
    rowOpen_ = false;
    closeSideFile();
}

// Blanks and comments may alternate, so both are tried until neither is found. If the data ends
// there, the flag decides: behind a field delimiter it means a NULL field, so that "a," yields a
// and NULL; at a row's start it is the end of the data.
Status BulkLoadFile::startField(BulkField& field, bool afterFieldDelimiter) {
    for (;;) {
        bool more = false;
        RETURN_IF_FAILED(skipBlanks(more));
        if (!more) {
            if (afterFieldDelimiter) {
                // A field delimiter at the very end of the data is followed by an empty field.
                field.isNull = true;
                setPiece(field, emptyPiece, 0, false);
                return Status::Ok;
            }
            deliverEnd(field);
            return Status::Ok;
        }
        const std::uint32_t unit = unitAt(current(), position_);
        if (unit == slash) {
            const std::optional<std::uint32_t> second = peek(1);
            if (second == slash || second == asterisk) {
                RETURN_IF_FAILED(skipComment(*second == asterisk));
                continue;
            }
        }
        break;
    }
    // Counted behind the comments, so that a comment at the end of the data adds no row.
    if (currentColumn_ == 1) {
        ++rowsRead_;
        rowOpen_ = true;
    }
    const std::uint32_t unit = unitAt(current(), position_);
    if (unit == doubleQuote) {
        RETURN_IF_FAILED(advance(1));
        bool more = false;
        RETURN_IF_FAILED(ensureUnit(more));
        if (!more) {
            // The data ends behind an opening quote: an empty value.
            setPiece(field, emptyPiece, 0, false);
            return Status::Ok;
        }
        return scanQuoted(field, position_, position_);
    }
    if (startsReference()) {
        return readReference(field);
    }
    bool hexPrefix = false;
    // The 0x is dropped for binary columns alone; in other columns 0x41 stays four characters of
    // text. The prefix is remembered because 0x without digits is an empty value, not NULL.
    if (unit == '0' && isBinaryColumn(currentColumn_)) {
        const std::optional<std::uint32_t> second = peek(1);
        if (second && lowerAscii(*second) == 'x') {
            RETURN_IF_FAILED(advance(2));
            hexPrefix = true;
        }
    }
    bool more = false;
    RETURN_IF_FAILED(ensureUnit(more));
    if (!more) {
        setPiece(field, emptyPiece, 0, false);
        return Status::Ok;
    }
    return scanUnquoted(field, false, hexPrefix);
}

bool BulkLoadFile::startsReference() const {
    // Nearly every field is told apart by its first unit, which the read position holds.
    if (position_ < current().units &&
        lowerAscii(unitAt(current(), position_)) != lowerAscii(static_cast<unsigned char>(lobReferencePrefix[0]))) {
        return false;
    }
    // Compared without moving the position, so a text that merely begins like the prefix is still
    // read whole as a value.
    for (std::uint32_t index = 0; index < lobReferencePrefix.size(); ++index) {
        const std::optional<std::uint32_t> unit = peek(index);
        if (!unit || lowerAscii(*unit) != lowerAscii(static_cast<unsigned char>(lobReferencePrefix[index]))) {
            return false;
        }
    }
    return true;
}

// Leaves the position behind the comment. Data that ends inside a comment is malformed, and this
// includes a line comment without its line feed.
Status BulkLoadFile::skipComment(bool block) {
    RETURN_IF_FAILED(advance(2));
    std::u16string text = u"/*";
    bool tooLong = false;
    std::uint32_t previous = 0;
    for (;;) {
        bool more = false;
        RETURN_IF_FAILED(ensureUnit(more));
        if (!more) {
            return malformed(offsetHere());
        }
        const std::uint32_t unit = unitAt(current(), position_);
        ++position_;
        if (!block) {
            if (unit == lineFeed) {
                return Status::Ok;
            }
            continue;
        }
        // Past the limit the units are no longer kept, so a long comment does not grow the string.
        if (text.size() < longestStartComment) {
            text.push_back(static_cast<char16_t>(unit));
        } else {
            tooLong = true;
        }
        if (previous == asterisk && unit == slash) {
            break;
        }
        previous = unit;
    }
    if (!tooLong && isLoadStartComment(std::u16string_view(text))) {
        // The start line of a log or failed-rows file owns its line end, which would otherwise read as a row.
        bool more = false;
        RETURN_IF_FAILED(ensureUnit(more));
        if (more && unitAt(current(), position_) == lineFeed) {
            ++position_;
        }
    }
    return Status::Ok;
}

/// Whether, from the start of `next`, only blanks come before a delimiter or the end of the data.
bool BulkLoadFile::fieldEndsAtStartOf(const Block& next) const {
    std::uint32_t index = 0;
    while (index < next.units && isBlank(unitAt(next, index))) {
        ++index;
    }
    if (index == next.units) {
        // A short block is the last one, so its blanks merely trail the field. Behind a full block
        // of blanks the text may go on; false then leads to one more piece, not to a lost end.
        return next.units != blockUnits_;
    }
    const std::uint32_t unit = unitAt(next, index);
    if (isFieldDelimiter(unit) || isRecordDelimiter(unit)) {
        return true;
    }
    return recordDelimiter_ == 0 && unit == carriageReturn && index + 1 < next.units &&
           unitAt(next, index + 1) == lineFeed;
}

// Returns the index of the first field or record delimiter from `from` on, or block.units if there
// is none. `from` must not lie beyond block.units, as the unsigned differences below would wrap.
std::uint32_t BulkLoadFile::findDelimiter(const Block& block, std::uint32_t from) const {
    const std::uint32_t field = static_cast<unsigned char>(fieldDelimiter_);
    const std::uint32_t record = recordDelimiter_ != 0 ? static_cast<unsigned char>(recordDelimiter_) : lineFeed;
    std::uint32_t index = from;
    if (unitBytes_ == 1) {
        // Most of the data file passes through here: a plain scan of its bytes.
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.bytes.get());
        const std::uint32_t units = block.units;
        const auto fieldByte = static_cast<unsigned char>(field);
        const auto recordByte = static_cast<unsigned char>(record);
#if defined(__SSE2__)
        // Sixteen bytes at a time while none of them is a delimiter.
        const __m128i fieldLanes = _mm_set1_epi8(static_cast<char>(fieldByte));
        const __m128i recordLanes = _mm_set1_epi8(static_cast<char>(recordByte));
        while (units - index >= sizeof(__m128i)) {
            const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + index));
            const auto hits = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(lanes, fieldLanes), _mm_cmpeq_epi8(lanes, recordLanes))));
            if (hits != 0) {
                // Bit n of the mask belongs to byte n, so a mask of binary 1000 means index + 3.
                return index + static_cast<std::uint32_t>(std::countr_zero(hits));
            }
            index += sizeof(__m128i);
        }
#endif
        // Eight bytes at a time while none of them is a delimiter; the last few one by one.
        constexpr std::uint64_t lowBits = 0x0101010101010101U;
        constexpr std::uint64_t highBits = 0x8080808080808080U;
        // The lowest bit that `zeroBytes` sets is that of the first zero byte; bits above it may be wrong.
        const auto zeroBytes = [](std::uint64_t word) { return (word - lowBits) & ~word & highBits; };
        // Repeats the byte eight times: 2C becomes 2C2C2C2C2C2C2C2C. XOR with the word then turns
        // each matching byte to zero.
        const std::uint64_t fieldBytes = lowBits * fieldByte;
        const std::uint64_t recordBytes = lowBits * recordByte;
        while (units - index >= sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + index, sizeof word);
            // The lowest set bit on either side is a true match, so the lowest bit of the two
            // combined is one as well.
            const std::uint64_t hits = zeroBytes(word ^ fieldBytes) | zeroBytes(word ^ recordBytes);
            if (hits != 0) {
                if constexpr (std::endian::native == std::endian::little) {
                    // The bit found is the top one of its byte: a match in byte 2 sets bit 23, and
                    // 23 / 8 is 2.
                    return index + static_cast<std::uint32_t>(std::countr_zero(hits)) / 8;
                }
                // On other byte orders the lowest bit need not be the first match in memory, so
                // the loop below looks for it.
                break;
            }
            index += sizeof word;
        }
        while (index < units && bytes[index] != fieldByte && bytes[index] != recordByte) {
            ++index;
        }
        return index;
    }
    while (index < block.units) {
        const std::uint32_t unit = unitAt(block, index);
        if (unit == field || unit == record) {
            break;
        }
        ++index;
    }
    return index;
}

// Returns the text up to the next delimiter or the end of the block. The piece points into the
// block without a copy, so it lasts until that slot is read into again. The delimiter is left for
// the next call. At the end of the block, the block read ahead decides whether this is the last
// piece.
Status BulkLoadFile::scanUnquoted(BulkField& field, bool continuing, bool hexPrefix) {
    const Block& block = current();
    const std::uint32_t start = position_;
    const std::uint32_t index = findDelimiter(block, start);
    std::uint32_t end = index;
    bool complete = true;
    if (index < block.units) {
        // With the default line end, the carriage return belongs to the delimiter and not to the
        // value.
        if (recordDelimiter_ == 0 && unitAt(block, index) == lineFeed && end > start &&
            unitAt(block, end - 1) == carriageReturn) {
            --end;
        }
        position_ = index;
    } else {
        position_ = block.units;
        if (const Block* next = nextHeldBlock()) {
            if (recordDelimiter_ == 0 && end > start && unitAt(block, end - 1) == carriageReturn &&
                unitAt(*next, 0) == lineFeed) {
                // A line end split by the block boundary: the delimiter step finds it at the carriage return.
                --end;
                position_ = end;
            } else if (!fieldEndsAtStartOf(*next)) {
                complete = false;
            }
        }
    }
    const std::byte* data = block.bytes.get() + std::size_t(start) * unitBytes_;
    if (!complete) {
        resume_ = Resume::Text;
        resumeQuoted_ = false;
        resumeScanSkip_ = 0;
        setPiece(field, data, end - start, true);
        return Status::Ok;
    }
    resume_ = Resume::Delimiter;
    // Blanks are trimmed from the last piece; in an unfinished one they may turn out to stand
    // inside the text.
    while (end > start && isBlank(unitAt(block, end - 1))) {
        --end;
    }
    setPiece(field, data, end - start, false);
    // In a,,b the middle field is NULL. A field that already had a piece or a 0x prefix is empty
    // instead.
    field.isNull = !continuing && !hexPrefix && end == start;
    return Status::Ok;
}

Status BulkLoadFile::continueText(BulkField& field) {
    bool more = false;
    RETURN_IF_FAILED(ensureUnit(more));
    if (!more) {
        // Nothing follows in the data: the field ends with the piece before.
        resume_ = Resume::Delimiter;
        setPiece(field, emptyPiece, 0, false);
        return Status::Ok;
    }
    if (!resumeQuoted_) {
        return scanUnquoted(field, true, false);
    }
    // The piece starts at the position, but the scan begins one unit later when that unit is the
    // second quote of a pair split by the block's end.
    return scanQuoted(field, position_, position_ + resumeScanSkip_);
}

/// The value of a quoted piece: the block's units as they stand, or, from the first doubled quote on, a copy in the
/// unescape buffer without the second quote of each pair. A piece that is only passed over is not copied.
class BulkLoadFile::QuotedPiece {
public:
    // The run is the stretch of units not copied yet. It starts with the piece, so the first pair
    // also copies everything that stood before it.
    QuotedPiece(const Block& block, std::size_t unitBytes, std::uint32_t start, std::byte* unescaped, bool deliver)
        : units_(block.bytes.get()), unitBytes_(unitBytes), start_(start), runStart_(start), unescaped_(unescaped),
          deliver_(deliver) {}

    // True at the first pair of a wanted piece; later pairs find the buffer already in use.
    [[nodiscard]] bool needsBuffer() const { return deliver_ && !unescaping_; }
    void startUnescaping() { unescaping_ = true; }

    /// Keeps the units up to and including the first quote of a pair, and goes on behind the second.
    void keepPair(std::uint32_t firstQuote) {
        // In ab""cd the first quote is at 2: units 0 to 2 are copied, the run goes on at 4, and
        // finish adds cd, giving ab"cd with five units.
        keepUpTo(firstQuote + 1);
        runStart_ = firstQuote + 2;
    }

    void finish(BulkField& field, std::uint32_t end, bool continued) {
        keepUpTo(end);
        field.continued = continued;
        if (unescaping_) {
            field.data = unescaped_;
            field.length = copied_ * unitBytes_;
        } else {
            field.data = units_ + std::size_t(start_) * unitBytes_;
            // Passed over after a doubled quote, the piece only counts as present.
            field.length = deliver_ || runStart_ == start_ ? (end - start_) * unitBytes_ : 0;
        }
    }

private:
    void keepUpTo(std::uint32_t end) {
        if (unescaping_ && end > runStart_) {
            // Leaving out quotes makes the copy shorter than the piece, so a buffer of one block's
            // size is enough.
            std::memcpy(unescaped_ + copied_ * unitBytes_, units_ + std::size_t(runStart_) * unitBytes_,
                        (end - runStart_) * unitBytes_);
            copied_ += end - runStart_;
        }
    }

    const std::byte* units_;
    std::size_t unitBytes_;
    std::uint32_t start_;
    std::uint32_t runStart_;
    std::byte* unescaped_;
    std::size_t copied_ = 0;
    bool deliver_;
    bool unescaping_ = false;
};

// Delimiters, line ends and comment marks inside the quotes are plain text. At a quote the next
// unit decides: another quote makes a pair, anything else means that the value is closed.
Status BulkLoadFile::scanQuoted(BulkField& field, std::uint32_t pieceStart, std::uint32_t scanFrom) {
    const Block& block = current();
    QuotedPiece piece(block, unitBytes_, pieceStart, unescaped_.get(), delivering());
    std::uint32_t index = scanFrom;
    while (index < block.units) {
        if (unitAt(block, index) != doubleQuote) {
            ++index;
            continue;
        }
        if (index + 1 == block.units) {
            return quoteEndsBlock(field, piece, index);
        }
        if (unitAt(block, index + 1) != doubleQuote) {
            // The closing quote.
            piece.finish(field, index, false);
            position_ = index + 1;
            resume_ = Resume::Delimiter;
            return Status::Ok;
        }
        if (piece.needsBuffer()) {
            // The hook runs before the unescape buffer is overwritten, as it does before the
            // side-file buffer is refilled.
            RETURN_IF_FAILED(callReadHook());
            piece.startUnescaping();
        }
        piece.keepPair(index);
        index += 2;
    }
    blockEndsInQuotes(field, piece);
    return Status::Ok;
}

Status BulkLoadFile::quoteEndsBlock(BulkField& field, QuotedPiece& piece, std::uint32_t quote) {
    // Its partner, if it has one, begins the next block; the piece there begins with the partner, which is the quote
    // that the value holds.
    const Block* next = nextHeldBlock();
    position_ = current().units;
    if (next != nullptr && unitAt(*next, 0) == doubleQuote) {
        // With ab" at the end of this block and "cd" in the next, the pieces are ab and "cd. The
        // second scan starts behind its first quote, which would otherwise close the value.
        piece.finish(field, quote, true);
        resumeQuotedIn(1);
        return Status::Ok;
    }
    piece.finish(field, quote, false);
    resume_ = Resume::Delimiter;
    return Status::Ok;
}

void BulkLoadFile::blockEndsInQuotes(BulkField& field, QuotedPiece& piece) {
    const Block* next = nextHeldBlock();
    const std::uint32_t end = current().units;
    position_ = end;
    if (next == nullptr) {
        // The data ends inside the quotes: the field ends with it.
        piece.finish(field, end, false);
        resume_ = Resume::Delimiter;
        return;
    }
    // A single quote at the start of the next block closes the value, so the field can end now
    // without an empty last piece. The position stays in this block, which keeps the piece valid,
    // and pendingQuote_ makes the next call step over the quote.
    if (unitAt(*next, 0) == doubleQuote && !(next->units > 1 && unitAt(*next, 1) == doubleQuote)) {
        piece.finish(field, end, false);
        pendingQuote_ = true;
        resume_ = Resume::Delimiter;
        return;
    }
    piece.finish(field, end, true);
    resumeQuotedIn(0);
}

void BulkLoadFile::resumeQuotedIn(std::uint32_t scanSkip) {
    resume_ = Resume::Text;
    resumeQuoted_ = true;
    resumeScanSkip_ = scanSkip;
}

Status BulkLoadFile::readReference(BulkField& field) {
    for (std::size_t index = 0; index < lobReferencePrefix.size(); ++index) {
        // startsReference has matched the prefix already. Stepping unit by unit carries the
        // position across a block boundary and fails if the data ends.
        RETURN_IF_FAILED(stepInReference());
    }
    while (isBlank(unitAt(current(), position_))) {
        RETURN_IF_FAILED(stepInReference());
    }
    if (unitAt(current(), position_) != doubleQuote) {
        return malformed(offsetHere());
    }
    RETURN_IF_FAILED(stepInReference());
    std::u16string name;
    while (unitAt(current(), position_) != doubleQuote) {
        // Checked before a unit is added, so a name of exactly the maximum length passes.
        if (name.size() == maxLobReferenceName) {
            return malformed(offsetHere());
        }
        name.push_back(static_cast<char16_t>(unitAt(current(), position_)));
        RETURN_IF_FAILED(stepInReference());
    }
    RETURN_IF_FAILED(stepInReference());
    while (isBlank(unitAt(current(), position_))) {
        RETURN_IF_FAILED(stepInReference());
    }
    if (unitAt(current(), position_) != closingBrace) {
        return malformed(offsetHere());
    }
    // A plain step, because the data may end right behind the brace.
    ++position_;
    // Set before the side file is opened, so that the state matches the position behind the
    // reference even if opening fails.
    resume_ = Resume::Delimiter;
    // A field that is passed over has the form of its reference checked, but its file is not
    // opened.
    if (!delivering()) {
        setPiece(field, emptyPiece, 0, false);
        return Status::Ok;
    }
    RETURN_IF_FAILED(decodeReferenceName(name));
    RETURN_IF_FAILED(openSideFile(name));
    lobCodePage_ = sideFileCodePage(currentColumn_);
    lobStarted_ = false;
    return readSideFile(field);
}

/// The name stands in the data file's own encoding; the units of an 8-bit file are its bytes.
Status BulkLoadFile::decodeReferenceName(std::u16string& name) const {
    if (unitBytes_ != 1) {
        return Status::Ok;
    }
    std::string bytes(name.begin(), name.end());
    ZoStringW decoded;
    RETURN_IF_FAILED(decoded.initializeFromCodePage(bytes, description_.tableCodePage));
    name = decoded.view();
    return Status::Ok;
}

Status BulkLoadFile::openSideFile(std::u16string_view name) {
    // The directory part is worked out once and stays at the front of lobPath_, where each new
    // name replaces the last.
    if (!lobDirKnown_) {
        lobPath_ = dataNameIsWide_ ? dataFileNameW_ : widenBytes(dataFileName_);
        lobDirLength_ = directoryPrefixLength(std::u16string_view(lobPath_));
        lobDirKnown_ = true;
    }
    closeSideFile();
    // The data file's directory is tried first, then the name as it stands. The first attempt is
    // left out if there is no directory part or the joined path would be too long. Its errors are
    // removed, so a failure reports the second attempt alone.
    if (lobDirLength_ > 0 && lobDirLength_ + name.size() <= maxLobReferenceName) {
        lobPath_.resize(lobDirLength_);
        lobPath_.append(name);
        const ErrorMark mark;
        if (succeeded(openBulkFile(std::u16string_view(lobPath_), FileOpen::Read, lobFile_))) {
            return Status::Ok;
        }
        mark.removeSince();
    }
    return openBulkFile(name, FileOpen::Read, lobFile_);
}

void BulkLoadFile::closeSideFile() {
    sideFileActive_ = false;
    if (lobFile_.isOpen()) {
        ignoreOutcome(bosFileClose(lobFile_));
    }
}

Status BulkLoadFile::readSideFile(BulkField& field) {
    RETURN_IF_FAILED(callReadHook());
    // One byte beyond a block is read ahead, so that a side file of exactly one block is one piece.
    if (!lobStarted_) {
        lobValid_ = 0;
    } else if (lobValid_ > blockSize_) {
        lobBuffer_[0] = lobBuffer_[blockSize_];
        lobValid_ = 1;
    } else {
        lobValid_ = 0;
    }
    lobStarted_ = true;
    // With blocks of 4096 bytes, a side file of 4096 is returned at once as complete. One of 4097
    // gives 4096 bytes with `continued` set; the next call moves the spare byte to the front and
    // returns that one byte. The buffer therefore needs room for a block and one byte more.
    const std::size_t capacity = std::size_t(blockSize_) + 1;
    while (lobValid_ < capacity) {
        std::size_t count = 0;
        RETURN_IF_FAILED(bosFileRead(lobFile_, currentFilePosition,
                                     ByteSpan(lobBuffer_.get() + lobValid_, capacity - lobValid_), count));
        if (count == 0) {
            break;
        }
        lobValid_ += static_cast<std::uint32_t>(count);
    }
    const bool continued = lobValid_ > blockSize_;
    field.data = lobBuffer_.get();
    field.length = continued ? blockSize_ : lobValid_;
    field.continued = continued;
    field.isNull = false;
    field.codePage = lobCodePage_;
    // After the last piece, the next call goes on in the data file at the delimiter behind the
    // reference.
    sideFileActive_ = continued;
    return Status::Ok;
}

// ---------------------------------------------------------------------------------------------------------------------
// Skipping rows

Status BulkLoadFile::skipRows(std::uint32_t count) {
    return skip(count, true);
}

Status BulkLoadFile::passOneRow() {
    // Rows passed this way are left out of rowsSkipped_, though startField still counts them in
    // rowsRead_.
    return skip(1, false);
}

Status BulkLoadFile::passTwoRows() {
    return skip(2, false);
}

// Reads fields and drops them, so that quoted line ends and comments are treated as in normal
// reading. In the middle of a row, the rest of that row counts as one. Data with fewer rows than
// asked for is no error; for skipRows, rowsSkipped_ then shows how many were passed.
Status BulkLoadFile::skip(std::uint32_t count, bool countAsSkipped) {
    if (count == 0) {
        return Status::Ok;
    }
    const std::uint32_t skippedBefore = rowsSkipped_;
    rowsToSkip_ = count;
    skipping_ = true;
    // Runs on failure too, so that the reader does not stay in skipping mode.
    const ScopeExit done([&] {
        skipping_ = false;
        rowsToSkip_ = 0;
        if (!countAsSkipped) {
            rowsSkipped_ = skippedBefore;
        }
    });
    BulkField field;
    while (rowsToSkip_ > 0) {
        RETURN_IF_FAILED(readOneField(field));
        if (rowsToSkip_ == 0 || (field.atEnd() && resume_ == Resume::End)) {
            break;
        }
    }
    return Status::Ok;
}

} // namespace vantorel
