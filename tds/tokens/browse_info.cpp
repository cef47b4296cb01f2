/*
 * Reads the two reply tokens that say which tables the result columns come from. One handler fills
 * `reply.tableNameParts` with the table names; the other walks the column entries and copies names
 * from that list into the row descriptor's records, so the names have to be read first. Each
 * handler reads a 16-bit length and takes the rest through a TokenBody of that length.
 */
#include "tds/packet/packet_reader.h"
#include "tds/readers/records.h"
#include "tds/tokens/token_body.h"
#include "tds/tokens/token_handlers.h"
#include "tds/types/engine_state.h"

namespace vantorel {
namespace {

/// The places of a table's name parts in `tableNameParts`.
enum NamePart : std::size_t { Catalog = 0, Schema = 1, Table = 2, PartCount = tdsTableNamePartCount };

/// The status bits of a COLINFO entry.
enum class ColumnInfoStatus : std::uint8_t {
    Expression = 0x04,
    Key = 0x08,
    Hidden = 0x10,
    DifferentName = 0x20,
};

bool hasStatus(std::uint8_t status, ColumnInfoStatus bit) {
    return (status & static_cast<std::uint8_t>(bit)) != 0;
}

/// The parts come from the outermost to the table. A name of more than three parts begins with a linked server,
/// which a result column cannot report: only the last three are kept.
Status readTableName(TokenBody& body, const std::u16string& currentDatabase, TdsTableName& name) {
    std::uint8_t parts = 0;
    RETURN_IF_FAILED(body.read(parts));
    // A name of at most two parts carries no catalog, so the current database stands in for it.
    if (parts <= 2) {
        name[Catalog] = currentDatabase;
    }
    // Counts down so that the table comes last: of four parts, part 4 is read and dropped, then 3,
    // 2 and 1 go to slots 0, 1 and 2. With one part, only slot 2 is filled here.
    for (std::size_t part = parts; part > 0; --part) {
        std::u16string text;
        RETURN_IF_FAILED(body.readShortText(text));
        if (part <= PartCount) {
            name[PartCount - part] = std::move(text);
        }
    }
    return Status::Ok;
}

} // namespace

Status tdsReadTableNames(TdsEngineStatement& statement) {
    TdsNetReadBuffer& reader = *statement.reader;
    std::uint16_t length = 0;
    RETURN_IF_FAILED(reader.readNumber(length));
    TokenBody body(reader, statement.engineConnection(), length);
    std::vector<TdsTableName>& tables = statement.reply.tableNameParts;
    // The column entries count tables from 1 within this list, so names of an earlier token must
    // not stay.
    tables.clear();
    while (body.remaining() != 0) {
        RETURN_IF_FAILED(
            readTableName(body, statement.engineConnection().server.currentDatabase, tables.emplace_back()));
    }
    return Status::Ok;
}

Status tdsReadColumnInfo(TdsEngineStatement& statement) {
    TdsNetReadBuffer& reader = *statement.reader;
    std::uint16_t length = 0;
    RETURN_IF_FAILED(reader.readNumber(length));
    TokenBody body(reader, statement.engineConnection(), length);
    SswpIRD& ird = statement.rowDescriptor();
    const std::vector<TdsTableName>& tables = statement.reply.tableNameParts;
    std::uint16_t hidden = 0;
    for (std::size_t column = 1; column <= ird.count() && body.remaining() != 0; ++column) {
        std::uint8_t columnNumber = 0;
        std::uint8_t table = 0;
        std::uint8_t status = 0;
        RETURN_IF_FAILED(body.read(columnNumber));
        RETURN_IF_FAILED(body.read(table));
        RETURN_IF_FAILED(body.read(status));
        SswpIRDRecord& record = ird.record(column);
        // Table numbers start at 1, so number 1 is `tables[0]`. With 0, or a number past the list,
        // the record keeps the names it had.
        if (table != 0 && table <= tables.size()) {
            const TdsTableName& name = tables[table - 1];
            record.catalogName = name[Catalog];
            record.schemaName = name[Schema];
            record.tableName = name[Table];
        }
        record.hidden = hasStatus(status, ColumnInfoStatus::Hidden);
        record.keyColumn = hasStatus(status, ColumnInfoStatus::Key);
        hidden += record.hidden ? 1 : 0;
        // The text is in the entry only when this bit is set; reading it without the bit would eat
        // into the next entry.
        if (hasStatus(status, ColumnInfoStatus::DifferentName)) {
            RETURN_IF_FAILED(body.readByteText(record.baseColumnName));
        }
    }
    statement.setHiddenColumnCount(hidden);
    return body.finish();
}

} // namespace vantorel
