// LoadTableFromFile into an Oracle table: through the server's direct-path load where the server has one and the
// BulkLoadProtocol setting allows it, else with the framework's INSERT statements.

#include "framework/bulk/bulk_files.h"
#include "framework/bulk/bulk_load_file.h"
#include "framework/bulk/bulk_request.h"
#include "framework/bulk/generic_load.h"
#include "framework/diag/errors.h"
#include "oracle/catalog/dictionary_query.h"
#include "oracle/connection/connection.h"
#include "oracle/directpath/direct_path_load.h"
#include "oracle/statement/load_record.h"
#include "oracle/statement/object_lookup.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {
namespace {

/// The first server version with the direct-path load.
constexpr std::int32_t directPathVersion = 90000;

/// The BulkLoadProtocol values that always load with INSERT statements.
constexpr std::uint16_t insertProtocolFirst = 2;
constexpr std::uint16_t insertProtocolLast = 3;
/// The value that chooses by the server's version.
constexpr std::uint16_t protocolByVersion = 0;

enum class LoadPath { Inserts, DirectPath, Refused };

LoadPath choosePath(std::uint16_t protocol, std::int32_t serverVersion) {
    if (protocol >= insertProtocolFirst && protocol <= insertProtocolLast) {
        return LoadPath::Inserts;
    }
    if (serverVersion >= directPathVersion) {
        return LoadPath::DirectPath;
    }
    return protocol == protocolByVersion ? LoadPath::Inserts : LoadPath::Refused;
}

/// A table column as the load sends it: the name, and the field of the data file that feeds it, which is the column's
/// own place in the table.
struct LoadColumn {
    std::u16string name;
    std::uint32_t field = 0;
};

/// The direct-path load of one data file: opened, streamed and finished or aborted within the call.
class DirectPathTableLoad {
public:
    DirectPathTableLoad(Or8Connection& connection, const BulkLoadRequest& request)
        : connection_(connection), request_(request), errors_(connection.errors()) {}

    Status run() {
        Status status = load();
        // A load that was started and not finished never stays open: its rows are discarded.
        if (loader_ && loadOpen_) {
            if (connection_.checkTtcResult(loader_->abortBulkLoad()) != 0) {
                status = Status::Failed;
            }
            loadOpen_ = false;
        }
        if (loader_ && failed(connection_.freeTtcCursor(loader_))) {
            ignoreOutcome(connection_.reportTtcErrors());
            status = Status::Failed;
        }
        if (failed(file_.closeFiles())) {
            status = Status::Failed;
        }
        if (succeeded(status)) {
            // Rows that the load gave up do not fail it: their errors are reported as warnings.
            errors_.changeErrorsToWarnings();
        }
        return status;
    }

private:
    Status load() {
        RETURN_IF_FAILED(openFiles());
        RETURN_IF_FAILED(resolveTarget());
        RETURN_IF_FAILED(describeTable());
        RETURN_IF_FAILED(connection_.newTtcCursor(loader_));
        RETURN_IF_FAILED(prepare());
        if (request_.startRow > 1) {
            RETURN_IF_FAILED(file_.skipRows(request_.startRow - 1));
        }
        bool limitReached = false;
        if (request_.rowCount != 0) {
            RETURN_IF_FAILED(sendRows(limitReached));
        }
        const std::int32_t finished = connection_.checkTtcResult(loader_->finishBulkLoad());
        loadOpen_ = finished != 0;
        if (finished != 0 || limitReached) {
            return Status::Failed;
        }
        return Status::Ok;
    }

    Status openFiles() {
        const std::size_t before = errors_.size();
        const Status opened = file_.openW(request_.dataFile, request_.descriptionFile, request_.logFile,
                                          request_.failedRowsFile, request_.readBufferSize, connection_.options.bulk);
        if (errors_.size() > before && file_.logFile().isOpen()) {
            writeBulkLogErrors(&file_.logFile(), before, errors_);
        }
        return opened;
    }

    Status resolveTarget() {
        OracleObjectName resolved;
        switch (resolveObjectType(connection_, request_.tableName, resolved)) {
        case OracleObjectType::View:
            return fail(Error::General, OracleLoadMessage::LoadTargetIsView);
        case OracleObjectType::Table:
            target_ = std::move(resolved);
            return Status::Ok;
        case OracleObjectType::Other:
            break;
        }
        // A name that the dictionary does not know goes as written; the describe reports what the server says.
        if (!splitObjectName(request_.tableName, target_)) {
            target_ = {};
            target_.name = request_.tableName;
        }
        return Status::Ok;
    }

    /// The columns in the order in which the load sends them: as in the table, but a LONG column last, since the
    /// stream can carry a LONG only as the last value of its row.
    Status describeTable() {
        DictionaryViews views;
        DictionaryText text(views);
        text << u"SELECT * FROM ";
        if (!target_.owner.empty()) {
            text.quotedName(target_.owner) << u".";
        }
        text.quotedName(target_.name);
        std::unique_ptr<TTCStmt> describer;
        RETURN_IF_FAILED(connection_.newTtcCursor(describer));
        Status status = Status::Ok;
        if (connection_.checkTtcResult(describer->setSqlText(text.text(), false)) != 0) {
            status = Status::Failed;
        } else if (const std::int32_t count = describer->getColumnCount(DescribeMode::ServerOnly); count < 0) {
            ignoreOutcome(connection_.reportTtcErrors());
            status = Status::Failed;
        } else {
            status = takeColumns(*describer, static_cast<std::uint32_t>(count));
        }
        if (failed(connection_.freeTtcCursor(describer))) {
            ignoreOutcome(connection_.reportTtcErrors());
            status = Status::Failed;
        }
        return status;
    }

    Status takeColumns(TTCStmt& describer, std::uint32_t count) {
        std::optional<LoadColumn> longColumn;
        for (std::uint32_t number = 1; number <= count; ++number) {
            const TTCDesc* entry = nullptr;
            if (failed(describer.getColumnDesc(entry, number)) || entry == nullptr) {
                ignoreOutcome(connection_.reportTtcErrors());
                return Status::Failed;
            }
            LoadColumn column{entry->name, number};
            if (isLongType(entry->oracleType) && !longColumn) {
                longColumn = std::move(column);
            } else {
                columns_.push_back(std::move(column));
            }
        }
        if (longColumn) {
            columns_.push_back(std::move(*longColumn));
        }
        return Status::Ok;
    }

    Status prepare() {
        std::vector<std::u16string_view> names;
        names.reserve(columns_.size());
        for (const LoadColumn& column : columns_) {
            names.push_back(column.name);
        }
        const std::optional<std::u16string_view> schema =
            target_.owner.empty() ? std::nullopt : std::optional<std::u16string_view>(target_.owner);
        const TTCStatus prepared =
            loader_->prepareBulkLoad(schema, target_.name, names, connection_.options.bulk.loadOptions);
        if (connection_.checkTtcResult(prepared) != 0) {
            return Status::Failed;
        }
        loadOpen_ = true;
        return Status::Ok;
    }

    Status sendRows(bool& limitReached) {
        DirectPathLoadOptions options;
        options.columnMap.reserve(columns_.size());
        for (const LoadColumn& column : columns_) {
            options.columnMap.push_back(column.field);
        }
        options.errorTolerance = static_cast<std::int32_t>(request_.errorTolerance);
        options.warningTolerance = static_cast<std::int32_t>(request_.warningTolerance);
        options.rowLimit = request_.rowCount;
        options.bufferSize = connection_.ora.bulkLoadBufferSize;
        options.toleranceExceeded = &limitReached;
        options.logFile = &file_;
        const TTCStatus sent = loader_->sendBulkLoadRows(file_, errors_, options, connection_.conversionContext());
        return connection_.checkTtcResult(sent) == 0 ? Status::Ok : Status::Failed;
    }

    Or8Connection& connection_;
    const BulkLoadRequest& request_;
    BaseErrorList& errors_;
    BulkLoadFile file_;
    OracleObjectName target_;
    std::vector<LoadColumn> columns_;
    std::unique_ptr<TTCStmt> loader_;
    /// The load was prepared on the server and has been neither finished nor aborted.
    bool loadOpen_ = false;
};

} // namespace

Status Or8Connection::loadTableFromFile(const BulkLoadRequest& request) {
    switch (choosePath(options.bulk.protocol, connData.serverVersion)) {
    case LoadPath::Inserts:
        return loadTableWithInserts(*this, request);
    case LoadPath::Refused:
        return fail(Error::General, OracleLoadMessage::DirectPathNeedsNewerServer);
    case LoadPath::DirectPath:
        break;
    }
    return catchOutOfMemory([&] { return DirectPathTableLoad(*this, request).run(); });
}

} // namespace vantorel
