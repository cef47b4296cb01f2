#include "tds/bulk/insert_bulk.h"

#include "framework/connection/connection.h"
#include "framework/diag/errors.h"
#include "tds/packet/packet_reader.h"
#include "tds/packet/packet_writer.h"
#include "tds/readers/records.h"
#include "tds/statement/statement.h"
#include "tds/types/type_table.h"
#include "tds/types/wire_types.h"
#include "tds/writers/messages.h"

#include <array>
#include <string>

namespace vantorel {
namespace {

constexpr std::u16string_view fmtOnlyOffAlone = u" SET FMTONLY OFF";
/// The scale from which time, datetime2 and datetimeoffset are declared without one: 7 is their default.
constexpr SQLSMALLINT largestDeclaredScale = 6;
constexpr SQLSMALLINT dateTimePrecision = 23;
constexpr SQLULEN doubleColumnSize = 15;
constexpr SQLSMALLINT largestSmallMoneyPrecision = 10;
/// The fixed forms of decimal and numeric that old servers describe columns with.
constexpr std::uint8_t legacyDecimal = 0x37;
constexpr std::uint8_t legacyNumeric = 0x3F;
constexpr std::uint8_t rowToken = 0xD1;

struct Hint {
    BulkLoadOption option;
    std::u16string_view text;
};

constexpr std::array<Hint, 4> hints{{
    {BulkLoadOption::TableLock, u"TABLOCK"},
    {BulkLoadOption::CheckConstraints, u"CHECK_CONSTRAINTS"},
    {BulkLoadOption::KeepNulls, u"KEEP_NULLS"},
    {BulkLoadOption::FireTriggers, u"FIRE_TRIGGERS"},
}};

std::u16string number(long long value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

bool hasTypeId(const SswpIRDRecord& column, TdsTypeId id) {
    return column.value.typeRow != nullptr && column.value.typeRow->typeId == static_cast<std::int32_t>(id);
}

SQLULEN typeRowSize(const SswpIRDRecord& column) {
    return column.value.typeRow != nullptr ? column.value.typeRow->columnSize : 0;
}

std::u16string typeNameOf(const SswpIRDRecord& column) {
    return std::u16string(column.value.typeRow->typeName);
}

std::u16string sized(std::u16string_view name, SQLLEN size) {
    return std::u16string(name) + u"(" + number(size) + u")";
}

std::u16string withPrecision(std::u16string_view name, const SswpIRDRecord& column) {
    return std::u16string(name) + u"(" + number(column.precision) + u"," + number(column.scale) + u")";
}

std::u16string withScale(std::u16string_view name, const SswpIRDRecord& column) {
    if (column.scale >= 0 && column.scale <= largestDeclaredScale) {
        return std::u16string(name) + u"(" + number(column.scale) + u")";
    }
    return std::u16string(name);
}

/// The type as the "insert bulk" statement declares it; empty for a type that a bulk load cannot send.
std::u16string declaredType(const SswpIRDRecord& column, bool tds72) {
    const std::uint8_t code = column.value.wire.tdsType;
    if (code == legacyDecimal) {
        return withPrecision(u"decimal", column);
    }
    if (code == legacyNumeric) {
        return withPrecision(u"numeric", column);
    }
    switch (tdsTypeOf(code)) {
    case TdsType::Image:
        return u"image";
    case TdsType::Text:
        return u"text";
    case TdsType::NText:
        return u"ntext";
    case TdsType::Guid:
        return u"uniqueidentifier";
    case TdsType::IntN:
        switch (column.type) {
        case SQL_BIGINT:
            return u"bigint";
        case SQL_INTEGER:
            return u"int";
        case SQL_SMALLINT:
            return u"smallint";
        default:
            return u"tinyint";
        }
    case TdsType::Int1:
        return u"tinyint";
    case TdsType::Int2:
        return u"smallint";
    case TdsType::Int4:
        return u"int";
    case TdsType::Int8:
        return u"bigint";
    case TdsType::Bit:
    case TdsType::BitN:
        return u"bit";
    case TdsType::DateN:
        return u"date";
    case TdsType::TimeN:
        return withScale(u"time", column);
    case TdsType::DateTime2N:
        return withScale(u"datetime2", column);
    case TdsType::DateTimeOffsetN:
        return withScale(u"datetimeoffset", column);
    case TdsType::DecimalN:
        return withPrecision(u"decimal", column);
    case TdsType::NumericN:
        return withPrecision(u"numeric", column);
    case TdsType::DateTime4:
        return u"smalldatetime";
    case TdsType::DateTime:
        return u"datetime";
    case TdsType::DateTimeN:
        return column.precision == dateTimePrecision ? u"datetime" : u"smalldatetime";
    case TdsType::Money:
    case TdsType::MoneyN:
        return column.precision > largestSmallMoneyPrecision ? u"money" : u"smallmoney";
    case TdsType::Money4:
        return u"smallmoney";
    case TdsType::Float8:
        return u"float";
    case TdsType::Float4:
        return u"real";
    case TdsType::FloatN:
        return typeRowSize(column) == doubleColumnSize ? u"float" : u"real";
    case TdsType::BigVarBinary:
        if (tds72 && hasTypeId(column, TdsTypeId::VarBinaryMax)) {
            return typeNameOf(column);
        }
        return sized(u"varbinary", column.length);
    case TdsType::BigBinary:
        return sized(u"binary", column.length);
    case TdsType::BigVarChar:
        if (tds72 && hasTypeId(column, TdsTypeId::VarCharMax)) {
            return typeNameOf(column);
        }
        return sized(u"varchar", column.length);
    case TdsType::BigChar:
        // Declared as varchar, as the server is always sent it.
        return sized(u"varchar", column.length);
    case TdsType::NVarChar:
        if (tds72 && (hasTypeId(column, TdsTypeId::NVarCharMax) || hasTypeId(column, TdsTypeId::Xml))) {
            return typeNameOf(column);
        }
        return sized(u"nvarchar", column.length);
    case TdsType::NChar:
        return sized(u"nvarchar", column.length);
    case TdsType::Xml:
        return u"nvarchar(max)";
    default:
        return {};
    }
}

void appendBracketed(std::u16string& text, std::u16string_view name) {
    text += u'[';
    for (const char16_t character : name) {
        text += character;
        if (character == u']') {
            text += character;
        }
    }
    text += u']';
}

} // namespace

// The target.

Status BulkTarget::describe(BaseConnection& connection, std::u16string_view table, std::u16string_view selectList,
                            std::uint32_t options) {
    statement_.reset(connection.createStatement().release());
    if (statement_ == nullptr) {
        return Status::Failed;
    }
    SswpStatement& inner = statement();
    std::u16string text = u"SET FMTONLY ON SELECT ";
    text += selectList;
    text += u" FROM ";
    text += table;
    text += fmtOnlyOffAlone;
    if (failed(inner.runBatch(text))) {
        // The batch may have stopped before its SET FMTONLY OFF, which would leave later statements doing nothing.
        if (!inner.engineConnection().broken()) {
            ignoreOutcome(inner.closeCursor());
            ignoreOutcome(inner.runBatch(fmtOnlyOffAlone));
        }
        ignoreOutcome(inner.closeCursor());
        statement_.reset();
        return Status::Failed;
    }
    columnCount_ = inner.result.columnCount;
    chooseColumns(options);
    // The rest of the reply holds the FMTONLY OFF; the description stays with the statement.
    return inner.closeCursor();
}

const SswpIRDRecord& BulkTarget::column(std::uint16_t number) const {
    return description().record(number);
}

const SswpIRD& BulkTarget::description() const {
    return statement().sswpIrd();
}

SswpStatement& BulkTarget::statement() const {
    return static_cast<SswpStatement&>(*statement_);
}

void BulkTarget::chooseColumns(std::uint32_t options) {
    selection_ = {};
    skipped_ = 0;
    for (std::uint16_t number = 1; number <= columnCount_; ++number) {
        const SswpIRDRecord& record = column(number);
        if (record.flags.autoUnique) {
            if (!hasBulkOption(options, BulkLoadOption::KeepIdentity)) {
                selection_.excludedIdentity = number;
            }
        } else if (record.updatable == SQL_ATTR_READONLY) {
            ++skipped_;
        }
    }
}

bool BulkTarget::takesPart(std::uint16_t number) const {
    return number >= 1 && number <= columnCount_ && takesPartInBulkLoad(column(number), number, selection_);
}

// The requests.

Status buildInsertBulkText(TdsEngineConnection& connection, std::u16string_view table, const BulkTarget& target,
                           std::uint32_t options, std::u16string& text) {
    const bool tds72 = connection.settings.isTds72OrLater();
    text = u"insert bulk ";
    text += table;
    text += u'(';
    bool first = true;
    for (std::uint16_t number = 1; number <= target.columnCount(); ++number) {
        if (!target.takesPart(number)) {
            continue;
        }
        const SswpIRDRecord& column = target.column(number);
        const std::u16string type = declaredType(column, tds72);
        if (type.empty()) {
            // Without a declaration and a description of its own the column would make the request corrupt.
            return fail(Error::InvalidSqlType, TdsWriterMessage::BulkColumnTypeNotLoadable, number);
        }
        if (!first) {
            text += u',';
        }
        first = false;
        appendBracketed(text, column.name);
        text += type;
    }
    text += u')';
    std::u16string hintList;
    for (const Hint& hint : hints) {
        if (hasBulkOption(options, hint.option)) {
            hintList += hint.text;
            hintList += u',';
        }
    }
    if (!hintList.empty()) {
        hintList.pop_back();
        text += u"with (" + hintList + u")";
    }
    return Status::Ok;
}

Status sendInsertBulk(SswpStatement& statement, std::u16string_view text) {
    const Status status = statement.runBatch(text);
    const Status closed = statement.closeCursor();
    return failed(status) ? status : closed;
}

Status beginBulkRows(SswpStatement& statement, const BulkTarget& target,
                     std::span<std::unique_ptr<DataWriter>> writers) {
    RETURN_IF_FAILED(statement.startRequest(TdsPacketType::BulkLoad));
    TdsNetWriteBuffer& writer = statement.engineConnection().requestWriter();
    return writeBulkColumnMetadata(statement, writer, target.description(), target.selection(), writers);
}

Status writeBulkRowToken(TdsNetWriteBuffer& writer) {
    return writer.appendByte(rowToken);
}

Status endBulkRows(SswpStatement& statement, std::int64_t& rowCount, bool& serverRefused) {
    rowCount = 0;
    serverRefused = false;
    TdsEngineConnection& connection = statement.engineConnection();
    Status status = statement.sendRequest();
    bool errorSeen = false;
    while (succeeded(status) && !statement.reply.replyDone && !connection.broken()) {
        status = statement.processResults();
        errorSeen = errorSeen || statement.reply.errorSeen;
        if (statement.reply.rowCount > 0) {
            rowCount += statement.reply.rowCount;
        }
        if (succeeded(status) && !statement.rows.resultsConsumed) {
            // A bulk load answers with no rows; whatever came is passed over.
            status = statement.closeCursor();
            break;
        }
    }
    connection.useConnectionTimeout();
    if (failed(status)) {
        return status;
    }
    if (errorSeen) {
        serverRefused = true;
        return Status::Failed;
    }
    return statement.closeCursor();
}

Status disposeBulkRows(SswpStatement& statement) {
    TdsEngineConnection& connection = statement.engineConnection();
    TdsNetWriteBuffer& writer = connection.requestWriter();
    if (!writer.messageOpen()) {
        return Status::Ok;
    }
    const auto forgetReply = [&] {
        if (connection.pendingStatement == static_cast<TdsEngineStatement*>(&statement)) {
            connection.pendingStatement = nullptr;
        }
    };
    if (writer.broken()) {
        writer.discardMessage();
        forgetReply();
        return Status::Ok;
    }
    // Even a message of which nothing went out yet is sent: the server, told by "insert bulk", waits for it, and takes
    // one that ends with the ignore status as the end of the load.
    if (connection.settings.isTds72OrLater()) {
        writer.requestIgnore();
        TdsNetReadBuffer& reader = connection.packetReader();
        if (succeeded(writer.endMessage()) && succeeded(reader.beginReply()) && succeeded(reader.drainReply())) {
            forgetReply();
            statement.reply.replyDone = true;
            return Status::Ok;
        }
        if (connection.broken()) {
            forgetReply();
            return Status::Failed;
        }
    }
    // The server would take whatever came next for more rows of the load.
    forgetReply();
    return connection.protocolError(u" The bulk load could not be abandoned, so the connection was closed.");
}

} // namespace vantorel
