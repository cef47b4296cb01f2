// An INSERT whose parameter arrays go to the server as a direct-path load instead of an execute of the array: the
// match at prepare, and the load at execute.
//
// Only an INSERT whose every value is a bare parameter marker loads this way: a value that is an expression over its
// marker would otherwise be loaded raw. While the connection commits each statement a load is prepared, streamed and
// finished (or aborted) within one execution. In a manual-commit transaction the load is part of the transaction:
// it stays open across the executions and ends with the transaction's commit or rollback, and the server takes no
// other statement into that transaction meanwhile. A load can only begin a transaction.

#include "framework/descriptor/application_descriptor.h"
#include "framework/diag/errors.h"
#include "framework/params/bound_value.h"
#include "oracle/directpath/direct_path_load.h"
#include "oracle/statement/load_record.h"
#include "oracle/statement/object_lookup.h"
#include "oracle/statement/statement.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {
namespace {

/// The first server version with the direct-path load.
constexpr std::int32_t directPathVersion = 90000;
/// The BulkLoadProtocol value that asks for the load whatever the array's size.
constexpr std::uint16_t loadRequired = 1;
/// The server's refusal to begin a direct-path load in this session: the array is then inserted as it stands.
constexpr std::int32_t loadRefusedBySession = 26085;

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n';
}

/// Whether the text from `position` is (after "VALUES") a list of the markers :V1 to :Vn, in order, and nothing else:
/// no expression, no further clause.
bool valuesAreBareMarkers(std::u16string_view text, std::size_t position, std::size_t count) {
    std::size_t at = position;
    const auto skipBlanks = [&] {
        while (at < text.size() && isBlank(text[at])) {
            ++at;
        }
    };
    const auto take = [&](char16_t unit) {
        skipBlanks();
        if (at < text.size() && text[at] == unit) {
            ++at;
            return true;
        }
        return false;
    };
    // The list's position may be that of the keyword or of the parenthesis behind it.
    constexpr std::u16string_view keyword = u"VALUES";
    skipBlanks();
    if (text.size() - at >= keyword.size() &&
        std::equal(keyword.begin(), keyword.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char16_t word, char16_t unit) { return std::towupper(unit) == word; })) {
        at += keyword.size();
    }
    if (!take(u'(')) {
        return false;
    }
    for (std::size_t number = 1; number <= count; ++number) {
        if (number > 1 && !take(u',')) {
            return false;
        }
        if (!take(u':') || at >= text.size() || text[at] != u'V') {
            return false;
        }
        ++at;
        const std::u16string digits = [&] {
            std::u16string written;
            for (std::size_t rest = number; rest != 0; rest /= 10) {
                written.insert(written.begin(), static_cast<char16_t>(u'0' + rest % 10));
            }
            return written;
        }();
        if (text.substr(at, digits.size()) != digits) {
            return false;
        }
        at += digits.size();
        if (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            return false;
        }
    }
    if (!take(u')')) {
        return false;
    }
    skipBlanks();
    return at == text.size();
}

/// The sets of one execution: the array's rows below `rowLimit` that are not ignored, at most `setLimit` of them.
struct LoadSets {
    std::size_t setLimit = SIZE_MAX;
    std::size_t rowLimit = SIZE_MAX;
    /// The statuses go one behind the other, for the sets sent, as the execution core of collected sets reads them.
    bool statusesBySet = false;
};

/// The execution's sets. An array that the framework collected from set-by-set sends comes as its count of sets sent;
/// one that the statement reads whole comes as its count of rows, ignored ones included.
LoadSets loadSetsOf(Or8Statement& statement) {
    const std::size_t size = std::max<SQLULEN>(statement.apd().arraySize, 1);
    if (statement.execution.arrayMode == ParamArrayMode::Collected) {
        return {.setLimit = size, .statusesBySet = true};
    }
    return {.rowLimit = size};
}

/// Whether a value of the execution's sets comes at execution (SQLPutData): the load reads the application's buffers,
/// where such a value is not.
bool hasDataAtExecution(Or8Statement& statement, const LoadSets& sets) {
    const SQLUSMALLINT* operations = statement.apd().arrayStatusPtr;
    for (SQLUSMALLINT number = 1; number <= statement.getParamCount(); ++number) {
        const BaseIPDRecord& record = statement.getParamRecord(number);
        const BaseAXDRecord& binding = statement.apd().record(record.boundParameter);
        std::size_t seen = 0;
        for (std::size_t row = 0; row < sets.rowLimit && seen < sets.setLimit; ++row) {
            if (operations != nullptr && operations[row] == SQL_PARAM_IGNORE) {
                continue;
            }
            ++seen;
            if (isDataAtExecution(binding.element(row).inputLength())) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

Status Or8Statement::matchDirectPathInsert() {
    load.reset();
    const BulkOptions& bulk = connection().options.bulk;
    const std::size_t count = getParamCount();
    if (kind != OracleStatementKind::Insert || !bulk.enableBulkLoad || bulk.protocol > loadRequired || count == 0) {
        return Status::Ok;
    }
    const bool required = bulk.protocol == loadRequired;
    const bool big = apd().arraySize >= bulk.loadThreshold;
    if (oracle_->connData.serverVersion < directPathVersion) {
        return required && big ? fail(Error::General, OracleLoadMessage::DirectPathNeedsNewerServer) : Status::Ok;
    }
    const ErrorMark beforeMatch;
    bool matches = false;
    auto record = std::make_unique<OracleLoadRecord>(*oracle_);
    if (failed(describeLoadTarget(*record, count, matches))) {
        if (!required) {
            beforeMatch.removeSince();
            return Status::Ok;
        }
        return Status::Failed;
    }
    if (!matches) {
        return required && big ? fail(Error::General, OracleLoadMessage::LoadColumnsDoNotMatch) : Status::Ok;
    }
    OracleObjectName target;
    switch (resolveObjectType(*oracle_, parser.objectName(), target)) {
    case OracleObjectType::View:
        return required ? fail(Error::General, OracleLoadMessage::LoadTargetIsView) : Status::Ok;
    case OracleObjectType::Table:
        break;
    case OracleObjectType::Other:
        if (!splitObjectName(parser.objectName(), target)) {
            return Status::Ok;
        }
        break;
    }
    record->tableName = parser.objectName();
    record->schema = std::move(target.owner);
    record->table = std::move(target.name);
    load = std::move(record);
    return Status::Ok;
}

Status Or8Statement::describeLoadTarget(OracleLoadRecord& record, std::size_t count, bool& matches) {
    matches = false;
    parser.resetMarkerMap(count);
    if (parser.argCount() == 0 && failed(parser.populateArgList())) {
        ZoErrorKeeper::clearLastError();
        return Status::Ok;
    }
    if (parser.argCount() != count || parser.argListPosition() == 0 ||
        !valuesAreBareMarkers(serverSqlText, parser.argListPosition(), count)) {
        return Status::Ok;
    }
    std::unique_ptr<TTCStmt> describer;
    RETURN_IF_FAILED(newTtcCursor(describer));
    const std::u16string text = u"SELECT * FROM " + std::u16string(parser.objectName());
    Status status = Status::Ok;
    std::vector<const TTCDesc*> columns;
    if (checkTtcResult(describer->setSqlText(text, false)) != 0) {
        status = Status::Failed;
    } else if (const std::int32_t described = describer->getColumnCount(DescribeMode::ServerOnly); described < 0) {
        ignoreOutcome(oracle_->reportTtcErrors());
        status = Status::Failed;
    } else {
        for (std::int32_t number = 1; number <= described && succeeded(status); ++number) {
            const TTCDesc* entry = nullptr;
            if (failed(describer->getColumnDesc(entry, static_cast<std::uint32_t>(number))) || entry == nullptr) {
                ignoreOutcome(oracle_->reportTtcErrors());
                status = Status::Failed;
            } else {
                columns.push_back(entry);
            }
        }
    }
    if (succeeded(status)) {
        matches = takeLoadColumns(record, columns, count);
    }
    if (failed(freeTtcCursor(describer))) {
        status = Status::Failed;
    }
    return status;
}

bool Or8Statement::takeLoadColumns(OracleLoadRecord& record, const std::vector<const TTCDesc*>& columns,
                                   std::size_t count) {
    // The INSERT's columns in its order: those that it names, or the table's own.
    std::vector<const TTCDesc*> inserted;
    if (parser.namesColumns) {
        for (std::size_t number = 1; number <= count; ++number) {
            const std::optional<std::u16string_view> name = parser.getArgColumnName(number);
            const auto found = std::find_if(columns.begin(), columns.end(),
                                            [&](const TTCDesc* column) { return name && column->name == *name; });
            if (found == columns.end()) {
                return false;
            }
            inserted.push_back(*found);
        }
    } else {
        if (columns.size() != count) {
            return false;
        }
        inserted = columns;
    }
    // The stream can carry a LONG only as the last value of its row: its parameter moves to the end.
    std::optional<std::uint16_t> longParameter;
    for (std::size_t index = 0; index < inserted.size(); ++index) {
        const auto parameter = static_cast<std::uint16_t>(index + 1);
        if (isLongType(inserted[index]->oracleType)) {
            if (longParameter) {
                return false;
            }
            longParameter = parameter;
            record.longColumnIndex = static_cast<std::int32_t>(index);
            continue;
        }
        record.columnNames.push_back(inserted[index]->name);
        record.columnPositions.push_back(parameter);
    }
    if (longParameter) {
        record.columnNames.push_back(inserted[*longParameter - 1]->name);
        record.columnPositions.push_back(*longParameter);
    }
    return true;
}

Status Or8Statement::runDirectPathLoad(bool& ran) {
    ran = false;
    const bool loadsOpen = !oracle_->pendingLoadStatements.empty() || !oracle_->pendingLoadCursors.empty();
    if (!load) {
        // The server takes nothing else into a transaction that holds an open direct-path load.
        return loadsOpen ? fail(Error::General, OracleLoadMessage::LoadCannotShareTransaction) : Status::Ok;
    }
    const BulkOptions& bulk = connection().options.bulk;
    switch (chooseLoadPath()) {
    case LoadPath::Bypassed:
        return loadsOpen ? fail(Error::General, OracleLoadMessage::LoadCannotShareTransaction) : Status::Ok;
    case LoadPath::AfterChanges:
        if (bulk.protocol == loadRequired) {
            return fail(Error::General, OracleLoadMessage::LoadCannotShareTransaction);
        }
        if (apd().arraySize >= bulk.loadThreshold) {
            warn(Error::GeneralWarning, OracleLoadMessage::ArrayInsertedWithoutLoad);
        }
        return Status::Ok;
    case LoadPath::Small:
        // A small array runs as an ordinary execute; the cursor holds the INSERT's text for it.
        return Status::Ok;
    case LoadPath::Load:
        break;
    }
    const std::size_t rowCount = apd().arraySize;
    if (!load->loadStarted) {
        bool refused = false;
        if (failed(startLoad(refused))) {
            abandonOpenLoad();
            if (!refused) {
                return Status::Failed;
            }
            // The server will not load here: without the record the array runs as an ordinary execution.
            load.reset();
            return loadsOpen ? fail(Error::General, OracleLoadMessage::LoadCannotShareTransaction) : Status::Ok;
        }
    }
    ran = true;
    const std::uint64_t loadedBefore = load->rowTotal;
    const Status status = streamParameterRows(rowCount);
    if (failed(status) || !load->loadStarted || connection().attributes.autocommit) {
        // A load that failed is aborted, never left half done: none of its rows land.
        if (failed(status) && load->loadStarted && loadedBefore != 0) {
            // The rows of the transaction's earlier executions go with it, which their success did not foretell.
            postErrorMsg(Error::General, OracleLoadMessage::EarlierLoadedRowsDiscarded)
                << static_cast<std::int64_t>(loadedBefore);
        }
        abandonOpenLoad();
    }
    return status;
}

Or8Statement::LoadPath Or8Statement::chooseLoadPath() {
    const BulkOptions& bulk = connection().options.bulk;
    const std::size_t rowCount = apd().arraySize;
    if ((execution.arrayMode == ParamArrayMode::SetBySet && rowCount > 1) ||
        hasDataAtExecution(*this, loadSetsOf(*this))) {
        // The statement executes once for each set, or the binder alone holds values: the array is inserted as it
        // is, and the load, which reads a whole array from the application's buffers, is not used.
        return LoadPath::Bypassed;
    }
    if (!connection().attributes.autocommit && !oracle_->atTransactionStart) {
        // A load can only begin a transaction: one that has changed data already takes the array as inserts.
        return LoadPath::AfterChanges;
    }
    const bool loadsOpen = !oracle_->pendingLoadStatements.empty() || !oracle_->pendingLoadCursors.empty();
    if (bulk.protocol != loadRequired && !loadsOpen && rowCount < bulk.loadThreshold) {
        return LoadPath::Small;
    }
    return LoadPath::Load;
}

bool Or8Statement::loadWillRun() {
    return load && chooseLoadPath() == LoadPath::Load;
}

Status Or8Statement::startLoad(bool& refused) {
    refused = false;
    if (load->cursor) {
        // The cursor of a load that the last transaction ended.
        ignoreOutcome(freeTtcCursor(load->cursor));
        load->cursor.reset();
    }
    RETURN_IF_FAILED(newTtcCursor(load->cursor));
    std::vector<std::u16string_view> names(load->columnNames.begin(), load->columnNames.end());
    const std::optional<std::u16string_view> schema =
        load->schema.empty() ? std::nullopt : std::optional<std::u16string_view>(load->schema);
    const ErrorMark beforePrepare;
    const std::int32_t status = checkTtcResult(
        load->cursor->prepareBulkLoad(schema, load->table, names, connection().options.bulk.loadOptions));
    if (status == loadRefusedBySession) {
        beforePrepare.removeSince();
        refused = true;
        return Status::Failed;
    }
    if (status != 0) {
        return Status::Failed;
    }
    load->loadStarted = true;
    load->rowTotal = 0;
    if (!connection().attributes.autocommit) {
        oracle_->addPendingLoadStatement(*load);
    }
    return Status::Ok;
}

Status Or8Statement::streamParameterRows(std::size_t rowCount) {
    TTCStmt& loader = *load->cursor;
    if (!load->rowSource) {
        const std::size_t described = loader.describeInfo != nullptr ? loader.describeInfo->size() : 0;
        RETURN_IF_FAILED(makeParameterRows(*this, *load, described, load->rowSource));
    }
    const LoadSets sets = loadSetsOf(*this);
    // Each set goes into the forms of the load's columns, as the server described them at the load's start.
    RETURN_IF_FAILED(binder.bindForLoad(*loader.describeInfo, *load, sets.setLimit, sets.rowLimit));
    restartParameterRows(*load->rowSource, sets.setLimit, sets.rowLimit);
    SQLUSMALLINT* statuses = ipd().arrayStatusPtr;
    const auto markSets = [&](SQLUSMALLINT status) {
        if (!sets.statusesBySet) {
            setParameterStatuses(rowCount, status);
        } else if (statuses != nullptr) {
            std::fill_n(statuses, rowCount, status);
        }
    };
    DirectPathLoadOptions loadOptions;
    loadOptions.bufferSize = ora().bulkLoadBufferSize;
    markSets(SQL_PARAM_DIAG_UNAVAILABLE);
    const std::uint64_t loadedBefore = loader.rowCount;
    const TTCStatus sent = loader.sendBulkLoadRows(*load->rowSource, errors(), loadOptions, conversionContext());
    if (checkTtcResult(sent) != 0) {
        return Status::Failed;
    }
    const std::size_t setsSent = parameterRowsSent(*load->rowSource);
    if (setsSent == 1 && !errors().empty()) {
        // The one set of the call was given up: the execution fails with its error.
        return Status::Failed;
    }
    const std::uint64_t loadedNow = loader.rowCount - loadedBefore;
    if (connection().attributes.autocommit) {
        if (checkTtcResult(loader.finishBulkLoad()) != 0) {
            return Status::Failed;
        }
        load->loadStarted = false;
    }
    load->rowTotal += loadedNow;
    ttcCursor->rowCount = loadedNow;
    markSets(SQL_PARAM_SUCCESS);
    if (statuses != nullptr) {
        for (const RejectedSet& rejected : rejectedParameterRows(*load->rowSource)) {
            const std::size_t entry = sets.statusesBySet ? rejected.ordinal : rejected.row;
            if (entry < rowCount) {
                statuses[entry] = SQL_PARAM_ERROR;
            }
        }
    }
    // The rows that the load gave up do not fail the execution: their errors are reported as warnings.
    errors().changeErrorsToWarnings();
    return Status::Ok;
}

void Or8Statement::abandonOpenLoad() {
    if (load->loadStarted && load->cursor) {
        ignoreOutcome(checkTtcResult(load->cursor->abortBulkLoad()));
    }
    load->loadStarted = false;
    oracle_->removePendingLoadStatement(*load);
    if (load->cursor && failed(freeTtcCursor(load->cursor))) {
        ignoreOutcome(oracle_->reportTtcErrors());
        load->cursor.reset();
    }
}

void Or8Statement::setParameterStatuses(std::size_t rowCount, SQLUSMALLINT status) {
    if (SQLULEN* processed = ipd().rowsProcessedPtr) {
        *processed = rowCount;
    }
    SQLUSMALLINT* statuses = ipd().arrayStatusPtr;
    if (statuses == nullptr) {
        return;
    }
    const SQLUSMALLINT* operations = apd().arrayStatusPtr;
    for (std::size_t row = 0; row < rowCount; ++row) {
        statuses[row] = operations != nullptr && operations[row] == SQL_PARAM_IGNORE ? SQL_PARAM_UNUSED : status;
    }
}

} // namespace vantorel
