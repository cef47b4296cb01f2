#include "oracle/cursor/statement.h"

#include "oracle/directpath/direct_path_load.h"
#include "oracle/logon/connection_data.h"

#include <new>

// The statement's own form of the direct-path load: the load keeps its columns between the prepare, the streams and
// the end, on the statement's cursor number and stream level.

namespace vantorel {

namespace {

constexpr std::int16_t firstUtf16ClobCharset = 800;
constexpr std::int16_t lastUtf16ClobCharset = 873;
constexpr std::uint16_t bigEndianByteOrder = 1;

} // namespace

class TTCDirectPathLoad {
public:
    explicit TTCDirectPathLoad(TTCStmt& statement)
        : cursor{statement.cursorId, statement.directPathStreamLevel},
          load(statement, cursor, [&statement](TTCExpectation expect, const TTCReplyOutputs& outputs) {
              return statement.sendAndRead(expect, outputs);
          }) {}

    static void destroy(TTCDirectPathLoad* load) { delete load; }

    /// What the values need to know of the session.
    static DirectPathSessionFacts factsOf(const TTCServer& session) {
        DirectPathSessionFacts facts;
        facts.databaseCodePage = session.sessionCodePage;
        if (const TTCConnData* data = session.connectionData(); data != nullptr) {
            if (data->nationalCodePage != 0) {
                facts.nationalCodePage = data->nationalCodePage;
            }
            facts.clobAsUtf16 =
                data->serverCharsetId >= firstUtf16ClobCharset && data->serverCharsetId <= lastUtf16ClobCharset;
            facts.sessionZone = {data->clientTimeZoneHours, data->clientTimeZoneMinutes};
        }
        facts.bigEndianSession = session.byteOrder == bigEndianByteOrder;
        // The zones that the connection found and the server's return values reported, where the session receives
        // them: the server's offset is the session's zone, the client's the database's.
        if (session.serverValues != nullptr) {
            const TTCTimeZone& zone = session.serverValues->timeZone;
            facts.sessionZone = {zone.serverHours, zone.serverMinutes};
            facts.databaseZone = {zone.clientHours, zone.clientMinutes};
        }
        return facts;
    }

    DirectPathCursor cursor;
    DirectPathLoad load;
};

TTCStatus TTCStmt::prepareBulkLoad(std::optional<std::u16string_view> schema, std::u16string_view table,
                                   std::span<const std::u16string_view> columns, std::uint32_t bulkLoadOptions) {
    bulkLoad_.reset();
    bulkLoad_ = {new (std::nothrow) TTCDirectPathLoad(*this), &TTCDirectPathLoad::destroy};
    if (!bulkLoad_) {
        return fail(TTCStatus::OutOfMemory);
    }
    const DirectPathLoad::DescribeReader readColumns = [this](std::vector<DirectPathColumn>& described) {
        RETURN_IF_FAILED(readDescribeInfo(server_->chunkedTexts, false));
        if (describeInfo == nullptr) {
            return TTCStatus::Ok;
        }
        try {
            for (const std::unique_ptr<TTCDesc>& column : *describeInfo) {
                described.push_back({static_cast<std::uint8_t>(column->oracleType), column->charsetForm,
                                     column->maxLength, column->precision, column->scale, column->nullable != 0});
            }
        } catch (const std::bad_alloc&) {
            return fail(TTCStatus::OutOfMemory);
        }
        return TTCStatus::Ok;
    };
    const TTCStatus status = bulkLoad_->load.prepare(schema, table, columns, bulkLoadOptions, readColumns);
    if (failed(status)) {
        bulkLoad_.reset();
        return status;
    }
    resultOpen = bulkLoad_->cursor.resultOpen;
    return status;
}

TTCStatus TTCStmt::sendBulkLoadRows(BulkRowSource& source, BaseErrorList& diagnostics,
                                    const DirectPathLoadOptions& options, const ConversionContext& context) {
    if (!bulkLoad_) {
        return fail(TTCStatus::BadState);
    }
    const DirectPathSessionFacts facts = TTCDirectPathLoad::factsOf(*server_);
    const TTCStatus status = bulkLoad_->load.sendRows(source, facts, context, diagnostics, options);
    rowCount = bulkLoad_->cursor.rowsLoaded;
    return status;
}

TTCStatus TTCStmt::finishBulkLoad() {
    if (!bulkLoad_) {
        return fail(TTCStatus::BadState);
    }
    const TTCStatus status = bulkLoad_->load.finish();
    if (!failed(status)) {
        bulkLoad_.reset();
    }
    return status;
}

TTCStatus TTCStmt::abortBulkLoad() {
    if (!bulkLoad_) {
        return fail(TTCStatus::BadState);
    }
    const TTCStatus status = bulkLoad_->load.abort();
    if (!failed(status)) {
        bulkLoad_.reset();
    }
    return status;
}

} // namespace vantorel
