// UPDATE and DELETE ... WHERE CURRENT OF, carried out as a search for the cursor's current row. A column that alone
// identifies a row makes the search "column=?"; any other cursor goes by the framework's condition on all of its key
// columns, since a column that merely takes part in a key can hold the same value in many rows.

#include "framework/convert/data_types.h"
#include "tds/statement/statement.h"

#include <algorithm>
#include <optional>

namespace vantorel {
namespace {

bool isPlainIdentifier(std::u16string_view name) {
    const auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (name.empty() || !(isLetter(name.front()) || name.front() == u'@' || name.front() == u'#')) {
        return false;
    }
    return std::all_of(name.begin() + 1, name.end(),
                       [&](char16_t c) { return isLetter(c) || isDigit(c) || c == u'@' || c == u'#' || c == u'$'; });
}

/// The name in brackets, with a "]" inside doubled, unless it can stand as it is.
std::u16string keyNameInText(std::u16string_view name) {
    if (isPlainIdentifier(name)) {
        return std::u16string(name);
    }
    std::u16string quoted = u"[";
    for (const char16_t character : name) {
        quoted += character;
        if (character == u']') {
            quoted += u']';
        }
    }
    return quoted + u']';
}

const std::u16string& keyNameOf(const BaseIRDRecord& column) {
    return column.baseColumnName.empty() ? column.name : column.baseColumnName;
}

/// The column that identifies the row by itself: an identity column, or else the only column that the server
/// marks as the key. A key column that can be null cannot be compared with "=".
std::optional<SQLUSMALLINT> rowIdentifyingColumn(const SswpIRD& ird, SQLUSMALLINT count) {
    std::optional<SQLUSMALLINT> keyColumn;
    std::size_t keyColumns = 0;
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        const SswpIRDRecord& record = ird.record(number);
        if (record.flags.autoUnique) {
            return number;
        }
        if (record.keyColumn) {
            ++keyColumns;
            keyColumn = number;
        }
    }
    if (keyColumns != 1 || ird.record(*keyColumn).nullable != SQL_NO_NULLS) {
        return std::nullopt;
    }
    return keyColumn;
}

/// The C type in which the key's value is read from the cursor and sent, and its buffer length in characters.
void chooseKeyBuffer(BaseCofCRecord& key, const BaseIRDRecord& column) {
    const SQLLEN size = std::max<SQLLEN>(column.columnSize(), 0);
    switch (column.type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        key.cType = SQL_C_CHAR;
        key.bufferLength = size + 1;
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        // A sign, the point and the terminator.
        key.cType = SQL_C_CHAR;
        key.bufferLength = column.precision + 3;
        break;
    case SQL_INTEGER:
        key.cType = SQL_C_SLONG;
        key.bufferLength = sizeof(SQLINTEGER);
        break;
    case SQL_SMALLINT:
        key.cType = SQL_C_SSHORT;
        key.bufferLength = sizeof(SQLSMALLINT);
        break;
    case SQL_TYPE_DATE:
        key.cType = SQL_C_TYPE_DATE;
        key.bufferLength = sizeof(SQL_DATE_STRUCT);
        break;
    case SQL_TYPE_TIME:
        key.cType = SQL_C_TYPE_TIME;
        key.bufferLength = sizeof(SQL_TIME_STRUCT);
        break;
    case SQL_TYPE_TIMESTAMP:
        key.cType = SQL_C_TYPE_TIMESTAMP;
        key.bufferLength = sizeof(SQL_TIMESTAMP_STRUCT);
        break;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        key.cType = SQL_C_WCHAR;
        key.bufferLength = size + 1;
        break;
    case SQL_BIT:
    case SQL_TINYINT:
        key.cType = SQL_C_UTINYINT;
        key.bufferLength = 1;
        break;
    case SQL_BIGINT:
        key.cType = SQL_C_SBIGINT;
        key.bufferLength = sizeof(SQLBIGINT);
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        key.cType = SQL_C_BINARY;
        key.bufferLength = size + 1;
        break;
    default:
        key.cType = defaultCTypeForSqlType(column.type, false);
        key.bufferLength = size + 1;
    }
}

} // namespace

Status SswpStatement::buildPositionedSql(BaseStatement& cursorOwner, BaseSqlStringW& text) {
    SQLUSMALLINT count = 0;
    RETURN_IF_FAILED(cursorOwner.getResultColumnCount(count));
    if (cursorOwner.resume.isSuspended()) {
        resume.suspend();
        return Status::Ok;
    }
    auto* const owner = dynamic_cast<SswpStatement*>(&cursorOwner);
    const std::optional<SQLUSMALLINT> number =
        owner != nullptr ? rowIdentifyingColumn(owner->sswpIrd(), count) : std::nullopt;
    if (!number || keyNameOf(owner->sswpIrd().record(*number)).empty()) {
        return BaseStatement::buildPositionedSql(cursorOwner, text);
    }
    const SswpIRDRecord& column = owner->sswpIrd().record(*number);
    std::unique_ptr<BaseCofC> keys = createCofC();
    if (!keys) {
        return Status::Failed;
    }
    const TextSpan clause{text.analysis.currentOfPos, text.analysis.currentOfLength};
    const std::u16string name = keyNameInText(keyNameOf(column));
    const std::u16string condition = name + u"=?";

    keys->setRecordTotal(keys->recordTotal() + 1);
    BaseCofCRecord& key = keys->record(keys->count());
    key.setType(column.type);
    key.length = column.length;
    key.setPrecision(column.precision);
    key.setScale(column.scale);
    key.flags.isUnsigned = column.flags.isUnsigned;
    key.codePage = column.codePage;
    chooseKeyBuffer(key, column);
    key.condition = {.cursorColumn = *number, .textPosition = clause.offset + name.size(), .comparesWithLike = false};
    text.analysis.markerPositions.push_back(clause.offset + condition.size() - 1);
    RETURN_IF_FAILED(text.replacePart(clause, condition));
    text.analysis.cursorNameView = {};
    added.keys = std::move(keys);
    added.emulatesPositioned = true;
    return Status::Ok;
}

} // namespace vantorel
