/*
 * Carries out UPDATE and DELETE on the current row of another statement's cursor. At preparation
 * `preparePositioned` either puts the cursor's own name into the text for the server, or has
 * `buildPositionedSql` replace the clause with comparisons of key columns. At execution
 * `preparePositionedKeys` reads those keys from the cursor's row, adapts the text to the ones that
 * are null and prepares it again if needed. `sendPositionedKeys` then sends the values that are
 * not null, behind the application's own parameters. The keys, the text and a weak reference to
 * the cursor's statement are shared in `statement.added`.
 */
#include "framework/execute/positioned.h"

#include "framework/convert/data_types.h"
#include "framework/execute/execute_core.h"
#include "framework/execute/messages.h"
#include "framework/execute/prepare.h"
#include "framework/params/bound_value.h"
#include "support/base/scope_exit.h"
#include "support/text/quoting.h"

#include <algorithm>

namespace vantorel {
namespace {

// The three have one length, so that a comparison can be exchanged without moving the others.
constexpr std::u16string_view equalsMarker = u"=     ?";
constexpr std::u16string_view likeMarker = u"LIKE  ?";
constexpr std::u16string_view isNull = u"IS NULL";
// The marker is the last of the seven characters in both forms that have one, so this is 6 for
// either.
constexpr std::size_t markerOffset = equalsMarker.size() - 1;

// Columns larger than this are left out of the condition by `buildPositionedSql`.
constexpr SQLLEN largestKeySize = 4096;

// Null goes before the kind of comparison, because in SQL neither `=` nor LIKE is true for a null.
std::u16string_view comparisonOf(const BaseCofCRecord::KeyCondition& condition) {
    if (condition.testsForNull) {
        return isNull;
    }
    return condition.comparesWithLike ? likeMarker : equalsMarker;
}

// The select list may have renamed the column, while a WHERE clause needs the name that it has in
// the table. The reference points into the column's record.
const std::u16string& keyNameOf(const BaseIRDRecord& column) {
    return column.baseColumnName.empty() ? column.name : column.baseColumnName;
}

// Integers are read in binary form and graphic types as characters. The sign matters for the
// one-byte and eight-byte types, which have C types of their own for unsigned values.
SQLSMALLINT keyCTypeOf(const BaseIRDRecord& column) {
    switch (column.type) {
    case SQL_INTEGER:
        return SQL_C_LONG;
    case SQL_SMALLINT:
        return SQL_C_SHORT;
    case SQL_BIT:
        return SQL_C_TINYINT;
    case SQL_TINYINT:
        return column.flags.isUnsigned ? SQL_C_UTINYINT : SQL_C_TINYINT;
    case SQL_BIGINT:
        return column.flags.isUnsigned ? SQL_C_UBIGINT : SQL_C_SBIGINT;
    case sqlGraphic:
    case sqlVarGraphic:
    case sqlLongVarGraphic:
        return SQL_C_CHAR;
    default:
        return defaultCTypeForSqlType(column.type, false);
    }
}

// Sets up a key's record as both the target for reading the cursor's column and the description of
// the parameter sent later. For a type of variable length `bufferLength` counts characters here,
// and `readKeyValue` turns it into bytes.
void describeKey(BaseCofCRecord& key, const BaseIRDRecord& column) {
    // A sign, a leading zero, the point and the terminator.
    constexpr SQLLEN decimalTextOverhead = 4;
    key.setType(column.type);
    key.length = column.length;
    key.setPrecision(column.precision);
    key.setScale(column.scale);
    key.flags.isUnsigned = column.flags.isUnsigned;
    key.codePage = column.codePage;
    key.cType = keyCTypeOf(column);
    if (!isVariableLengthCType(key.cType)) {
        key.bufferLength = cTypeProperties(key.cType).size;
    } else {
        const bool isDecimal = sqlTypeProperties(column.type).family == TypeFamily::Decimal;
        // A decimal of column size 10 gets 14 characters, and a text of 20 gets 21 with its
        // terminator. An unknown, negative size counts as 0.
        key.bufferLength = std::max<SQLLEN>(column.columnSize(), 0) + (isDecimal ? decimalTextOverhead : 1);
    }
}

// Decides between the server's own positioned statement and the emulation. A cursor that is kept
// at the client has no position that the server could use.
bool serverCarriesOut(const BaseStatement& statement, const BaseStatement& cursorOwner) {
    const BaseConnection& connection = statement.connection();
    const DriverProperties& driver = connection.driver;
    const bool isSupported = statement.prepared.type == StatementType::Update ? driver.supportsPositionedUpdate
                                                                              : driver.supportsPositionedDelete;
    return isSupported && canLockForUpdate(connection) && !cursorOwner.usesClientCursor();
}

bool isNullKey(const BaseCofCRecord& key) {
    return key.valueLength == SQL_NULL_DATA;
}

Status readKeyValue(BaseStatement& cursorOwner, BaseCofCRecord& key) {
    // The buffer is made at the first reading and kept. This test also keeps the length from being
    // multiplied a second time: 21 characters of up to 4 bytes become 84 bytes once.
    if (key.value.empty()) {
        // Until now the length has counted characters.
        const std::size_t size =
            static_cast<std::size_t>(key.bufferLength) * largestCharacterSizeOfCType(cursorOwner, key.cType);
        key.value.resize(size);
        key.bufferLength = static_cast<SQLLEN>(size);
    }
    // The application may be in the middle of reading a column of this row in pieces. Its progress
    // is set aside, and comes back on every way out.
    ColumnReading applicationReading = std::exchange(cursorOwner.reading, {});
    const ScopeExit restore([&] { cursorOwner.reading = std::move(applicationReading); });

    const std::size_t terminatorSize = terminatorSizeOfCType(cursorOwner.connection(), key.cType);
    BaseOutString output(key.value.data(), key.bufferLength, &key.valueLength, nullptr,
                         std::max<std::size_t>(terminatorSize, 1));
    const SQLUSMALLINT column = key.condition.cursorColumn;
    // The cache may keep a long value cut, and the beginning of one value can be the whole of another's.
    if (cursorOwner.usesClientCursor()) {
        RETURN_IF_FAILED(checkCachedValueIsWhole(cursorOwner, column));
    }
    RETURN_IF_FAILED(runToEnd(cursorOwner, [&] {
        return cursorOwner.usesClientCursor() ? cursorOwner.readColumnValue(column, key.cType, output)
                                              : cursorOwner.getColumnData(column, key.cType, output);
    }));
    // A key that was cut would find another row, or none.
    const bool isWhole =
        key.valueLength >= 0 && key.valueLength <= key.bufferLength - static_cast<SQLLEN>(terminatorSize);
    return isWhole || isNullKey(key) ? Status::Ok : fail(Error::StringRightTruncated);
}

Status readKeyValues(BaseStatement& cursorOwner, const BaseCofC& keys, bool& nullsHaveChanged) {
    for (std::size_t index = 0; index < keys.recordTotal(); ++index) {
        BaseCofCRecord& key = keys.record(index);
        if (failed(readKeyValue(cursorOwner, key))) {
            appendTextToLastError(ExecuteMessage::WhileReadingKey) << key.condition.cursorColumn;
            return Status::Failed;
        }
        // `testsForNull` still describes the present text, so a difference means that the text
        // does not fit this row. The flag is updated later, by `rewriteComparisons`.
        nullsHaveChanged = nullsHaveChanged || isNullKey(key) != key.condition.testsForNull;
    }
    return Status::Ok;
}

// Exchanges comparisons in place. As the forms are equally long, the stored position of every
// other key stays valid.
void rewriteComparisons(BaseStatement& statement) {
    const BaseCofC& keys = *statement.added.keys;
    BaseSqlStringW& text = *statement.added.keyedText;
    std::vector<std::size_t>& markers = text.analysis.markerPositions;
    // `markerCount` does not include the keys, so this keeps the application's markers and drops
    // those of the keys, which are then added again for the keys that have a value.
    markers.resize(statement.prepared.markerCount);
    markers.reserve(markers.size() + keys.recordTotal());
    for (std::size_t index = 0; index < keys.recordTotal(); ++index) {
        BaseCofCRecord& key = keys.record(index);
        const bool wasNull = std::exchange(key.condition.testsForNull, isNullKey(key));
        if (wasNull != key.condition.testsForNull) {
            // For a key that has become null, `=     ?` turns into `IS NULL`, and its marker is
            // not added below.
            comparisonOf(key.condition).copy(text.data() + key.condition.textPosition, equalsMarker.size());
        }
        if (!key.condition.testsForNull) {
            markers.push_back(key.condition.textPosition + markerOffset);
        }
    }
}

/// The records stay from one execution to the next, as a driver may have attached something to them.
Status collectNonNullKeys(BaseStatement& statement) {
    AddedParameters& added = statement.added;
    std::vector<const BaseCofCRecord*> present;
    for (std::size_t index = 0; index < added.keys->recordTotal(); ++index) {
        if (!isNullKey(added.keys->record(index))) {
            present.push_back(&added.keys->record(index));
        }
    }
    // Without nulls the full key records can be sent as they are, and no second collection is
    // needed.
    if (present.size() == added.keys->recordTotal()) {
        return Status::Ok;
    }
    if (!added.nonNullKeys && !(added.nonNullKeys = statement.createCofC())) {
        return Status::Failed;
    }
    added.nonNullKeys->setRecordTotal(present.size());
    for (std::size_t index = 0; index < present.size(); ++index) {
        RETURN_IF_FAILED(added.nonNullKeys->record(index).copyFrom(*present[index]));
    }
    return Status::Ok;
}

// Requires that the cursor's statement still exists, which `preparePositionedKeys` checks before
// the call. Afterwards `isFresh` tells whether the text has to be prepared.
Status adaptToCursorRow(BaseStatement& statement) {
    AddedParameters& added = statement.added;
    bool nullsHaveChanged = false;
    RETURN_IF_FAILED(readKeyValues(*added.cursorStatement.lock(), *added.keys, nullsHaveChanged));
    if (nullsHaveChanged) {
        if (!statement.prepared.isFresh) {
            // What the driver has prepared belongs to the earlier comparisons and has to go before
            // the new text.
            RETURN_IF_FAILED(statement.resetToAllocated());
        }
        statement.prepared.isFresh = true;
        // If the new row has no nulls, `collectNonNullKeys` returns early, and the records of an
        // earlier row would remain.
        added.nonNullKeys.reset();
        rewriteComparisons(statement);
    }
    RETURN_IF_FAILED(collectNonNullKeys(statement));
    return statement.prepared.isFresh ? copyText(*added.keyedText, statement.prepared.analysed) : Status::Ok;
}

} // namespace

Status getNameQuote(BaseConnection& connection, char16_t& quote) {
    std::uint16_t reported = u' ';
    RETURN_IF_FAILED(connection.getInfoSmallInt(SQL_IDENTIFIER_QUOTE_CHAR, reported));
    // The back quote that this workaround reports is not the server's.
    quote = connection.has(Workaround2::BackQuotedIdentifiers) ? connection.driver.quoteChars[1] : reported;
    // Both a zero and a blank mean that names are not quoted, and callers then have to test for
    // the blank alone.
    quote = quote != 0 ? quote : u' ';
    return Status::Ok;
}

Status preparePositioned(BaseStatement& statement, BaseSqlStringW& text) {
    const TextSpan name = text.analysis.cursorNameView;
    BaseStatement* const cursorOwner = statement.connection().findStatementByCursorName(text.textOf(name));
    if (cursorOwner == nullptr) {
        return fail(Error::InvalidCursorName, ExecuteMessage::CursorNotFound);
    }
    if (!cursorOwner->prepared.hasForUpdate) {
        return fail(Error::InvalidCursorName, ExecuteMessage::CursorNotForUpdate);
    }
    // The reference is weak because the application may free the cursor's statement before this
    // one is executed.
    statement.added.cursorStatement = cursorOwner->weakReference();
    // A suspension comes from `buildPositionedSql`, so the choice of the emulation has been made
    // already, and that function starts again.
    if (statement.resume.isSuspended()) {
        statement.resume.resume();
    } else if (serverCarriesOut(statement, *cursorOwner)) {
        return text.replacePart(name, cursorOwner->cursorName);
    }
    return statement.buildPositionedSql(*cursorOwner, text);
}

Status BaseStatement::buildPositionedSql(BaseStatement& cursorOwner, BaseSqlStringW& text) {
    SQLUSMALLINT columnCount = 0;
    RETURN_IF_FAILED(cursorOwner.getResultColumnCount(columnCount));
    // The wait began on the cursor's statement, but the application repeats its call on this one,
    // so the suspension is passed on. Nothing has been changed yet, which is why starting again
    // does no harm.
    if (cursorOwner.resume.isSuspended()) {
        resume.suspend();
        return Status::Ok;
    }
    char16_t quote = u' ';
    std::unique_ptr<BaseCofC> keys = createCofC();
    if (!keys || failed(getNameQuote(connection(), quote))) {
        return Status::Failed;
    }

    const TextSpan clause{text.analysis.currentOfPos, text.analysis.currentOfLength};
    std::u16string condition;
    for (SQLUSMALLINT index = 0; index < columnCount; ++index) {
        const auto number = static_cast<SQLUSMALLINT>(index + 1);
        const BaseIRDRecord& column = cursorOwner.ird().record(number);
        if (!column.usableAsKey || column.isUnnamed() || column.columnSize() > largestKeySize) {
            continue;
        }
        condition += condition.empty() ? u"" : u" AND ";
        condition += (quote != u' ' ? quotedText(keyNameOf(column), quote) : keyNameOf(column)) + u' ';
        keys->setRecordTotal(keys->recordTotal() + 1);
        BaseCofCRecord& key = keys->record(keys->count());
        describeKey(key, column);
        // The position is that in the finished text. With the clause at 40 and `"ID" ` as the
        // condition so far, the comparison starts at 45 and its marker is at 51. `testsForNull`
        // starts as false, so a null in the first row counts as a change. SQL_PRED_CHAR marks a
        // column that can be searched with LIKE alone.
        key.condition = {.cursorColumn = number,
                         .textPosition = clause.offset + condition.size(),
                         .comparesWithLike = column.searchable == SQL_PRED_CHAR};
        condition += comparisonOf(key.condition);
        text.analysis.markerPositions.push_back(key.condition.textPosition + markerOffset);
    }
    if (condition.empty()) {
        return fail(Error::InvalidCursorName, ExecuteMessage::NoKeyColumn);
    }
    RETURN_IF_FAILED(text.replacePart(clause, condition));
    // The name has gone with the clause, so its span would point at other text.
    text.analysis.cursorNameView = {};
    // The keys are handed over last, so a failure above leaves `added` without any.
    added.keys = std::move(keys);
    added.emulatesPositioned = true;
    return Status::Ok;
}

Status checkCursorIsOnRow(const BaseStatement& statement) {
    const BaseStatement* const owner = statement.added.cursorStatement.lock().get();
    if (owner == nullptr || owner->state() != StatementState::CursorOpen || !owner->cursor.isOnRowset()) {
        return fail(Error::InvalidCursorState, ExecuteMessage::CursorNotOnRow);
    }
    // The cursor may have been opened anew, with other columns, since the statement was prepared.
    if (const BaseCofC* const keys = statement.added.keys.get();
        keys != nullptr && keys->record(keys->count()).condition.cursorColumn > owner->result.columnCount) {
        return fail(Error::InvalidCursorName, ExecuteMessage::NoKeyColumn);
    }
    // The driver of a forward-only cursor stands at the end of a rowset, where it would read the keys of another row.
    if (statement.added.keys && owner->options.cursorType == SQL_CURSOR_FORWARD_ONLY &&
        owner->cursor.lastRowsetSize > 1) {
        return fail(Error::InvalidCursorPosition);
    }
    const SQLUSMALLINT status = owner->getRowStatus(owner->cursor.rowsetIndex);
    const bool isGone = status == SQL_ROW_DELETED || status == SQL_ROW_NOROW || status == SQL_ROW_ERROR;
    return isGone ? fail(Error::InvalidCursorPosition) : Status::Ok;
}

Status preparePositionedKeys(BaseStatement& statement) {
    // After a suspension the keys have been read and the text is in `prepared.analysed`, so the
    // call goes straight on to the driver.
    if (!statement.resume.isSuspended()) {
        if (statement.added.cursorStatement.expired()) {
            return fail(Error::InvalidCursorState, ExecuteMessage::CursorNotOnRow);
        }
        RETURN_IF_FAILED(adaptToCursorRow(statement));
        // The same keys are null as before, so the statement that the driver has prepared still
        // fits and only the values differ.
        if (!statement.prepared.isFresh) {
            return Status::Ok;
        }
    }
    RETURN_IF_FAILED(prepareThroughDriver(statement, *statement.prepared.analysed));
    if (!statement.resume.isSuspended()) {
        statement.setState(StatementState::Prepared);
    }
    return Status::Ok;
}

Status sendPositionedKeys(BaseStatement& statement) {
    const BaseCofC& keys = *statement.added.sentKeys();
    // The keys take the last numbers: with 5 parameters in all and 2 keys, they are 4 and 5.
    const std::size_t firstNumber = statement.getParamCount() - keys.recordTotal() + 1;
    for (std::size_t index = 0; index < keys.recordTotal(); ++index) {
        const BaseCofCRecord& key = keys.record(index);
        RETURN_IF_FAILED(statement.sendParameters(static_cast<SQLUSMALLINT>(firstNumber + index), key.value.data(),
                                                  key.valueLength, SendMode::WholeValue));
    }
    return Status::Ok;
}

} // namespace vantorel
