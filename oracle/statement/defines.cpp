// The defines of a result: the row buffer laid out for a fetch's rows, and each column defined on the cursor.

#include "oracle/logon/character_sets.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/oracle_types.h"
#include "oracle/statement/statement.h"
#include "support/stream/memory_stream.h"

#include <cstring>

namespace vantorel {
namespace {

/// The session's LOB locator size: what the engine's define of a LOB takes, rounded to 4 bytes.
constexpr std::uint32_t sessionLocatorSize = static_cast<std::uint32_t>(lobLocatorSize);
// Applies to the element in the row buffer, not to the sizes that the IRD record reports to the
// application.
constexpr std::uint32_t utf8ExpansionFactor = 3;

// Columns with these character set ids are exempt from the expansion in setupDefines and keep the
// size that the describe gave them. The bounds are inclusive: 870 and 873 both count, 874 does
// not.
bool keepsItsOwnLength(std::uint16_t charsetId) {
    constexpr std::uint16_t firstUtf8Family = 870;
    constexpr std::uint16_t lastUtf8Family = 873;
    constexpr std::uint16_t utf16 = 1000;
    constexpr std::uint16_t al16utf16 = 2000;
    return (charsetId >= firstUtf8Family && charsetId <= lastUtf8Family) || charsetId == utf16 ||
           charsetId == al16utf16;
}

} // namespace

// Works in passes over the columns: the shape of each, the layout that adds up the buffer's size,
// the allocation, and last the define of each column at its offset. The order matters, because a
// LONG found in the first pass changes the row count that the layout is given. A failed define
// ends the work with the earlier columns already defined.
Status Or8Statement::setupDefines(bool describeFirst) {
    if (!result.described) {
        if (describeFirst) {
            // Lets describeResultSet return Ok when the cursor has no column count yet. The flag
            // is cleared before the status is tested, so that a failed describe does not leave it
            // set for later calls.
            describeState.forDefines = true;
            const Status described = describeResultSet();
            describeState.forDefines = false;
            RETURN_IF_FAILED(described);
            // The describe found no count in the cursor's cache: nothing is laid out or defined,
            // and this is not an error.
            if (!result.described) {
                return Status::Ok;
            }
        } else {
            RETURN_IF_FAILED(describeResultSet());
        }
    }
    TTCStmt* target = resultCursor();
    if (target == nullptr) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    // Cleared for each new set of defines; defineColumn sets it again when a LONG column takes a
    // memory source.
    target->longsToSinks = false;
    const std::size_t count = resultColumnCount.value_or(0);
    const bool expandUtf8 = oracle_->connData.serverCharsetId == static_cast<std::int16_t>(OracleCharset::Utf8);

    RowLayoutSettings settings;
    settings.mode2 = ora().usesExecuteMode2();
    settings.staticMode = cursorModel == OracleCursorModel::Static;
    settings.procedureCall = prepared.callKind != CallEscapeKind::None;
    settings.longsInMemory = ora().storeLongsInMemory;
    settings.longBufferLength = static_cast<std::uint32_t>(connection().options.defaultLongDataBuffLen);
    settings.locatorSize = static_cast<std::uint32_t>(alignToWord(sessionLocatorSize));

    // A LONG value comes in pieces behind its row, so such a result is fetched a row at a time.
    const TTCDescribeInfo* described = target->describeInfo;
    std::vector<ColumnShape> shapes(count);
    for (std::size_t number = 1; number <= count; ++number) {
        Or8IRDRecord& record = column(number);
        // Stays null when the cursor has no describe data or fewer entries than there are columns;
        // the sizes already in the record then serve.
        const TTCDesc* entry =
            described != nullptr && number <= described->size() ? (*described)[number - 1].get() : nullptr;
        if (entry != nullptr && isLongType(entry->oracleType)) {
            record.oracleType = entry->oracleType;
        }
        // A VARCHAR2 of 10 characters gets an element of 3 * 10 = 30 bytes here, whatever byte
        // length was described.
        if (expandUtf8 && (record.oracleType == OracleType::Varchar2 || record.oracleType == OracleType::Char) &&
            !keepsItsOwnLength(record.charsetId)) {
            record.valueSize = utf8ExpansionFactor * (entry != nullptr ? entry->maxChars : record.valueSize);
        }
        shapes[number - 1].type = record.oracleType;
        shapes[number - 1].valueSize = record.valueSize;
        shapes[number - 1].empty = entry != nullptr && entry->maxLength == 0 && settings.mode2;
        if (isLongType(record.oracleType)) {
            // Replaces the count that sizeArrayFetch chose, and must come before settings.rows is
            // taken from it below.
            rows.rowsPerFetch = 1;
        }
    }
    // A count of 0 would lay out a buffer without room for a single row.
    rows.rowsPerFetch = std::max<std::uint32_t>(rows.rowsPerFetch, 1);
    settings.rows = rows.rowsPerFetch;

    std::vector<ColumnLayout> layouts(count);
    std::size_t size = 0;
    for (std::size_t index = 0; index < count; ++index) {
        layouts[index] = layOutColumn(shapes[index], settings, size);
    }
    // The records point into the row buffer, so they let go of it before it is allocated anew;
    // defineColumn then gives them their new addresses.
    for (std::size_t number = 1; number <= count; ++number) {
        column(number).detachFromBuffer();
    }
    if (!rows.allocate(size)) {
        return fail(Error::OutOfMemory);
    }
    for (std::size_t number = 1; number <= count; ++number) {
        RETURN_IF_FAILED(defineColumn(*target, number, layouts[number - 1]));
    }
    return Status::Ok;
}

// Points the record at its blocks in the row buffer, prepares what a LONG or LOB column needs
// beside them, and passes the whole to the cursor. The addresses hold only until setupDefines
// allocates the buffer again.
Status Or8Statement::defineColumn(TTCStmt& onCursor, std::size_t number, const ColumnLayout& layout) {
    Or8IRDRecord& record = column(number);
    if (cursorModel == OracleCursorModel::Keyset && record.defineEntry != nullptr &&
        state() != StatementState::NeedData && state() != StatementState::CanPutData) {
        // The row query's cursor is new: its defines are made again.
        record.defineEntry = nullptr;
    }
    record.indicators = reinterpret_cast<std::int16_t*>(rows.at(layout.indicators));
    if (layout.lengths != ColumnLayout::none) {
        record.lengths = reinterpret_cast<std::uint16_t*>(rows.at(layout.lengths));
    }
    record.emptyColumn = layout.emptyColumn;
    record.stride = layout.stride;
    record.longCapacity = layout.longCapacity;
    OracleType defineType = record.oracleType;
    // Only the define uses the plain ROWID type; the record keeps the descriptor type.
    if (defineType == OracleType::RowidDescriptor) {
        defineType = OracleType::Rowid;
    }
    std::byte* data = layout.data != ColumnLayout::none ? rows.at(layout.data) : nullptr;
    record.data = data;
    TTCLob* lob = nullptr;
    if (isLongType(defineType)) {
        if (ora().storeLongsInMemory && cursorModel != OracleCursorModel::Static) {
            if (!record.longSource) {
                record.longSource = std::make_unique<ZoMultiMemorySource>();
            } else {
                record.longSource->freeMemory();
            }
            // The element holds the address of the source, not the value. One address is enough,
            // since setupDefines fetches a result with a LONG one row at a time. The record owns
            // the source, which must therefore outlive the fetches into this buffer.
            ZoMultiMemorySource* source = record.longSource.get();
            std::memcpy(data, &source, sizeof source);
            onCursor.longsToSinks = true;
        } else {
            // Each element starts with the room that it has.
            for (std::uint32_t row = 0; row < rows.rowsPerFetch; ++row) {
                std::memcpy(record.valueAt(row), &layout.longCapacity, sizeof layout.longCapacity);
            }
        }
    } else if (isLobType(defineType) || defineType == OracleType::Object) {
        // The record owns the LOB and the define gets a plain pointer to it. Defining the column
        // again destroys the previous object.
        record.lob = std::make_unique<TTCLob>(&onCursor);
        record.lob->charsetForm = record.charsetForm;
        record.lob->lobType = defineType;
        if (defineType == OracleType::Clob || defineType == OracleType::Object) {
            const bool national = record.charsetForm == 2;
            record.lob->charsetId = static_cast<std::uint16_t>(national ? oracle_->connData.nationalCharsetId
                                                                        : oracle_->connData.serverCharsetId);
            record.lob->dataCodePage = national ? oracle_->connData.nationalCodePage : sessionCodePage();
        }
        lob = record.lob.get();
        // A static cursor outside a procedure call keeps the size from the describe, which has
        // room for the LOB's data and not just its locator.
        if (cursorModel != OracleCursorModel::Static || prepared.callKind != CallEscapeKind::None) {
            record.valueSize = layout.defineSize;
        }
    }
    // Empty for columns other than objects, because describeColumn resets the length to 0 and sets
    // it only for an object type.
    const ByteView typeId(record.typeName.data(), std::min<std::size_t>(record.typeNameLength, typeIdCapacity));
    // A define that would block is repeated with the same arguments; any other nonzero result
    // fails the column.
    for (;;) {
        const TTCStatus status = onCursor.defineColumn(
            record.defineEntry, static_cast<std::uint32_t>(number), data, layout.defineSize, defineType,
            record.charsetId, record.charsetForm, record.indicators, record.lengths, lob, nullptr, typeId);
        const std::int32_t checked = checkTtcResult(status);
        if (checked == statusValue(TTCStatus::WouldBlock)) {
            continue;
        }
        return checked == 0 ? Status::Ok : Status::Failed;
    }
}

} // namespace vantorel
